#include "dsp/filters/SaturatedSVF.h"
#include "dsp/filters/FilterModelsITestHelpers.h"

#include <gtest/gtest.h>

#include <limits>

using namespace filtermodels_test;

namespace
{
constexpr double rate = 48000.0;

struct SmallSignalCase
{
    FilterType type;
    float slope;
    double frequency;
};

std::vector<SmallSignalCase> smallSignalCases()
{
    std::vector<SmallSignalCase> cases;
    for (const auto type : {lowPass, highPass, bandPass, notch, lowShelf, highShelf, peak})
        for (const float slope : {12.0f, 30.0f, 96.0f})
            for (const double frequency : {250.0, 1000.0, 4000.0})
                cases.push_back({type, slope, frequency});
    return cases;
}
} // namespace

// The processed gain of a low-level sine must follow the small-signal magnitude within 1 % (the
// detuned stages are in both). The level is 0.001: inside the peak at 96 dB (Q 10, and the boost
// narrows it further) the band-pass state rings about 14 times the input, and at 0.01 the tanh
// and the state limiter already take 4 % off the top of that resonance. A notch's null is judged
// against a floor of 0.01 instead of against almost 0.
TEST(SaturatedSVF, SmallSignalsFollowTheMagnitudeQueryInEveryType)
{
    constexpr float amplitude = 0.001f;
    constexpr double tolerance = 0.01;
    for (const auto& c : smallSignalCases())
    {
        SCOPED_TRACE(juce::String("type ") + juce::String((int) c.type) + " slope " + juce::String(c.slope) + " at " + juce::String(c.frequency) + " Hz");
        SaturatedSVF model;
        // The shelves and the peak read the second control as a boost of +6 dB.
        const float res = usesShelfControls(c.type) ? 6.0f : 0.707f;
        setUp(model, rate, c.type, 1000.0f, res, 0.0f, c.slope);
        const double expected = model.getMagnitudeForFrequency((float) c.frequency, (float) rate);
        const double measured = sineGain(model, c.frequency, rate, amplitude);
        EXPECT_LT(relativeError(measured, expected, 0.01), tolerance) << "measured " << measured << " expected " << expected;
    }
}

// Unit-amplitude sines at drive 1 % and 3 % bend slightly in the tanh; tolerances as listed (the
// RMS also runs over partial periods of the lowest tones).
TEST(SaturatedSVF, UnitSinesFollowTheMagnitudeQueryWithinTheirTolerances)
{
    struct Case
    {
        float drive;
        float order;
        double frequency;
        double tolerance;
    };
    const Case cases[] = {
        {1, 1, 50, 0.15},
        {1, 1, 100, 0.2},
        {1, 1, 250, 0.15},
        {1, 1, 1000, 0.15},
        {1, 1, 4000, 0.2},
        {1, 1, 5000, 0.15},
        {1, 1, 8000, 0.2},
        {3, 1, 100, 0.2},
        {3, 1, 8000, 0.2},
        {1, 2, 250, 0.15},
        {1, 2, 4000, 0.2},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String("drive ") + juce::String(c.drive) + " order " + juce::String(c.order) + " at " + juce::String(c.frequency) + " Hz");
        SaturatedSVF model;
        setUp(model, 44100.0, lowPass, 1000.0f, 0.707f, c.drive, c.order);
        std::vector<float> buffer(8192);
        for (int i = 0; i < 8192; ++i)
            buffer[(size_t) i] = (float) std::sin(2.0 * juce::MathConstants<double>::pi * c.frequency * i / 44100.0);
        model.processBlock(buffer.data(), 8192);

        double sum = 0.0;
        for (int i = 4096; i < 8192; ++i)
            sum += (double) buffer[(size_t) i] * buffer[(size_t) i];
        const double rms = std::sqrt(sum / 4096.0);
        const double expected = 0.7071 * model.getMagnitudeForFrequency((float) c.frequency, 44100.0f);
        const double error = expected < 1.0e-10 ? std::abs(rms - expected) : std::abs(rms - expected) / expected;
        EXPECT_LT(error, c.tolerance) << "rms " << rms << " expected " << expected;
    }
}

