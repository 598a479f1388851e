/*
 * Checks LadderFilter from two sides: its answers to magnitude and parameter queries, and the
 * samples it produces. The table feeds one test that sets the magnitude query against a measured
 * sine, so an error in either the formula or the audio path shows up as a disagreement. Later
 * tests read the values derived from the controls, then run blocks for the unweighted morph type
 * and for silence. The four controls change meaning with the filter type, so the type has to be
 * set before the control values are judged.
 */
#include "FilterModelChecks.h"

#include "dsp/filters/LadderFilter.h"

using namespace filtercheck;

namespace
{
// Normal set: cutoff Hz, res 0..10, drive %, slope 12..48 dB. Shelf set: cutoff, boost dB,
// drive %, shape %.
const ResponseRow responseRows[] = {
    {lowPass, {1000, 0.707f, 0, 12}, 100, 0.2, "LP 1 pole, pass band"},
    {lowPass, {1000, 0.707f, 0, 12}, 1000, 0.2, "LP 1 pole, cutoff"},
    {lowPass, {1000, 0.707f, 0, 12}, 8000, 0.3, "LP 1 pole, stop band"},
    {lowPass, {1000, 7.0f, 0, 48}, 1000, 0.3, "LP 4 poles, resonant, cutoff"},
    {lowPass, {1000, 7.0f, 0, 48}, 4000, 0.5, "LP 4 poles, resonant, stop band"},
    {lowPass, {1000, 3.0f, 0, 30}, 2000, 0.3, "LP 2.5 poles"},
    {lowPass, {1000, 0.707f, 40, 24}, 300, 0.3, "LP 2 poles with drive"},
    {highPass, {1000, 0.707f, 0, 48}, 200, 0.5, "HP 4 poles, stop band"},
    {highPass, {1000, 5.0f, 0, 24}, 1000, 0.3, "HP 2 poles, cutoff"},
    {highPass, {1000, 0.707f, 0, 36}, 8000, 0.2, "HP 3 poles, pass band"},
    {bandPass, {1000, 0.707f, 0, 12}, 1000, 0.2, "BP 2 poles, centre"},
    {bandPass, {1000, 4.0f, 0, 48}, 500, 0.4, "BP 4 poles, below"},
    {bandPass, {1000, 4.0f, 0, 42}, 3000, 0.4, "BP 3.5 poles, above"},
    {notch, {1000, 0.707f, 0, 48}, 1500, 0.3, "Notch 4 poles, flank (the centre is a true null now, judged by the type table)"},
    {notch, {1000, 0.707f, 0, 12}, 3000, 0.2, "Notch 1 pole"},
    {lowShelf, {1000, 12.0f, 0, 0}, 50, 0.3, "LS +12 dB, below"},
    {lowShelf, {1000, 12.0f, 50, 50}, 1000, 0.3, "LS +12 dB with drive, cutoff"},
    {lowShelf, {1000, -12.0f, 50, 100}, 8000, 0.3, "LS -12 dB, above"},
    {highShelf, {1000, 12.0f, 50, 50}, 50, 0.3, "HS +12 dB, below"},
    {highShelf, {1000, 12.0f, 50, 50}, 12000, 0.3, "HS +12 dB, above"},
    {peak, {1000, 9.0f, 50, 50}, 1000, 0.3, "Peak +9 dB, centre"},
    {peak, {1000, -9.0f, 0, 0}, 200, 0.3, "Peak -9 dB, below"},
};
} // namespace

TEST(LadderFilter, MagnitudeQueryAgreesWithAMeasuredSine)
{
    for (const auto& row : responseRows)
        expectQueryMatchesMeasurement<LadderFilter>(row);
}

TEST(LadderFilter, ShelvesKeepTheirBoostWhateverTheDrive)
{
    // A low shelf's boost far below the cutoff and a high shelf's unity there do not move with
    // the drive, which only saturates the filtered part.
    for (const float drive : {0.0f, 50.0f, 100.0f})
    {
        // A new model is built for each drive value, so nothing left from one setting reaches the
        // next. The 40 Hz probe lies more than four octaves below the 1000 Hz cutoff, where both
        // shelves have levelled out.
        auto low = makeModel<LadderFilter>(lowShelf, {1000, 12.0f, drive, 50});
        EXPECT_NEAR(toDb(measureGain(*low, 40.0, 0.001)), 12.0, 0.3) << drive;
        auto high = makeModel<LadderFilter>(highShelf, {1000, 12.0f, drive, 50});
        EXPECT_NEAR(toDb(measureGain(*high, 40.0, 0.001)), 0.0, 0.3) << drive;
        EXPECT_NEAR(toDb(measureGain(*high, 15000.0, 0.001)), 12.0, 0.5) << drive;
    }
}

