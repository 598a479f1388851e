/*
 * Checks how a normalised position becomes the stored plain value and how it is read back. A
 * position is clamped to 0..1, mirrored if the parameter is inverted, mapped through the maximum
 * range, quantised and kept inside the current range. The table updateCases runs these steps
 * through one loop; the tests after it cover the host's value, modulation, listeners and
 * setParamValue, which takes a plain value and skips the mirroring. The small factories build a
 * fresh parameter for a case, so no row depends on another.
 */
#include "parameters/MidiParam.h"
#include "ParameterTestSupport.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <memory>

namespace
{
using ovlin::test::RecordingParameterListener;

// One position and the plain value it must end as. The parameter comes from a factory, so the
// table at namespace scope holds no MidiParam and the test body builds one when it needs it. A
// tolerance of 0 asks for the exact float.
struct UpdateCase
{
    const char* label;
    std::function<std::unique_ptr<MidiParam>()> make;
    float position;
    float expectedPlain;
    float tolerance;
};

std::unique_ptr<MidiParam> linear(float start, float end)
{
    return std::make_unique<MidiParam>("p", juce::NormalisableRange<float>{start, end});
}

// The beat set has to be stored before a feel is chosen, so that the feel works on lengths from
// 1/64 to 1 rather than on the free 0..1 range.
std::unique_ptr<MidiParam> beatLengths(int feel)
{
    auto p = linear(0.0f, 1.0f);
    p->setQProps(beatQuantized, {1.0f / 64.0f, 1.0f}, 0, false);
    p->setBeatQuant(feel);
    return p;
}

// Bit n of the mask allows the note n semitones above the key: 2741 has bits 0, 2, 4, 5, 7, 9 and
// 11, the major scale. The key shifts the mask when useKey is true.
std::unique_ptr<MidiParam> semitones(int mask, int key, bool useKey)
{
    auto p = linear(0.0f, 1.0f);
    p->setQProps(pitchQuantized, {-24.0f, 24.0f}, key, useKey);
    p->setPitchQuant(mask);
    return p;
}

// Position of a plain value in the beat sets' linear 1/64 .. 1 range and the -24 .. 24 pitch range.
constexpr float beatPosition(float plain) { return (plain - 1.0f / 64.0f) / (1.0f - 1.0f / 64.0f); }
constexpr float pitchPosition(float semis) { return (semis + 24.0f) / 48.0f; }

// The beat rows aim at 0.3: straight lengths offer 0.25 and 0.5, triplets 1/3, dotted 0.375, and
// 1/3 is nearest of all, 0.033 away. The pitch rows aim at 6.2: in the major scale on 0 the
// neighbours are 5 and 7, so 7 wins, while on key 2 the note 6 belongs to the scale. Interval
// snapping takes 3.3 to 3.5, the nearest multiple of 0.5.
const UpdateCase updateCases[] = {
    {"linear", []
     { return linear(0.0f, 10.0f); },
     0.35f, 3.5f, 1.0e-5f},
    {"skewed: the mid point sits at 0.5", []
     {
          auto p = linear(20.0f, 20000.0f);
          p->setSkewFactorFromMidPoint(1000.0);
          return p; },
     0.5f, 1000.0f, 0.05f},
    {"skewed: low end", []
     {
          auto p = linear(20.0f, 20000.0f);
          // The skew bends the middle and leaves the ends alone, so position 0 must give 20
          // exactly.
          p->setSkewFactorFromMidPoint(1000.0);
          return p; },
     0.0f, 20.0f, 0.0f},
    {"whole numbers round", []
     {
          auto p = linear(0.0f, 10.0f);
          p->setWholeNumbers(true);
          return p; },
     0.34f, 3.0f, 0.0f},
    {"interval snapping", []
     { return std::make_unique<MidiParam>("p", juce::NormalisableRange<float>{0.0f, 10.0f, 0.5f}); },
     0.33f, 3.5f, 1.0e-5f},
    {"clamped to the current range from above", []
     {
          auto p = linear(0.0f, 100.0f);
          // Position 0.9 is 90 in the maximum range 0..100 and is then cut to 60. Mapped through
          // the current range it would have been 56.
          p->setRange(20.0f, 60.0f);
          return p; },
     0.9f, 60.0f, 0.0f},
    {"clamped to the current range from below", []
     {
          auto p = linear(0.0f, 100.0f);
          p->setRange(20.0f, 60.0f);
          return p; },
     0.1f, 20.0f, 0.0f},
    {"whole numbers inside a fractional current range", []
     {
          auto p = linear(0.0f, 10.0f);
          // Position 0 maps to 0, below the current range. Its start 2.5 is not a whole number, so
          // the result is the lowest whole number inside, 3.
          p->setRange(2.5f, 7.5f);
          p->setWholeNumbers(true);
          return p; },
     0.0f, 3.0f, 0.0f},
    {"beat set straight", []
     { return beatLengths(BeatQuantizations::straight); },
     beatPosition(0.3f), 0.25f, 1.0e-6f},
    {"beat set triplets", []
     { return beatLengths(BeatQuantizations::triplets); },
     beatPosition(0.3f), 1.0f / 3.0f, 1.0e-6f},
    {"beat set dotted", []
     { return beatLengths(BeatQuantizations::dotted); },
     beatPosition(0.3f), 0.375f, 1.0e-6f},
    {"beat set common takes the nearest of all three", []
     { return beatLengths(BeatQuantizations::common); },
     beatPosition(0.3f), 1.0f / 3.0f, 1.0e-6f},
    {"beat set straight at the short end", []
     { return beatLengths(BeatQuantizations::straight); },
     0.0f, 1.0f / 64.0f, 1.0e-7f},
    {"beat set straight at the long end", []
     { return beatLengths(BeatQuantizations::straight); },
     1.0f, 1.0f, 0.0f},
    {"all ints feel", []
     {
          auto p = linear(0.0f, 10.0f);
          // This feel is accepted without a stored beat set and rounds in the free range: 3.4
          // becomes 3.
          p->setBeatQuant(BeatQuantizations::allInts);
          return p; },
     0.34f, 3.0f, 0.0f},
    {"pitch set, every semitone", []
     { return semitones(MusicalScales::chromatic, 0, false); },
     pitchPosition(3.4f), 3.0f, 0.0f},
    {"pitch set, major scale goes to the nearest scale step", []
     { return semitones(2741, 0, false); },
     pitchPosition(6.2f), 7.0f, 0.0f},
    {"pitch set, major scale on base key 2", []
     { return semitones(2741, 2, true); },
     pitchPosition(6.2f), 6.0f, 0.0f},
    {"inverted flips the position", []
     {
          auto p = linear(0.0f, 10.0f);
          // Position 0.2 is mirrored to 0.8 before the mapping, which gives 8.
          p->setInverted(true);
          return p; },
     0.2f, 8.0f, 1.0e-5f},
    {"position above 1 is clamped", []
     { return linear(0.0f, 10.0f); },
     1.5f, 10.0f, 0.0f},
    {"position below 0 is clamped", []
     { return linear(-5.0f, 10.0f); },
     -0.5f, -5.0f, 0.0f},
};

TEST(MidiParamUpdateValue, MapsThroughTheMaximumRangeQuantisesAndSnapsToTheCurrentRange)
{
    for (const auto& c : updateCases)
    {
        auto p = c.make();
        p->updateValue(0.5f); // start somewhere else than every expected value below
        p->updateValue(c.position, true, 0.0);
        EXPECT_NEAR(p->getParamValue(), c.expectedPlain, c.tolerance) << c.label;
        // No modulation is set in these cases, so both getters must agree.
        EXPECT_NEAR(p->getUnmodulatedParamValue(), c.expectedPlain, c.tolerance) << c.label;
    }
}

TEST(MidiParamUpdateValue, HostValueIsThePositionInTheMaximumRangeMirroredWhileInverted)
{
    auto p = linear(0.0f, 100.0f);
    p->setRange(20.0f, 60.0f);
    p->updateValue(0.9f);
    EXPECT_FLOAT_EQ(p->getValue(), 0.6f); // clamped to 60, which sits at 0.6 of the maximum range

    // Inverting leaves the plain value at 60 and mirrors what the host sees: 1 - 0.6 = 0.4.
    p->setInverted(true);
    EXPECT_FLOAT_EQ(p->getValue(), 0.4f);
    EXPECT_TRUE(p->isOrientationInverted());
    // The position is mirrored on the way in, 0.7 to 0.3 and so 30, and again on the way out, so
    // the host reads back the 0.7 it sent.
    p->updateValue(0.7f);
    EXPECT_FLOAT_EQ(p->getParamValue(), 30.0f);
    EXPECT_FLOAT_EQ(p->getValue(), 0.7f);
}

TEST(MidiParamUpdateValue, NotANumberAndUnchangedValuesChangeNothing)
{
    auto p = linear(0.0f, 10.0f);
    RecordingParameterListener owner;
    // The owner is attached before the first update, so the count at the end covers all three
    // calls and shows that the two refused ones notified nobody.
    p->setOwnerListener(&owner);

    EXPECT_TRUE(p->updateValue(0.5f));
    EXPECT_FALSE(p->updateValue(std::nanf("")));
    EXPECT_FALSE(p->updateValue(0.5f));
    EXPECT_FLOAT_EQ(p->getParamValue(), 5.0f);
    EXPECT_EQ(owner.count(RecordingParameterListener::Event::value), 1);
}

TEST(MidiParamUpdateValue, GetParamValueIncludesTheModulationAppliedAtTheLastUpdate)
{
    auto p = linear(0.0f, 10.0f);
    // The total is a share of the range: 0.1 of 0..10 adds 1 to the plain value.
    p->getParam()->setModulationTotal(0.1f);
    EXPECT_FLOAT_EQ(p->getParamValue(), 0.0f); // folded in only when the value is stored

    p->updateValue(0.5f);
    EXPECT_FLOAT_EQ(p->getUnmodulatedParamValue(), 5.0f);
    EXPECT_FLOAT_EQ(p->getParamValue(), 6.0f);
    // getValue leaves the modulation out, so the host keeps reading its own 0.5, while
    // getParamValueProp gives the modulated 0.6.
    EXPECT_FLOAT_EQ(p->getValue(), 0.5f);
    EXPECT_FLOAT_EQ(p->getParamValueProp(), 0.6f);

    // 0.6 + 0.9 would be 1.5 of the range, so the result stops at the top end.
    p->getParam()->setModulationTotal(0.9f);
    p->updateValue(0.6f);
    EXPECT_FLOAT_EQ(p->getParamValue(), 10.0f); // modulation stays inside the range
}

TEST(MidiParamUpdateValue, SetParamValueStoresALegalPlainValueExactly)
{
    auto p = linear(20.0f, 20000.0f);
    p->setSkewFactorFromMidPoint(1000.0);
    p->setParamValue(440.0f);
    // Compared exactly, not nearly: a value sent through the skewed position and back could differ
    // in its last bits.
    EXPECT_EQ(p->getParamValue(), 440.0f);

    p->setParamValue(50000.0f);
    EXPECT_EQ(p->getParamValue(), 20000.0f);

    // A NaN is ignored, so the clamped 20000 from the call before stays.
    p->setParamValue(std::nanf(""));
    EXPECT_EQ(p->getParamValue(), 20000.0f);
}

TEST(MidiParamUpdateValue, SetParamValueIsNotFlippedByInversion)
{
    auto p = linear(0.0f, 10.0f);
    p->setInverted(true);
    p->setParamValue(2.5f);
    EXPECT_FLOAT_EQ(p->getParamValue(), 2.5f);
    // 2.5 is proportion 0.25, which the host reads mirrored as 0.75.
    EXPECT_FLOAT_EQ(p->getValue(), 0.75f);
}

TEST(MidiParamUpdateValue, SkewChangesKeepTheNormalisedValue)
{
    auto p = linear(0.0f, 100.0f);
    p->setParamValue(25.0f);
    // Position 0.25 is kept and now means 0.25 to the power of 1 / 0.5, or 0.0625 of the range:
    // 6.25 instead of 25.
    p->setSkewFactor(0.5);
    EXPECT_FLOAT_EQ(p->getValue(), 0.25f);
    EXPECT_NEAR(p->getParamValue(), 6.25f, 1.0e-4f);
}
} // namespace
