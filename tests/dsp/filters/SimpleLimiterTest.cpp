#include "dsp/filters/SimpleLimiter.h"
#include "common/TestHelpers.h"
#include "DecibelLimiter.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace
{
const float minus6dB = std::pow(10.0f, -6.0f / 20.0f);

juce::AudioBuffer<float> constantBuffer(int numChannels, int numSamples, float value)
{
    juce::AudioBuffer<float> buffer(numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), value, numSamples);
    return buffer;
}

// Runs the limiter one frame at a time on a mono signal and returns the gain of every frame.
std::vector<float> gainsFor(SimpleLimiter& limiter, const std::vector<float>& signal)
{
    std::vector<float> gains;
    juce::AudioBuffer<float> frame(1, 1);
    for (float x : signal)
    {
        frame.setSample(0, 0, x);
        limiter.process(frame);
        gains.push_back(limiter.getGain());
    }
    return gains;
}

// A fresh limiter at the equaliser's settings, driven by silence until it rests at gain 1 in
// its release phase.
void settle(SimpleLimiter& limiter)
{
    auto silence = constantBuffer(2, 10100, 0.0f);
    limiter.process(silence);
    ASSERT_EQ(limiter.getGain(), 1.0f);
    ASSERT_FALSE(limiter.isAttacking());
}
} // namespace

TEST(SimpleLimiter, DisabledLeavesTheBufferBitIdentical)
{
    SimpleLimiter limiter;
    limiter.enabled = false;

    juce::AudioBuffer<float> buffer(2, 512);
    ovlin::test::fillSine(buffer.getWritePointer(0), 512, 1000.0, 48000.0, 4.0f);
    ovlin::test::fillSine(buffer.getWritePointer(1), 512, 300.0, 48000.0, 2.0f);
    juce::AudioBuffer<float> original(buffer);

    limiter.process(buffer);
    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < 512; ++s)
            ASSERT_EQ(buffer.getSample(ch, s), original.getSample(ch, s));
}

TEST(SimpleLimiter, NewLimiterStartsReducedThenReleases)
{
    SimpleLimiter limiter;
    const auto gains = gainsFor(limiter, std::vector<float>(10200, 0.0f));

    // The held peak of a new limiter is 0 dB, above the -6 dB threshold, for the 50-sample hold.
    for (int s = 0; s < 49; ++s)
        ASSERT_FLOAT_EQ(gains[(size_t) s], minus6dB) << s;
    EXPECT_NEAR(gains[49] - gains[48], (1.0f - minus6dB) / 10000.0f, 1e-7f);

    // The release ends exactly at unity and never passes it.
    EXPECT_LT(gains[9950], 1.0f);
    EXPECT_FLOAT_EQ(gains[10048], 1.0f);
    for (float g : gains)
        ASSERT_LE(g, 1.0f);
    EXPECT_FALSE(limiter.isAttacking());
}

TEST(SimpleLimiter, FullScaleAttackIsALinearRampOverTheAttackLength)
{
    SimpleLimiter limiter;
    settle(limiter);

    auto buffer = constantBuffer(1, 300, 1.0f);
    limiter.process(buffer);

    const float step = (minus6dB - 1.0f) / 100.0f;
    for (int s = 0; s < 99; ++s)
        ASSERT_NEAR(buffer.getSample(0, s), 1.0f + step * (float) (s + 1), 1e-5f) << s;
    for (int s = 99; s < 300; ++s)
        ASSERT_FLOAT_EQ(buffer.getSample(0, s), minus6dB) << s;
}

TEST(SimpleLimiter, SinglePeakHoldsTheTargetThenReleasesOverTheReleaseLength)
{
    SimpleLimiter limiter;
    settle(limiter);

    std::vector<float> signal(10200, 0.0f);
    signal[0] = 1.0f;
    const auto gains = gainsFor(limiter, signal);

    // The gain keeps falling towards the held target for the 50-sample hold ...
    for (int s = 1; s < 50; ++s)
        ASSERT_LT(gains[(size_t) s], gains[(size_t) s - 1]) << s;
    // ... then rises back to 1 over the 10000-sample release.
    const float releaseStep = (1.0f - gains[49]) / 10000.0f;
    EXPECT_NEAR(gains[50] - gains[49], releaseStep, 1e-7f);
    EXPECT_LT(gains[9950], 1.0f);
    EXPECT_FLOAT_EQ(gains[10049], 1.0f);
    EXPECT_FLOAT_EQ(gains.back(), 1.0f);
}

