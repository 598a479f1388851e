#include "FilterModelChecks.h"

#include "dsp/filters/FilterModelFactory.h"
#include "dsp/filters/SallenKeyFilter.h"

using namespace filtercheck;

namespace
{
// Normal set: cutoff Hz, res, drive %, saturation %. Shelf set: cutoff, boost dB, shape %,
// saturation %. Saturation 0 and the low test level keep the waveshaper and the feedback in their
// linear range, where the magnitude query is exact.
const ResponseRow responseRows[] = {
    {lowPass, {1000, 0.707f, 0, 0}, 250, 0.1, "LP, pass band"},
    {lowPass, {1000, 0.707f, 0, 0}, 1000, 0.1, "LP, cutoff"},
    {lowPass, {1000, 0.707f, 0, 0}, 4000, 0.2, "LP, stop band"},
    {lowPass, {1000, 3.0f, 0, 0}, 1000, 0.2, "LP, resonant, cutoff"},
    {lowPass, {1000, 0.707f, 100, 0}, 250, 0.2, "LP, full drive"},
    {lowPass, {4000, 3.0f, 0, 0}, 4000, 0.3, "LP, leaking integrators, cutoff"},
    {highPass, {1000, 0.707f, 0, 0}, 250, 0.2, "HP, stop band"},
    {highPass, {1000, 0.707f, 0, 0}, 4000, 0.1, "HP, pass band"},
    {highPass, {2000, 2.0f, 0, 0}, 2000, 0.2, "HP, resonant, cutoff"},
    {bandPass, {1000, 0.707f, 0, 0}, 1000, 0.1, "BP, centre"},
    {bandPass, {1000, 0.707f, 0, 0}, 300, 0.2, "BP, below"},
    {bandPass, {1000, 4.0f, 0, 0}, 1500, 0.3, "BP, resonant, above"},
    {notch, {1000, 0.707f, 0, 0}, 300, 0.2, "Notch, below"},
    {notch, {1000, 0.707f, 0, 0}, 3000, 0.2, "Notch, above"},
    {lowShelf, {1000, 12, 0, 0}, 50, 0.1, "LS +12, below"},
    {lowShelf, {1000, 12, 0, 0}, 1000, 0.2, "LS +12, cutoff"},
    {lowShelf, {1000, 12, 0, 0}, 8000, 0.2, "LS +12, above"},
    {lowShelf, {1000, -12, 50, 0}, 1000, 0.2, "LS -12 with shape, cutoff"},
    {highShelf, {1000, 12, 0, 0}, 15000, 0.1, "HS +12, above"},
    {highShelf, {1000, 12, 0, 0}, 1000, 0.2, "HS +12, cutoff"},
    {highShelf, {1000, -12, 100, 0}, 500, 0.2, "HS -12 with shape, below"},
    {peak, {1000, 12, 0, 0}, 1000, 0.1, "Peak +12, centre"},
    {peak, {1000, 12, 0, 0}, 500, 0.2, "Peak +12, below"},
    {peak, {1000, -12, 100, 0}, 1000, 0.2, "Peak -12 with shape, centre"},
};

double queryDb(const FilterTopology& model, double frequency)
{
    return toDb(model.getMagnitudeForFrequency((float) frequency, (float) sampleRate));
}
} // namespace

TEST(SallenKeyFilter, MagnitudeQueryMatchesFilteredSinesInTheLinearRange)
{
    for (const auto& row : responseRows)
        expectQueryMatchesMeasurement<SallenKeyFilter>(row);
}

// At the default saturation of 50 % the input waveshaper raises a quiet signal by its input gain
// 5.5 (+14.8 dB) before the section; the curve must show it (it was drawn 14.8 dB below the sound:
// a +6 dB peak played 20.8 dB). At 0.001 the waveshaper and the feedback stay linear.
TEST(SallenKeyFilter, MagnitudeQueryIncludesTheInputGainAtTheDefaultSaturation)
{
    const ResponseRow rows[] = {
        {lowPass, {1000, 0.707f, 0, 50}, 250, 0.1, "LP, saturation 50, pass band"},
        {lowPass, {1000, 0.707f, 0, 50}, 1000, 0.1, "LP, saturation 50, cutoff"},
        {highPass, {1000, 0.707f, 0, 50}, 4000, 0.1, "HP, saturation 50, pass band"},
        {highPass, {1000, 0.707f, 0, 50}, 1000, 0.1, "HP, saturation 50, cutoff"},
        {bandPass, {1000, 0.707f, 50, 50}, 1000, 0.1, "BP, drive 50, saturation 50, centre"},
        {peak, {1000, 6, 0, 50}, 1000, 0.1, "Peak +6, saturation 50, centre"},
        {lowShelf, {1000, 6, 0, 50}, 50, 0.1, "LS +6, saturation 50, below"},
        {highShelf, {1000, -6, 0, 100}, 8000, 0.2, "HS -6, saturation 100, above"},
    };
    for (const auto& row : rows)
        expectQueryMatchesMeasurement<SallenKeyFilter>(row, 0.001);

    auto model = makeModel<SallenKeyFilter>(peak, {1000, 6, 0, 50});
    EXPECT_FLOAT_EQ(model->getInputGain(), 5.5f);
    EXPECT_NEAR(queryDb(*model, 1000.0), 6.0 + toDb(5.5), 0.05);
}

