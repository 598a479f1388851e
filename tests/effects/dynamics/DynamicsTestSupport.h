/*
 * Builds internal plugins ready to process, drives audio through them in host-sized blocks and
 * converts values for assertions. A test takes a prepared instance from one of the two factories,
 * adjusts it through setPlain and passes a buffer to run, which overwrites that buffer with the
 * output. pumpUntil serves work that finishes through the message loop.
 */
#pragma once

#include "effects/dynamics/CompressorProcessor.h"
#include "framework/InternalPluginInstance.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <cmath>
#include <functional>
#include <memory>

namespace dyntest
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// A host transport that plays (or not) at a tempo the test sets.
class HostTransport final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(tempo);
        info.setTimeSignature(TimeSignature{numerator, 4});
        info.setIsPlaying(playing);
        info.setTimeInSamples(samples);
        // Quarter notes elapsed: 24000 samples at 120 BPM give 1.0. A tempo of zero or less is
        // still reported as set, but the position then advances as at 120.
        info.setPpqPosition((double) samples / rate * (tempo > 0.0 ? tempo : 120.0) / 60.0);
        return info;
    }
    double tempo = 120.0;
    int numerator = 4;
    bool playing = true;
    juce::int64 samples = 0;
};

template <typename Effect>
std::unique_ptr<Effect> makeEmbedded(double sampleRate = rate, int block = blockSize)
{
    auto fx = makeInternalPlugin<Effect>();
    fx->loadDefaultPresetOnPrepare = false;
    fx->prepareToPlay(sampleRate, block);
    return fx;
}

template <typename Effect>
std::unique_ptr<Effect> makeMaster(double sampleRate = rate, int block = blockSize)
{
    auto fx = makeInternalPlugin<Effect>();
    fx->setAsMasterProcessor();
    fx->loadDefaultPresetOnPrepare = false;
    fx->prepareToPlay(sampleRate, block);
    return fx;
}

// Through the road in host blocks of `block` samples.
inline void run(InternalPlugin& fx, juce::AudioBuffer<float>& signal, int block = blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < signal.getNumSamples(); start += block)
    {
        const int length = juce::jmin(block, signal.getNumSamples() - start);
        // The part refers to the signal's own memory, so processing happens in place. The last
        // block may be shorter: 1000 samples run as 512 and 488.
        juce::AudioBuffer<float> part(signal.getArrayOfWritePointers(), signal.getNumChannels(), start, length);
        fx.processBlock(part, midi);
    }
}

inline juce::AudioBuffer<float> filled(int channels, int numSamples, const std::function<float(int ch, int i)>& f)
{
    juce::AudioBuffer<float> b(channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            b.setSample(ch, i, f(ch, i));
    return b;
}

inline void setPlain(InternalPlugin& fx, int index, float value)
{
    fx.getMidiParam(index)->setParamValue(value);
}

inline float db(float x)
{
    // The floor turns silence into -240 dB instead of minus infinity.
    return 20.0f * std::log10(juce::jmax(x, 1.0e-12f));
}

// Runs the message loop until done() or a bound of seconds.
inline bool pumpUntil(const std::function<bool()>& done, int boundMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) boundMs;
    // The condition is tested before the clock, so one that already holds succeeds without
    // dispatching.
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    }
    return true;
}
} // namespace dyntest
