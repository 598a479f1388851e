#pragma once

#include "common/Levels.h"
#include "framework/InternalPlugin.h"
#include "framework/InternalPluginFactory.h"
#include "framework/InternalPluginInstance.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <memory>

namespace timefx_test
{
// A host transport whose tempo and time signature a test sets.
class HostTransport final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(tempo.load());
        info.setTimeSignature(TimeSignature{numerator.load(), 4});
        info.setIsPlaying(true);
        info.setTimeInSamples(samples.load());
        info.setPpqPosition((double) samples.load() / rate * tempo.load() / 60.0);
        return info;
    }

    // A tempo of 40 to 239 BPM and a numerator of 0 to 7, picked by r (as a host thread jumps them).
    void jumpTempoAndSignature(juce::Random& r)
    {
        tempo = 40.0 + r.nextInt(200);
        numerator = r.nextInt(8);
    }

    double rate = 48000.0;
    std::atomic<double> tempo{120.0};
    std::atomic<int> numerator{4};
    std::atomic<juce::int64> samples{0};
};

// Sets the shared transport's tempo and numerator (a non-master reads the shared one) and puts
// 120 BPM in 4/4 back when it goes.
class ScopedSharedTempo
{
public:
    ScopedSharedTempo(InternalPlugin& p, double bpm, int numerator) : processor(p) { set(bpm, numerator); }
    ~ScopedSharedTempo() { set(120.0, 4); }

    void set(double bpm, int numerator)
    {
        juce::AudioPlayHead::PositionInfo info;
        info.setBpm(bpm);
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature{numerator, 4});
        info.setPpqPosition(0.0);
        processor.getSharedData().getPlayHead().followHost(info);
    }

private:
    InternalPlugin& processor;
};

inline std::unique_ptr<InternalPlugin> makeEffect(int type)
{
    auto p = createInternalPlugin(type);
    if (p != nullptr)
        p->loadDefaultPresetOnPrepare = false;
    return p;
}

// Runs `total` samples of `input` (channels x total) through the processor's real road in blocks.
inline juce::AudioBuffer<float> runThrough(InternalPlugin& p, const juce::AudioBuffer<float>& input, int block)
{
    juce::AudioBuffer<float> out(input);
    juce::MidiBuffer midi;
    for (int start = 0; start < out.getNumSamples(); start += block)
    {
        const int n = juce::jmin(block, out.getNumSamples() - start);
        juce::AudioBuffer<float> piece(out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
        p.processBlock(piece, midi);
    }
    return out;
}

inline juce::AudioBuffer<float> sine(int channels, int total, double freq, double rate, float amp = 0.5f)
{
    juce::AudioBuffer<float> b(channels, total);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < total; ++i)
            b.setSample(ch, i, amp * (float) std::sin(2.0 * juce::MathConstants<double>::pi * freq * i / rate));
    return b;
}

using ovlin::test::allFinite;
using ovlin::test::rms;

// Lets the load/save threads and the message loop apply a state, within a bound.
inline void settle(InternalPlugin& p, int ms = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    do
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    while (p.isLoadingOrSaving() && juce::Time::getMillisecondCounter() < end);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
}

// The processor's state through a fresh instance of the same type.
inline std::unique_ptr<InternalPlugin> roundTrip(InternalPlugin& source)
{
    juce::MemoryBlock chunk;
    source.getStateInformation(chunk);
    auto target = makeEffect(source.INTERNAL_PLUGIN_TYPE);
    target->setStateInformation(chunk.getData(), (int) chunk.getSize());
    settle(*target);
    // Embedded processors (the delay's tap filters) apply their own states on their own threads.
    for (int i = 0; i < 4; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    return target;
}
} // namespace timefx_test
