#include "FilterModelChecks.h"

#include "dsp/filters/SkewedMirror.h"

using namespace filtercheck;

namespace
{
// As MirrorSVF: cutoff Hz, res 0.01..10 or boost dB, centre 25..75 %, slope 12..96 dB.
const ResponseRow responseRows[] = {
    {lowPass, {200, 0.707f, 50, 12}, 60, 0.2, "LP low on the axis"},
    {lowPass, {200, 0.707f, 50, 12}, 3000, 0.3, "LP low on the axis, above"},
    {lowPass, {2000, 0.707f, 50, 24}, 800, 0.3, "LP high on the axis"},
    {lowPass, {800, 5.0f, 50, 30}, 1200, 0.5, "LP at the centre (a notch there), resonant, above"},
    {highPass, {500, 0.707f, 50, 12}, 5000, 0.3, "HP"},
    {bandPass, {400, 3.0f, 50, 12}, 1000, 0.3, "BP"},
    {notch, {1000, 0.707f, 50, 12}, 1000, 0.5, "Notch"},
    {lowShelf, {300, 12.0f, 50, 12}, 50, 0.2, "LS +12 dB, below"},
    {lowShelf, {300, 12.0f, 50, 30}, 600, 0.3, "LS +12 dB, 2.5 stages"},
    {highShelf, {3000, -6.0f, 50, 12}, 10000, 0.3, "HS -6 dB"},
    {peak, {1000, 9.0f, 50, 36}, 1000, 0.3, "Peak +9 dB"},
};
} // namespace

TEST(SkewedMirror, MagnitudeQueryAgreesWithAMeasuredSine)
{
    for (const auto& row : responseRows)
        expectQueryMatchesMeasurement<SkewedMirror>(row);
}

TEST(SkewedMirror, CrossfadesFromTheCutoffSectionToTheMirrorSection)
{
    auto model = makeModel<SkewedMirror>(lowPass, {20, 0.707f, 50, 12});
    EXPECT_FLOAT_EQ(model->getCutoffBalance(), 1.0f);
    EXPECT_FLOAT_EQ(model->getMirrorBalance(), 0.0f);
    EXPECT_FLOAT_EQ(model->getOutputGain(), 1.0f);

    model->setFilterParams(0.49f * (float) sampleRate, 0.707f, 50, 12);
    EXPECT_NEAR(model->getCutoffBalance(), 0.0f, 1e-6f);
    EXPECT_NEAR(model->getMirrorBalance(), 1.0f, 1e-6f);

    // With the cutoff at the centre both sections sit at the cutoff, half each.
    model->setFilterParams(800, 0.707f, 50, 12);
    EXPECT_NEAR(model->getCutoffBalance(), 0.5f, 1e-4f);
}

TEST(SkewedMirror, BoostArrivesInDecibels)
{
    // The boost is already in dB: +12 dB at slope 12 is a stage gain of 10^(12/20). Far below the
    // cutoff the low shelf's share of it follows the cutoff balance.
    auto model = makeModel<SkewedMirror>(lowShelf, {300, 12.0f, 50, 12});
    EXPECT_FLOAT_EQ(model->getGainDb(), 12.0f);
    EXPECT_NEAR(model->getStageGain(0), 3.981f, 1e-3f);
    const double expected = 1.0 + model->getCutoffBalance() * (model->getStageGain(0) - 1.0);
    EXPECT_NEAR(measureGain(*model, 20.0, 0.01, 2.0, 1.0), expected, 0.02 * expected);

    // From 20 Hz only the cutoff section is heard: nothing of the mirror's high-pass boost.
    model->setFilterParams(20, 12.0f, 50, 12);
    EXPECT_NEAR(toDb(measureGain(*model, 5000.0)), 0.0, 0.1);
}

TEST(SkewedMirror, StaysBoundedAtTheExtremes)
{
    expectStableAtExtremes<SkewedMirror>(1000.0f);
}
