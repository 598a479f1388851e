#include "dsp/filters/OberheimFilter.h"
#include "dsp/filters/FilterModelsITestHelpers.h"

#include <gtest/gtest.h>

#include <limits>

using namespace filtermodels_test;

namespace
{
constexpr double rate = 48000.0;
// The stage shaper's small-signal slope: unity, so a steep slope keeps the pass band at unity.
constexpr double inputShapingGain = 1.0;
} // namespace

// The query is what the model plays for small signals at drive 0: each stage's input shaping
// (unity) and its weight included. At 0.001 the shaping and the tanh damping bend the signal by
// far less than 0.1 %, so 1 % covers the table; a null is judged against a floor of 0.01.
TEST(OberheimFilter, SmallSignalsFollowTheMagnitudeQueryInEveryType)
{
    constexpr float amplitude = 0.001f;
    constexpr double tolerance = 0.01;
    constexpr float drive = 0.0f;
    for (const auto type : {lowPass, highPass, bandPass, notch, lowShelf, highShelf, peak})
        for (const float slope : {12.0f, 18.0f, 96.0f})
            for (const float res : {0.707f, 4.0f})
                for (const double frequency : {250.0, 1000.0, 4000.0})
                {
                    SCOPED_TRACE(juce::String("type ") + juce::String((int) type) + " slope " + juce::String(slope) + " res " + juce::String(res) + " at " + juce::String(frequency) + " Hz");
                    OberheimFilter model;
                    // The shelves read the second control as the boost in dB (and as resonance).
                    setUp(model, rate, type, 1000.0f, res, drive, slope);
                    const double expected = model.getMagnitudeForFrequency((float) frequency, (float) rate);
                    const double measured = sineGain(model, frequency, rate, amplitude);
                    EXPECT_LT(relativeError(measured, expected, 0.01), tolerance) << "measured " << measured << " expected " << expected;
                }
}

TEST(OberheimFilter, SlopeSetsTheActiveStagesAndTheirWeights)
{
    struct Case
    {
        float slope;
        float weights[8];
    };
    const Case cases[] = {
        {12.0f, {1, 0, 0, 0, 0, 0, 0, 0}},
        {18.0f, {1, 0.5f, 0, 0, 0, 0, 0, 0}},
        {60.0f, {1, 1, 1, 1, 1, 0, 0, 0}},
        {96.0f, {1, 1, 1, 1, 1, 1, 1, 1}},
        {200.0f, {1, 1, 1, 1, 1, 1, 1, 1}}, // beyond the host's range: eight stages at most
    };
    for (const auto& c : cases)
    {
        OberheimFilter model;
        setUp(model, rate, lowPass, 1000.0f, 0.707f, 0.0f, c.slope);
        for (int i = 0; i < 8; ++i)
            EXPECT_FLOAT_EQ(model.getStageWeight(i), c.weights[i]) << c.slope << " stage " << i;
    }
}

TEST(OberheimFilter, SilenceStaysSilent)
{
    OberheimFilter model;
    setUp(model, rate, peak, 1000.0f, 10.0f, 100.0f, 96.0f);
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(model.processSample(0.0f), 0.0f);
}

// Each active stage scales a small signal by its shaping slope (times the drive gain) and its
// output by the compensation 1 + 0.15 (p - 1), 2.35 at full drive. The eight stages of a 96 dB
// slope keep the pass band at unity (they played -20 dB with a shaping slope of 0.75).
TEST(OberheimFilter, StagesScaleSmallSignalsByTheShapingGain)
{
    OberheimFilter full;
    setUp(full, rate, lowPass, 1000.0f, 0.707f, 100.0f, 12.0f);
    EXPECT_FLOAT_EQ(full.getDriveGain(), 10.0f);
    EXPECT_DOUBLE_EQ(full.getCompensation(), 2.35);

    struct Case
    {
        float slope;
        float drive;
        int stages;
    };
    for (const auto& c : {Case{12.0f, 0.0f, 1}, Case{24.0f, 0.0f, 2}, Case{96.0f, 0.0f, 8}, Case{12.0f, 100.0f, 1}})
    {
        OberheimFilter model;
        setUp(model, rate, lowPass, 1000.0f, 0.707f, c.drive, c.slope);
        // 100 Hz is deep in the pass band, where each stage's low-pass gives almost 1. At full
        // drive a stage gains 10 * 2.35, so the level stays tiny to keep it small-signal.
        const double perStage = inputShapingGain * model.getDriveGain() * model.getCompensation();
        const double expected = std::pow(perStage, c.stages);
        // Eight resonance-lifted stages still add 0.1 dB at 100 Hz.
        const double tolerance = c.stages > 2 ? 0.02 : 0.01;
        EXPECT_NEAR(sineGain(model, 100.0, rate, 1.0e-4f), expected, tolerance * expected) << c.slope << " " << c.drive;
        // The query shows the shape at drive 0.
        EXPECT_NEAR(model.getMagnitudeForFrequency(100.0f, (float) rate), std::pow(inputShapingGain, c.stages), tolerance);
    }
}

