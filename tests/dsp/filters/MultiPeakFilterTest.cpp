/*
 * Checks a filter built from four sections tuned in fixed ratios above the cutoff. The table
 * compares the magnitude query with a measured sine, including types that play as a low-pass. The
 * other tests cover the section tuning and its upper limit, the neutral peak, design from the very
 * first controls, the control names and the output bound.
 */
#include "FilterModelChecks.h"

#include "dsp/filters/MultiPeakFilter.h"

using namespace filtercheck;

namespace
{
// Normal set: cutoff Hz, res (the sections' Q), drive % (gain 1..10 at input and output), slope
// (unused). Shelf set: cutoff, boost dB (the peak gain), shape % (Q 0.707..10), slope.
const ResponseRow responseRows[] = {
    {lowPass, {1000, 0.707f, 0, 12}, 200, 0.2, "LP, pass band"},
    {lowPass, {1000, 0.707f, 0, 12}, 1250, 0.3, "LP, among the sections"},
    {lowPass, {1000, 5.0f, 0, 12}, 1500, 0.5, "LP, resonant sections"},
    {lowPass, {1000, 0.707f, 0, 12}, 8000, 0.3, "LP, stop band"},
    {lowPass, {500, 0.707f, 20, 12}, 300, 0.3, "LP with drive"},
    {highPass, {1000, 0.707f, 0, 12}, 300, 0.3, "HP, stop band"},
    {highPass, {1000, 2.0f, 0, 12}, 1800, 0.4, "HP, among the sections"},
    {bandPass, {1000, 8.0f, 0, 12}, 1000, 0.5, "BP, first peak"},
    {bandPass, {1000, 8.0f, 0, 12}, 1500, 0.5, "BP, third peak"},
    {bandPass, {1000, 8.0f, 0, 12}, 1750, 0.5, "BP, between peaks"},
    {notch, {1000, 0.707f, 0, 12}, 1000, 0.3, "Notch renders as LP"},
    {lowShelf, {1000, 12.0f, 0, 12}, 400, 0.3, "LS renders as LP"},
    {peak, {1000, 12.0f, 50, 12}, 1250, 0.5, "Peak +12 dB"},
    {peak, {1000, -12.0f, 0, 12}, 1500, 0.5, "Peak -12 dB"},
    {peak, {1000, 12.0f, 0, 12}, 10000, 0.3, "Peak, far above"},
};
} // namespace

TEST(MultiPeakFilter, MagnitudeQueryAgreesWithAMeasuredSine)
{
    for (const auto& row : responseRows)
        expectQueryMatchesMeasurement<MultiPeakFilter>(row);
}

TEST(MultiPeakFilter, SectionsFormAMajorChordHeldBelowTheTopCutoff)
{
    // The sections aim at 15000, 18750 and 22500 Hz for the first three. The third exceeds the
    // limit of 0.48 * 44100 = 21168 Hz and is held there, as is the fourth, so both end up on the
    // same frequency.
    auto model = makeModel<MultiPeakFilter>(bandPass, {15000, 0.707f, 0, 12}, 44100.0);
    EXPECT_FLOAT_EQ(model->getSectionFrequency(0), 15000.0f);
    EXPECT_FLOAT_EQ(model->getSectionFrequency(1), 18750.0f);
    EXPECT_FLOAT_EQ(model->getSectionFrequency(2), 21168.0f);
    EXPECT_FLOAT_EQ(model->getSectionFrequency(3), 21168.0f);

    // At 1000 Hz no section comes near the limit, so the plain ratios must return after the
    // clamped setting.
    model->setFilterParams(1000, 0.707f, 0, 12);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(model->getSectionFrequency(i), 1000.0f * MultiPeakFilter::sectionRatios[i]);
    // Damping here is 1 / Q, about 1.414 for a resonance of 0.707.
    EXPECT_NEAR(model->getSectionDamping(0), 1.0f / 0.707f, 1e-4f);
}

TEST(MultiPeakFilter, PeakAtZeroBoostPassesTheInput)
{
    auto model = makeModel<MultiPeakFilter>(peak, {1000, 0.0f, 30, 12});
    EXPECT_FLOAT_EQ(model->getPeakGain(), 1.0f);
    std::vector<float> block(blockSize);
    for (int i = 0; i < blockSize; ++i)
        block[(size_t) i] = 0.5f * std::sin(0.01f * (float) i);
    // processBlock works in place, so the input has to be copied before the call.
    const auto input = block;
    model->processBlock(block.data(), blockSize);
    for (int i = 0; i < blockSize; ++i)
        EXPECT_FLOAT_EQ(block[(size_t) i], input[(size_t) i]);
}

TEST(MultiPeakFilter, DefaultControlsFilterFromTheFirstSample)
{
    // Cutoff and resonance at their construction values still give designed sections, also after
    // a change of sample rate.
    for (const double rate : {44100.0, 96000.0})
    {
        MultiPeakFilter model;
        model.prepare({rate, (juce::uint32) blockSize, 1});
        // These values equal the ones the model starts with. A design step that runs only on a
        // changed value would be skipped here and leave the sections without coefficients.
        model.setFilterParams(1000, 0.707f, 0, 12);
        // The coefficient is tan(pi * cutoff / rate): about 0.0714 at 44.1 kHz and 0.0327 at 96
        // kHz. One kept from another rate would miss by far more than the tolerance.
        EXPECT_NEAR(model.getSectionCoefficient(0), std::tan(3.14159265 * 1000.0 / rate), 1e-4) << rate;
    }
    auto model = makeModel<MultiPeakFilter>(lowPass, {1000, 0.707f, 0, 12});
    EXPECT_NEAR(toDb(measureGain(*model, 100.0)), 0.0, 0.2);
}

TEST(MultiPeakFilter, UsesTheDefaultControlDescriptions)
{
    MultiPeakFilter model;
    EXPECT_EQ(model.getParamMetaForType(1, lowPass).name, "Res");
    EXPECT_EQ(model.getParamMetaForType(1, peak).name, "Boost");
    EXPECT_EQ(model.getParamMetaForType(2, peak).name, "Shape");
    EXPECT_EQ(model.getParamMetaForType(3, lowPass).name, "Slope");
}

// At the peak of one section those gains multiply to about 0.84 * 10 * 10 = 84, against the 100
// passed here.
TEST(MultiPeakFilter, StaysBoundedAtTheExtremes)
{
    // Drive 100 % is a gain of 10 before the shaper (at most about 0.84) and again after the
    // bank, whose sections peak at their Q of 10.
    expectStableAtExtremes<MultiPeakFilter>(100.0f);
}