TEST(LadderFilter, ControlsMapOntoFeedbackPolesAndDrive)
{
    // Full resonance gives feedback 3.75 and full drive a gain of 10. A slope of 48 dB divided by
    // 12 dB per pole gives four poles, so the fourth pole's output carries the whole weight.
    auto model = makeModel<LadderFilter>(lowPass, {1000, 10.0f, 100, 48});
    EXPECT_NEAR(model->getFeedbackAmount(), 3.75, 1e-6);
    EXPECT_FLOAT_EQ(model->getDriveGain(), 10.0f);
    EXPECT_FLOAT_EQ(model->getPoleCount(), 4.0f);
    EXPECT_DOUBLE_EQ(model->getPoleWeight(4), 1.0);

    // The resonance curve is not linear: 0.0187 fits 3.75 * (0.707 / 10)^2, while a straight line
    // would give 0.265.
    model->setFilterParams(1000, 0.707f, 0, 12);
    EXPECT_NEAR(model->getFeedbackAmount(), 0.0187, 1e-4);
    EXPECT_FLOAT_EQ(model->getPoleCount(), 1.0f);
    EXPECT_DOUBLE_EQ(model->getPoleWeight(1), 1.0);

    // A fractional pole count blends two neighbouring taps: 30 / 12 = 2.5, so poles 2 and 3 get
    // half the weight each.
    model->setFilterParams(1000, 0.707f, 0, 30);
    EXPECT_FLOAT_EQ(model->getPoleCount(), 2.5f);
    EXPECT_DOUBLE_EQ(model->getPoleWeight(2), 0.5);
    EXPECT_DOUBLE_EQ(model->getPoleWeight(3), 0.5);

    model->setFilterType(lowShelf);
    model->setFilterParams(1000, 6.0f, 50, 50);
    EXPECT_FLOAT_EQ(model->getPoleCount(), 2.5f);
    EXPECT_NEAR(model->getShelfGain(), 1.9953f, 1e-3);
    model->setFilterParams(1000, 6.0f, 50, 0);
    EXPECT_FLOAT_EQ(model->getPoleCount(), 1.0f);
}

TEST(LadderFilter, ControlDescriptions)
{
    LadderFilter model;
    const auto slope = model.getParamMetaForType(3, lowPass);
    EXPECT_EQ(slope.name, "Slope");
    EXPECT_FLOAT_EQ(slope.maximum, 48.0f);
    EXPECT_EQ(model.getParamMetaForType(1, lowPass).name, "Res");
    const auto drive = model.getParamMetaForType(2, peak);
    EXPECT_EQ(drive.name, "Drive");
    EXPECT_FLOAT_EQ(drive.defaultValue, 50.0f);
    const auto shape = model.getParamMetaForType(3, lowShelf);
    EXPECT_EQ(shape.name, "Shape");
    EXPECT_EQ(shape.units, "%");
    EXPECT_EQ(model.getParamMetaForType(1, highShelf).name, "Boost");
}

TEST(LadderFilter, MorphShelfTypeWithoutWeightsPassesTheInput)
{
    auto model = makeModel<LadderFilter>(morphLsPeakHs, {1000, 12.0f, 50, 50});
    std::vector<float> block(blockSize);
    for (int i = 0; i < blockSize; ++i)
        block[(size_t) i] = 0.3f * std::sin(0.05f * (float) i);
    // processBlock overwrites its buffer, so the input is copied first for the comparison.
    auto input = block;
    model->processBlock(block.data(), blockSize);
    for (int i = 0; i < blockSize; ++i)
        EXPECT_FLOAT_EQ(block[(size_t) i], input[(size_t) i]);
}

TEST(LadderFilter, SilenceCarriesOnlyATraceOfNoiseThatRepeatsAcrossInstances)
{
    // The outputs are compared for exact equality, so the noise must depend on nothing outside the
    // instance. A generator shared by both would hand the second model different values.
    auto a = makeModel<LadderFilter>(lowPass, {1000, 10.0f, 0, 12});
    auto b = makeModel<LadderFilter>(lowPass, {1000, 10.0f, 0, 12});
    std::vector<float> x(4096, 0.0f), y(4096, 0.0f);
    a->processBlock(x.data(), (int) x.size());
    b->processBlock(y.data(), (int) y.size());
    float peak = 0.0f;
    for (size_t i = 0; i < x.size(); ++i)
    {
        EXPECT_EQ(x[i], y[i]);
        peak = std::max(peak, std::abs(x[i]));
    }
    // The ladder's input noise is at most 0.5 k 1e-6; the resonance may lift it by a few times.
    EXPECT_GT(peak, 0.0f);
    // With k = 3.75 the noise bound is 1.875e-6, and the factor 10 for resonance puts the limit at
    // 1.875e-5.
    EXPECT_LT(peak, 10.0f * 0.5f * 3.75f * 1.0e-6f);
}

TEST(LadderFilter, StaysBoundedAtTheExtremes)
{
    expectStableAtExtremes<LadderFilter>(50.0f);
}
