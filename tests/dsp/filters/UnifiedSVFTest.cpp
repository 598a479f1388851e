#include "dsp/filters/UnifiedSVF.h"
#include "dsp/filters/FilterModelsITestHelpers.h"

#include <gtest/gtest.h>

using namespace filtermodels_test;

namespace
{
constexpr double rate = 48000.0;

struct Case
{
    FilterType type;
    float res;   // the second control: resonance, or the boost in dB for the shelves and the peak
    float drive; // the third control: drive, or the raw resonance for the shelves and the peak
    float order; // stage count 1..8 (the host's slopes in dB all give 8)
};
} // namespace

// The model is linear below its guards, and the query is the response of its own recursion, so a
// low-level sine must match it to 1 % (the taps are rounded to single precision). The settings are
// ones where the feedback loop is stable. A null is judged against a floor of 0.01.
TEST(UnifiedSVF, SmallSignalsFollowTheMagnitudeQueryInEveryType)
{
    constexpr float amplitude = 0.01f;
    constexpr double tolerance = 0.01;
    const Case cases[] = {
        {lowPass, 0.707f, 0.0f, 1.0f},
        {lowPass, 0.707f, 0.0f, 2.5f},
        {lowPass, 0.707f, 0.0f, 96.0f},
        {lowPass, 0.5f, 100.0f, 96.0f},
        {highPass, 0.707f, 0.0f, 1.0f},
        {highPass, 0.707f, 0.0f, 2.5f},
        {highPass, 0.707f, 0.0f, 96.0f},
        {bandPass, 0.707f, 0.0f, 1.0f},
        {bandPass, 0.707f, 0.0f, 96.0f},
        {notch, 0.707f, 0.0f, 1.0f},
        {notch, 0.707f, 0.0f, 96.0f},
        {lowShelf, 6.0f, 0.0f, 1.0f},
        {lowShelf, -6.0f, 0.0f, 96.0f},
        {highShelf, 6.0f, 0.0f, 1.0f},
        {highShelf, -6.0f, 0.0f, 96.0f},
        {peak, 6.0f, 0.0f, 1.0f},
        {peak, -6.0f, 0.0f, 96.0f},
    };

    for (const auto& c : cases)
        for (const double frequency : {100.0, 500.0, 1000.0, 2000.0, 8000.0})
        {
            SCOPED_TRACE(juce::String("type ") + juce::String((int) c.type) + " res " + juce::String(c.res) + " drive " + juce::String(c.drive) + " order " + juce::String(c.order) + " at " + juce::String(frequency) + " Hz");
            UnifiedSVF model;
            setUp(model, rate, c.type, 1000.0f, c.res, c.drive, c.order);
            const double expected = model.getMagnitudeForFrequency((float) frequency, (float) rate);
            const double measured = sineGain(model, frequency, rate, amplitude);
            EXPECT_LT(relativeError(measured, expected, 0.01), tolerance) << "measured " << measured << " expected " << expected;
        }
}

// One stage at resonance 0.707 rings up to about 1.57 at the cutoff (the recursion's damping is
// half the nominal one); the query shows what is played there.
TEST(UnifiedSVF, OneStageRisesAtTheCutoffAndTheQueryShowsIt)
{
    UnifiedSVF model;
    setUp(model, 44100.0, lowPass, 1000.0f, 0.707f, 0.0f, 1.0f);
    EXPECT_NEAR(model.getMagnitudeForFrequency(1000.0f, 44100.0f), 1.57f, 0.01f);
    EXPECT_NEAR(sineGain(model, 1000.0, 44100.0, 0.01f), 1.57, 0.01);
}

TEST(UnifiedSVF, EightLowPassStagesKeepTheLowsAndRemoveTheHighs)
{
    UnifiedSVF model;
    setUp(model, 44100.0, lowPass, 1000.0f, 0.707f, 0.0f, 96.0f);
    EXPECT_NEAR(model.getFeedback(), 0.2f, 1.0e-6f);
    EXPECT_NEAR(sineGain(model, 50.0, 44100.0, 0.01f), 0.85, 0.02);
    EXPECT_LT(sineGain(model, 4000.0, 44100.0, 0.01f), 1.0e-4);
}

