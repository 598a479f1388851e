/*
 * Checks a filter built from a chain of equal sections, mainly by comparing its magnitude query
 * with the gain measured on sines that it filters. Once the response table has shown that the two
 * agree, most later tests use the cheaper query to examine limits: section count, make-up gain,
 * boost range, resonance and cutoff. The order of the controls depends on the type: low pass, high
 * pass, band pass and notch take Q and then gain, while shelves and peak take boost and then Q.
 * Rows must be written in the order of their type.
 */
#include "FilterModelChecks.h"

#include "dsp/filters/BiquadFilter.h"
#include "dsp/filters/FilterModelFactory.h"

using namespace filtercheck;

namespace
{
// Normal set: freq Hz, Q, gain dB, slope dB. Shelf set: freq, boost dB, Q, slope dB.
const ResponseRow responseRows[] = {
    {lowPass, {1000, 0.707f, 0, 12}, 250, 0.1, "LP, pass band"},
    {lowPass, {1000, 0.707f, 0, 12}, 1000, 0.1, "LP, cutoff"},
    {lowPass, {1000, 0.707f, 0, 12}, 4000, 0.2, "LP, stop band"},
    {lowPass, {1000, 0.707f, 12, 12}, 100, 0.1, "LP with +12 dB make-up"},
    {lowPass, {1000, 2.0f, 12, 48}, 1000, 0.2, "LP, four resonant sections, make-up capped"},
    {lowPass, {1000, 0.707f, 0, 96}, 1200, 0.3, "LP, eight sections"},
    {highPass, {1000, 0.707f, 0, 12}, 250, 0.2, "HP, stop band"},
    {highPass, {1000, 0.707f, 0, 12}, 4000, 0.1, "HP, pass band"},
    {highPass, {1000, 5.0f, 0, 24}, 1000, 0.2, "HP, resonance above 24 dB turns the make-up into a cut"},
    {highPass, {1000, 0.707f, 0, 96}, 800, 0.3, "HP, eight sections"},
    {bandPass, {1000, 2.0f, 0, 12}, 1000, 0.1, "BP, centre"},
    {bandPass, {1000, 2.0f, 0, 12}, 500, 0.2, "BP, below"},
    {bandPass, {1000, 2.0f, 24, 36}, 1000, 0.1, "BP, three sections, +24 dB make-up"},
    {notch, {1000, 0.707f, 0, 12}, 500, 0.2, "Notch, below"},
    {notch, {1000, 0.707f, 0, 12}, 2000, 0.2, "Notch, above"},
    {notch, {1000, 0.707f, 12, 24}, 250, 0.1, "Notch, two sections, +12 dB make-up"},
    {lowShelf, {1000, 12, 0.707f, 12}, 50, 0.1, "LS +12, below"},
    {lowShelf, {1000, 12, 0.707f, 12}, 1000, 0.1, "LS +12, cutoff"},
    {lowShelf, {1000, 12, 0.707f, 12}, 8000, 0.1, "LS +12, above"},
    {lowShelf, {1000, -12, 0.707f, 48}, 50, 0.1, "LS -12, four sections"},
    {lowShelf, {1000, 12, 3.0f, 96}, 800, 0.3, "LS +12, eight resonant sections"},
    {highShelf, {1000, 12, 0.707f, 12}, 15000, 0.1, "HS +12, above"},
    {highShelf, {1000, -12, 0.707f, 24}, 1000, 0.1, "HS -12, two sections, cutoff"},
    {highShelf, {1000, 12, 0.707f, 12}, 100, 0.1, "HS +12, below"},
    {peak, {1000, 24, 0.707f, 12}, 1000, 0.1, "Peak +24, centre"},
    {peak, {1000, -24, 2.0f, 96}, 1000, 0.3, "Peak -24, eight sections, centre"},
    {peak, {1000, 12, 2.0f, 48}, 700, 0.2, "Peak +12, four sections, below"},
    {peak, {1000, 12, 0.707f, 12}, 5000, 0.1, "Peak +12, above"},
};

// Asks the model for its calculated response without running any audio, so a sweep over many
// frequencies stays cheap and leaves the filter's signal state alone.
double queryDb(const FilterTopology& model, double frequency)
{
    return toDb(model.getMagnitudeForFrequency((float) frequency, (float) sampleRate));
}
} // namespace

