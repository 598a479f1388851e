/*
 * Checks a vowel filter whose four controls are reused: slope picks the vowel, cutoff scales the
 * formant frequencies, resonance sets their Q and drive sets the output level. Two tables feed the
 * first two tests, which measure the model with sines; the later tests change the parameters of a
 * live model and read its getters, and the last one goes to the extremes.
 */
#include "FilterModelChecks.h"

#include "dsp/filters/FormantFilter.h"

using namespace filtercheck;

namespace
{
// Normal set: cutoff Hz (1000 leaves the formants as stored), res (the formants' Q), drive %
// (output gain 1..10), slope 12..96 dB (vowel 0..4, 21 dB per vowel).
constexpr float vowelSlope(int vowel) { return 12.0f + 21.0f * (float) vowel; }

// Probe frequencies follow from the controls: vowel 3 has a formant at 800 Hz, so cutoff 2000
// doubles it to 1600, and slope 64.5 averages 2000 and 800 to 1400.
const ResponseRow responseRows[] = {
    {lowPass, {1000, 8.0f, 0, vowelSlope(0)}, 700, 0.3, "vowel 0, first formant"},
    {lowPass, {1000, 8.0f, 0, vowelSlope(0)}, 1200, 0.3, "vowel 0, second formant"},
    {lowPass, {1000, 8.0f, 0, vowelSlope(0)}, 950, 0.5, "vowel 0, between"},
    {lowPass, {1000, 8.0f, 0, vowelSlope(0)}, 3800, 0.3, "vowel 0, fourth formant"},
    {lowPass, {1000, 2.0f, 50, vowelSlope(1)}, 2300, 0.3, "vowel 1 with gain"},
    {lowPass, {2000, 8.0f, 0, vowelSlope(3)}, 1600, 0.3, "vowel 3 shifted up an octave"},
    {lowPass, {1000, 4.0f, 0, 12.0f + 52.5f}, 1400, 0.3, "halfway between vowels 2 and 3"},
    {peak, {1000, 6.0f, 60, vowelSlope(2)}, 2000, 0.3, "shelf set: boost as level, shape as Q"},
    {highPass, {1000, 8.0f, 0, vowelSlope(4)}, 300, 0.3, "the type does not change the sound"},
};

struct VowelRow
{
    // Goes through vowelSlope to become the slope control, so vowel 2 gives 54 dB; the formants
    // are in Hz at cutoff 1000.
    int vowel;
    float formants[4];
};
const VowelRow vowels[] = {
    {0, {700, 1200, 2600, 3800}},
    {1, {270, 2300, 3000, 3800}},
    {2, {400, 2000, 2600, 3800}},
    {3, {450, 800, 2600, 3800}},
    {4, {300, 870, 2600, 3800}},
};
} // namespace

TEST(FormantFilter, MagnitudeQueryAgreesWithAMeasuredSine)
{
    for (const auto& row : responseRows)
        expectQueryMatchesMeasurement<FormantFilter>(row);
}

TEST(FormantFilter, PeaksAtTheFormantsOfEveryVowel)
{
    // With narrow formants (Q 10) each listed frequency is a peak: the response falls off 6 % to
    // either side of it, even where a louder neighbour of opposite polarity is close.
    for (const auto& v : vowels)
    {
        auto model = makeModel<FormantFilter>(lowPass, {1000, 10.0f, 0, vowelSlope(v.vowel)});
        for (int n = 0; n < 4; ++n)
        {
            SCOPED_TRACE(testing::Message() << "vowel " << v.vowel << ", formant " << n);
            EXPECT_FLOAT_EQ(model->getFormantFrequency(n), v.formants[n]);
            const double at = measureGain(*model, v.formants[n]);
            const double below = measureGain(*model, v.formants[n] * 0.94);
            const double above = measureGain(*model, v.formants[n] * 1.06);
            // The peak must stand at least 1 dB above both neighbours, so a flat or merely sloping
            // response fails.
            EXPECT_GT(toDb(at), toDb(below) + 1.0);
            EXPECT_GT(toDb(at), toDb(above) + 1.0);
        }
    }
}

TEST(FormantFilter, VowelsBlendAndTheCutoffShiftsThem)
{
    // Slope 64.5 is (64.5 - 12) / 21 = 2.5, midway between vowels 2 and 3, hence 425 from 400 and
    // 450.
    auto model = makeModel<FormantFilter>(lowPass, {1000, 1.0f, 0, 12.0f + 52.5f});
    EXPECT_FLOAT_EQ(model->getVowelPosition(), 2.5f);
    const float blended[4]{425, 1400, 2600, 3800};
    for (int n = 0; n < 4; ++n)
        EXPECT_NEAR(model->getFormantFrequency(n), blended[n], 1e-3f);
    EXPECT_FLOAT_EQ(model->getFormantAmplitude(1), 0.75f);

    model->setFilterParams(2000, 1.0f, 0, vowelSlope(0));
    EXPECT_FLOAT_EQ(model->getFormantFrequency(0), 1400.0f);
    // A plain ratio would be 0.05 and give 35 Hz; the expected 70 Hz shows the shift stops at a
    // tenth.
    model->setFilterParams(50, 1.0f, 0, vowelSlope(0));
    EXPECT_FLOAT_EQ(model->getFormantFrequency(0), 70.0f);
    model->setFilterParams(1000, 1.0f, 0, 96.0f);
    EXPECT_FLOAT_EQ(model->getVowelPosition(), 4.0f);
    EXPECT_FLOAT_EQ(model->getFormantFrequency(1), 870.0f);
}

TEST(FormantFilter, DriveSetsTheOutputLevel)
{
    auto model = makeModel<FormantFilter>(lowPass, {1000, 1.0f, 0, 12});
    EXPECT_FLOAT_EQ(model->getOutputGain(), 1.0f);
    model->setFilterParams(1000, 1.0f, 100, 12);
    EXPECT_FLOAT_EQ(model->getOutputGain(), 10.0f);
    // For a shelf type the second control is a boost in dB that sets the level: 10^(-6/20) is
    // about 0.5012.
    model->setFilterType(lowShelf);
    model->setFilterParams(1000, -6.0f, 0, 12);
    EXPECT_NEAR(model->getOutputGain(), 0.5012f, 1e-3f);
}

TEST(FormantFilter, StaysBoundedAtTheExtremes)
{
    // Output gain 10 over four unit band-passes, a quarter each.
    expectStableAtExtremes<FormantFilter>(20.0f);
}
