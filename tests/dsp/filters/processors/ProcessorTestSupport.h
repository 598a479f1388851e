#pragma once

#include "common/TestHelpers.h"
#include "framework/InternalPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <algorithm>
#include <cmath>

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

// A gain in dB, floored far below anything a test compares.
inline double gainToDb(double gain) { return 20.0 * std::log10(std::max(gain, 1.0e-12)); }

// Runs `numBlocks` blocks of stereo silence through the effect, so that swaps and glides finish.
inline void settleOnSilence(InternalPlugin& fx, int numBlocks)
{
    juce::AudioBuffer<float> silence(2, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < numBlocks; ++i)
    {
        silence.clear();
        fx.processBlock_internal(silence, midi);
    }
}

// RMS gain of channel 0 for a stereo sine of peak `amplitude` played through the effect's own
// processing for `seconds`, measured from `measureFromSeconds` on (after the effect settled).
inline double playedRmsGain(InternalPlugin& fx, double hz, float amplitude, double seconds, double measureFromSeconds)
{
    const int total = (int) (seconds * rate);
    const int measureFrom = (int) (measureFromSeconds * rate);
    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    double sumOut = 0.0, sumIn = 0.0;
    const double step = 2.0 * juce::MathConstants<double>::pi * hz / rate;
    for (int start = 0; start < total; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const float x = amplitude * (float) std::sin(step * (double) (start + i));
            block.setSample(0, i, x);
            block.setSample(1, i, x);
            if (start + i >= measureFrom)
                sumIn += (double) x * x;
        }
        fx.processBlock_internal(block, midi);
        for (int i = 0; i < blockSize; ++i)
            if (start + i >= measureFrom)
                sumOut += (double) block.getSample(0, i) * block.getSample(0, i);
    }
    return std::sqrt(sumOut / sumIn);
}
} // namespace ovlin::test::processors