// The peak lifts the cutoff by its boost through the shaped path: A for one stage at drive 0, and
// leaves the far bands at unity. (It was low-pass - 2 band-pass + high-pass with the
// boost read as a resonance: a +6 dB peak played +17.9 dB and the far bands -2.5 dB.) The shelf
// types keep Butterworth stages whatever their boost.
TEST(OberheimFilter, NotchNullsAndPeakRisesByItsBoostAtTheCutoff)
{
    OberheimFilter notchModel;
    setUp(notchModel, rate, notch, 1000.0f, 0.707f, 0.0f, 12.0f);
    EXPECT_LT(sineGain(notchModel, 1000.0, rate, 0.001f), 1.0e-3);

    for (const float boost : {6.0f, -6.0f, 12.0f})
    {
        SCOPED_TRACE(boost);
        OberheimFilter peakModel;
        setUp(peakModel, rate, peak, 1000.0f, boost, 0.0f, 12.0f);
        EXPECT_NEAR(peakModel.getStageDamping(0), std::sqrt(2.0), 1.0e-3);
        const double a = std::pow(10.0, boost / 20.0);
        const double expected = 1.0 + inputShapingGain * (a - 1.0);
        EXPECT_NEAR(sineGain(peakModel, 1000.0, rate, 0.001f), expected, 0.01 * expected);
        EXPECT_NEAR(peakModel.getMagnitudeForFrequency(1000.0f, (float) rate), expected, 0.01 * expected);
        EXPECT_NEAR(sineGain(peakModel, 40.0, rate, 0.001f), 1.0, 0.03);
        EXPECT_NEAR(sineGain(peakModel, 16000.0, rate, 0.001f), 1.0, 0.03);
    }
}

TEST(OberheimFilter, ResonanceIsSpreadAsARootOverTheWholeStages)
{
    // Resonance 10 is +24 dB of total Q (15.85), 22.4 times the Butterworth value; one stage takes
    // all of it, eight stages its eighth root. Stages past the active count take the floor 0.04.
    OberheimFilter one;
    setUp(one, rate, lowPass, 1000.0f, 10.0f, 0.0f, 12.0f);
    EXPECT_NEAR(one.getStageDamping(0), std::max(1.41421f / 20.0f, 0.04f), 2.0e-3f);
    EXPECT_FLOAT_EQ(one.getStageDamping(1), 0.04f);

    OberheimFilter eight;
    setUp(eight, rate, lowPass, 1000.0f, 10.0f, 0.0f, 96.0f);
    const float root = std::pow(20.0f, 0.125f);
    EXPECT_NEAR(eight.getStageDamping(0), 2.0f * std::cos(juce::MathConstants<float>::pi / 32.0f) / root, 2.0e-3f);
    EXPECT_NEAR(eight.getStageDamping(7), 2.0f * std::cos(15.0f * juce::MathConstants<float>::pi / 32.0f) / root, 2.0e-3f);
}

TEST(OberheimFilter, NonFiniteInputGivesSilenceAndRestartsFromClearStates)
{
    for (const float poison : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        OberheimFilter model;
        setUp(model, rate, bandPass, 1000.0f, 2.0f, 50.0f, 36.0f);
        for (int i = 0; i < 1000; ++i)
            model.processSample(0.5f * (float) std::sin(0.13 * i));

        EXPECT_EQ(model.processSample(poison), 0.0f);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(model.processSample(0.0f), 0.0f);
        float peakOut = 0.0f;
        for (int i = 0; i < 1000; ++i)
            peakOut = std::max(peakOut, std::abs(model.processSample(0.5f * (float) std::sin(0.13 * i))));
        EXPECT_GT(peakOut, 0.01f);
    }
}
