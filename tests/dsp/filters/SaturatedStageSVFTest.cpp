#include "dsp/filters/SaturatedStageSVF.h"
#include "dsp/filters/FilterModelsITestHelpers.h"

#include <gtest/gtest.h>

#include <limits>

using namespace filtermodels_test;

namespace
{
constexpr double rate = 48000.0;
} // namespace

// The magnitude query is what the model plays for small signals: the stage cascade, each stage's
// saturator slope at its bias (made up to unity) and the DC blockers. At 0.01 the biased curve bends the fundamental
// by far less than 1 %, which covers the table. The saturator runs in single precision around its
// bias (0.5 and up), so every stage adds rounding noise near 1e-7 absolute: stop-band values and a
// notch's null are judged against a floor of 0.01 of the input level instead of against almost 0.
TEST(SaturatedStageSVF, SmallSignalsFollowTheMagnitudeQueryInEveryType)
{
    constexpr float amplitude = 0.01f;
    constexpr double tolerance = 0.01;
    for (const auto type : {lowPass, highPass, bandPass, notch, lowShelf, highShelf, peak})
        for (const float slope : {12.0f, 30.0f, 96.0f})
            for (const float drive : {0.0f, 20.0f, 50.0f})
                for (const double frequency : {250.0, 1000.0, 4000.0})
                {
                    SCOPED_TRACE(juce::String("type ") + juce::String((int) type) + " slope " + juce::String(slope) + " drive " + juce::String(drive) + " at " + juce::String(frequency) + " Hz");
                    SaturatedStageSVF model;
                    const float res = usesShelfControls(type) ? 6.0f : 0.707f;
                    setUp(model, rate, type, 1000.0f, res, drive, slope);
                    const double expected = model.getMagnitudeForFrequency((float) frequency, (float) rate);
                    const double measured = sineGain(model, frequency, rate, amplitude);
                    EXPECT_LT(relativeError(measured, expected, 0.01), tolerance) << "measured " << measured << " expected " << expected;
                }
}

TEST(SaturatedStageSVF, DriveIsSharedOutOverTheActiveStages)
{
    struct Case
    {
        float slope;
        double preGain;
    };
    const Case cases[] = {{12.0f, 11.0}, {48.0f, 3.5}, {96.0f, 2.25}};
    for (const auto& c : cases)
    {
        SaturatedStageSVF model;
        setUp(model, rate, lowPass, 1000.0f, 0.707f, 100.0f, c.slope);
        EXPECT_DOUBLE_EQ(model.getPreGain(), c.preGain) << c.slope;
    }
}

// Each stage's saturator is made up to unit small-signal gain, so the pass band plays at unity at
// any drive and stage count. (Before, each stage cost p S'(b) with the bias b = p / 2 at the
// saturator's maximum from 20 % drive on: one stage at 20 % played -38 dB, at 25 % -17 dB.)
TEST(SaturatedStageSVF, EachStagePlaysAtUnitSmallSignalGain)
{
    for (const float slope : {12.0f, 96.0f})
        for (const float drive : {0.0f, 20.0f, 25.0f, 50.0f, 100.0f})
        {
            SCOPED_TRACE(testing::Message() << "slope " << slope << ", drive " << drive);
            SaturatedStageSVF model;
            setUp(model, rate, lowPass, 1000.0f, 0.707f, drive, slope);
            EXPECT_NEAR(model.getStageSaturatorGain(), 1.0, 1.0e-9);
            // 100 Hz is deep in the pass band, where the cascade and the DC blockers give almost 1.
            EXPECT_NEAR(model.getMagnitudeForFrequency(100.0f, (float) rate), 1.0, 0.01);
            EXPECT_NEAR(sineGain(model, 100.0, rate, 0.001f), 1.0, 0.01);
        }
}

