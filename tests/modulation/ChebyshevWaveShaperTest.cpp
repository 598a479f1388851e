/*
 * Checks a wave shaper that turns a signal x into the Chebyshev polynomial T_n(x), through the
 * static shape function and through whole processed buffers. The buffer test runs a slow sine
 * through the shaper block by block, takes the shaper's delay from order 6, and compares the
 * settled output with shape evaluated on the equally delayed sine. The last test covers calls
 * before preparation, blocks longer than the prepared size and recovery from an infinite sample.
 */
#include "modulation/ChebyshevWaveShaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numSamples = 48000;
constexpr double frequency = 60.0;
constexpr float amplitude = 0.25f;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// The second channel gets the inverted sine, so swapped channels show up in the odd orders, where
// T_n(-x) = -T_n(x).
juce::AudioBuffer<float> shaped(int order)
{
    ChebyshevWaveShaper shaper;
    shaper.prepareToPlay((int) sampleRate, blockSize);
    shaper.setOrder(order);

    juce::AudioBuffer<float> buffer(2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = amplitude * (float) std::sin(twoPi * frequency * i / sampleRate);
        buffer.setSample(0, i, x);
        buffer.setSample(1, i, -x);
    }
    for (int start = 0; start < numSamples; start += blockSize)
    {
        // The block points into buffer, so the shaper works in place. 48000 is 93 blocks of 512
        // plus 384, so the last block is shorter.
        juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), 2, start, juce::jmin(blockSize, numSamples - start));
        shaper.processBlock(block);
    }
    return buffer;
}

// Delay of the oversampler on the slow sine, from the phase of the passed (unshaped) signal.
double measuredDelay()
{
    const auto passed = shaped(6);
    const double w = twoPi * frequency / sampleRate;
    double re = 0.0, im = 0.0;
    // The second half skips the start-up and holds 30 whole periods of 800 samples, over which the
    // cross terms cancel.
    for (int i = numSamples / 2; i < numSamples; ++i)
    {
        re += passed.getSample(0, i) * std::cos(w * i);
        im += passed.getSample(0, i) * std::sin(w * i);
    }
    // passed ~ a sin(w (i - D)) = a (sin wi cos wD - cos wi sin wD)
    return std::atan2(-re, im) / w;
}
} // namespace

TEST(ChebyshevWaveShaper, PolynomialsOfTheFirstKind)
{
    for (float x : {-1.0f, -0.5f, 0.0f, 0.3f, 1.0f})
    {
        // With x = cos t, T_n(x) = cos(n t). For x = 0.5, t is pi/3 and T2 is cos(2 pi/3) = -0.5,
        // the same as 2 * 0.25 - 1.
        const double t = std::acos((double) x);
        for (int n = 2; n <= 5; ++n)
            EXPECT_NEAR(ChebyshevWaveShaper::shape(n, x), std::cos(n * t), 1.0e-5) << "T" << n << "(" << x << ")";
        EXPECT_EQ(ChebyshevWaveShaper::shape(1, x), x);
        EXPECT_EQ(ChebyshevWaveShaper::shape(6, x), x);
    }
}

// A slow sine at a quarter of full scale comes out as T_n of the sine, late by the oversampler's
// delay (measured on order 6, which passes the signal); both channels.
TEST(ChebyshevWaveShaper, OrdersTwoToFiveShapeASlowSineAndOrderSixPasses)
{
    const double delay = measuredDelay();
    EXPECT_GT(delay, 0.0);
    EXPECT_LT(delay, 20.0);

    for (int order : {2, 3, 4, 5, 6})
    {
        const auto out = shaped(order);
        double worst = 0.0;
        for (int i = numSamples / 2; i < numSamples; ++i)
        {
            // The delay need not be a whole number of samples, so the sine is evaluated at i -
            // delay instead of reading an earlier sample.
            const float x = amplitude * (float) std::sin(twoPi * frequency * (i - delay) / sampleRate);
            worst = std::max(worst, (double) std::abs(out.getSample(0, i) - ChebyshevWaveShaper::shape(order, x)));
            worst = std::max(worst, (double) std::abs(out.getSample(1, i) - ChebyshevWaveShaper::shape(order, -x)));
        }
        EXPECT_LT(worst, 2.0e-3) << "order " << order << ", delay " << delay;
    }
}

TEST(ChebyshevWaveShaper, UnpreparedPassesLongBlocksRunInPiecesAndNonFiniteInputRecovers)
{
    ChebyshevWaveShaper shaper;
    shaper.setOrder(2);
    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    buffer.setSample(0, 3, 0.5f);
    shaper.processBlock(buffer);
    EXPECT_EQ(buffer.getSample(0, 3), 0.5f) << "before prepare the block passes";

    shaper.prepareToPlay(48000, 64);
    juce::AudioBuffer<float> longBlock(1, 1000);
    longBlock.clear();
    shaper.processBlock(longBlock); // more than the prepared size, one channel
    EXPECT_NEAR(longBlock.getSample(0, 999), -1.0f, 1.0e-3f) << "T2(0) = -1 settles through the pieces";

    juce::AudioBuffer<float> bad(2, 64);
    bad.clear();
    bad.setSample(1, 10, std::numeric_limits<float>::infinity());
    shaper.processBlock(bad);
    // One infinite sample in one channel silences the whole block in both channels; the other
    // zeros don't come out as T2(0) = -1 either.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(bad.getSample(ch, i), 0.0f);

    juce::AudioBuffer<float> after(2, 1000);
    after.clear();
    // An infinity left in filter memory would keep spoiling later blocks, so the channel that
    // received it is the one read.
    shaper.processBlock(after);
    EXPECT_NEAR(after.getSample(1, 999), -1.0f, 1.0e-3f) << "the next block is clean";
}
