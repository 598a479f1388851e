#include "dsp/filters/SimpleLimiter.h"
#include "DecibelLimiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

// A limiter at rest measures a quiet block in one pass and plays its hold stage only from a frame
// that is taken whatever came before; frames far back in a long block or a long hold are read from
// the block itself. Whatever the hold, block length, channel count and programme, what it leaves
// (samples, gain, phase, held peak) must be what the plain frame-by-frame limiter leaves.
namespace
{
struct Programme
{
    const char* name;
    // The sample of channel ch at frame position t of the case (t counts from the case's start).
    std::function<float(long t, int ch, juce::Random&)> sample;
};

const std::vector<Programme>& programmes()
{
    static const std::vector<Programme> all{
        {"quiet noise", [](long, int, juce::Random& r)
         { return 0.4f * (2.0f * r.nextFloat() - 1.0f); }},
        // Every frame quieter than the one before: nothing is taken but at the end of a hold.
        {"falling ramps", [](long t, int ch, juce::Random&)
         { return (ch % 2 == 0 ? 1.0f : -1.0f) * 0.45f * (1.0f - (float) (t % 4000) / 4000.0f); }},
        // Every frame louder than the one before: every frame is taken.
        {"rising ramps", [](long t, int, juce::Random&)
         { return 0.45f * (float) (t % 3001) / 3001.0f; }},
        // One level throughout: ties are never taken, the hold runs out again and again.
        {"constant level", [](long, int ch, juce::Random&)
         { return ch == 0 ? 0.3f : -0.3f; }},
        // Peaks around silence, where a level below 1e-5 is quieter than silence itself.
        {"near silence", [](long t, int ch, juce::Random& r)
         { return (t + ch) % 7 == 0 ? 0.0f : (r.nextFloat() < 0.5f ? 5.0e-6f : 2.0e-8f) * (float) (1 + (t % 3)); }},
        // Peaks within a rounding step of one another, settled in dB.
        {"peaks within rounding", [](long t, int, juce::Random& r)
         { return 0.25f * (1.0f + (float) (r.nextInt(5) - 2) * 1.0e-7f) * ((t % 2) == 0 ? 1.0f : -1.0f); }},
        // The louder channel changes every few frames; quiet gaps between bursts.
        {"channels taking turns", [](long t, int ch, juce::Random& r)
         { return ((t / 5 + ch) % 3 == 0 ? 0.35f : 0.05f) * r.nextFloat() * ((t / 900) % 4 == 3 ? 0.0f : 1.0f); }},
    };
    return all;
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}
} // namespace

TEST(SimpleLimiterRest, ARestingLimiterLeavesWhatThePlainLimiterLeaves)
{
    // Holds of one frame, a few, the road's limiters', and ones longer than the frames the
    // limiter keeps levels for; blocks shorter and longer than those too.
    const int holds[] = {0, 1, 2, 3, 22, 50, 125, 700, 1500};
    const int lengths[] = {512, 1, 64, 1025, 5, 2048, 300, 1024, 3000, 17, 511};
    constexpr int numBlocks = 24;

    for (const int hold : holds)
        for (const auto& programme : programmes())
            for (const int channels : {1, 2, 3})
            {
                SimpleLimiter limiter;
                limiter.setThreshold(0.0f);
                limiter.setAttack(10.0f);
                limiter.setRelease(40.0f);
                limiter.setHold((float) hold);
                ovlin::test::DecibelLimiter reference;
                reference.thresholdDb = 0.0f;
                reference.attackLength = 10;
                reference.releaseLength = 40;
                reference.hold = hold;

                // From its start at 0 dB to rest at unity.
                {
                    juce::AudioBuffer<float> ours(channels, hold + 100), theirs(channels, hold + 100);
                    ours.clear();
                    theirs.clear();
                    limiter.process(ours);
                    reference.process(theirs);
                    ASSERT_EQ(limiter.getGain(), 1.0f);
                }

                juce::Random random(5);
                long position = 0;
                int restingBlocks = 0;
                for (int block = 0; block < numBlocks; ++block)
                {
                    const int n = lengths[block % (int) std::size(lengths)];
                    juce::AudioBuffer<float> ours(channels, n);
                    for (int i = 0; i < n; ++i)
                        for (int ch = 0; ch < channels; ++ch)
                            ours.setSample(ch, i, programme.sample(position + i, ch, random));
                    // One burst above the threshold, so the limiter also comes back to rest.
                    if (block == 9)
                        ours.setSample(channels - 1, n / 2, 1.5f);
                    position += n;

                    const bool restingBefore = reference.gain == 1.0f && !reference.attacking && reference.heldPeak <= 0.0f;
                    juce::AudioBuffer<float> theirs(ours);
                    limiter.process(ours);
                    reference.process(theirs);
                    if (restingBefore && reference.gain == 1.0f)
                        ++restingBlocks;

                    const auto where = [&]
                    { return std::string(programme.name) + ", hold " + std::to_string(hold) + ", " + std::to_string(channels) + " channels, block " + std::to_string(block) + " of " + std::to_string(n) + " frames"; };
                    for (int ch = 0; ch < channels; ++ch)
                        for (int i = 0; i < n; ++i)
                            ASSERT_TRUE(sameBits(ours.getSample(ch, i), theirs.getSample(ch, i))) << where() << ", channel " << ch << ", frame " << i;
                    ASSERT_EQ(limiter.getHeldPeakDb(), reference.heldPeak) << where();
                    ASSERT_EQ(limiter.getGain(), reference.gain) << where();
                    ASSERT_EQ(limiter.isAttacking(), reference.attacking) << where();
                }
                // Most blocks were quiet blocks of a limiter at rest, the case this is about.
                EXPECT_GE(restingBlocks, numBlocks / 2) << programme.name << ", hold " << hold;
            }
}

