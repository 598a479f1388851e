#include "dsp/filters/HalfBandOversampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The road's oversampler plays exactly what JUCE's maximum-quality polyphase stage plays, up and
// down, for mono and stereo, over blocks of changing length and after a reset.
TEST(HalfBandOversampler, MatchesJuceSampleForSample)
{
    for (const int channels : {1, 2, 3})
    {
        SCOPED_TRACE(channels);
        constexpr int maxBlock = 512;
        juce::dsp::Oversampling<float> reference((size_t) channels, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        reference.initProcessing((size_t) maxBlock);
        HalfBandOversampler ours(channels);
        ours.initProcessing(maxBlock);

        juce::Random random(9);
        const int lengths[] = {512, 64, 1, 333, 512, 7};
        for (int block = 0; block < 60; ++block)
        {
            if (block == 40)
            {
                reference.reset();
                ours.reset();
            }
            const int n = lengths[block % 6];
            juce::AudioBuffer<float> a(channels, n);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    a.setSample(ch, i, (block % 7 == 3) ? 0.0f : random.nextFloat() * 2.0f - 1.0f);
            juce::AudioBuffer<float> b(a);

            juce::dsp::AudioBlock<float> blockA(a), blockB(b);
            auto upA = reference.processSamplesUp(blockA);
            auto upB = ours.processSamplesUp(blockB);
            ASSERT_EQ(upB.getNumSamples(), upA.getNumSamples());
            for (int ch = 0; ch < channels; ++ch)
                for (size_t i = 0; i < upA.getNumSamples(); ++i)
                {
                    ASSERT_EQ(upB.getSample(ch, (int) i), upA.getSample(ch, (int) i)) << "up, block " << block << " sample " << i;
                    // Something for the down pass to filter.
                    const float v = 0.5f * upA.getSample(ch, (int) i) + 0.001f * (float) i;
                    upA.setSample(ch, (int) i, v);
                    upB.setSample(ch, (int) i, v);
                }

            reference.processSamplesDown(blockA);
            ours.processSamplesDown(blockB);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(b.getSample(ch, i), a.getSample(ch, i)) << "down, block " << block << " sample " << i;
        }
    }
}

// The way down says the block it wrote is finite only when it is: a NaN or an infinity put into
// the oversampled buffer at the last direct-branch sample reaches only the last output sample
// (in a wide step or in the tail, whatever the length), and one at the last delayed-branch sample
// only the next block's first. A mono oversampler, or a block longer than it holds, vouches for
// nothing.
TEST(HalfBandOversampler, DownSaysTheBlockIsFiniteOnlyWhenItIs)
{
    constexpr int maxBlock = 64;
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    auto allFinite = [](const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (!std::isfinite(b.getSample(ch, i)))
                    return false;
        return true;
    };

    for (int n = 1; n <= 41; ++n)
        for (int ch = 0; ch < 2; ++ch)
            for (const float value : bad)
                for (const bool delayedBranch : {false, true})
                {
                    SCOPED_TRACE(testing::Message() << "length " << n << ", channel " << ch << ", " << value << (delayedBranch ? ", delayed branch" : ", direct branch"));
                    HalfBandOversampler ours(2);
                    ours.initProcessing(maxBlock);
                    juce::AudioBuffer<float> block(2, n);
                    juce::Random random(n);
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < n; ++i)
                            block.setSample(c, i, random.nextFloat() * 2.0f - 1.0f);
                    juce::dsp::AudioBlock<float> host(block);

                    auto up = ours.processSamplesUp(host);
                    ASSERT_TRUE(ours.processSamplesDown(host));
                    ASSERT_TRUE(allFinite(block));

                    up = ours.processSamplesUp(host);
                    up.setSample(ch, 2 * n - (delayedBranch ? 1 : 2), value);
                    const bool said = ours.processSamplesDown(host);
                    ASSERT_EQ(allFinite(block), delayedBranch);
                    EXPECT_EQ(said, delayedBranch);

                    ours.processSamplesUp(host);
                    const bool saidNext = ours.processSamplesDown(host);
                    EXPECT_FALSE(allFinite(block));
                    EXPECT_FALSE(saidNext);
                }

    HalfBandOversampler mono(1);
    mono.initProcessing(maxBlock);
    juce::AudioBuffer<float> one(1, 16);
    one.clear();
    juce::dsp::AudioBlock<float> oneBlock(one);
    mono.processSamplesUp(oneBlock);
    EXPECT_FALSE(mono.processSamplesDown(oneBlock));

    HalfBandOversampler stereo(2);
    stereo.initProcessing(maxBlock);
    juce::AudioBuffer<float> longer(2, maxBlock + 8);
    longer.clear();
    juce::dsp::AudioBlock<float> longerBlock(longer);
    stereo.processSamplesUp(longerBlock);
    EXPECT_FALSE(stereo.processSamplesDown(longerBlock));
}
