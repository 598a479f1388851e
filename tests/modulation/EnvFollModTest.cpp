/*
 * Checks a modulator that follows the level of its audio input. The level in decibels is mapped
 * through a window, envRange_min to envRange_max, onto 0..1, and the output then moves towards it
 * with attack, hold and release times and slopes. Most tests send a burst through KindRunner and
 * read the output at samples computed from those times.
 */
#include "ModKindTestSupport.h"
#include "modulation/EnvFollMod.h"

#include <gtest/gtest.h>

using ovlin::test::KindRunner;

namespace
{
constexpr double sampleRate = 48000.0;

// A burst of a steady 0.5 (-6.02 dB) for 200 ms, then silence.
juce::AudioBuffer<float> burst(int numSamples)
{
    juce::AudioBuffer<float> buffer(2, numSamples);
    buffer.clear();
    // 9600 samples are 200 ms at 48 kHz; a shorter buffer is filled completely.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), 0.5f, juce::jmin(9600, numSamples));
    return buffer;
}
} // namespace

TEST(EnvFollMod, ParametersAndDisplayNames)
{
    EnvFollMod follower;
    EXPECT_EQ(follower.getType(), AutoMod::ENV_FOLLOW);
    const char* hostNames[] = {"Attack", "Release", "Attack Slope", "Release Slope", "Hold"};
    const char* shown[] = {"A", "R", "slope", "slope", "hold"};
    for (int i = 0; i < 5; ++i)
    {
        // The loop relies on the five parameters having consecutive indices from attackIndex, in
        // the order of the two name lists.
        auto* p = follower.getMidiParam(EnvFollMod::attackIndex + i);
        EXPECT_EQ(p->getHostName(), hostNames[i]);
        EXPECT_EQ(p->getDisplayName(), shown[i]);
    }
    EXPECT_EQ(follower.envRange_min.load(), -60.0f);
    EXPECT_EQ(follower.envRange_max.load(), 0.0f);
}

// Attack and release against a burst: the input maps to (-6.02 + 60) / 60 of the window, and the
// follower reaches 1 - 1/e of it after the attack time and falls to 1/e after the release time.
TEST(EnvFollMod, AttackAndReleaseAgainstABurst)
{
    EnvFollMod follower;
    follower.attackParam->setParamValue(10.0f);
    follower.releaseParam->setParamValue(100.0f);
    KindRunner runner(follower, sampleRate);
    const auto input = burst(48000);
    const auto out = runner.run(48000, &input);

    // The target is about 53.98 / 60 = 0.9.
    const float target = (juce::Decibels::gainToDecibels(0.5f) + 60.0f) / 60.0f;
    const float e = std::exp(-1.0f);
    // 10 ms are 480 samples, so index 479 ends the attack time, at about 0.9 * 0.632 = 0.57.
    EXPECT_NEAR(out[479], target * (1.0f - e), 2.0e-3f) << "after the attack time";
    EXPECT_NEAR(out[9599], target, 1.0e-4f) << "settled on the burst";
    // 100 ms are 4800 samples after the burst's last one, where about 0.9 * 0.368 = 0.33 is left.
    EXPECT_NEAR(out[9599 + 4800], target * e, 2.0e-3f) << "a release time after the burst";
    EXPECT_LT(out[47999], 0.01f);
    for (size_t i = 1; i < 9600; ++i)
        ASSERT_GE(out[i], out[i - 1]);
    // The state also publishes the follower's latest input and output, which match the end of the
    // run: silence in, the last value out.
    EXPECT_NEAR(follower.getLatestState()->followerOutput.load(), out[47999], 1.0e-6f);
    EXPECT_EQ(follower.getLatestState()->followerInput.load(), 0.0f);
}

TEST(EnvFollMod, HoldDelaysTheReleaseAndTheWindowScalesTheInput)
{
    EnvFollMod follower;
    follower.attackParam->setParamValue(1.0f);
    follower.releaseParam->setParamValue(50.0f);
    follower.holdParam->setParamValue(50.0f);
    follower.envRange_min = -12.0f;
    // Unlimited, -6.02 dB would map to 5.98 / 5.5 = 1.09, so the result has to be cut to 1.
    follower.envRange_max = -6.5f;
    KindRunner runner(follower, sampleRate);
    const auto input = burst(24000);
    const auto out = runner.run(24000, &input);
    EXPECT_NEAR(out[9599], 1.0f, 1.0e-3f) << "-6 dB lies above the window";
    // The hold lasts 2400 samples, and 2300 is just inside it.
    EXPECT_NEAR(out[9600 + 2300], out[9599], 1.0e-6f) << "held for 50 ms";
    // 4800 samples past the hold are two release times, which leave about e^-2 = 0.14, well below
    // half.
    EXPECT_LT(out[9600 + 2400 + 4800], 0.5f * out[9599]) << "then released";
}

TEST(EnvFollMod, SlopesChangeTheSpeedAlongTheWay)
{
    auto valueAfterAttack = [](float slope)
    {
        EnvFollMod follower;
        follower.attackParam->setParamValue(10.0f);
        follower.attackSlopeParam->setParamValue(slope);
        KindRunner runner(follower, sampleRate);
        const auto input = burst(480);
        // 240 samples are 5 ms, half the attack time, so the output is still rising and a
        // difference in speed shows.
        return runner.run(240, &input).back();
    };
    EXPECT_GT(valueAfterAttack(100.0f), valueAfterAttack(0.0f));
    EXPECT_LT(valueAfterAttack(-100.0f), valueAfterAttack(0.0f));
}

TEST(EnvFollMod, StateRoundTrip)
{
    EnvFollMod follower;
    follower.envRange_min = -40.0f;
    follower.envRange_max = -3.0f;
    follower.releaseParam->setParamValue(800.0f);
    juce::ValueTree tree("mod0");
    follower.saveBaseState(tree);
    EnvFollMod copy;
    copy.loadBaseState(juce::ValueTree::fromXml(tree.toXmlString()));
    // The window limits are not parameters, so the saved state has to carry them separately.
    EXPECT_EQ(copy.envRange_min.load(), -40.0f);
    EXPECT_EQ(copy.envRange_max.load(), -3.0f);
    EXPECT_NEAR(copy.releaseParam->getParamValue(), 800.0f, 0.1f);
}
