/*
 * Checks the morphing filter from two sides: the magnitude query, which predicts a gain from the
 * controls, and the samples the model plays. The table rows compare the two for the three morphing
 * types. Later tests tie the ends and the middle of the morph to the plain responses, the boost to
 * its place in the spectrum, and the slope to stage counts and weights. The rest cover order and
 * limits: a morph move must count on the very next call, samples pass unchanged before the first
 * controls, and the cutoff is clamped at both ends.
 */
#include "FilterModelChecks.h"

#include "dsp/filters/FilterModelFactory.h"
#include "dsp/filters/MorphFilter.h"

using namespace filtercheck;

namespace
{
// Both sets: cutoff Hz, res 0.01..10 (shelf set: boost dB), morph %, slope dB.
const ResponseRow responseRows[] = {
    {morphLpBpHp, {1000, 0.707f, 0, 12}, 250, 0.2, "LP-BP-HP at 0 (low-pass), pass band"},
    {morphLpBpHp, {1000, 0.707f, 0, 12}, 1000, 0.2, "LP-BP-HP at 0 (low-pass), cutoff"},
    {morphLpBpHp, {1000, 0.707f, 0, 12}, 4000, 0.3, "LP-BP-HP at 0 (low-pass), stop band"},
    {morphLpBpHp, {1000, 4.0f, 0, 24}, 1000, 0.3, "LP-BP-HP at 0, resonant, two stages"},
    {morphLpBpHp, {1000, 0.707f, 0, 96}, 1300, 0.5, "LP-BP-HP at 0, eight stages"},
    {morphLpBpHp, {1000, 0.707f, 50, 12}, 250, 0.2, "LP-BP-HP at 0.5, below"},
    {morphLpBpHp, {1000, 0.707f, 50, 12}, 1000, 0.2, "LP-BP-HP at 0.5, centre"},
    {morphLpBpHp, {1000, 6.0f, 50, 12}, 1000, 0.2, "LP-BP-HP at 0.5, resonant, centre"},
    {morphLpBpHp, {1000, 6.0f, 50, 12}, 700, 0.3, "LP-BP-HP at 0.5, resonant, below"},
    {morphLpBpHp, {1000, 0.707f, 50, 24}, 4000, 0.2, "LP-BP-HP at 0.5, two stages, above"},
    {morphLpBpHp, {1000, 0.707f, 100, 12}, 250, 0.3, "LP-BP-HP at 1 (high-pass), stop band"},
    {morphLpBpHp, {1000, 0.707f, 100, 12}, 1000, 0.2, "LP-BP-HP at 1 (high-pass), cutoff"},
    {morphLpBpHp, {1000, 0.707f, 100, 48}, 4000, 0.2, "LP-BP-HP at 1, four stages, pass band"},
    {morphLpNotchHp, {1000, 0.707f, 0, 12}, 250, 0.3, "LP-Notch-HP at 0 (high-pass), stop band"},
    {morphLpNotchHp, {1000, 0.707f, 0, 12}, 4000, 0.2, "LP-Notch-HP at 0 (high-pass), pass band"},
    {morphLpNotchHp, {1000, 0.707f, 50, 12}, 500, 0.3, "LP-Notch-HP at 0.5 (notch), below"},
    {morphLpNotchHp, {1000, 0.707f, 50, 12}, 2000, 0.3, "LP-Notch-HP at 0.5 (notch), above"},
    {morphLpNotchHp, {1000, 0.707f, 50, 36}, 4000, 0.2, "LP-Notch-HP at 0.5, three stages"},
    {morphLpNotchHp, {1000, 0.707f, 100, 12}, 250, 0.2, "LP-Notch-HP at 1 (low-pass), pass band"},
    {morphLpNotchHp, {1000, 0.707f, 100, 12}, 4000, 0.3, "LP-Notch-HP at 1 (low-pass), stop band"},
    {morphLsPeakHs, {1000, 12.0f, 0, 12}, 50, 0.2, "LS-Peak-HS at 0 (low shelf +12), below"},
    {morphLsPeakHs, {1000, 12.0f, 0, 12}, 1000, 0.3, "LS-Peak-HS at 0 (low shelf +12), cutoff"},
    {morphLsPeakHs, {1000, -12.0f, 0, 24}, 100, 0.3, "LS-Peak-HS at 0 (low shelf -12), two stages"},
    {morphLsPeakHs, {1000, 12.0f, 0, 12}, 8000, 0.2, "LS-Peak-HS at 0, above"},
    {morphLsPeakHs, {1000, 12.0f, 50, 12}, 1000, 0.2, "LS-Peak-HS at 0.5 (peak +12), centre"},
    {morphLsPeakHs, {1000, -12.0f, 50, 12}, 1000, 0.2, "LS-Peak-HS at 0.5 (peak -12), centre"},
    {morphLsPeakHs, {1000, 12.0f, 50, 12}, 300, 0.3, "LS-Peak-HS at 0.5 (peak +12), below"},
    {morphLsPeakHs, {1000, 12.0f, 50, 36}, 2000, 0.3, "LS-Peak-HS at 0.5, three stages, above"},
    {morphLsPeakHs, {1000, 12.0f, 100, 12}, 15000, 0.2, "LS-Peak-HS at 1 (high shelf +12), above"},
    {morphLsPeakHs, {1000, -12.0f, 100, 12}, 1000, 0.3, "LS-Peak-HS at 1 (high shelf -12), cutoff"},
    {morphLsPeakHs, {1000, 12.0f, 100, 12}, 200, 0.2, "LS-Peak-HS at 1, below"},
};

// Gives the predicted gain in dB, so rows can state tolerances in dB. It goes through the const
// interface and plays nothing; measureGain is the counterpart that runs a signal through the
// model.
double queryDb(const FilterTopology& model, double frequency)
{
    return toDb(model.getMagnitudeForFrequency((float) frequency, (float) sampleRate));
}
} // namespace

