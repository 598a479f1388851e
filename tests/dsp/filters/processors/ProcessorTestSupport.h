#pragma once

#include "common/TestHelpers.h"
#include "framework/InternalPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Signals and block loops the effect processors' tests share; every one of them runs at this rate
// and, unless a test asks otherwise, in blocks of this size.
namespace ovlin::test::processors
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Runs an effect's own processing over `signal` in place, cut into blocks as a host would.
inline void processInternal(InternalPlugin& fx, juce::AudioBuffer<float>& signal, int block = blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < signal.getNumSamples(); start += block)
    {
        const int length = juce::jmin(block, signal.getNumSamples() - start);
        juce::AudioBuffer<float> part(signal.getArrayOfWritePointers(), signal.getNumChannels(), start, length);
        fx.processBlock_internal(part, midi);
    }
}

// The same sine at `rate` on every channel.
inline juce::AudioBuffer<float> sine(int channels, int numSamples, double hz, float amplitude)
{
    juce::AudioBuffer<float> buffer(channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        ovlin::test::fillSine(buffer.getWritePointer(ch), numSamples, hz, rate, amplitude);
    return buffer;
}

} // namespace ovlin::test::processors
