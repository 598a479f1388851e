#pragma once

#include "common/Levels.h"

#include "framework/InternalPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <cmath>

// What the chance gate, envelope follower and bit crusher tests share: a host play head the test
// moves, and the shared transport set directly for processors that are not masters.
namespace ovlin::test::dynamics
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!hasInfo)
            return {};
        return info;
    }
    void set(bool playing, juce::Optional<double> ppq)
    {
        info = {};
        info.setIsPlaying(playing);
        info.setBpm(120.0);
        if (ppq.hasValue())
            info.setPpqPosition(*ppq);
    }
    PositionInfo info;
    bool hasInfo = true;
};

// The shared transport at a position (or none), as a master's host would leave it.
inline void setSharedTransport(InternalPlugin& fx, juce::Optional<double> ppq, bool playing = true)
{
    juce::AudioPlayHead::PositionInfo info;
    info.setIsPlaying(playing);
    info.setBpm(120.0);
    if (ppq.hasValue())
        info.setPpqPosition(*ppq);
    fx.getSharedData().getPlayHead().followHost(info);
}

using ovlin::test::allFinite;
} // namespace ovlin::test::dynamics
