#include "FilterModelChecks.h"

#include "dsp/filters/AudioSpectrumMel.h"
#include "dsp/filters/MirrorSVF.h"

using namespace filtercheck;

namespace
{
// Normal set: cutoff Hz, res 0.01..10, centre 25..75 %, slope 12..96 dB. Shelf set: the second
// control is the boost in dB. At 48 kHz the centre 50 % sits at 800 Hz.
const ResponseRow responseRows[] = {
    {lowPass, {200, 0.707f, 50, 12}, 60, 0.2, "LP below the centre, pass band"},
    {lowPass, {200, 0.707f, 50, 12}, 800, 0.3, "LP below the centre, closed window"},
    {lowPass, {200, 0.707f, 50, 12}, 10000, 0.3, "LP below the centre, mirrored high-pass"},
    {lowPass, {800, 3.0f, 50, 30}, 500, 0.5, "LP at the centre (a notch there), resonant, below"},
    {lowPass, {3000, 0.707f, 35, 48}, 1500, 0.3, "LP above a lowered centre"},
    {highPass, {300, 0.707f, 50, 12}, 800, 0.3, "HP with the mirror low-pass above"},
    {highPass, {300, 2.0f, 50, 24}, 5000, 0.5, "HP, two stages"},
    {bandPass, {400, 4.0f, 50, 12}, 400, 0.3, "BP at the cutoff"},
    {bandPass, {400, 4.0f, 50, 12}, 1600, 0.3, "BP near the mirror"},
    {notch, {500, 10.0f, 50, 12}, 500, 0.5, "Notch at the cutoff"},
    {notch, {500, 10.0f, 50, 12}, 3000, 0.3, "Notch between"},
    {lowShelf, {300, 6.0f, 50, 12}, 50, 0.2, "LS +6 dB below"},
    {lowShelf, {300, 6.0f, 50, 18}, 800, 0.3, "LS +6 dB, 1.5 stages"},
    {highShelf, {2000, -9.0f, 60, 24}, 8000, 0.3, "HS -9 dB"},
    {peak, {800, 12.0f, 50, 12}, 800, 0.3, "Peak at the centre"},
    {peak, {300, 12.0f, 50, 40}, 300, 0.3, "Peak below the centre"},
};
} // namespace

TEST(MirrorSVF, MagnitudeQueryAgreesWithAMeasuredSine)
{
    for (const auto& row : responseRows)
        expectQueryMatchesMeasurement<MirrorSVF>(row);
}

TEST(MirrorSVF, MirrorsTheCutoffAboutTheCentre)
{
    // The centre 50 % on an axis whose top is beyond 20 kHz is 800 Hz.
    auto model = makeModel<MirrorSVF>(lowPass, {800, 0.707f, 50, 12});
    EXPECT_NEAR(model->getCentrePosition(), 0.5f, 1e-5f);
    EXPECT_NEAR(model->getMirrorFrequency(), 800.0f, 0.5f);

    // From 20 Hz the mirror is the point as far above the centre: the top of the axis.
    model->setFilterParams(20, 0.707f, 50, 12);
    EXPECT_NEAR(model->getMirrorFrequency(), 20000.0f, 1.0f);

    // Cutoff and mirror sit at the same distance on the axis.
    model->setFilterParams(200, 0.707f, 40, 12);
    const float pc = convertSpectrumNormalized_Mel(20, 20000, 200);
    const float pm = convertSpectrumNormalized_Mel(20, 20000, model->getMirrorFrequency());
    EXPECT_NEAR(pc + pm, 2.0f * 0.4f, 1e-4f);
}

TEST(MirrorSVF, LowPassBelowTheCentreOpensAHighPassAboveIt)
{
    auto model = makeModel<MirrorSVF>(lowPass, {150, 0.707f, 50, 48});
    EXPECT_GT(model->getMirrorFrequency(), 3000.0f);
    EXPECT_NEAR(toDb(measureGain(*model, 40.0)), 0.0, 1.0);
    EXPECT_LT(toDb(measureGain(*model, 800.0)), -40.0);
    EXPECT_NEAR(toDb(measureGain(*model, 15000.0)), 0.0, 1.0);
}

