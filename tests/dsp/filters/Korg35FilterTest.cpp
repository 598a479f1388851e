#include "dsp/filters/Korg35Filter.h"
#include "dsp/filters/FilterModelsITestHelpers.h"

#include <gtest/gtest.h>

#include <limits>

using namespace filtermodels_test;

namespace
{
constexpr double rate = 48000.0;
} // namespace

// The model ignores the filter type: every type plays the same resonant low-pass, and a low-level
// sine must follow the query within 1 %. At drive 0 the saturator sees about twice the input
// (0.5 x over S(0.5)), so at 0.01 it bends the signal by far less than 0.1 %.
TEST(Korg35Filter, SmallSignalsFollowTheMagnitudeQueryInEveryType)
{
    constexpr float amplitude = 0.01f;
    constexpr double tolerance = 0.01;
    for (const auto type : {lowPass, highPass, bandPass, notch, lowShelf, highShelf, peak})
        for (const float res : {0.0f, 0.707f, 2.0f})
            for (const double frequency : {100.0, 700.0, 1000.0, 1400.0, 4000.0, 15000.0})
            {
                SCOPED_TRACE(juce::String("type ") + juce::String((int) type) + " res " + juce::String(res) + " at " + juce::String(frequency) + " Hz");
                Korg35Filter model;
                setUp(model, rate, type, 1000.0f, res, 0.0f, 12.0f);
                const double expected = model.getMagnitudeForFrequency((float) frequency, (float) rate);
                const double measured = sineGain(model, frequency, rate, amplitude);
                EXPECT_LT(relativeError(measured, expected, 0.01), tolerance) << "measured " << measured << " expected " << expected;
            }
}

TEST(Korg35Filter, ResonanceRaisesThePeakAtTheCutoff)
{
    struct Case
    {
        float res;
        double feedback;
        double atCutoff;
    };
    // At the cutoff the magnitude is 1 / sqrt(K^2 + 1).
    const Case cases[] = {{0.0f, 0.0, 1.0}, {0.707f, 1.414, 1.0 / std::sqrt(1.414 * 1.414 + 1.0)}, {2.0f, 1.98, 1.0 / std::sqrt(1.98 * 1.98 + 1.0)}, {50.0f, 1.98, 1.0 / std::sqrt(1.98 * 1.98 + 1.0)}};
    for (const auto& c : cases)
    {
        Korg35Filter model;
        setUp(model, rate, lowPass, 1000.0f, c.res, 0.0f, 12.0f);
        EXPECT_NEAR(model.getFeedback(), c.feedback, 1.0e-6) << c.res;
        EXPECT_NEAR(model.getMagnitudeForFrequency(1000.0f, (float) rate), c.atCutoff, 1.0e-4) << c.res;
        EXPECT_NEAR(model.getMagnitudeForFrequency(10.0f, (float) rate), 1.0, 1.0e-3) << c.res;
    }
}

TEST(Korg35Filter, DriveSetsTheSaturatorGainButNotTheSmallSignalLevel)
{
    Korg35Filter model;
    setUp(model, rate, lowPass, 1000.0f, 0.707f, 0.0f, 12.0f);
    EXPECT_FLOAT_EQ(model.getDriveGain(), 0.5f);
    model.setFilterParams(1000.0f, 0.707f, 6.0f, 12.0f);
    EXPECT_FLOAT_EQ(model.getDriveGain(), 20.0f); // reached from a drive of about 5.57 on

    // A driven model still passes a tiny tone at its small-signal gain, and squashes a loud one.
    Korg35Filter driven;
    setUp(driven, rate, lowPass, 1000.0f, 0.707f, 0.2f, 12.0f);
    EXPECT_NEAR(sineGain(driven, 100.0, rate, 1.0e-4f), driven.getMagnitudeForFrequency(100.0f, (float) rate), 0.01);
    EXPECT_LT(sineGain(driven, 100.0, rate, 1.0f), 0.9);
}

TEST(Korg35Filter, NonFiniteInputGivesSilenceAndRestartsFromClearStates)
{
    for (const float poison : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()})
    {
        Korg35Filter model;
        setUp(model, rate, lowPass, 1000.0f, 1.0f, 0.0f, 12.0f);
        for (int i = 0; i < 1000; ++i)
            model.processSample(0.5f * (float) std::sin(0.13 * i));

        EXPECT_EQ(model.processSample(poison), 0.0f);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(model.processSample(0.0f), 0.0f);
        EXPECT_NEAR(sineGain(model, 100.0, rate, 0.01f), model.getMagnitudeForFrequency(100.0f, (float) rate), 0.01);
    }
}

TEST(Korg35Filter, KeepsTheDefaultControlDescriptions)
{
    Korg35Filter model;
    EXPECT_EQ(model.getParamMetaForType(1, lowPass).name, "Res");
    EXPECT_FLOAT_EQ(model.getParamMetaForType(1, lowPass).defaultValue, 0.707f);
    EXPECT_EQ(model.getParamMetaForType(1, peak).name, "Boost");
}