// Every stage is fed the previous stage's tap, so eight stages play eight times the type. (Each
// was fed the previous low-pass, so a 1 kHz "high-pass" of eight stages was seven low-passes and a
// high-pass: -136 dB at 3 kHz; the shelves and the peak, with the boost also driving the feedback,
// reached about +1.5 and +2.2 of their +6 dB.)
TEST(UnifiedSVF, EightStagesPlayWhatTheirTypeIsNamed)
{
    struct Row
    {
        FilterType type;
        float second;
        double frequency, lowestDb, highestDb;
    };
    // The cutoff is 1 kHz; the widened damping of eight stages moves the corners about an octave
    // out, so pass bands are judged two octaves away. The feedback of 0.2 (drive 0) costs the
    // normal types 1.6 dB.
    const Row rows[] = {
        {lowPass, 0.707f, 100.0, -2.6, -0.6},
        {lowPass, 0.707f, 4000.0, -400.0, -60.0},
        {highPass, 0.707f, 8000.0, -2.0, 2.0},
        {highPass, 0.707f, 3000.0, -2.0, 2.0},
        {highPass, 0.707f, 250.0, -400.0, -60.0},
        {bandPass, 0.707f, 1000.0, -2.0, 1.0},
        {bandPass, 0.707f, 250.0, -400.0, -40.0},
        {bandPass, 0.707f, 4000.0, -400.0, -40.0},
        {notch, 0.707f, 1000.0, -400.0, -60.0},
        {notch, 0.707f, 100.0, -3.0, 0.0},
        {notch, 0.707f, 10000.0, -3.0, 0.0},
        {lowShelf, 6.0f, 30.0, 5.5, 6.5},
        {lowShelf, 6.0f, 10000.0, -0.5, 0.5},
        {highShelf, 6.0f, 15000.0, 5.0, 6.5},
        {highShelf, 6.0f, 50.0, -0.5, 0.5},
        {peak, 6.0f, 1000.0, 5.5, 6.5},
        {peak, -6.0f, 1000.0, -6.5, -5.5},
        {peak, 6.0f, 40.0, -0.5, 1.0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "type " << (int) row.type << " " << row.second << " at " << row.frequency << " Hz");
        UnifiedSVF model;
        setUp(model, rate, row.type, 1000.0f, row.second, 0.0f, 12.0f);
        ASSERT_EQ(model.getStageCount(), 8);
        const double played = 20.0 * std::log10(std::max(sineGain(model, row.frequency, rate, 0.01f), 1.0e-12));
        EXPECT_GE(played, row.lowestDb);
        EXPECT_LE(played, row.highestDb);
    }
}

TEST(UnifiedSVF, EveryHostSlopeRunsEightStagesAndAFractionCrossfadesTaps)
{
    for (const float slope : {12.0f, 30.0f, 96.0f})
    {
        UnifiedSVF model;
        setUp(model, rate, lowPass, 1000.0f, 0.707f, 0.0f, slope);
        EXPECT_EQ(model.getStageCount(), 8) << slope;
    }

    // 2.5 runs three stages and plays halfway between the taps of stages 2 and 3. Any count above
    // 2 and up to 3 runs the same three-stage loop, so the taps of stage 2 (a count just above 2)
    // and stage 3 (a count of 3) can be heard on their own and mixed.
    const float orders[] = {2.0001f, 3.0f, 2.5f};
    std::vector<float> outputs[3];
    for (int m = 0; m < 3; ++m)
    {
        UnifiedSVF model;
        setUp(model, rate, bandPass, 1000.0f, 0.707f, 0.0f, orders[m]);
        EXPECT_EQ(model.getStageCount(), 3);
        juce::Random random(3);
        for (int i = 0; i < 4000; ++i)
            outputs[m].push_back(model.processSample(random.nextFloat() - 0.5f));
    }
    for (size_t i = 0; i < outputs[2].size(); ++i)
        ASSERT_NEAR(outputs[2][i], 0.5f * (outputs[0][i] + outputs[1][i]), 1.0e-4f) << i;
}

