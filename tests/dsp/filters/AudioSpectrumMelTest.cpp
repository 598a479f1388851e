/*
 * Checks the mapping between a 0..1 axis position and a frequency of 20 Hz to 20 kHz on a skewed
 * mel scale, with 800 Hz in the middle. Each direction is tested through its free function and
 * through the JUCE range AudioSpectrumMel, which must agree, also for input outside the axis and
 * for NaN. The constants are then derived again from the mel formula.
 */
#include "common/TestHelpers.h"
#include "dsp/filters/AudioSpectrumMel.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

TEST(AudioSpectrumMel, ProportionToFrequency)
{
    struct Case
    {
        float proportion, hz, tolerance;
        const char* label;
    };
    const Case cases[] = {
        {0.0f, 20.0f, 1e-3f, "bottom end"},
        {0.5f, 800.0f, 1e-2f, "800 Hz in the middle"},
        {1.0f, 20000.0f, 0.05f, "top end"},
        {-0.5f, 20.0f, 1e-3f, "below the axis clamps"},
        {3.0f, 20000.0f, 0.05f, "above the axis clamps"},
        {std::numeric_limits<float>::quiet_NaN(), 20.0f, 1e-3f, "not a number reads as the bottom"},
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR(convertSpectrumFullRange_Mel(0.0f, 1.0f, c.proportion), c.hz, c.tolerance) << c.label;
        // JUCE's range clamps a proportion outside 0..1 too, but asserts first: callers clamp.
        const bool outside = !(c.proportion >= 0.0f && c.proportion <= 1.0f);
        // JUCE's assertion is counted here instead of stopping the run. NaN counts as outside
        // because both comparisons are false for it and the result is negated.
        ovlin::test::ScopedExpectedAssertions expected;
        EXPECT_NEAR(AudioSpectrumMel.convertFrom0to1(c.proportion), c.hz, c.tolerance) << c.label;
        EXPECT_EQ(expected.count(), outside ? 1 : 0) << c.label;
    }
}

TEST(AudioSpectrumMel, FrequencyToProportion)
{
    struct Case
    {
        float hz, proportion;
        const char* label;
    };
    // At -900 Hz the logarithm's argument is 1 - 900 / 700, which is negative, so there is no mel
    // value and the bottom of the axis is expected.
    const Case cases[] = {
        {20.0f, 0.0f, "20 Hz"},
        {800.0f, 0.5f, "800 Hz"},
        {20000.0f, 1.0f, "20 kHz"},
        {5.0f, 0.0f, "below 20 Hz clamps"},
        {48000.0f, 1.0f, "above 20 kHz clamps"},
        {-900.0f, 0.0f, "no mel value"},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, "not a number"},
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR(convertSpectrumNormalized_Mel(20.0f, 20000.0f, c.hz), c.proportion, 1e-6f) << c.label;
        EXPECT_NEAR(AudioSpectrumMel.convertTo0to1(c.hz), c.proportion, 1e-6f) << c.label;
    }
}

TEST(AudioSpectrumMel, ConstantsAgreeWithTheMelScale)
{
    const auto mel = [](double hz)
    { return 2595.0 * std::log10(1.0 + hz / 700.0); };
    EXPECT_NEAR(minMel, mel(20.0), 1e-9);
    EXPECT_NEAR(maxMel, mel(20000.0), 1e-9);
    EXPECT_NEAR(midMel, mel(800.0), 1e-9);
    // The skew is the power that moves 800 Hz to one half: its mel value lies about 0.2185 of the
    // way along the range, and 0.2185 raised to about 0.456 is 0.5.
    EXPECT_NEAR(melSkew, std::log(0.5) / std::log((midMel - minMel) / (maxMel - minMel)), 1e-7);
}

TEST(AudioSpectrumMel, RoundTripIsMonotonicAndExact)
{
    float previous = 0.0f;
    for (int i = 1; i <= 1000; ++i)
    {
        const float p = (float) i / 1000.0f;
        const float hz = AudioSpectrumMel.convertFrom0to1(p);
        // Strictly greater, so no two of the 1000 steps may share a frequency; ASSERT ends the
        // test at the first break.
        ASSERT_GT(hz, previous) << p;
        ASSERT_NEAR(AudioSpectrumMel.convertTo0to1(hz), p, 2e-6f) << p;
        previous = hz;
    }
}

TEST(AudioSpectrumMel, RangeSettingsAndCopies)
{
    EXPECT_EQ(AudioSpectrumMel.start, 20.0f);
    EXPECT_EQ(AudioSpectrumMel.end, 20000.0f);
    EXPECT_FLOAT_EQ(AudioSpectrumMel.interval, 0.1f);

    // A parameter takes a copy; the copy maps the same way.
    juce::NormalisableRange<float> copy = AudioSpectrumMel;
    EXPECT_NEAR(copy.convertFrom0to1(0.5f), 800.0f, 1e-2f);
    EXPECT_NEAR(copy.convertTo0to1(800.0f), 0.5f, 1e-6f);
    // Legal values lie on a grid of 0.1 Hz, so 1000.04 snaps down to 1000.0.
    EXPECT_NEAR(copy.snapToLegalValue(1000.04f), 1000.0f, 1e-3f);
}
