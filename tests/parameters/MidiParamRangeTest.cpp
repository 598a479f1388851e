/*
 * Checks the two ranges a parameter keeps: the maximum range, against which normalised positions
 * and defaults are measured, and the current range, which limits the plain value. Skew, units and
 * the quantisation sets are tested through what they do to these ranges and to the value. The
 * tests build their own parameters and share no state. Within a test the order of calls matters,
 * because a range, skew or set applied earlier decides what a later call does. Refused settings
 * are checked by the returned false and by getters that still give the old state.
 */
#include "parameters/MidiParam.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
TEST(MidiParamRange, ANewParameterStartsAtTheLowEndWithDefaultZero)
{
    MidiParam p("Freq", {20.0f, 20000.0f});
    // getValue is the normalised position and getParamValue the plain value, so position 0 reads
    // as 20 here.
    EXPECT_FLOAT_EQ(p.getValue(), 0.0f);
    EXPECT_FLOAT_EQ(p.getParamValue(), 20.0f);
    EXPECT_FLOAT_EQ(p.getDefaultValue(), 0.0f);
    EXPECT_FLOAT_EQ(p.getMaxRange().start, 20.0f);
    EXPECT_FLOAT_EQ(p.getCurrentRange().end, 20000.0f);
    EXPECT_TRUE(p.isEnabled());
    EXPECT_EQ(p.getButtonMode(), 0);
}

TEST(MidiParamRange, SkewFromMidPointPutsTheMidPointAtHalfAndKeepsTheNormalisedValue)
{
    MidiParam p("Freq", {0.0f, 1.0f});
    // The maximum range is still 0..1, so this call replaces it too. Position 0.25 then means 20 +
    // 0.25 * 19980 = 5015.
    p.setRange(20.0f, 20000.0f);
    p.updateValue(0.25f);
    const float plainBefore = p.getParamValue();

    ASSERT_TRUE(p.setSkewFactorFromMidPoint(1000.0));
    EXPECT_NEAR(p.convertTo0to1(1000.0f), 0.5f, 1.0e-5f);
    EXPECT_NEAR(p.convertFrom0to1(0.5f), 1000.0f, 0.05f);
    // The skew is the exponent that lifts the mid point's proportion to one half: (1000 - 20) /
    // 19980 is about 0.049, and 0.049 to the power of 0.23 is 0.5.
    EXPECT_NEAR(p.getMaxRange().skew, std::log(0.5) / std::log((1000.0 - 20.0) / (20000.0 - 20.0)), 1.0e-6);

    // The position is what survives a skew change, so the plain value has to move: 0.25 meant 5015
    // on the linear scale and means about 68 on the skewed one.
    EXPECT_NEAR(p.getValue(), 0.25f, 1.0e-6f);
    EXPECT_NE(p.getParamValue(), plainBefore);
    EXPECT_NEAR(p.getParamValue(), p.convertFrom0to1(0.25f), 0.01f);
}

TEST(MidiParamRange, SkewFromMidPointLeavesAValueAtAnEndWhereItIs)
{
    MidiParam p("Time", {0.0f, 200.0f});
    // 200 is position 1, and 1 to any positive power is 1, so the top end maps to itself whatever
    // the skew.
    p.setParamValue(200.0f);
    ASSERT_TRUE(p.setSkewFactorFromMidPoint(15.0));
    EXPECT_FLOAT_EQ(p.getParamValue(), 200.0f);
}

TEST(MidiParamRange, SkewRefusesBadInput)
{
    MidiParam p("Freq", {20.0f, 20000.0f});
    // A mid point has to lie strictly inside the range. At 20 its proportion is 0, whose logarithm
    // is infinite, and 30000 lies above the end.
    EXPECT_FALSE(p.setSkewFactorFromMidPoint(20.0));
    EXPECT_FALSE(p.setSkewFactorFromMidPoint(30000.0));
    EXPECT_FALSE(p.setSkewFactorFromMidPoint(std::nan("")));
    EXPECT_FALSE(p.setSkewFactor(0.0));
    EXPECT_FALSE(p.setSkewFactor(-1.0));
    // After five refused calls the skew is still the linear 1.
    EXPECT_FLOAT_EQ(p.getMaxRange().skew, 1.0f);
}

