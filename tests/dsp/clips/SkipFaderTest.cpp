/*
 * Checks the fader that hides a jump in playback by adding a fading remainder of the old signal to
 * the new one. addFade renders the tail from a recording into a ring, and processFades mixes the
 * ring into a block and moves on by the block's length. Most tests drain the ring into silence,
 * which leaves the tail alone to compare. A gain set in decibels acts on the block as well and
 * returns to unity over one fade length.
 */
#include "dsp/clips/SkipFader.h"
#include "common/RealtimeAudit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// The second channel has half the level of the first, so swapped or doubled channels show up.
juce::AudioBuffer<float> recordedSine(int length, double cyclesPerSample)
{
    juce::AudioBuffer<float> b(2, length);
    for (int k = 0; k < length; ++k)
    {
        const float x = (float) std::sin(juce::MathConstants<double>::twoPi * cyclesPerSample * k);
        b.setSample(0, k, x);
        b.setSample(1, k, 0.5f * x);
    }
    return b;
}

// Using ceil for the upper neighbour makes it equal to the lower one at whole positions, so the
// last sample can be read without going past the end.
float lerpAt(const juce::AudioBuffer<float>& b, int channel, double r)
{
    const int lo = (int) std::floor(r), hi = (int) std::ceil(r);
    return std::lerp(b.getSample(channel, lo), b.getSample(channel, hi), (float) (r - std::trunc(r)));
}

// The ring's content as one block of silence sees it.
std::vector<float> drain(SkipFader& fader, int numSamples, int channels = 2)
{
    juce::AudioBuffer<float> block(channels, numSamples);
    block.clear();
    // Mixing also consumes: the ring position advances by numSamples, so a second drain continues
    // where this one stopped.
    fader.processFades(block);
    return std::vector<float>(block.getReadPointer(0), block.getReadPointer(0) + numSamples);
}
} // namespace

// After a jump the output minus the new signal is the old signal's continuation, faded linearly
// from full level to silence: the old signal never stops with a step, the new one is not faded.
TEST(SkipFader, TheOldSignalFadesOutOnTopOfTheUnfadedNewOne)
{
    constexpr int fade = 2000;
    auto recorded = recordedSine(20000, 0.013);
    SkipFader fader;
    fader.setFadeLength(fade);
    const double position = 7000.25;
    fader.addFade(position, recorded, 1.0f, 1.0f);

    int n = 0;
    double worst = 0.0;
    // Six blocks are 3072 samples, so the check covers the whole fade and more than 1000 samples
    // after it, which must be silent.
    for (int b = 0; b < 6; ++b)
    {
        juce::AudioBuffer<float> block(2, 512);
        for (int k = 0; k < 512; ++k)
        {
            block.setSample(0, k, recorded.getSample(0, 100 + b * 512 + k));
            block.setSample(1, k, recorded.getSample(1, 100 + b * 512 + k));
        }
        juce::AudioBuffer<float> fresh;
        fresh.makeCopyOf(block);
        fader.processFades(block);
        for (int k = 0; k < 512; ++k, ++n)
            for (int c = 0; c < 2; ++c)
            {
                const float tail = block.getSample(c, k) - fresh.getSample(c, k);
                // Dividing by fade - 1 makes the gain exactly 1 at n = 0 and exactly 0 at n =
                // 1999, the last slot of the tail.
                const float expected = n < fade ? lerpAt(recorded, c, position + n) * (1.0f - (float) n / (float) (fade - 1)) : 0.0f;
                EXPECT_NEAR(tail, expected, 2.0e-6f) << "sample " << n << " channel " << c;
                worst = std::max(worst, (double) std::abs(tail - expected));
            }
    }
    EXPECT_NEAR(worst, 0.0, 2.0e-6);
}

TEST(SkipFader, RequestsThatAddNothing)
{
    auto recorded = recordedSine(1000, 0.01);
    struct Case
    {
        double position;
        float level, speed;
        const char* label;
    };
    const Case cases[] = {
        {-1.0, 1.0f, 1.0f, "negative position"},
        {1000.0, 1.0f, 1.0f, "position at the end"},
        {970.0, 1.0f, 1.0f, "tail of 30 samples"},
        {100.0, 0.00005f, 1.0f, "inaudible level"},
        {100.0, 1.0f, 0.0005f, "near-zero speed"},
        {100.0, 1.0f, 0.0f, "no speed"},
        {std::numeric_limits<double>::quiet_NaN(), 1.0f, 1.0f, "NaN position"},
        {100.0, 1.0f, std::numeric_limits<float>::infinity(), "infinite speed"},
    };
    for (const auto& c : cases)
    {
        SkipFader fader;
        fader.setFadeLength(200);
        fader.addFade(c.position, recorded, c.level, c.speed);
        // A whole ten fade lengths are drained, so a tail written at a wrong slot further on would
        // be found too.
        const auto out = drain(fader, 2000);
        for (float x : out)
            ASSERT_EQ(x, 0.0f) << c.label;
    }
}

// 60 samples before the end: the tail covers 60 slots, the reads stopping at the second-to-last
// sample (whose gain would be the last, zero, step anyway).
TEST(SkipFader, ATailNearTheEndIsShortened)
{
    auto recorded = recordedSine(1000, 0.01);
    SkipFader fader;
    fader.setFadeLength(200);
    fader.addFade(940.0, recorded, 1.0f, 1.0f);
    const auto out = drain(fader, 200);
    // The ramp is fitted to the 60 slots and not cut off: the gain is 1 - n / 59, and the last
    // audible read is sample 998 at n = 58. Simply truncating the 200-sample ramp would end in a
    // step.
    for (int n = 0; n < 59; ++n)
        EXPECT_NEAR(out[(size_t) n], recorded.getSample(0, 940 + n) * (1.0f - (float) n / 59.0f), 1.0e-6f) << n;
    for (int n = 59; n < 200; ++n)
        EXPECT_EQ(out[(size_t) n], 0.0f) << n;
}