// Near the top of the range g K runs into the tens, where the implicit stage equation is steep:
// the solve must still find its root, so a small tone still gets the small-signal answer at full
// drive and resonance (a walk from the stored state used to leave this band-pass silent). The
// tones stay below 0.3 of the rate, where the rational tangent of the query is exact to 0.05 %.
TEST(SaturatedSVF, TheStageSolveHoldsAtTheTopOfTheRangeWithFullDrive)
{
    for (const auto type : {bandPass, lowPass, highShelf})
        for (const double frequency : {5000.0, 13000.0})
        {
            SCOPED_TRACE(juce::String("type ") + juce::String((int) type) + " at " + juce::String(frequency) + " Hz");
            SaturatedSVF model;
            setUp(model, 44100.0, type, 20000.0f, usesShelfControls(type) ? 12.0f : 10.0f, 100.0f, 96.0f);
            const double expected = model.getMagnitudeForFrequency((float) frequency, 44100.0f);
            const double measured = sineGain(model, frequency, 44100.0, 1.0e-4f);
            EXPECT_LT(relativeError(measured, expected, 0.01), 0.01) << "measured " << measured << " expected " << expected;
        }
}

TEST(SaturatedSVF, InstancesDrawTheirOwnTolerancesWithinOneAndAHalfPercent)
{
    SaturatedSVF first;
    SaturatedSVF second;
    int differing = 0;
    for (int i = 0; i < FilterTopology::maxStages; ++i)
    {
        for (const auto* model : {&first, &second})
        {
            EXPECT_GE(model->getTolerance(i), 0.985f);
            EXPECT_LE(model->getTolerance(i), 1.015f);
        }
        differing += first.getTolerance(i) != second.getTolerance(i) ? 1 : 0;
    }
    EXPECT_GT(differing, 0);
}

TEST(SaturatedSVF, DriveSetsThePreGainFromOneToEleven)
{
    SaturatedSVF model;
    setUp(model, rate, lowPass, 1000.0f, 0.707f, 0.0f, 12.0f);
    EXPECT_DOUBLE_EQ(model.getPreGain(), 1.0);
    model.setFilterParams(1000.0f, 0.707f, 100.0f, 12.0f);
    EXPECT_DOUBLE_EQ(model.getPreGain(), 11.0);
    model.setFilterParams(1000.0f, 0.707f, 1000.0f, 12.0f); // clamped to 100 %
    EXPECT_DOUBLE_EQ(model.getPreGain(), 11.0);
}

TEST(SaturatedSVF, ResonanceIsSpreadOverTheStagesAsAnNthRoot)
{
    struct Case
    {
        float res;
        float slope;
        int expectedIndex;
        float expectedFactor;
    };
    // 0.707 is -0.879 dB of total Q (0.904), table index 10 (value 0.8804); two stages take its
    // square root. 10 is +27 dB, beyond the table's top, so the index stays at 255 (value 20).
    const Case cases[] = {{0.707f, 12.0f, 10, 0.8804f}, {0.707f, 24.0f, 10, std::sqrt(0.8804f)}, {10.0f, 12.0f, 255, 20.0f}, {10.0f, 96.0f, 255, std::pow(20.0f, 0.125f)}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.res) + " at " + juce::String(c.slope) + " dB");
        SaturatedSVF model;
        setUp(model, rate, lowPass, 1000.0f, c.res, 0.0f, c.slope);
        EXPECT_EQ(model.getResonanceIndex(), c.expectedIndex);
        EXPECT_NEAR(model.getResonanceFactor(), c.expectedFactor, 2.0e-4f * c.expectedFactor);
    }

    // The shelves and the peak keep the plain Butterworth Q.
    SaturatedSVF shelf;
    setUp(shelf, rate, lowShelf, 1000.0f, 6.0f, 0.0f, 96.0f);
    EXPECT_FLOAT_EQ(shelf.getResonanceFactor(), 1.0f);
    EXPECT_NEAR(shelf.getStageQ(0), 0.7071068f, 1.0e-5f);
}

TEST(SaturatedSVF, SlopeSetsAFractionalStageCount)
{
    struct Case
    {
        FilterType type;
        float slope;
        int stages;
        float lastWeight;
    };
    // The shelves run many stages at 12 dB and one at 96 dB; the peak always one.
    const Case cases[] = {{lowPass, 12, 1, 1}, {lowPass, 18, 2, 0.5f}, {lowPass, 96, 8, 1}, {lowShelf, 96, 1, 1}, {lowShelf, 12, 8, 0.125f}, {peak, 96, 1, 1}};
    for (const auto& c : cases)
    {
        SaturatedSVF model;
        setUp(model, rate, c.type, 1000.0f, 0.707f, 0.0f, c.slope);
        EXPECT_EQ(model.getActiveStageCount(), c.stages) << c.type << " " << c.slope;
        EXPECT_NEAR(model.getStageWeight(c.stages - 1), c.lastWeight, 1.0e-5f) << c.type << " " << c.slope;
    }
}