TEST(BiquadFilter, MagnitudeQueryMatchesFilteredSines)
{
    for (const auto& row : responseRows)
        expectQueryMatchesMeasurement<BiquadFilter>(row);
}

TEST(BiquadFilter, SlopeRunsWholeSections)
{
    struct Row
    {
        float slope;
        int sections;
    };
    // The count is slope / 12 rounded to the nearest whole number and held within 1..8. A slope of
    // 17 gives 1.42 and so one section, 18 gives 1.5 and so two, and 30 gives 2.5 and so three; 0
    // is raised to one and 200 is cut to eight.
    for (const auto row : {Row{0, 1}, Row{12, 1}, Row{17, 1}, Row{18, 2}, Row{30, 3}, Row{96, 8}, Row{200, 8}})
    {
        auto model = makeModel<BiquadFilter>(lowPass, {1000, 0.707f, 0, row.slope});
        EXPECT_EQ(model->getNumRunningSections(), row.sections) << row.slope;
        EXPECT_FLOAT_EQ(model->getStageOrder(), (float) row.sections) << row.slope;
    }
}

TEST(BiquadFilter, MakeUpKeepsResonanceAndGainWithin24Db)
{
    // Q 2 over four sections is a 24.08 dB resonance; with 12 dB of make-up the total make-up is
    // 24 - 24.08 = -0.08 dB.
    auto capped = makeModel<BiquadFilter>(lowPass, {1000, 2.0f, 12, 48});
    // The make-up factor applies to each section, so its decibels are multiplied by four to get
    // the total.
    EXPECT_NEAR(4.0 * toDb(capped->getMakeUpFactor()), 24.0 - 20.0 * std::log10(2.0) * 4.0, 1.0e-4);
    // At the cutoff the resonance and the make-up add up: 24.08 - 0.08 = 24 dB.
    EXPECT_NEAR(queryDb(*capped, 1000), 24.0, 0.01);

    // The make-up has no cut: a gain at or below 0 dB leaves the level, 24 dB or more is the full
    // amount.
    for (const auto [gainDb, amount] : {std::pair{-24.0f, 0.0f}, std::pair{0.0f, 0.0f}, std::pair{12.0f, 0.5f}, std::pair{24.0f, 1.0f}, std::pair{40.0f, 1.0f}})
        EXPECT_FLOAT_EQ(makeModel<BiquadFilter>(bandPass, {1000, 2.0f, gainDb, 12})->getGainAmount(), amount) << gainDb;
    // With eight sections and full gain the band pass still peaks at 24 dB, so the make-up does
    // not multiply with the section count.
    EXPECT_NEAR(queryDb(*makeModel<BiquadFilter>(bandPass, {1000, 2.0f, 24, 96}), 1000), 24.0, 0.01);
    EXPECT_NEAR(queryDb(*makeModel<BiquadFilter>(lowShelf, {1000, 0, 0.707f, 12}), 20), 0.0, 0.01);
}