TEST(SimpleLimiter, LoudestChannelSetsTheCommonGain)
{
    SimpleLimiter limiter;
    settle(limiter);

    juce::AudioBuffer<float> buffer(2, 400);
    juce::FloatVectorOperations::fill(buffer.getWritePointer(0), 1.0f, 400);
    juce::FloatVectorOperations::fill(buffer.getWritePointer(1), -0.5f, 400);
    limiter.process(buffer);

    for (int s = 0; s < 400; ++s)
        ASSERT_FLOAT_EQ(buffer.getSample(1, s), -0.5f * buffer.getSample(0, s)) << s;
    EXPECT_FLOAT_EQ(buffer.getSample(0, 399), minus6dB);
}

// Steady state of the gain law: a held peak above the threshold is brought down to it, a peak
// below it passes at unity.
TEST(SimpleLimiter, SteadyGainBringsThePeakToTheThreshold)
{
    struct Case
    {
        float peak;
        float thresholdDb;
        float expectedPeakOut;
        const char* label;
    };
    const Case cases[] = {
        {1.0f, -6.0f, minus6dB, "0 dB into -6 dB"},
        {4.0f, 0.0f, 1.0f, "+12 dB into 0 dB"},
        {0.25f, -6.0f, 0.25f, "-12 dB passes -6 dB"},
        {0.5f, -12.0f, std::pow(10.0f, -12.0f / 20.0f), "-6 dB into -12 dB"},
        {1.0e-8f, -6.0f, 1.0e-8f, "below the silence floor"},
    };

    for (const auto& c : cases)
    {
        SimpleLimiter limiter;
        limiter.setThreshold(c.thresholdDb);
        limiter.setAttack(64.0f);
        limiter.setRelease(256.0f);
        limiter.setHold(200.0f); // longer than the sine's period, so the held peak stays put

        juce::AudioBuffer<float> buffer(2, 4800);
        ovlin::test::fillSine(buffer.getWritePointer(0), 4800, 441.0, 44100.0, c.peak);
        buffer.copyFrom(1, 0, buffer, 0, 0, 4800);
        limiter.process(buffer);

        const float peakOut = buffer.getMagnitude(0, 2400, 2400);
        EXPECT_NEAR(peakOut, c.expectedPeakOut, c.expectedPeakOut * 0.01f) << c.label;
    }
}

TEST(SimpleLimiter, BlockSplitDoesNotChangeTheResult)
{
    juce::AudioBuffer<float> signal(2, 4096);
    ovlin::test::fillSine(signal.getWritePointer(0), 4096, 97.0, 48000.0, 3.0f);
    ovlin::test::fillSine(signal.getWritePointer(1), 4096, 1500.0, 48000.0, 0.8f);
    for (int s = 2000; s < 4096; ++s)
        signal.setSample(0, s, signal.getSample(0, s) * 0.05f);

    SimpleLimiter whole, split;
    juce::AudioBuffer<float> a(signal), b(signal);
    whole.process(a);

    for (int start = 0, n = 1; start < 4096; start += n, n = (n * 3) % 509 + 1)
    {
        const int len = juce::jmin(n, 4096 - start);
        juce::AudioBuffer<float> view(b.getArrayOfWritePointers(), 2, start, len);
        split.process(view);
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < 4096; ++s)
            ASSERT_EQ(a.getSample(ch, s), b.getSample(ch, s)) << ch << ":" << s;
}