// One row for getUnskewedValue: the skew set beforehand, the input x and the normalised result.
struct UnskewCase
{
    float skew, x, expected;
    const char* label;
};

TEST(MidiParamRange, GetUnskewedValue)
{
    // The input is clamped to 0..1 and raised to the power of the skew: 0.25 with skew 0.5 gives
    // 0.5, while 4.0 is cut to 1 first. The linear rows clamp as well, so skew 1 is no way around
    // the limits.
    const UnskewCase cases[] = {
        {1.0f, 0.3f, 0.3f, "linear returns x"},
        {1.0f, 1.7f, 1.0f, "linear clamps above"},
        {0.5f, 0.25f, 0.5f, "x to the power of the skew"},
        {2.0f, 0.5f, 0.25f, "skew above 1"},
        {0.5f, 0.0f, 0.0f, "zero stays zero"},
        {0.5f, -0.5f, 0.0f, "clamped below"},
        {0.5f, 4.0f, 1.0f, "clamped above"},
        {0.5f, std::nanf(""), 0.0f, "not a number gives 0"},
    };

    for (const auto& c : cases)
    {
        // The 0..10 range does not enter the result, which stays a proportion: 0.25 gives 0.5, not
        // 5.
        MidiParam p("p", {0.0f, 10.0f});
        p.setSkewFactor(c.skew);
        EXPECT_NEAR(p.getUnskewedValue(c.x), c.expected, 1.0e-6f) << c.label;
    }
}

// One setRange call with the maximum range before and after it. In a refused row the two maximum
// ranges are equal.
struct SetRangeCase
{
    float maxStart, maxEnd; // maximum (and current) range before
    float start, end;       // setRange arguments
    bool accepted;
    float expectedMaxStart, expectedMaxEnd;
    const char* label;
};

TEST(MidiParamRange, SetRangeWidensTheMaximumOnlyFromUnitOrOutward)
{
    // A request that leaves the maximum on either side replaces it whole instead of being merged
    // with it: -10..50 over 0..100 gives -10..50, not -10..100. A maximum of 0..1 is replaced even
    // by a range inside it, so 0.2..0.8 becomes the new maximum.
    const SetRangeCase cases[] = {
        {0.0f, 1.0f, 20.0f, 20000.0f, true, 20.0f, 20000.0f, "from 0..1 the maximum takes the range"},
        {0.0f, 1.0f, 0.2f, 0.8f, true, 0.2f, 0.8f, "from 0..1 even a narrower range"},
        {0.0f, 100.0f, 10.0f, 50.0f, true, 0.0f, 100.0f, "inside keeps the maximum"},
        {0.0f, 100.0f, -10.0f, 200.0f, true, -10.0f, 200.0f, "outward widens"},
        {0.0f, 100.0f, -10.0f, 50.0f, true, -10.0f, 50.0f, "reaching outside on one side"},
        {0.0f, 100.0f, 50.0f, 50.0f, false, 0.0f, 100.0f, "empty range refused"},
        {0.0f, 100.0f, 60.0f, 40.0f, false, 0.0f, 100.0f, "reversed range refused"},
        {0.0f, 100.0f, 0.0f, INFINITY, false, 0.0f, 100.0f, "infinite end refused"},
    };

    for (const auto& c : cases)
    {
        MidiParam p("p", {0.0f, 1.0f});
        p.setMaxRange(c.maxStart, c.maxEnd);
        // A skew other than the default 1 is needed here, otherwise a setRange that reset it would
        // go unnoticed.
        p.setSkewFactor(0.5);

        EXPECT_EQ(p.setRange(c.start, c.end), c.accepted) << c.label;
        EXPECT_FLOAT_EQ(p.getMaxRange().start, c.expectedMaxStart) << c.label;
        EXPECT_FLOAT_EQ(p.getMaxRange().end, c.expectedMaxEnd) << c.label;
        EXPECT_FLOAT_EQ(p.getMaxRange().skew, 0.5f) << c.label << ": skew stays";
        if (c.accepted)
        {
            EXPECT_FLOAT_EQ(p.getCurrentRange().start, c.start) << c.label;
            EXPECT_FLOAT_EQ(p.getCurrentRange().end, c.end) << c.label;
        }
    }
}

