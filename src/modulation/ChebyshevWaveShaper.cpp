/*
 * Shapes up to two channels in place with one Chebyshev polynomial, evaluated sample by sample at
 * the raised rate between the oversampler's up and down passes. prepareToPlay must have run before
 * a block is altered, since it builds the oversampler and the piece size that processBlock steps
 * by. Both are replaced together under the lock, which processBlock holds for the whole block.
 */
#include "modulation/ChebyshevWaveShaper.h"

#include <cmath>

ChebyshevWaveShaper::ChebyshevWaveShaper() = default;

ChebyshevWaveShaper::~ChebyshevWaveShaper() = default;

void ChebyshevWaveShaper::prepareToPlay(int sampleRate, int blockSize)
{
    juce::ignoreUnused(sampleRate);
    const int size = juce::jmax(1, blockSize);

    auto fresh = std::make_unique<juce::dsp::Oversampling<float>>((size_t) numChannels, (size_t) oversamplingStages,
                                                                  juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    fresh->initProcessing((size_t) size);

    // Built outside the lock, swapped in under it; the former one is deleted once the audio thread
    // can no longer be inside it.
    {
        const juce::ScopedLock sl(lock);
        oversampler.swap(fresh);
        preparedBlockSize = size;
    }
}

void ChebyshevWaveShaper::setOrder(int n)
{
    const juce::ScopedLock sl(lock);
    // The reset drops filter history made with the former order, and the lock keeps it from
    // running in the middle of a block.
    order.store(n);
    if (oversampler != nullptr)
        oversampler->reset();
}

float ChebyshevWaveShaper::shape(int n, float x) noexcept
{
    const float x2 = x * x;
    switch (n)
    {
        case 2:
            return 2.0f * x2 - 1.0f;
        case 3:
            return x * (4.0f * x2 - 3.0f);
        case 4:
            return 8.0f * x2 * x2 - 8.0f * x2 + 1.0f;
        case 5:
            // At x = 0.5, x2 is 0.25 and the bracket is 1 - 5 + 5 = 1, so the result is 0.5, which
            // equals cos(5 * 60 degrees).
            return x * (16.0f * x2 * x2 - 20.0f * x2 + 5.0f);
        default:
            return x;
    }
}

float ChebyshevWaveShaper::getLatencySamples() const
{
    const juce::ScopedLock sl(lock);
    return oversampler != nullptr ? oversampler->getLatencyInSamples() : 0.0f;
}

void ChebyshevWaveShaper::processBlock(juce::AudioBuffer<float>& buffer)
{
    juce::ScopedNoDenormals noDenormals;

    const juce::ScopedTryLock sl(lock);
    if (!sl.isLocked() || oversampler == nullptr)
        return;

    const int channels = juce::jmin(numChannels, buffer.getNumChannels());
    const int total = buffer.getNumSamples();
    if (channels <= 0 || total <= 0)
        return;

    const int n = order.load(std::memory_order_relaxed);
    bool finiteOutput = true;

    // With 512 prepared, a block of 1200 runs as 512, 512 and 176. The step is at least 1 because
    // prepareToPlay raises smaller sizes.
    for (int start = 0; start < total; start += preparedBlockSize)
    {
        const int length = juce::jmin(preparedBlockSize, total - start);
        juce::dsp::AudioBlock<float> block(buffer.getArrayOfWritePointers(), (size_t) channels, (size_t) start, (size_t) length);
        auto up = oversampler->processSamplesUp(block);

        float probe = 0.0f;
        // The oversampler's block has room for both channels even when fewer came in.
        for (size_t ch = 0; ch < juce::jmin((size_t) channels, up.getNumChannels()); ++ch)
        {
            auto* data = up.getChannelPointer(ch);
            for (size_t i = 0; i < up.getNumSamples(); ++i)
            {
                data[i] = shape(n, data[i]);
                // A finite value minus itself is 0, while infinity or NaN gives NaN, which then
                // stays in the sum.
                probe += data[i] - data[i];
            }
        }
        finiteOutput = finiteOutput && probe == 0.0f;

        oversampler->processSamplesDown(block);
    }

    if (!finiteOutput)
    {
        for (int ch = 0; ch < channels; ++ch)
            buffer.clear(ch, 0, total);
        // The IIR filters feed back their own output, so a non-finite value left inside would
        // spoil later blocks too.
        oversampler->reset();
    }
}