TEST(SimpleLimiter, NonFiniteInputDoesNotPoisonTheGain)
{
    SimpleLimiter limiter;
    settle(limiter);

    auto bad = constantBuffer(2, 64, std::numeric_limits<float>::quiet_NaN());
    bad.setSample(1, 10, std::numeric_limits<float>::infinity());
    limiter.process(bad);
    EXPECT_TRUE(std::isfinite(limiter.getGain()));

    auto silence = constantBuffer(2, 20000, 0.0f);
    limiter.process(silence);
    EXPECT_FLOAT_EQ(limiter.getGain(), 1.0f);
}

TEST(SimpleLimiter, SetAttackSetsHoldToHalfTheAttack)
{
    struct Case
    {
        float attack;
        int hold;
    };
    for (const auto c : {Case{100.0f, 50}, Case{44.1f, 22}, Case{1.0f, 0}, Case{48.0f, 24}})
    {
        SimpleLimiter limiter;
        limiter.setAttack(c.attack);
        EXPECT_FLOAT_EQ(limiter.getAttack(), c.attack);
        EXPECT_EQ(limiter.getHold(), c.hold) << c.attack;
    }

    SimpleLimiter limiter;
    limiter.setHold(12.9f);
    EXPECT_EQ(limiter.getHold(), 12);
    limiter.setThreshold(std::numeric_limits<float>::quiet_NaN());
    limiter.setAttack(std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ(limiter.getThreshold(), -6.0f);
    EXPECT_FLOAT_EQ(limiter.getAttack(), 100.0f);
}

namespace
{
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
};
} // namespace

TEST(SimpleLimiter, LoadSceneWithoutKeysUsesTheSceneDefaults)
{
    SimpleLimiter limiter;
    limiter.enabled = false;
    limiter.setThreshold(-1.0f);
    limiter.setAttack(10.0f);
    limiter.setRelease(20.0f);
    limiter.setHold(7.0f);

    ChangeCounter counter;
    limiter.addChangeListener(&counter);
    limiter.loadScene(juce::ValueTree("Scene"));
    limiter.dispatchPendingMessages();
    limiter.removeChangeListener(&counter);

    EXPECT_TRUE(limiter.enabled.load());
    EXPECT_FLOAT_EQ(limiter.getThreshold(), -6.0f);
    EXPECT_FLOAT_EQ(limiter.getAttack(), 250.0f);
    EXPECT_FLOAT_EQ(limiter.getRelease(), 10000.0f);
    EXPECT_EQ(limiter.getHold(), 7);
    EXPECT_EQ(counter.count, 1);
}

TEST(SimpleLimiter, SceneRoundTripKeepsTheOwnersKeys)
{
    SimpleLimiter source;
    source.enabled = false;
    source.setThreshold(-3.5f);
    source.setAttack(48.0f);
    source.setRelease(4800.0f);

    juce::ValueTree scene("Scene");
    scene.setProperty("set0", true, nullptr);
    source.saveScene(scene);

    EXPECT_EQ(scene.getProperty("useLimiter"), juce::var(false));
    EXPECT_DOUBLE_EQ((double) scene.getProperty("limThreshold"), -3.5);
    EXPECT_DOUBLE_EQ((double) scene.getProperty("limAtt"), 48.0);
    EXPECT_DOUBLE_EQ((double) scene.getProperty("limRel"), 4800.0);
    EXPECT_TRUE((bool) scene.getProperty("set0"));

    SimpleLimiter target;
    target.loadScene(scene);
    EXPECT_FALSE(target.enabled.load());
    EXPECT_FLOAT_EQ(target.getThreshold(), -3.5f);
    EXPECT_FLOAT_EQ(target.getAttack(), 48.0f);
    EXPECT_FLOAT_EQ(target.getRelease(), 4800.0f);
    EXPECT_EQ(target.getHold(), 24); // the source's hold, half its attack, came along
}