TEST(MidiParamRange, SetRangeClampsTheValueIntoTheNewRange)
{
    MidiParam p("p", {0.0f, 100.0f});
    p.setParamValue(80.0f);
    // The range lies inside the maximum, so the maximum stays 0..100 and the value 80 is cut to
    // 50.
    p.setRange(0.0f, 50.0f);
    EXPECT_FLOAT_EQ(p.getParamValue(), 50.0f);
    EXPECT_FLOAT_EQ(p.getValue(), 0.5f); // a position in the (unchanged) maximum range

    // The same clamp works from below: 50 is under the new start and is raised to 60.
    p.setRange(60.0f, 90.0f);
    EXPECT_FLOAT_EQ(p.getParamValue(), 60.0f);
}

TEST(MidiParamRange, SetMaxRangeSetsBothRangesAndKeepsTheSkew)
{
    MidiParam p("p", {0.0f, 10.0f});
    p.setSkewFactor(0.3);
    // This lifts the value from its starting 0 to 2. The new maximum 0..1 then cuts that 2 to 1,
    // which the last check sees.
    p.setRange(2.0f, 4.0f);
    ASSERT_TRUE(p.setMaxRange(0.0f, 1.0f));
    EXPECT_FLOAT_EQ(p.getMaxRange().end, 1.0f);
    EXPECT_FLOAT_EQ(p.getCurrentRange().start, 0.0f);
    EXPECT_FLOAT_EQ(p.getCurrentRange().end, 1.0f);
    EXPECT_FLOAT_EQ(p.getMaxRange().skew, 0.3f);
    EXPECT_FLOAT_EQ(p.getParamValue(), 1.0f);
}

TEST(MidiParamRange, ResetToMaxRangeRestoresTheCurrentRange)
{
    MidiParam p("p", {0.0f, 10.0f});
    p.setRange(2.0f, 4.0f);
    // The reset goes through the object behind getParam and shows in the MidiParam's own getters.
    p.getParam()->resetToMaxRange();
    EXPECT_FLOAT_EQ(p.getCurrentRange().start, 0.0f);
    EXPECT_FLOAT_EQ(p.getCurrentRange().end, 10.0f);
}

TEST(MidiParamRange, DefaultsAreNormalisedThroughTheMaximumRange)
{
    MidiParam p("Gain", {-24.0f, 24.0f});
    // With false the argument is a plain value: 0 lies halfway through -24..24.
    p.setDefaultValue(0.0f, false);
    EXPECT_FLOAT_EQ(p.getDefaultValue(), 0.5f);

    p.setRange(-12.0f, 12.0f); // narrows the current range only
    // (12 + 24) / 48 = 0.75. Measured against the current range, 12 would be the top end and give
    // 1.
    p.setDefaultValue(12.0f, false);
    EXPECT_FLOAT_EQ(p.getDefaultValue(), 0.75f);

    // The skew applies to defaults as well: 0 has the proportion 0.5, and 0.5 to the power of 0.5
    // is about 0.707.
    p.setSkewFactor(0.5);
    p.setDefaultValue(0.0f, false);
    EXPECT_NEAR(p.getDefaultValue(), std::sqrt(0.5f), 1.0e-6f);

    // With true the argument is already normalised. It is clamped, so 7 becomes 1, and a NaN
    // leaves the previous default.
    p.setDefaultValue(0.3f, true);
    EXPECT_FLOAT_EQ(p.getDefaultValue(), 0.3f);
    p.setDefaultValue(7.0f, true);
    EXPECT_FLOAT_EQ(p.getDefaultValue(), 1.0f);
    p.setDefaultValue(std::nanf(""), true);
    EXPECT_FLOAT_EQ(p.getDefaultValue(), 1.0f);
}