TEST(UnifiedSVF, WithOneStageTheDriveChangesNothing)
{
    std::vector<float> outputs[2];
    const float drives[] = {0.0f, 100.0f};
    for (int i = 0; i < 2; ++i)
    {
        UnifiedSVF model;
        setUp(model, rate, bandPass, 1000.0f, 2.0f, drives[i], 1.0f);
        outputs[i].resize(2000);
        for (size_t n = 0; n < outputs[i].size(); ++n)
            outputs[i][n] = model.processSample(0.3f * (float) std::sin(0.05 * (double) n));
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

TEST(UnifiedSVF, ARunawayLoopIsHeldByTheGuards)
{
    // Resonance 10 at full drive makes the eight-stage loop unstable; the guards fold the states
    // back, so the output stays finite and below the output guard's ceiling.
    UnifiedSVF model;
    setUp(model, rate, lowPass, 1000.0f, 10.0f, 100.0f, 96.0f);
    juce::Random random(7);
    float peakOut = 0.0f;
    for (int i = 0; i < (int) rate; ++i)
    {
        const float y = model.processSample(random.nextFloat() * 2.0f - 1.0f);
        ASSERT_TRUE(std::isfinite(y));
        peakOut = std::max(peakOut, std::abs(y));
    }
    EXPECT_LE(peakOut, 1.84 * UnifiedSVF::outputGuardLevel);
}

TEST(UnifiedSVF, CoefficientsFollowTheirBounds)
{
    UnifiedSVF low;
    setUp(low, rate, lowPass, 10.0f, 0.707f, 0.0f, 96.0f);
    UnifiedSVF twenty;
    setUp(twenty, rate, lowPass, 20.0f, 0.707f, 0.0f, 96.0f);
    EXPECT_EQ(low.getFrequencyCoefficient(), twenty.getFrequencyCoefficient());
    EXPECT_EQ(low.getDamping(), twenty.getDamping());

    UnifiedSVF top;
    setUp(top, rate, lowPass, 30000.0f, 0.707f, 0.0f, 96.0f);
    EXPECT_LE(top.getFrequencyCoefficient(), 0.97f);

    // The drive slot reaches its ceiling of 20 from a drive of about 5.57 on; feedback tops at 0.995.
    UnifiedSVF driven;
    setUp(driven, rate, lowPass, 1000.0f, 0.707f, 6.0f, 96.0f);
    EXPECT_FLOAT_EQ(driven.getDriveSlot(), 20.0f);
    EXPECT_FLOAT_EQ(driven.getFeedback(), 0.995f);
}

TEST(UnifiedSVF, ShelvesReadTheBoostAsALinearGain)
{
    UnifiedSVF model;
    setUp(model, rate, highShelf, 1000.0f, 6.0f, 0.0f, 1.0f);
    EXPECT_NEAR(model.getDriveSlot(), 1.9953f, 1.0e-3f);
    // One stage, far above the cutoff: the high-pass tap is all there is, so the gain is G.
    EXPECT_NEAR(juce::Decibels::gainToDecibels(model.getMagnitudeForFrequency(20000.0f, (float) rate)), 6.0f, 0.5f);

    // A type change alone re-maps the controls the model holds.
    model.setFilterType(lowPass);
    EXPECT_NEAR(model.getDriveSlot(), 0.5f, 1.0e-6f);
}

TEST(UnifiedSVF, KeepsTheDefaultControlDescriptions)
{
    UnifiedSVF model;
    EXPECT_EQ(model.getParamMetaForType(2, lowPass).name, "Drive");
    EXPECT_EQ(model.getParamMetaForType(2, peak).name, "Shape");
    EXPECT_EQ(model.getParamMetaForType(1, lowShelf).name, "Boost");
}