// The hold length travels under "limHold" and is not derived from the attack: a limiter whose hold
// was set apart from its attack limits the same after a round trip. Scenes written before the key
// existed leave the hold as it is.
TEST(SimpleLimiter, HoldLengthSurvivesARoundTripAndOldScenesLeaveItAlone)
{
    SimpleLimiter source;
    source.setAttack(100.0f);
    source.setHold(150.0f);
    juce::ValueTree scene("Scene");
    source.saveScene(scene);
    ASSERT_TRUE(scene.hasProperty("limHold"));
    EXPECT_EQ((int) scene.getProperty("limHold"), 150);

    SimpleLimiter restored;
    ASSERT_EQ(restored.getHold(), 50);
    restored.loadScene(scene);
    EXPECT_EQ(restored.getHold(), 150);
    EXPECT_FLOAT_EQ(restored.getAttack(), 100.0f) << "the attack does not move the restored hold";

    // The same limiter playing: a single full-scale frame, then silence. The reduced gain holds for
    // the hold length in both.
    const auto gainsOf = [](SimpleLimiter& limiter)
    {
        std::vector<float> signal(400, 0.0f);
        signal[0] = 1.0f;
        return gainsFor(limiter, signal);
    };
    EXPECT_EQ(gainsOf(restored), gainsOf(source));

    // An older scene: the four keys only.
    auto older = scene.createCopy();
    older.removeProperty("limHold", nullptr);
    SimpleLimiter kept;
    kept.setHold(33.0f);
    kept.loadScene(older);
    EXPECT_EQ(kept.getHold(), 33);
}

// Hostile numbers in a scene: nothing reaches the int conversions of the processing, lengths are
// held within 0 ... 2^24 samples, unreadable ones fall back (attack and release to the scene
// default, the hold to what the limiter had).
TEST(SimpleLimiter, HostileSceneNumbersBecomeSaneLengths)
{
    constexpr float maxLength = 16777216.0f;
    struct Case
    {
        juce::var value;
        float attack;
        float release;
        int hold;
        const char* label;
    };
    const Case cases[] = {
        {1.0e20, maxLength, maxLength, (int) maxLength, "beyond int"},
        {-1.0e20, 0.0f, 0.0f, 0, "far below zero"},
        {3.0e38, maxLength, maxLength, (int) maxLength, "near the float limit"},
        {1.0e300, 250.0f, 10000.0f, 77, "beyond float"},
        {std::numeric_limits<double>::infinity(), 250.0f, 10000.0f, 77, "infinite"},
        {std::numeric_limits<double>::quiet_NaN(), 250.0f, 10000.0f, 77, "not a number"},
        {"1e20", maxLength, maxLength, (int) maxLength, "text beyond int"},
        {"99999999999999999999999", maxLength, maxLength, (int) maxLength, "long digits"},
        {"fast", 250.0f, 10000.0f, 77, "no number"},
        {(juce::int64) 1 << 40, maxLength, maxLength, (int) maxLength, "int64"},
        {-5, 0.0f, 0.0f, 0, "negative"},
        {120.7, 120.7f, 120.7f, 120, "fraction"},
    };
    for (const auto& c : cases)
    {
        juce::ValueTree scene("Scene");
        scene.setProperty("limAtt", c.value, nullptr);
        scene.setProperty("limRel", c.value, nullptr);
        scene.setProperty("limHold", c.value, nullptr);

        SimpleLimiter limiter;
        limiter.setHold(77.0f);
        limiter.loadScene(scene);
        EXPECT_FLOAT_EQ(limiter.getAttack(), c.attack) << c.label;
        EXPECT_FLOAT_EQ(limiter.getRelease(), c.release) << c.label;
        EXPECT_EQ(limiter.getHold(), c.hold) << c.label;

        // And it still plays: a loud block is limited, finite.
        auto buffer = constantBuffer(2, 64, 1.0f);
        limiter.process(buffer);
        EXPECT_TRUE(std::isfinite(buffer.getSample(0, 63))) << c.label;
        EXPECT_LE(std::abs(buffer.getSample(0, 63)), 1.0f) << c.label;
    }
}