TEST(MidiParamRange, UnitsBelongToTheActiveSetAndMeasNeedsTheBeatSet)
{
    MidiParam p("Time", {0.0f, 1000.0f});
    EXPECT_TRUE(p.setUnits("ms"));
    EXPECT_EQ(p.getUnits(), "ms");
    EXPECT_EQ(p.getLabel(), "ms");

    // No beat set is stored yet, so "meas" is refused and "ms" stays.
    EXPECT_FALSE(p.setUnits("meas"));
    EXPECT_EQ(p.getUnits(), "ms");

    ASSERT_TRUE(p.setQProps(beatQuantized, {0.015625f, 1.0f}, 0, false));
    EXPECT_EQ(p.getUnits(), "ms"); // storing a set does not activate it
    EXPECT_TRUE(p.setUnits("meas"));

    // Activating the beat set switches to that set's own units, which are "meas" although setUnits
    // wrote to the free set.
    ASSERT_TRUE(p.setBeatQuant(BeatQuantizations::straight));
    EXPECT_EQ(p.getUnits(), "meas");
    ASSERT_TRUE(p.setBeatQuant(BeatQuantizations::none));
    EXPECT_EQ(p.getUnits(), "meas"); // the free set's units were set to "meas" above
}

TEST(MidiParamRange, SwitchingSetsKeepsThePlainValueClampedIntoTheNewSet)
{
    MidiParam p("Grain Freq", {50.0f, 200.0f});
    p.setUnits("%");
    ASSERT_TRUE(p.setQProps(pitchQuantized, {-24.0f, 24.0f}, 0, false));

    // The value starts at 50, the low end of the free set. That is above the pitch set's 24, so it
    // is cut to 24, the top position.
    ASSERT_TRUE(p.setPitchQuant(MusicalScales::chromatic));
    EXPECT_EQ(p.getUnits(), "semis");
    EXPECT_TRUE(p.getParam()->isPitchQuantActive());
    EXPECT_FLOAT_EQ(p.getParamValue(), 24.0f);
    EXPECT_FLOAT_EQ(p.getValue(), 1.0f);

    // Going back does not restore the old 50 from memory: the current 24 lies below 50..200 and is
    // raised to its start.
    ASSERT_TRUE(p.setPitchQuant(MusicalScales::none));
    EXPECT_EQ(p.getUnits(), "%");
    EXPECT_FLOAT_EQ(p.getParamValue(), 50.0f);
}

TEST(MidiParamRange, QuantisationRefusesUnknownSettings)
{
    MidiParam p("p", {0.0f, 1.0f});
    EXPECT_FALSE(p.setBeatQuant(1));
    EXPECT_FALSE(p.setBeatQuant(7));
    EXPECT_FALSE(p.setPitchQuant(0));
    // Pitch masks hold one bit per semitone of an octave, bits 0 to 11, so 4096 is the first
    // number with a bit beyond them.
    EXPECT_FALSE(p.setPitchQuant(4096));
    EXPECT_FALSE(p.setQKey(12));
    EXPECT_FALSE(p.setQKey(-1));
    // The fields are assigned one by one because JUCE's constructor asserts that the end lies
    // above the start.
    juce::NormalisableRange<float> reversed;
    reversed.start = 2.0f;
    reversed.end = 1.0f;
    EXPECT_FALSE(p.setQProps(beatQuantized, reversed, 0, false));
    EXPECT_FALSE(p.getParam()->isBeatQuantAllowed());
    EXPECT_EQ(p.getBeatQuant(), 0);
    EXPECT_EQ(p.getPitchQuant(), 1);
}

TEST(MidiParamRange, ToggleParametersAreBooleanAndIntegerParametersDiscrete)
{
    MidiParam toggle("Use Limiter", {0.0f, 1.0f});
    EXPECT_FALSE(toggle.isBoolean());
    // Whole numbers and a button mode together make a 0..1 parameter boolean; its two steps are 0
    // and 1.
    toggle.setWholeNumbers(true);
    toggle.setButtonMode(1);
    EXPECT_TRUE(toggle.isBoolean());
    EXPECT_TRUE(toggle.isButtonMode());
    EXPECT_EQ(toggle.getNumSteps(), 2);

    MidiParam marked("Button", {0.0f, 1.0f});
    // The explicit mark is enough by itself, without whole numbers or a button mode.
    marked.getParam()->setBoolean(true);
    EXPECT_TRUE(marked.isBoolean());

    MidiParam repeats("Repeats", {1.0f, 16.0f});
    repeats.setWholeNumbers(true);
    EXPECT_TRUE(repeats.isDiscrete());
    EXPECT_FALSE(repeats.isBoolean());
    // Both ends count as steps: 16 - 1 + 1 = 16.
    EXPECT_EQ(repeats.getNumSteps(), 16);
}
} // namespace
