#include "dsp/filters/HalfBandOversampler.h"

#include <gtest/gtest.h>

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