TEST(SallenKeyFilter, ControlsMapToFeedbackAndGains)
{
    struct Row
    {
        float res;
        double feedback;
    };
    // Resonance 0.5 or below gives k = 1; the clamp at 2.95 acts only from resonance 20.
    for (const auto row : {Row{0.01f, 1.0}, Row{0.5f, 1.0}, Row{0.707f, 3.0 - 1.0 / 0.707}, Row{10, 2.9}, Row{20, 2.95}, Row{50, 2.95}})
        EXPECT_NEAR(makeModel<SallenKeyFilter>(lowPass, {1000, row.res, 0, 50})->getFeedback(), row.feedback, 1.0e-6) << row.res;

    auto model = makeModel<SallenKeyFilter>(lowPass, {1000, 0.707f, 100, 50});
    EXPECT_FLOAT_EQ(model->getInputGain(), 5.5f);
    EXPECT_FLOAT_EQ(model->getDriveGain(), 10.0f);
    model->setFilterParams(1000, 0.707f, 0, 0);
    EXPECT_FLOAT_EQ(model->getInputGain(), 1.0f);
    EXPECT_FLOAT_EQ(model->getDriveGain(), 1.0f);
}

TEST(SallenKeyFilter, ShelfTypesReadBoostAsShelfGainAndShapeAsResonance)
{
    struct Row
    {
        float boost, shape;
        float driveGain, resonance;
    };
    // The drive gain's floor of 0.1 makes -20 dB the deepest cut.
    for (const auto row : {Row{0, 0, 1.0f, 0.707f}, Row{12, 50, 3.9810717f, 1.3535f}, Row{-24, 100, 0.1f, 2.0f}, Row{24, 0, 15.848932f, 0.707f}})
    {
        auto model = makeModel<SallenKeyFilter>(lowShelf, {1000, row.boost, row.shape, 50});
        EXPECT_NEAR(model->getDriveGain(), row.driveGain, 1.0e-4f) << row.boost;
        EXPECT_NEAR(model->getResonance(), row.resonance, 1.0e-4f) << row.shape;
    }
    EXPECT_NEAR(queryDb(*makeModel<SallenKeyFilter>(lowShelf, {5000, -24, 0, 0}), 20), -20.0, 0.05);

    // A type change re-maps the last controls to the new set's reading.
    auto model = makeModel<SallenKeyFilter>(lowPass, {1000, 6, 0, 0});
    model->setFilterType(peak);
    EXPECT_NEAR(model->getDriveGain(), std::pow(10.0f, 6.0f / 20.0f), 1.0e-4f);
    EXPECT_NEAR(queryDb(*model, 1000), 6.0, 0.01);
}

TEST(SallenKeyFilter, DriveActsThroughTheLevelOfTheFeedback)
{
    // Quiet sines pass the same way at every drive; a loud one is pushed into resonance by it.
    auto clean = makeModel<SallenKeyFilter>(lowPass, {1000, 0.707f, 0, 0});
    auto driven = makeModel<SallenKeyFilter>(lowPass, {1000, 0.707f, 100, 0});
    EXPECT_NEAR(toDb(measureGain(*clean, 1000, 0.001)), toDb(measureGain(*driven, 1000, 0.001)), 0.1);

    auto cleanLoud = makeModel<SallenKeyFilter>(lowPass, {1000, 0.707f, 0, 0});
    auto drivenLoud = makeModel<SallenKeyFilter>(lowPass, {1000, 0.707f, 100, 0});
    EXPECT_GT(toDb(measureGain(*drivenLoud, 1000, 0.2)), toDb(measureGain(*cleanLoud, 1000, 0.2)) + 3.0);

    // The saturation drives the input waveshaper: a loud input comes out bounded by it.
    auto shaped = makeModel<SallenKeyFilter>(bandPass, {1000, 0.707f, 0, 100});
    EXPECT_LT(measureGain(*shaped, 1000, 1.0), 1.0);
    EXPECT_GT(measureGain(*shaped, 1000, 0.001), 9.0);
}