TEST(MorphFilter, MagnitudeQueryMatchesFilteredSines)
{
    // A row holds the type, the four controls, the probed frequency, the tolerance in dB and a
    // label. The eight-stage row probes 1300 Hz with the cutoff at 1000 Hz: the curve is steep
    // there, so a small tuning error costs many dB, and it gets the widest tolerance, 0.5 dB.
    for (const auto& row : responseRows)
        expectQueryMatchesMeasurement<MorphFilter>(row);
}

TEST(MorphFilter, MorphEndsAndMiddleGiveTheNamedResponses)
{
    struct Row
    {
        int morphType;
        float morph;
        // A plain type that must sound the same as morphType when the latter stands at this morph
        // position.
        int namedType;
        const char* label;
    };
    // The two resonant morphs run in opposite directions: 0 is the low-pass for morphLpBpHp but
    // the high-pass for morphLpNotchHp, whatever the order of the letters in its name. The middle
    // of morphLpBpHp has no row because it is no plain band-pass; the loop further down checks it.
    const Row rows[] = {
        {morphLpBpHp, 0, lowPass, "LP-BP-HP at 0 is low-pass"},
        {morphLpBpHp, 100, highPass, "LP-BP-HP at 100 % is high-pass"},
        {morphLpNotchHp, 0, highPass, "LP-Notch-HP at 0 is high-pass"},
        {morphLpNotchHp, 50, notch, "LP-Notch-HP at 50 % is the notch"},
        {morphLpNotchHp, 100, lowPass, "LP-Notch-HP at 100 % is low-pass"},
        {morphLsPeakHs, 0, lowShelf, "LS-Peak-HS at 0 is the low shelf"},
        {morphLsPeakHs, 50, peak, "LS-Peak-HS at 50 % is the peak"},
        {morphLsPeakHs, 100, highShelf, "LS-Peak-HS at 100 % is the high shelf"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.label);
        const bool shelf = usesShelfControls(row.morphType);
        // The second control changes meaning with the type: 9 is a boost in dB for the shelf set,
        // 2 a resonance for the others. Both models get identical controls, morph included,
        // because the morph also acts on the shelf damping. That leaves the type as the only
        // difference between them.
        const Controls c{1000, shelf ? 9.0f : 2.0f, row.morph, 24.0f};
        auto morphing = makeModel<MorphFilter>(row.morphType, c);
        auto named = makeModel<MorphFilter>(row.namedType, c);
        // The cutoff itself is not in the list. At 1000 Hz the notch rows would compare the
        // decibels of two gains near zero, where rounding alone can exceed 0.01 dB.
        for (const double f : {250.0, 500.0, 900.0, 1100.0, 2000.0, 4000.0})
            EXPECT_NEAR(queryDb(*morphing, f), queryDb(*named, f), 0.01) << f;
        // The loop above compares predictions only. This compares what the two models play, as
        // linear gains.
        EXPECT_NEAR(measureGain(*morphing, 2000.0), measureGain(*named, 2000.0), 1.0e-3);
    }

    // Halfway, "LP-BP-HP" adds half an LP and half an HP to a unit BP; at the cutoff the two
    // halves cancel, so it reads 0 dB there whatever the resonance.
    for (const float res : {0.707f, 3.0f, 10.0f})
    {
        auto middle = makeModel<MorphFilter>(morphLpBpHp, {1000, res, 50, 12});
        EXPECT_NEAR(middle->getLowPassWeight(0), 0.5f, 1.0e-3f);
        EXPECT_NEAR(middle->getHighPassWeight(0), 0.5f, 1.0e-3f);
        // The band-pass term is scaled by the damping so that its gain at the cutoff stays at one:
        // a higher resonance lowers the damping and raises the raw band-pass by the same factor.
        // Without this the 0 dB below would hold for one resonance only.
        EXPECT_NEAR(middle->getBandPassCoefficient(0), 2.0f * middle->getStageDamping(0), 1.0e-3f);
        EXPECT_NEAR(queryDb(*middle, 1000), 0.0, 0.01) << res;
        EXPECT_NEAR(toDb(measureGain(*middle, 1000)), 0.0, 0.1) << res;
    }
}