TEST(BiquadFilter, BoostSpansTheWholeShelfAndPeakRange)
{
    // One section and eight must give the same boost, which shows that the boost is shared among
    // the sections. The gain amount is (boost + 24) / 48, so 0 dB sits at 0.5, unlike the make-up
    // gain above, where 0 dB is 0.
    for (const float slope : {12.0f, 96.0f})
        for (const auto [boost, amount] : {std::pair{24.0f, 1.0f}, std::pair{0.0f, 0.5f}, std::pair{-24.0f, 0.0f}})
        {
            SCOPED_TRACE(testing::Message() << "slope " << slope << ", boost " << boost);
            auto bell = makeModel<BiquadFilter>(peak, {1000, boost, 0.707f, slope});
            EXPECT_FLOAT_EQ(bell->getGainAmount(), amount);
            EXPECT_NEAR(queryDb(*bell, 1000), boost, 0.01);
            // Shelves are read far from their 1000 Hz corner, at 20 Hz or 20 kHz, where they have
            // almost reached the full boost; hence the wider tolerance than at the centre of the
            // bell.
            EXPECT_NEAR(queryDb(*makeModel<BiquadFilter>(lowShelf, {1000, boost, 0.707f, slope}), 20), boost, 0.05);
            EXPECT_NEAR(queryDb(*makeModel<BiquadFilter>(highShelf, {1000, boost, 0.707f, slope}), 20000), boost, 0.05);
        }
}

TEST(BiquadFilter, ResonantShelvesDoNotStackTheirOvershoot)
{
    // One section keeps the Q it is given; eight share it out, so a +24 dB shelf at Q 10 stays near
    // +24 dB instead of swinging past +100 dB.
    EXPECT_FLOAT_EQ(makeModel<BiquadFilter>(lowShelf, {1000, 24, 10, 12})->getQ(), 10.0f);
    for (const int type : {lowShelf, highShelf})
    {
        auto model = makeModel<BiquadFilter>(type, {1000, 24, 10, 96});
        double highest = -1000.0, lowest = 1000.0;
        // Steps of 1 % give about 695 points over the audible range, close enough together to
        // catch a narrow resonance.
        for (double f = 20.0; f < 20000.0; f *= 1.01)
        {
            highest = std::max(highest, queryDb(*model, f));
            lowest = std::min(lowest, queryDb(*model, f));
        }
        // An ideal shelf runs between 0 and +24 dB, so the two limits allow 3 dB of overshoot at
        // the top and 3 dB of dip at the bottom.
        EXPECT_LT(highest, 27.0) << type;
        EXPECT_GT(lowest, -3.0) << type;
    }
}

TEST(BiquadFilter, CutoffIsDesignedWithin20HzAnd048TimesTheRate)
{
    // Instead of fixed numbers, each model with a cutoff out of range is compared with one set
    // exactly to the limit; equal responses mean that the cutoff was clamped before the design.
    auto high = makeModel<BiquadFilter>(lowPass, {30000, 2.0f, 0, 24});
    auto ceiling = makeModel<BiquadFilter>(lowPass, {0.48f * (float) sampleRate, 2.0f, 0, 24});
    auto low = makeModel<BiquadFilter>(highPass, {5, 2.0f, 0, 24});
    auto floor = makeModel<BiquadFilter>(highPass, {20, 2.0f, 0, 24});
    for (const double f : {20.0, 100.0, 10000.0, 23000.0})
    {
        EXPECT_FLOAT_EQ(high->getMagnitudeForFrequency((float) f, (float) sampleRate), ceiling->getMagnitudeForFrequency((float) f, (float) sampleRate));
        EXPECT_FLOAT_EQ(low->getMagnitudeForFrequency((float) f, (float) sampleRate), floor->getMagnitudeForFrequency((float) f, (float) sampleRate));
    }
}

TEST(BiquadFilter, TypeChangeRedesignsAtOnce)
{
    auto model = makeModel<BiquadFilter>(lowPass, {1000, 0.707f, 0, 24});
    model->setFilterType(highPass);
    // No parameters are set between the type change and this measurement, so the new type alone
    // has to bring about the redesign.
    EXPECT_NEAR(toDb(measureGain(*model, 100)), queryDb(*model, 100), 0.3);
    // Two sections fall by about 80 dB over the decade from 1000 to 100 Hz. A low pass left in
    // place would read near 0 dB here.
    EXPECT_LT(queryDb(*model, 100), -70.0);

    // The two sets read the second and third controls differently: the last values are re-mapped.
    model->setFilterParams(1000, 2.0f, 12.0f, 24);
    model->setFilterType(peak);
    EXPECT_FLOAT_EQ(model->getQ(), 12.0f);
    // The 2 that was a Q is now read as a boost of 2 dB, giving 26 / 48, or about 0.54, while the
    // 12 that was a gain becomes the Q.
    EXPECT_FLOAT_EQ(model->getGainAmount(), (2.0f + 24.0f) / 48.0f);
}