TEST(SkipFader, TailsOverlapAndSum)
{
    auto recorded = recordedSine(5000, 0.01);
    SkipFader one, two, both;
    for (auto* f : {&one, &two, &both})
        f->setFadeLength(300);
    one.addFade(1000.0, recorded, 1.0f, 1.0f);
    // A negative speed plays the tail backwards: over 300 samples it runs from 2000.5 down to
    // 1552. The different level and direction show that each tail keeps its own settings when they
    // share ring slots.
    two.addFade(2000.5, recorded, 0.5f, -1.5f);
    both.addFade(1000.0, recorded, 1.0f, 1.0f);
    both.addFade(2000.5, recorded, 0.5f, -1.5f);
    const auto a = drain(one, 400), b = drain(two, 400), sum = drain(both, 400);
    for (int n = 0; n < 400; ++n)
        EXPECT_NEAR(sum[(size_t) n], a[(size_t) n] + b[(size_t) n], 1.0e-6f);
}

TEST(SkipFader, ANewFadeLengthRestartsTheRingAndZeroIsIgnored)
{
    auto recorded = recordedSine(5000, 0.01);
    SkipFader fader;
    drain(fader, 777);
    EXPECT_EQ(fader.getRingPosition(), 777);
    fader.setFadeLength(100);
    // A new length resizes the ring to ten fades and starts again at slot 0. The rejected lengths
    // below must leave both the length and the ring as they are.
    EXPECT_EQ(fader.getRingPosition(), 0);
    EXPECT_EQ(fader.getRing().getNumSamples(), 1000);
    fader.setFadeLength(0);
    fader.setFadeLength(-5);
    EXPECT_EQ(fader.getFadeLength(), 100);
    EXPECT_EQ(fader.getRing().getNumSamples(), 1000);
    fader.addFade(10.0, recorded, 1.0f, 1.0f);
    const auto out = drain(fader, 3);
    EXPECT_NEAR(out[0], recorded.getSample(0, 10), 1.0e-7f);
}

TEST(SkipFader, GainJumpsThenGlidesBackOverOneFade)
{
    constexpr int fade = 100;
    SkipFader fader;
    fader.setFadeLength(fade);
    fader.setGaindB(-6.0f);
    juce::AudioBuffer<float> block(1, 2 * fade);
    for (int k = 0; k < 2 * fade; ++k)
        block.setSample(0, k, 1.0f);
    fader.processFades(block);
    // The glide takes its first step before the first sample: 6 dB over 100 samples is 0.06 dB
    // each, so sample 0 has -5.94 dB, a factor of about 0.505.
    EXPECT_NEAR(block.getSample(0, 0), std::pow(10.0f, (-6.0f + 6.0f / fade) / 20.0f), 1.0e-6f);
    EXPECT_NEAR(block.getSample(0, 0), 0.5f, 0.01f);
    for (int k = 1; k < fade; ++k)
        EXPECT_GT(block.getSample(0, k), block.getSample(0, k - 1));
    // The hundredth step, at k = 99, reaches 0 dB. The exact comparison needs the gain to settle
    // on 1 rather than on an accumulated value close to it.
    for (int k = fade - 1; k < 2 * fade; ++k)
        EXPECT_EQ(block.getSample(0, k), 1.0f) << k;

    fader.setGaindB(-200.0f); // below -100 dB: silence, no power of ten
    juce::AudioBuffer<float> quiet(1, 1);
    quiet.setSample(0, 0, 1.0f);
    fader.processFades(quiet);
    EXPECT_NEAR(quiet.getSample(0, 0), 0.0f, 1.0e-6f);
}

TEST(SkipFader, AMonoBlockTakesRingChannelZero)
{
    auto recorded = recordedSine(5000, 0.01);
    SkipFader fader;
    fader.setFadeLength(200);
    fader.addFade(300.0, recorded, 1.0f, 1.0f);
    const auto mono = drain(fader, 50, 1);
    // The block is mono but the recording is stereo; the full level of channel 0 must arrive, not
    // the half level of channel 1 or a mixture.
    for (int n = 0; n < 50; ++n)
        EXPECT_NEAR(mono[(size_t) n], recorded.getSample(0, 300 + n) * (1.0f - n / 199.0f), 1.0e-6f);
}

TEST(SkipFader, AddingAndMixingTailsAllocatesAndWaitsForNothing)
{
    if (!rtaudit::available())
        GTEST_SKIP() << "the real-time audit needs the allocator, which this build's sanitiser owns";
    auto recorded = recordedSine(48000, 0.01);
    SkipFader fader;
    fader.setFadeLength(2400);
    juce::AudioBuffer<float> block(2, 512);
    const auto counted = rtaudit::audit([&]
                                        {
        for (int b = 0; b < 30; ++b)
        {
            block.clear();
            // A tail starts every 2560 samples, just after the previous 2400 have ended,
            // alternating between forward and backward. The backward one from 1187.5 at speed
            // -0.75 would reach the start of the recording after about 1583 samples, so a
            // shortened tail is audited as well.
            if (b % 5 == 0)
                fader.addFade(1000.0 + 37.5 * b, recorded, 1.0f, b % 2 == 0 ? 1.0f : -0.75f);
            if (b == 12)
                fader.setGaindB(-12.0f);
            fader.processFades(block);
        } });
    EXPECT_TRUE(counted.clean()) << rtaudit::describe(counted);
}