TEST(MorphFilter, ShelfMorphPlacesTheBoost)
{
    // +12 dB at slope 12: a low shelf at 0, a peak at the cutoff at 50 %, a high shelf at 100 %.
    struct Row
    {
        float morph;
        double frequency;
        double expectedDb;
    };
    // Each morph position is probed once where the boost must be and once where it must be absent,
    // so a boost applied to the whole spectrum fails too. Row{0, 20, 12} expects the full 12 dB at
    // 20 Hz, and Row{0, 20000, 0} expects none at 20 kHz.
    for (const auto row : {Row{0, 20, 12}, Row{0, 20000, 0}, Row{50, 1000, 12}, Row{50, 20, 0}, Row{100, 20000, 12}, Row{100, 20, 0}})
    {
        auto model = makeModel<MorphFilter>(morphLsPeakHs, {1000, 12, row.morph, 12});
        EXPECT_NEAR(queryDb(*model, row.frequency), row.expectedDb, 0.3) << row.morph << " at " << row.frequency;
    }

    // The morph also sets the shelf damping: 0.707 at 0, the floor of 0.3 above about 1 %.
    for (const auto [morph, damping] : {std::pair{0.0f, 0.707f}, std::pair{1.0f, 0.307f}, std::pair{2.0f, 0.3f}, std::pair{100.0f, 0.3f}})
        EXPECT_NEAR(makeModel<MorphFilter>(morphLsPeakHs, {1000, 12, morph, 12})->getStageDamping(0), damping, 1.0e-5f) << morph;

    // A +12 dB peak plays +12 dB at its cutoff, the value the query gives too.
    auto bell = makeModel<MorphFilter>(peak, {1000, 12, 50, 12});
    EXPECT_NEAR(queryDb(*bell, 1000), 12.0, 0.01);
    EXPECT_NEAR(toDb(measureGain(*bell, 1000)), 12.0, 0.1);
}

// The stage count must still come out whole although the last stage's weight falls just below one:
// slope 12 gives 1 stage, 24 gives 2 and 96 gives 8. Code that truncates the slope factor to get
// the count would lose a stage.
TEST(MorphFilter, SlopeFactorLeavesWholeSlopesAHairShortOfFullWeight)
{
    auto one = makeModel<MorphFilter>(morphLpBpHp, {1000, 0.707f, 0, 12});
    EXPECT_EQ(one->getActiveStageCount(), 1);
    // The tolerance of 1e-7 is tight enough to reject a weight of exactly 1, which lies 4e-7 away.
    EXPECT_NEAR(one->getStageWeight(0), 0.9999996f, 1.0e-7f);
    EXPECT_NEAR(one->getStageQ(0), 0.7071068f, 1.0e-6f);

    auto two = makeModel<MorphFilter>(morphLpBpHp, {1000, 0.707f, 0, 24});
    EXPECT_EQ(two->getActiveStageCount(), 2);
    // Only the last active stage carries the shortfall; the stages before it have full weight.
    EXPECT_FLOAT_EQ(two->getStageWeight(0), 1.0f);
    EXPECT_NEAR(two->getStageWeight(1), 0.9999992f, 1.0e-7f);
    // These are the Q values of a fourth-order Butterworth low-pass, 1 / (2 cos(pi/8)) and 1 / (2
    // cos(3 pi/8)). The single stage above has the second-order value, 1 / sqrt(2).
    EXPECT_NEAR(two->getStageQ(0), 0.5411961f, 1.0e-6f);
    EXPECT_NEAR(two->getStageQ(1), 1.3065630f, 1.0e-6f);

    auto eight = makeModel<MorphFilter>(morphLpBpHp, {1000, 0.707f, 0, 96});
    EXPECT_EQ(eight->getActiveStageCount(), 8);
}