TEST(SaturatedSVF, LowShelfAtZeroBoostPassesAndAtSixDbLiftsTheLows)
{
    for (const double frequency : {100.0, 1000.0, 8000.0})
    {
        SaturatedSVF flat;
        setUp(flat, rate, lowShelf, 1000.0f, 0.0f, 0.0f, 12.0f);
        EXPECT_NEAR(sineGain(flat, frequency, rate, 0.01f), 1.0, 0.01) << frequency;
    }

    SaturatedSVF boosted;
    setUp(boosted, rate, lowShelf, 1000.0f, 6.0f, 0.0f, 96.0f);
    EXPECT_NEAR(juce::Decibels::gainToDecibels(sineGain(boosted, 100.0, rate, 0.01f)), 6.0, 0.3);
}

TEST(SaturatedSVF, ATypeChangeActsWithoutNewControls)
{
    SaturatedSVF model;
    setUp(model, rate, lowPass, 1000.0f, 0.707f, 0.0f, 96.0f);
    ASSERT_EQ(model.getActiveStageCount(), 8);
    model.setFilterType(peak);
    EXPECT_EQ(model.getActiveStageCount(), 1);
    model.setFilterType(highPass);
    EXPECT_EQ(model.getActiveStageCount(), 8);
    EXPECT_LT(sineGain(model, 100.0, rate, 0.01f), 1.0e-6);
}

TEST(SaturatedSVF, NonFiniteInputGivesSilenceAndKeepsTheStatesFinite)
{
    SaturatedSVF model;
    setUp(model, rate, bandPass, 1000.0f, 0.707f, 25.0f, 24.0f);
    for (int i = 0; i < 1000; ++i)
        model.processSample(0.5f * (float) std::sin(0.13 * i));

    for (const float poison : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()})
    {
        EXPECT_EQ(model.processSample(poison), 0.0f);
        float peakOut = 0.0f;
        for (int i = 0; i < 2000; ++i)
        {
            const float y = model.processSample(0.5f * (float) std::sin(0.13 * i));
            ASSERT_TRUE(std::isfinite(y));
            peakOut = std::max(peakOut, std::abs(y));
        }
        EXPECT_GT(peakOut, 0.01f);
    }
}

TEST(SaturatedSVF, TheRootTableHoldsTheRootsOfItsValues)
{
    const auto& roots = getNthRootTable();
    EXPECT_FLOAT_EQ(roots.at(0, 0), 0.1f);
    EXPECT_NEAR(roots.at(0, 255), 20.0f, 1.0e-5f);
    EXPECT_NEAR(roots.at(1, 255), std::sqrt(20.0f), 1.0e-5f);
    EXPECT_NEAR(roots.at(7, 128), std::pow(128.0f / 255.0f * 19.9f + 0.1f, 0.125f), 1.0e-5f);
    EXPECT_EQ(&roots, &getNthRootTable());
}

TEST(SaturatedSVF, DescribesItsDriveWithItsOwnRows)
{
    SaturatedSVF model;
    const auto drive = model.getParamMetaForType(2, lowPass);
    EXPECT_EQ(drive.name, "Drive");
    EXPECT_FLOAT_EQ(drive.defaultValue, 25.0f);
    EXPECT_FLOAT_EQ(drive.skewMidPoint, 50.0f);
    EXPECT_TRUE(drive.tooltip.startsWith("Drive\nAdds analog-style saturation with randomized"));

    const auto shelfDrive = model.getParamMetaForType(2, peak);
    EXPECT_EQ(shelfDrive.name, "Drive");
    EXPECT_FLOAT_EQ(shelfDrive.skewMidPoint, -1.0f);
    EXPECT_EQ(model.getParamMetaForType(1, lowShelf).name, "Boost");
    EXPECT_EQ(model.getParamMetaForType(1, lowShelf).tooltip, "Boost/Cut\nShelving boost or cut at the cutoff frequency.");
    EXPECT_EQ(model.getParamMetaForType(3, lowPass).tooltip, "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper attenuation.");
}