// A +6 dB peak at the shelf set's default drive (20 %) and above plays +6 dB at low and normal
// levels (it played -41.5, -35 and -15 dB at 0.001, 0.01 and 0.1 with the bias at the fold).
TEST(SaturatedStageSVF, APeakPlaysItsBoostAtEveryDrive)
{
    for (const float drive : {0.0f, 20.0f, 50.0f, 100.0f})
        for (const float amplitude : {0.001f, 0.01f, 0.1f})
        {
            // Full drive is meant to bend a 0.1 sine (+6 dB makes it 0.2 before a pre-gain of 11).
            if (drive > 50.0f && amplitude > 0.05f)
                continue;
            SCOPED_TRACE(testing::Message() << "drive " << drive << ", amplitude " << amplitude);
            SaturatedStageSVF model;
            setUp(model, rate, peak, 1000.0f, 6.0f, drive, 12.0f);
            const double db = 20.0 * std::log10(sineGain(model, 1000.0, rate, amplitude));
            EXPECT_NEAR(db, 6.0, amplitude < 0.05f ? 0.1 : 1.5);
        }
}

// Beyond its maximum the saturator is held, not bent back: a louder input never plays quieter.
TEST(SaturatedStageSVF, ALouderInputNeverPlaysQuieter)
{
    for (const float drive : {25.0f, 100.0f})
    {
        double previous = 0.0;
        for (const float amplitude : {0.1f, 0.3f, 1.0f, 3.0f, 10.0f})
        {
            SaturatedStageSVF model;
            setUp(model, rate, lowPass, 1000.0f, 0.707f, drive, 12.0f);
            const double out = amplitude * sineGain(model, 200.0, rate, amplitude);
            EXPECT_GE(out, previous * 0.999) << "drive " << drive << ", amplitude " << amplitude;
            previous = out;
        }
    }
}

TEST(SaturatedStageSVF, DcSettlesToZeroBehindTheBlockers)
{
    SaturatedStageSVF model;
    setUp(model, rate, lowPass, 1000.0f, 0.707f, 25.0f, 24.0f);
    // The blockers' time constant is about 2000 samples; one second is many of them.
    std::vector<float> dc((size_t) rate, 0.1f);
    model.processBlock(dc.data(), (int) dc.size());
    EXPECT_GT(std::abs(dc[100]), 1.0e-3f);
    EXPECT_LT(std::abs(dc.back()), 1.0e-5f);
}

TEST(SaturatedStageSVF, NotchNullsTheCutoff)
{
    SaturatedStageSVF model;
    setUp(model, rate, notch, 1000.0f, 0.707f, 0.0f, 12.0f);
    EXPECT_LT(model.getMagnitudeForFrequency(1000.0f, (float) rate), 1.0e-3f);
    EXPECT_LT(sineGain(model, 1000.0, rate, 0.001f), 2.0e-3);
    EXPECT_GT(sineGain(model, 100.0, rate, 0.001f), 0.7);
}

TEST(SaturatedStageSVF, SlopeNinetySixRunsEightButterworthStages)
{
    SaturatedStageSVF model;
    setUp(model, rate, lowPass, 1000.0f, 0.707f, 0.0f, 96.0f);
    ASSERT_EQ(model.getActiveStageCount(), 8);
    EXPECT_NEAR(model.getStageQ(0), 0.5024193f, 1.0e-5f);
    EXPECT_NEAR(model.getStageQ(7), 5.1011491f, 1.0e-4f);
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(model.getStageWeight(i), 1.0f);
}

TEST(SaturatedStageSVF, NonFiniteInputGivesSilenceAndClearsTheStates)
{
    for (const float poison : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        SaturatedStageSVF model;
        setUp(model, rate, bandPass, 1000.0f, 2.0f, 50.0f, 36.0f);
        for (int i = 0; i < 1000; ++i)
            model.processSample(0.5f * (float) std::sin(0.13 * i));

        EXPECT_EQ(model.processSample(poison), 0.0f);
        // Everything was cleared: silence in gives exact silence out.
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(model.processSample(0.0f), 0.0f);
    }
}

TEST(SaturatedStageSVF, DescribesItsDriveWithItsOwnRows)
{
    SaturatedStageSVF model;
    EXPECT_FLOAT_EQ(model.getParamMetaForType(2, lowPass).defaultValue, 25.0f);
    EXPECT_FLOAT_EQ(model.getParamMetaForType(2, lowShelf).defaultValue, 20.0f);
    EXPECT_EQ(model.getParamMetaForType(2, highPass).tooltip, "Drive\nAdds analog-style saturation to each filter stage. Higher values deliver progressively warmer, grittier tone.");
    EXPECT_EQ(model.getParamMetaForType(1, peak).name, "Boost");
}