// After a resting block the next frames are held as the plain limiter holds them: a loud frame
// right after the block is limited at once, and what the quiet block held decides when the
// hold of a slightly louder quiet frame runs out.
TEST(SimpleLimiterRest, WhatARestingBlockHoldsCarriesIntoTheNextBlock)
{
    const struct
    {
        int hold;
        int quietLength;
        float quietLevel;
        float nextLevel;
    } cases[] = {
        {50, 512, 0.5f, 1.2f},
        {50, 512, 0.5f, 0.4f},
        {50, 30, 0.5f, 0.45f},
        {125, 1024, 0.2f, 0.1f},
        {700, 2048, 0.3f, 0.2f},
        {1500, 1100, 0.3f, 0.29f},
        {22, 3, 0.3f, 0.31f},
    };
    for (const auto& c : cases)
    {
        SimpleLimiter limiter;
        limiter.setThreshold(0.0f);
        limiter.setAttack(10.0f);
        limiter.setRelease(40.0f);
        limiter.setHold((float) c.hold);
        ovlin::test::DecibelLimiter reference;
        reference.thresholdDb = 0.0f;
        reference.attackLength = 10;
        reference.releaseLength = 40;
        reference.hold = c.hold;

        auto play = [&](int n, const std::function<float(int)>& level)
        {
            juce::AudioBuffer<float> ours(2, n);
            for (int i = 0; i < n; ++i)
            {
                ours.setSample(0, i, level(i));
                ours.setSample(1, i, -0.5f * level(i));
            }
            juce::AudioBuffer<float> theirs(ours);
            limiter.process(ours);
            reference.process(theirs);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE(sameBits(ours.getSample(ch, i), theirs.getSample(ch, i))) << "hold " << c.hold << ", frame " << i;
            ASSERT_EQ(limiter.getHeldPeakDb(), reference.heldPeak) << "hold " << c.hold;
            ASSERT_EQ(limiter.getGain(), reference.gain) << "hold " << c.hold;
        };

        play(c.hold + 100, [](int)
             { return 0.0f; });
        // The quiet block's loudest frame sits a little before its end.
        play(c.quietLength, [&](int i)
             { return i == c.quietLength - juce::jmin(c.quietLength, 7) ? c.quietLevel : c.quietLevel * 0.5f; });
        // Then single frames: the held peak must run out exactly when the plain limiter's does.
        for (int k = 0; k < c.hold + 20; ++k)
            play(1, [&](int)
                 { return k == 0 ? c.nextLevel : c.nextLevel * 0.25f; });
    }
}