TEST(MirrorSVF, PeakQFollowsSlopeAndBoost)
{
    auto model = makeModel<MirrorSVF>(peak, {1000, 0.0f, 50, 12});
    EXPECT_NEAR(model->getPeakQ(), 0.707f, 1e-5f);
    EXPECT_NEAR(model->getStageQ(0), 0.707f, 1e-4f);
    model->setFilterParams(1000, 0.0f, 50, 96);
    EXPECT_NEAR(model->getPeakQ(), 10.0f, 1e-4f);
    // Boost widens or narrows the peak: +12 dB doubles the Q, -12 dB halves it, within the
    // ceiling of Q 10.
    model->setFilterParams(1000, 12.0f, 50, 12);
    EXPECT_NEAR(model->getStageQ(0), 0.707f * 1.9953f, 1e-3f);
    model->setFilterParams(1000, 12.0f, 50, 96);
    EXPECT_NEAR(model->getStageQ(0), 10.0f, 1e-3f);
    EXPECT_FLOAT_EQ(model->getStageWeight(0), 1.0f);
    EXPECT_FLOAT_EQ(model->getStageWeight(1), 0.0f);
    model->setFilterParams(1000, -12.0f, 50, 12);
    EXPECT_NEAR(model->getStageQ(0), 0.707f / 1.9953f, 1e-3f);
}

TEST(MirrorSVF, OutputGainOfShelvesAndNotchDepth)
{
    auto model = makeModel<MirrorSVF>(lowShelf, {1000, 20.0f * std::log10(2.0f), 50, 12});
    EXPECT_NEAR(model->getStageGain(0), 2.0f, 1e-4f);
    EXPECT_NEAR(model->getOutputGain(), 0.828f, 1e-3f);

    model->setFilterType(notch);
    model->setFilterParams(1000, 10.0f, 50, 12);
    EXPECT_NEAR(model->getOutputGain(), 0.937f, 1e-3f);
}

TEST(MirrorSVF, FractionalSlopeWeightsTheLastStageByItsGain)
{
    // Slope 18 is 1.5 stages: for LP the second stage contributes Q^0.5 of its gain.
    auto model = makeModel<MirrorSVF>(lowPass, {1000, 0.707f, 50, 18});
    const double q = std::pow(10.0, (1.2 * 0.0707 + 0.150515) / 1.5);
    const double stageQ = 1.3065630 * q;
    EXPECT_NEAR(model->getStageQ(1), stageQ, 1e-3);
    EXPECT_FLOAT_EQ(model->getStageWeight(0), 1.0f);
    EXPECT_NEAR(model->getStageWeight(1), (std::sqrt(stageQ) - 1.0) / (stageQ - 1.0), 1e-4);
    EXPECT_FLOAT_EQ(model->getStageWeight(2), 0.0f);
}

TEST(MirrorSVF, ControlDescriptions)
{
    MirrorSVF model;
    const auto centre = model.getParamMetaForType(2, lowPass);
    EXPECT_EQ(centre.name, "Center");
    EXPECT_FLOAT_EQ(centre.minimum, 25.0f);
    EXPECT_FLOAT_EQ(centre.maximum, 75.0f);
    EXPECT_EQ(centre.tooltip, "Mirror Center\nShifts the spectral mirror point. Lower values move it toward the bass, higher values toward the treble.");
    EXPECT_EQ(model.getParamMetaForType(2, peak).tooltip, "Mirror Center\nShifts the spectral mirror point for the shelving filter.");
    EXPECT_EQ(model.getParamMetaForType(1, highShelf).name, "Boost");
    EXPECT_FALSE(model.isMorphFilter());
}

TEST(MirrorSVF, StaysBoundedAtTheExtremes)
{
    expectStableAtExtremes<MirrorSVF>(1000.0f);
}

TEST(MirrorSVF, ATypeChangeActsFromTheNextSample)
{
    // From low-pass to notch with no control moving: the notch's dry weight and depth come with
    // it, so the pass band stays at unity instead of falling silent.
    auto model = makeModel<MirrorSVF>(lowPass, {500, 10.0f, 50, 12});
    model->setFilterType(notch);
    EXPECT_NEAR(toDb(measureGain(*model, 60.0)), 0.0, 0.5);
    EXPECT_LT(toDb(measureGain(*model, 500.0)), -12.0);
}