TEST(MorphFilter, MorphAndTypeChangesReachTheOutputAtOnce)
{
    // A morph move reaches the stage weights on the next call, not only at the next slow update,
    // so a ramp that ends between two slow updates leaves no stale mix behind.
    auto model = makeModel<MorphFilter>(morphLpBpHp, {1000, 0.707f, 0, 12});
    model->setFilterParams(1000, 0.707f, 1, 12); // one call past the slow update
    // The morph jumps from 1 to 100 with the other controls unchanged, so the weights have to
    // follow from this one call.
    model->setFilterParams(1000, 0.707f, 100, 12);
    EXPECT_NEAR(model->getLowPassWeight(0), 0.0f, 1.0e-5f);
    EXPECT_NEAR(model->getHighPassWeight(0), 1.0f, 1.0e-5f);

    // A type change without a further control change acts like a model built for the new type.
    const Controls c{1000, 9.0f, 30, 24};
    auto changed = makeModel<MorphFilter>(morphLpBpHp, c);
    // Repeats the values the model already has, so the type change that follows is the only news
    // it gets. The 9 that was a resonance must then be read as a boost of 9 dB.
    changed->setFilterParams(c.cutoff, c.res, c.third, c.fourth);
    changed->setFilterType(morphLsPeakHs);
    changed->reset();
    auto built = makeModel<MorphFilter>(morphLsPeakHs, c);
    juce::Random random(11);
    for (int i = 0; i < 2048; ++i)
    {
        // Drawn once per step so both models hear the same sample, between -0.5 and 0.5.
        const float x = random.nextFloat() - 0.5f;
        ASSERT_FLOAT_EQ(changed->processSample(x), built->processSample(x)) << i;
    }
}

TEST(MorphFilter, CutoffIsHeldAt049TimesTheRate)
{
    const auto outputs = [](float cutoff)
    {
        // The seed is fixed and the model is new on each call, so two runs can differ only through
        // the cutoff. The vectors can therefore be compared for exact equality.
        auto model = makeModel<MorphFilter>(morphLpBpHp, {cutoff, 2.0f, 30, 24}, 44100.0);
        std::vector<float> out;
        juce::Random random(5);
        for (int i = 0; i < 2048; ++i)
            out.push_back(model->processSample(random.nextFloat() - 0.5f));
        return out;
    };
    // 0.49 * 44100 is 21609, so a request for 30000 Hz must play exactly like one for 21609 Hz.
    // The lower limit is 20 Hz, which a request for 5 Hz must match.
    EXPECT_EQ(outputs(30000.0f), outputs(21609.0f));
    EXPECT_EQ(outputs(5.0f), outputs(20.0f));
}

TEST(MorphFilter, PassesSamplesUnchangedUntilTheFirstControls)
{
    // Set up by hand because makeModel takes controls. Choosing a type does not count as receiving
    // controls, so the samples must still come out as they went in.
    MorphFilter model;
    model.prepare({sampleRate, (juce::uint32) blockSize, 1});
    model.reset();
    model.setFilterType(morphLpNotchHp);
    for (const float x : {0.3f, -0.7f, 0.01f})
        EXPECT_FLOAT_EQ(model.processSample(x), x);
}

TEST(MorphFilter, DescribesItsMorphControlAndOffersOnlyTheMorphingTypes)
{
    const auto model = createFilterTopology(morphFilter);
    // An assertion, not an expectation, because the lines below dereference the pointer.
    ASSERT_NE(dynamic_cast<MorphFilter*>(model.get()), nullptr);
    EXPECT_TRUE(model->isMorphFilter());
    EXPECT_EQ(getOfferedFilterTypes(*model), (juce::Array<FilterType>{morphLpBpHp, morphLpNotchHp, morphLsPeakHs}));

    const auto normal = model->getParamMetaForType(2, morphLpBpHp);
    EXPECT_EQ(normal.name, "Morph");
    EXPECT_EQ(normal.units, "%");
    EXPECT_FLOAT_EQ(normal.minimum, 0.0f);
    EXPECT_FLOAT_EQ(normal.maximum, 100.0f);
    EXPECT_FLOAT_EQ(normal.defaultValue, 0.0f);
    EXPECT_EQ(normal.tooltip, "Morph\nBlends between filter modes. Low values lean toward LP, middle toward BP, high values toward HP.");
    EXPECT_EQ(model->getParamMetaForType(2, morphLsPeakHs).tooltip, "Morph\nBlends between shelving modes. Low values lean toward LS, middle toward Peak, high values toward HS.");
    // The second control's name follows the type's control set, in step with how its value is
    // read: a boost for the shelf morph, a resonance for the other two.
    EXPECT_EQ(model->getParamMetaForType(1, morphLsPeakHs).name, "Boost");
    EXPECT_EQ(model->getParamMetaForType(1, morphLpNotchHp).name, "Res");
    EXPECT_EQ(model->getParamMetaForType(3, morphLpNotchHp).name, "Slope");
}

TEST(MorphFilter, StaysBoundedAndFiniteAtTheExtremes)
{
    // Full-scale input with +24 dB of boost can reach about 16; resonant stages at Q 10 ring above that.
    expectStableAtExtremes<MorphFilter>(50.0f, {morphLpBpHp, morphLpNotchHp, morphLsPeakHs});
}
