#pragma once

#include "dsp/clips/SimpleResampler.h"
#include "effects/time/TimeEffectHelpers.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <atomic>
#include <cmath>

// The modulated delay the chorus and the vibrato share: the block is written into a stereo ring,
// the read position trails the write position by a depth that moves linearly across the block and
// is swept by the LFO, and a resampler per channel reads the ring at those fractional positions.
// Everything is sized in prepare; a block uses the first n samples of the prepared storage.
// Audio thread, except prepare (message thread) and the display reads of the positions.
struct ModulatedDelayCore
{
    std::array<SimpleResampler, 2> resamplers;
    float lastDepthSamples = 0.0f;
    juce::AudioBuffer<float> wetBuffer{2, 512};
    juce::AudioBuffer<float> delayRing{2, 2048};
    juce::Array<float> increments;
    // Relaxed atomics: an editor reads them for its markers while the audio thread writes.
    std::atomic<float> writePosition{0.0f};
    std::atomic<float> readPosition{0.0f};
    // Samples `increments` holds storage for (a block uses that many at most).
    int reserved = 0;

    void setFiltersEnabled(bool enabled)
    {
        for (auto& r : resamplers)
        {
            r.reset(0.0f);
            r.filtersEnabled = enabled;
        }
    }

    void prepare(int ringLength, int blockSize)
    {
        const int block = juce::jmax(1, blockSize);
        wetBuffer.setSize(2, block);
        wetBuffer.clear();
        delayRing.setSize(2, juce::jmax(4, ringLength));
        delayRing.clear();
        for (auto& r : resamplers)
            r.reset(0.0f);
        increments.clearQuick();
        increments.ensureStorageAllocated(block);
        reserved = block;
        writePosition.store(0.0f, std::memory_order_relaxed);
        readPosition.store(0.0f, std::memory_order_relaxed);
        lastDepthSamples = 0.0f;
    }

    int capacity() const noexcept { return juce::jmin(wetBuffer.getNumSamples(), reserved); }

    // Empties the ring and the readers after a non-finite input, so nothing non-finite circulates.
    void clearAfterNonFinite(juce::AudioBuffer<float>& buffer, int n)
    {
        delayRing.clear();
        wetBuffer.clear();
        for (auto& r : resamplers)
            r.reset(0.0f);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.clear(ch, 0, n);
    }

    void writeBlock(const juce::AudioBuffer<float>& buffer, int n)
    {
        const int length = delayRing.getNumSamples();
        int s = (int) writePosition.load(std::memory_order_relaxed);
        if (s >= length || s < 0)
            s = ((s % length) + length) % length;
        const int channels = juce::jmin(2, buffer.getNumChannels());
        for (int ch = 0; ch < channels; ++ch)
        {
            const int first = juce::jmin(n, length - s);
            delayRing.copyFrom(ch, s, buffer, ch, 0, first);
            if (n > first)
                delayRing.copyFrom(ch, 0, buffer, ch, first, n - first);
        }
    }

    // Fills `increments` from the LFO's first channel and reads the wet block. With
    // wrapReadFirst the previous read position is brought into the ring before it serves as the
    // first position (the vibrato); otherwise only the resampler's start is wrapped (the chorus).
    void readBlock(const float* lfo, float targetDepth, int n, int channels, bool wrapReadFirst)
    {
        const float length = (float) delayRing.getNumSamples();
        float previous = readPosition.load(std::memory_order_relaxed);
        if (wrapReadFirst)
        {
            previous = std::fmod(previous, length);
            if (previous < 0.0f)
                previous += length;
        }
        float start = std::fmod(previous, length);
        if (start < 0.0f)
            start += length;

        const float write = writePosition.load(std::memory_order_relaxed);
        increments.clearQuick();
        increments.insertMultiple(0, 0.0f, n);
        float* inc = increments.getRawDataPointer();
        float last = previous;
        for (int i = 0; i < n; ++i)
        {
            const float f = lastDepthSamples + (targetDepth - lastDepthSamples) * ((float) i / (float) n);
            const float p = (float) i + write - f + lfo[i] * f;
            inc[i] = p - last;
            last = p;
        }

        float nextRead = n > 0 ? std::fmod(last, length) : start;
        if (wrapReadFirst && nextRead < 0.0f)
            nextRead += length;
        readPosition.store(nextRead, std::memory_order_relaxed);
        writePosition.store(std::fmod((float) n + write, length), std::memory_order_relaxed);

        for (int ch = 0; ch < juce::jmin(2, channels); ++ch)
            resamplers[(size_t) ch].resample(wetBuffer.getWritePointer(ch), delayRing.getReadPointer(ch), delayRing.getNumSamples(), start, increments, true);

        lastDepthSamples = targetDepth;
    }
};
