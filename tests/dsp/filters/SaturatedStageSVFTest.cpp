#include "dsp/filters/SaturatedStageSVF.h"
#include "dsp/filters/FilterModelsITestHelpers.h"

#include <gtest/gtest.h>

#include <limits>

using namespace filtermodels_test;

namespace
{
constexpr double rate = 48000.0;
// S'(0.5): the slope of the saturator at the bias that drive 0 gives.
constexpr double saturatorSlopeAtHalf = 0.79605;
} // namespace

// The magnitude query is what the model plays for small signals: the stage cascade, each stage's
// saturator slope at its bias and the DC blockers. At 0.01 the biased curve bends the fundamental
// by far less than 1 %, which covers the table. The saturator runs in single precision around its
// bias (0.5 and up), so every stage adds rounding noise near 1e-7 absolute: stop-band values and a
// notch's null are judged against a floor of 0.01 of the input level instead of against almost 0.
TEST(SaturatedStageSVF, SmallSignalsFollowTheMagnitudeQueryInEveryType)
{
    constexpr float amplitude = 0.01f;
    constexpr double tolerance = 0.01;
    for (const auto type : {lowPass, highPass, bandPass, notch, lowShelf, highShelf, peak})
        for (const float slope : {12.0f, 30.0f, 96.0f})
            for (const float drive : {0.0f, 50.0f})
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

// Each full stage scales a small signal by p S'(p / 2), 0.796 at drive 0, and the one post-gain
// of 1 / p at the end does not make up for it; the query includes it.
TEST(SaturatedStageSVF, EachStageCostsTheSaturatorSlopeAtItsBias)
{
    struct Case
    {
        float slope;
        int stages;
    };
    for (const auto& c : {Case{12.0f, 1}, Case{96.0f, 8}})
    {
        SaturatedStageSVF model;
        setUp(model, rate, lowPass, 1000.0f, 0.707f, 0.0f, c.slope);
        EXPECT_NEAR(model.getStageSaturatorGain(), saturatorSlopeAtHalf, 1.0e-4);
        ASSERT_EQ(model.getActiveStageCount(), c.stages);
        // 100 Hz is deep in the pass band, where the cascade and the DC blockers give almost 1.
        const double expected = std::pow(saturatorSlopeAtHalf, c.stages);
        EXPECT_NEAR(model.getMagnitudeForFrequency(100.0f, (float) rate), expected, 0.01 * expected) << c.slope;
        EXPECT_NEAR(sineGain(model, 100.0, rate, 0.001f), expected, 0.01 * expected) << c.slope;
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
