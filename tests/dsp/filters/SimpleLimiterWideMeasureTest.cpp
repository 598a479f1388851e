/*
 * Drives a SimpleLimiter and the DecibelLimiter reference with identical stereo noise and requires
 * identical output bits, gain and attack phase. Each case builds a fresh pair, settles both on
 * silence, then plays one block in which a single sample is replaced. Block length, replaced
 * value, channel and position are all varied.
 */
#include "dsp/filters/SimpleLimiter.h"
#include "DecibelLimiter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

// A resting limiter's measure of a stereo block runs eight frames a step where the processor
// allows: one loud or non-finite sample anywhere (in the wide steps, in the last frames that finish
// the block, in either channel) must send the block down the plain path, which leaves what the
// plain frame-by-frame limiter leaves.
namespace
{
bool sameBits(float a, float b)
{
    // With == a NaN would differ from itself and 0.0f would equal -0.0f; comparing bytes avoids
    // both.
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}
} // namespace

TEST(SimpleLimiterWideMeasure, OneLoudOrNonFiniteSampleAnywhereIsSeen)
{
    // 13 and 1031 are not multiples of eight: 1031 is 128 steps of eight plus 7 frames, so n - 1
    // and n - 5 land in the remainder and n - 9 in the last full step.
    const int lengths[] = {8, 13, 1024, 1031, 2048};
    const float oddOnes[] = {1.5f, -1.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};

    for (const int n : lengths)
        for (const float odd : oddOnes)
            for (const int ch : {0, 1})
                for (const int at : {0, 3, 7, 8, n / 2, n - 1025, n - 9, n - 5, n - 1})
                {
                    // Short blocks make some offsets negative or too large: for n = 8, n - 9 is -1
                    // and 8 is past the end.
                    if (at < 0 || at >= n)
                        continue;
                    SimpleLimiter limiter;
                    limiter.setThreshold(0.0f);
                    limiter.setAttack(10.0f);
                    limiter.setRelease(40.0f);
                    // Must follow setAttack, which resets the hold to half the attack, here 5.
                    limiter.setHold(22.0f);
                    ovlin::test::DecibelLimiter reference;
                    reference.thresholdDb = 0.0f;
                    reference.attackLength = 10;
                    reference.releaseLength = 40;
                    reference.hold = 22;
                    {
                        // 200 silent frames outlast the hold and release together, 22 + 40.
                        juce::AudioBuffer<float> ours(2, 200), theirs(2, 200);
                        ours.clear();
                        theirs.clear();
                        limiter.process(ours);
                        reference.process(theirs);
                        ASSERT_EQ(limiter.getGain(), 1.0f);
                    }

                    juce::AudioBuffer<float> ours(2, n);
                    juce::Random random(3);
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < n; ++i)
                            ours.setSample(c, i, 0.4f * (2.0f * random.nextFloat() - 1.0f));
                    ours.setSample(ch, at, odd);
                    juce::AudioBuffer<float> theirs(ours);
                    limiter.process(ours);
                    reference.process(theirs);

                    const std::string where = std::to_string(odd) + " at " + std::to_string(at) + " of channel " + std::to_string(ch) + ", " + std::to_string(n) + " frames";
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < n; ++i)
                            ASSERT_TRUE(sameBits(ours.getSample(c, i), theirs.getSample(c, i))) << where << ", channel " << c << ", frame " << i << ": " << ours.getSample(c, i) << " for " << theirs.getSample(c, i);
                    // A peak in the last frame barely shows in the samples, so the state carried
                    // into the next block is compared too.
                    ASSERT_EQ(limiter.getGain(), reference.gain) << where;
                    ASSERT_EQ(limiter.isAttacking(), reference.attacking) << where;
                }
}