// A limiter after another on the same block takes the earlier one's measure only when that one
// found this very block quiet below a level at or under its own: it then plays what it plays when
// it measures the block itself, and in every other case it measures (and limits) on its own. The
// buffers are the same every block, as a host's are.
TEST(SimpleLimiterRest, ALimiterAfterAnotherTakesOverItsMeasureOnlyOfTheSameQuietBlock)
{
    enum class Handed
    {
        sameBlock,          // the block the earlier limiter just processed
        otherBlock,         // the earlier limiter processed another buffer
        shorterBlock,       // the first frames of the earlier limiter's block
        earlierSometimesOff // the earlier limiter is off in every other block
    };
    const struct
    {
        const char* label;
        float earlierThresholdDb, laterThresholdDb;
        float level; // of the loudest frames the later limiter gets
        Handed handed;
        int length;
    } cases[] = {
        {"quiet for both", -6.0f, 0.0f, 0.4f, Handed::sameBlock, 512},
        {"quiet for both, long block", -6.0f, 0.0f, 0.4f, Handed::sameBlock, 3000},
        {"quiet only below the earlier threshold", 6.0f, 0.0f, 1.6f, Handed::sameBlock, 512},
        {"same thresholds", 0.0f, 0.0f, 0.9f, Handed::sameBlock, 700},
        {"another buffer", -6.0f, 0.0f, 1.6f, Handed::otherBlock, 512},
        {"a shorter block", -6.0f, 0.0f, 0.4f, Handed::shorterBlock, 3000},
        {"the earlier limiter off at times", -6.0f, 0.0f, 1.6f, Handed::earlierSometimesOff, 512},
    };

    for (const auto& c : cases)
    {
        SimpleLimiter earlier, later, alone;
        earlier.setThreshold(c.earlierThresholdDb);
        for (auto* l : {&earlier, &later, &alone})
        {
            l->setAttack(20.0f);
            l->setHold(22.0f);
            l->setRelease(30.0f);
        }
        later.setThreshold(c.laterThresholdDb);
        alone.setThreshold(c.laterThresholdDb);
        juce::AudioBuffer<float> buffer(2, c.length), other(2, c.length), copy(2, c.length), unlimited(2, c.length);
        for (auto* l : {&earlier, &later, &alone})
        {
            buffer.clear();
            l->process(buffer);
        }

        const float earlierQuiet = std::pow(10.0f, c.earlierThresholdDb / 20.0f) * 0.99f;
        const int laterLength = c.handed == Handed::shorterBlock ? c.length / 2 + 3 : c.length;
        juce::Random random(3);
        int limitedBlocks = 0;
        for (int block = 0; block < 12; ++block)
        {
            // Every other block has loud frames; on the earlier limiter's own block it stays
            // quiet where the later one is handed that block.
            const bool loud = block % 2 == 1;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.length; ++i)
                {
                    const float x = (2.0f * random.nextFloat() - 1.0f);
                    float y = ((loud && i % 97 == 5) ? c.level : 0.3f * c.level) * x;
                    if (c.handed == Handed::sameBlock || c.handed == Handed::shorterBlock)
                        y = juce::jlimit(-earlierQuiet, earlierQuiet, y);
                    buffer.setSample(ch, i, y);
                    other.setSample(ch, i, 0.01f * x);
                }
            if (c.handed == Handed::earlierSometimesOff)
                earlier.enabled = !loud;
            earlier.process(c.handed == Handed::otherBlock ? other : buffer);

            for (int ch = 0; ch < 2; ++ch)
            {
                copy.copyFrom(ch, 0, buffer, ch, 0, c.length);
                unlimited.copyFrom(ch, 0, buffer, ch, 0, c.length);
            }
            juce::AudioBuffer<float> part(buffer.getArrayOfWritePointers(), 2, 0, laterLength);
            juce::AudioBuffer<float> copyPart(copy.getArrayOfWritePointers(), 2, 0, laterLength);
            later.process(part, &earlier);
            alone.process(copyPart);

            bool limited = false;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < laterLength; ++i)
                {
                    ASSERT_TRUE(sameBits(buffer.getSample(ch, i), copy.getSample(ch, i))) << c.label << ", block " << block << ", channel " << ch << ", frame " << i;
                    limited = limited || !sameBits(copy.getSample(ch, i), unlimited.getSample(ch, i));
                }
            limitedBlocks += limited ? 1 : 0;
            ASSERT_EQ(later.getHeldPeakDb(), alone.getHeldPeakDb()) << c.label << ", block " << block;
            ASSERT_EQ(later.getGain(), alone.getGain()) << c.label << ", block " << block;
            ASSERT_EQ(later.isAttacking(), alone.isAttacking()) << c.label << ", block " << block;
        }
        // The cases with frames above the later threshold make it limit.
        if (c.level > 1.0f)
            EXPECT_GT(limitedBlocks, 0) << c.label;
    }
}