// These inputs have fixed answers. At 0 Hz the low shelf returns 1 even with a boost of 6 dB, and
// with a rate of 0 the high pass returns 1.
TEST(BiquadFilter, QueryAtZeroOrNoRate)
{
    EXPECT_FLOAT_EQ(makeModel<BiquadFilter>(lowPass, {1000, 0.707f, 0, 12})->getMagnitudeForFrequency(0, (float) sampleRate), 1.0f);
    EXPECT_FLOAT_EQ(makeModel<BiquadFilter>(lowShelf, {1000, 6, 0.707f, 12})->getMagnitudeForFrequency(0, (float) sampleRate), 1.0f);
    EXPECT_FLOAT_EQ(makeModel<BiquadFilter>(highPass, {1000, 0.707f, 0, 12})->getMagnitudeForFrequency(0, (float) sampleRate), 0.0f);
    EXPECT_FLOAT_EQ(makeModel<BiquadFilter>(highPass, {1000, 0.707f, 0, 12})->getMagnitudeForFrequency(1000, 0), 1.0f);
}

TEST(BiquadFilter, DescribesItsControls)
{
    const auto model = createFilterTopology(biquadFilter);
    // A null pointer or another class from the factory fails the cast and ends the test before the
    // model is used.
    ASSERT_NE(dynamic_cast<BiquadFilter*>(model.get()), nullptr);
    EXPECT_FALSE(model->isMorphFilter());
    EXPECT_EQ(getOfferedFilterTypes(*model).size(), 7);

    struct Row
    {
        int type, slot;
        const char* name;
        const char* units;
        float minimum, maximum, defaultValue;
    };
    // Slots 1 and 2 trade places between the two control sets: Q and Gain for the low pass, Boost
    // and Q for the peak. Slots 0 and 3 mean the same in both.
    const Row rows[] = {
        {lowPass, 0, "Freq", "Hz", 20, 20000, 1000},
        {lowPass, 1, "Q", "", 0.01f, 10, 0.707f},
        {lowPass, 2, "Gain", "dB", -24, 24, 0},
        {lowPass, 3, "Slope", "dB", 12, 96, 12},
        {peak, 1, "Boost", "dB", -24, 24, 0},
        {peak, 2, "Q", "", 0.01f, 10, 0.707f},
        {lowShelf, 3, "Slope", "dB", 12, 96, 12},
    };
    for (const auto& row : rows)
    {
        const auto meta = model->getParamMetaForType(row.slot, row.type);
        EXPECT_EQ(meta.name, row.name);
        EXPECT_EQ(meta.units, row.units);
        EXPECT_FLOAT_EQ(meta.minimum, row.minimum);
        EXPECT_FLOAT_EQ(meta.maximum, row.maximum);
        EXPECT_FLOAT_EQ(meta.defaultValue, row.defaultValue);
    }
    EXPECT_EQ(model->getParamMetaForType(2, lowShelf).tooltip, "Q Factor\nControls the sharpness of the shelving resonance.");
}

// The bound of 50 leaves about three times the 24 dB level as room for that ringing.
TEST(BiquadFilter, StaysBoundedAndFiniteAtTheExtremes)
{
    // Resonance and make-up are held to 24 dB (16 times), the boost likewise; a full-scale square
    // rings somewhat above that.
    expectStableAtExtremes<BiquadFilter>(50.0f);
}