// The setters take the same bounds: an editor or an owner computing a length from a wild rate
// cannot hand the processing an attack it cannot convert.
TEST(SimpleLimiter, SettersHoldLengthsWithinBounds)
{
    SimpleLimiter limiter;
    limiter.setAttack(1.0e20f);
    EXPECT_FLOAT_EQ(limiter.getAttack(), 16777216.0f);
    EXPECT_EQ(limiter.getHold(), 8388608);
    limiter.setRelease(-3.0f);
    EXPECT_FLOAT_EQ(limiter.getRelease(), 0.0f);
    limiter.setHold(1.0e30f);
    EXPECT_EQ(limiter.getHold(), 16777216);
    limiter.setAttack(std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ(limiter.getAttack(), 16777216.0f) << "a non-finite attack is ignored";
}

TEST(SimpleLimiter, LoadSceneIgnoresUnreadableValues)
{
    juce::ValueTree scene("Scene");
    scene.setProperty("limThreshold", "loud", nullptr);
    scene.setProperty("limAtt", std::numeric_limits<double>::quiet_NaN(), nullptr);
    scene.setProperty("limRel", "2000", nullptr);

    SimpleLimiter limiter;
    limiter.loadScene(scene);
    limiter.dispatchPendingMessages();
    EXPECT_FLOAT_EQ(limiter.getThreshold(), -6.0f);
    EXPECT_FLOAT_EQ(limiter.getAttack(), 250.0f);
    EXPECT_FLOAT_EQ(limiter.getRelease(), 2000.0f);

    // A finite number too large for a float would turn into an infinite setting.
    scene.setProperty("limAtt", 1.0e300, nullptr);
    limiter.loadScene(scene);
    limiter.dispatchPendingMessages();
    EXPECT_FLOAT_EQ(limiter.getAttack(), 250.0f);
}

// Quiet stretches, loud bursts, a non-finite sample, a threshold change and blocks of many sizes:
// the limiter plays what the dB reference plays, sample by sample, for one to three channels.
TEST(SimpleLimiter, LinearLevelsPlayWhatTheDecibelReferencePlays)
{
    for (const int channels : {1, 2, 3})
    {
        SCOPED_TRACE(channels);
        SimpleLimiter limiter;
        // A short release, so the quiet stretches reach unity and rest there.
        limiter.setAttack(100.0f);
        limiter.setHold(50.0f);
        limiter.setRelease(500.0f);
        ovlin::test::DecibelLimiter reference;
        reference.releaseLength = 500;

        juce::Random random(11);
        const int lengths[] = {512, 64, 1, 300, 2048, 17};
        long position = 0;
        float worst = 0.0f;
        int restingBlocks = 0;
        for (int block = 0; block < 120; ++block)
        {
            if (block == 70)
            {
                limiter.setThreshold(-1.5f);
                reference.thresholdDb = -1.5f;
            }

            const int n = lengths[block % 6];
            juce::AudioBuffer<float> ours(channels, n);
            // Bursts of a loud tone every 20 blocks over quiet noise, and a quiet tone that
            // dips to silence.
            const bool loud = (block / 10) % 2 == 1;
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    const float tone = std::sin(0.01f * (float) (position + i) * (float) (ch + 1));
                    const float x = loud ? 1.4f * tone : (block % 3 == 0 ? 0.0f : 0.2f * tone + 0.01f * random.nextFloat());
                    ours.setSample(ch, i, x);
                }
            if (block == 40)
                ours.setSample(channels - 1, n / 2, std::numeric_limits<float>::quiet_NaN());
            position += n;

            juce::AudioBuffer<float> theirs(ours);
            limiter.process(ours);
            reference.process(theirs);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    const float a = ours.getSample(ch, i), b = theirs.getSample(ch, i);
                    if (std::isnan(b))
                    {
                        ASSERT_TRUE(std::isnan(a));
                        continue;
                    }
                    worst = std::max(worst, std::abs(a - b));
                }
            ASSERT_EQ(limiter.getGain(), reference.gain) << "block " << block;
            if (reference.gain == 1.0f && !reference.attacking)
                ++restingBlocks;
            ASSERT_EQ(limiter.isAttacking(), reference.attacking) << "block " << block;
            ASSERT_EQ(limiter.getHeldPeakDb(), reference.heldPeak) << "block " << block;
        }
        EXPECT_EQ(worst, 0.0f);
        EXPECT_GT(restingBlocks, 10);
    }
}