TEST(SallenKeyFilter, FixedMixesOfTheUnofferedTypes)
{
    // Type 9 is BP plus half LP and half HP; at the cutoff the two halves cancel.
    auto mixed = makeModel<SallenKeyFilter>(morphLpBpHp, {1000, 3.0f, 0, 0});
    EXPECT_NEAR(queryDb(*mixed, 1000), 0.0, 0.01);
    EXPECT_NEAR(toDb(measureGain(*mixed, 1000)), 0.0, 0.1);
    EXPECT_NEAR(queryDb(*mixed, 20), toDb(0.5), 0.05);

    // 10 is the notch and 11 falls back to low-pass.
    auto notched = makeModel<SallenKeyFilter>(morphLpNotchHp, {1000, 0.707f, 0, 0});
    EXPECT_LT(notched->getMagnitudeForFrequency(1000, (float) sampleRate), 1.0e-5f);
    EXPECT_LT(makeModel<SallenKeyFilter>(notch, {1000, 0.707f, 0, 0})->getMagnitudeForFrequency(1000, (float) sampleRate), 1.0e-5f);
    auto fallback = makeModel<SallenKeyFilter>(morphLsPeakHs, {1000, 0, 0, 0});
    auto lowPassModel = makeModel<SallenKeyFilter>(lowPass, {1000, 0.707f, 0, 0});
    for (const double f : {100.0, 1000.0, 5000.0})
        EXPECT_NEAR(queryDb(*fallback, f), queryDb(*lowPassModel, f), 0.01) << f;
}

TEST(SallenKeyFilter, RunawayStatesAreDroppedAtTheNextSample)
{
    auto model = makeModel<SallenKeyFilter>(lowPass, {1000, 0.707f, 0, 50});
    auto fresh = makeModel<SallenKeyFilter>(lowPass, {1000, 0.707f, 0, 50});
    for (const auto [a, b] : {std::pair{60.0, 0.0}, std::pair{0.0, -51.0}, std::pair{std::numeric_limits<double>::quiet_NaN(), 0.0}})
    {
        model->setStates(a, b);
        fresh->reset();
        EXPECT_FLOAT_EQ(model->processSample(0.2f), fresh->processSample(0.2f));
        EXPECT_LE(std::abs(model->getState1()), 50.0);
        EXPECT_LE(std::abs(model->getState2()), 50.0);
        fresh = makeModel<SallenKeyFilter>(lowPass, {1000, 0.707f, 0, 50});
        model = makeModel<SallenKeyFilter>(lowPass, {1000, 0.707f, 0, 50});
    }
}

TEST(SallenKeyFilter, EnvelopeCarriesOverResetButNotNonFiniteInput)
{
    auto model = makeModel<SallenKeyFilter>(lowPass, {1000, 0.707f, 50, 50});
    for (int i = 0; i < 2000; ++i)
        model->processSample(0.5f);
    const double level = model->getEnvelope();
    EXPECT_GT(level, 0.1);
    model->reset();
    EXPECT_EQ(model->getEnvelope(), level);
    EXPECT_EQ(model->getState1(), 0.0);

    EXPECT_EQ(model->processSample(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_TRUE(std::isfinite(model->getEnvelope()));
    EXPECT_TRUE(std::isfinite(model->processSample(0.1f)));
}

TEST(SallenKeyFilter, DescribesItsControls)
{
    const auto model = createFilterTopology(sallenKeyFilter);
    ASSERT_NE(dynamic_cast<SallenKeyFilter*>(model.get()), nullptr);
    EXPECT_FALSE(model->isMorphFilter());
    EXPECT_EQ(getOfferedFilterTypes(*model).size(), 7);

    const auto saturation = model->getParamMetaForType(3, lowPass);
    EXPECT_EQ(saturation.name, "Saturation");
    EXPECT_EQ(saturation.units, "%");
    EXPECT_FLOAT_EQ(saturation.defaultValue, 50.0f);
    EXPECT_EQ(saturation.tooltip, "Saturation\nControls the intensity of the input waveshaper. Higher values produce more aggressive harmonic content.");
    EXPECT_EQ(model->getParamMetaForType(3, peak).tooltip, "Saturation\nControls the intensity of the input waveshaper for the shelving filter.");
    EXPECT_EQ(model->getParamMetaForType(2, lowPass).name, "Drive");
    EXPECT_EQ(model->getParamMetaForType(2, highShelf).name, "Shape");
    EXPECT_EQ(model->getParamMetaForType(2, highShelf).tooltip, "Shape\nAdjusts the contour of the shelving curve. Higher values create a steeper transition.");
    EXPECT_EQ(model->getParamMetaForType(1, highShelf).name, "Boost");
}

TEST(SallenKeyFilter, StaysBoundedAndFiniteAtTheExtremes)
{
    // The waveshaper keeps the input below 0.84 and the states within +-50; the largest outputs come
    // from the +24 dB shelves and peak (about 16 times) over a resonant section.
    expectStableAtExtremes<SallenKeyFilter>(50.0f);
}
