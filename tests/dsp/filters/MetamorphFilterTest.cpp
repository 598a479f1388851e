/*
 * Checks a filter whose response shifts with its own cutoff, by comparing its magnitude query,
 * gains measured on filtered sines and raw output samples. makeModel builds a model that already
 * holds a type and four controls, so a test can read or run it at once; the pass-through test
 * prepares its own, because it needs one that has had no controls. The second and third controls
 * change meaning with the type: resonance and drive for the normal set, boost and shape for the
 * shelf set. Three cutoff constants select the morph position for the response table and for the
 * comparison with plain types.
 */
#include "FilterModelChecks.h"

#include "dsp/filters/FilterModelFactory.h"
#include "dsp/filters/MetamorphFilter.h"

using namespace filtercheck;

namespace
{
// The morph position follows the cutoff: 100 Hz sits at 0, 800 Hz in the middle, 5000 Hz at 1.
constexpr float lowCutoff = 100.0f;
// This one lies on the moving part of the map, so it gives 0.5 only approximately; checks made
// here need some tolerance for the blend.
constexpr float midCutoff = 800.0f;
// Both end cutoffs lie well inside the flat parts of the map, which reach to about 146 Hz below
// and start by 3700 Hz above, so the morph position there is exactly 0 or 1.
constexpr float highCutoff = 5000.0f;

// Normal set: cutoff Hz, res 0.01..10, drive %, slope dB. Shelf set: cutoff, boost dB, shape %,
// slope dB.
const ResponseRow responseRows[] = {
    {morphLpBpHp, {lowCutoff, 0.707f, 0, 12}, 50, 0.2, "LP-BP-HP at 0 (low-pass), pass band"},
    {morphLpBpHp, {lowCutoff, 0.707f, 0, 12}, 100, 0.2, "LP-BP-HP at 0 (low-pass), cutoff"},
    {morphLpBpHp, {lowCutoff, 0.707f, 0, 12}, 400, 0.3, "LP-BP-HP at 0 (low-pass), stop band"},
    {morphLpBpHp, {lowCutoff, 3.0f, 0, 24}, 100, 0.3, "LP-BP-HP at 0, resonant, two stages"},
    {morphLpBpHp, {lowCutoff, 0.707f, 0, 96}, 130, 0.5, "LP-BP-HP at 0, eight stages"},
    {morphLpBpHp, {midCutoff, 0.707f, 0, 12}, 200, 0.2, "LP-BP-HP at 0.5, below"},
    {morphLpBpHp, {midCutoff, 0.707f, 0, 12}, 800, 0.2, "LP-BP-HP at 0.5, centre"},
    {morphLpBpHp, {midCutoff, 5.0f, 0, 24}, 800, 0.3, "LP-BP-HP at 0.5, resonant, centre"},
    {morphLpBpHp, {midCutoff, 0.707f, 0, 12}, 3200, 0.2, "LP-BP-HP at 0.5, above"},
    {morphLpBpHp, {highCutoff, 0.707f, 0, 12}, 1250, 0.3, "LP-BP-HP at 1 (high-pass), stop band"},
    {morphLpBpHp, {highCutoff, 0.707f, 0, 12}, 5000, 0.2, "LP-BP-HP at 1 (high-pass), cutoff"},
    {morphLpBpHp, {highCutoff, 0.707f, 0, 48}, 10000, 0.2, "LP-BP-HP at 1, four stages, pass band"},
    {morphLpNotchHp, {lowCutoff, 0.707f, 0, 12}, 50, 0.3, "LP-Notch-HP at 0 (high-pass), stop band"},
    {morphLpNotchHp, {lowCutoff, 0.707f, 0, 12}, 400, 0.2, "LP-Notch-HP at 0 (high-pass), pass band"},
    {morphLpNotchHp, {midCutoff, 0.707f, 0, 12}, 400, 0.3, "LP-Notch-HP at 0.5 (notch), below"},
    {morphLpNotchHp, {midCutoff, 0.707f, 0, 12}, 1600, 0.3, "LP-Notch-HP at 0.5 (notch), above"},
    {morphLpNotchHp, {midCutoff, 0.707f, 0, 24}, 3200, 0.2, "LP-Notch-HP at 0.5, two stages"},
    {morphLpNotchHp, {highCutoff, 0.707f, 0, 12}, 2500, 0.2, "LP-Notch-HP at 1 (low-pass), pass band"},
    {morphLpNotchHp, {highCutoff, 0.707f, 0, 12}, 12000, 0.3, "LP-Notch-HP at 1 (low-pass), stop band"},
    {morphLsPeakHs, {lowCutoff, 12.0f, 0, 12}, 30, 0.2, "LS-Peak-HS at 0 (low shelf +12), below"},
    {morphLsPeakHs, {lowCutoff, 12.0f, 0, 12}, 100, 0.3, "LS-Peak-HS at 0 (low shelf +12), cutoff"},
    {morphLsPeakHs, {lowCutoff, -12.0f, 50, 24}, 40, 0.3, "LS-Peak-HS at 0 (low shelf -12), two stages"},
    {morphLsPeakHs, {lowCutoff, 12.0f, 0, 12}, 1000, 0.2, "LS-Peak-HS at 0, above"},
    {morphLsPeakHs, {midCutoff, 12.0f, 0, 12}, 800, 0.2, "LS-Peak-HS at 0.5 (peak +12), centre"},
    {morphLsPeakHs, {midCutoff, -12.0f, 50, 12}, 800, 0.2, "LS-Peak-HS at 0.5 (peak -12, shape), centre"},
    {morphLsPeakHs, {midCutoff, 12.0f, 0, 12}, 200, 0.3, "LS-Peak-HS at 0.5 (peak +12), below"},
    {morphLsPeakHs, {midCutoff, 12.0f, 0, 36}, 1600, 0.3, "LS-Peak-HS at 0.5, three stages, above"},
    {morphLsPeakHs, {highCutoff, 12.0f, 0, 12}, 15000, 0.2, "LS-Peak-HS at 1 (high shelf +12), above"},
    {morphLsPeakHs, {highCutoff, -12.0f, 0, 12}, 5000, 0.3, "LS-Peak-HS at 1 (high shelf -12), cutoff"},
    {morphLsPeakHs, {highCutoff, 12.0f, 0, 12}, 1000, 0.2, "LS-Peak-HS at 1, below"},
};

// Decibels make one tolerance mean the same ratio in a pass band and in a stop band.
double queryDb(const FilterTopology& model, double frequency)
{
    return toDb(model.getMagnitudeForFrequency((float) frequency, (float) sampleRate));
}
} // namespace

// The normal-set rows keep the drive at 0: with the waveshaper active the measured gain depends on
// the level of the sine, and a single magnitude per frequency could not match it. The shelf rows
// may use a non-zero third control, since there it is the shape.
TEST(MetamorphFilter, MagnitudeQueryMatchesFilteredSines)
{
    for (const auto& row : responseRows)
        expectQueryMatchesMeasurement<MetamorphFilter>(row);
}

// The map is flat at both ends and rises between them. A zero tolerance demands the exact end
// value, so 100 Hz must give 0 and 3700 Hz must give 1, while 146 Hz sits at the lower bend and
// may be off by 0.002.
TEST(MetamorphFilter, MorphPositionFollowsTheCutoffOnTheMelAxis)
{
    struct Row
    {
        float cutoff;
        float expected;
        float tolerance;
    };
    const Row rows[] = {{20, 0, 0}, {100, 0, 0}, {146, 0, 0.002f}, {500, 0.347f, 0.005f}, {800, 0.5f, 0.005f}, {1000, 0.574f, 0.005f}, {2000, 0.807f, 0.005f}, {3700, 1, 0}, {20000, 1, 0}, {30000, 1, 0}};
    for (const auto& row : rows)
    {
        auto model = makeModel<MetamorphFilter>(morphLpBpHp, {row.cutoff, 0.707f, 0, 12});
        EXPECT_NEAR(model->getMorphPosition(), row.expected, row.tolerance) << row.cutoff;
    }

    // The axis itself runs from 20 Hz to 20 kHz and is wider than the morph range: 100 Hz is above
    // its zero but still at morph position 0.
    EXPECT_FLOAT_EQ(convertHzToMelProportional(20.0f), 0.0f);
    EXPECT_FLOAT_EQ(convertHzToMelProportional(20000.0f), 1.0f);
    EXPECT_NEAR(convertHzToMelProportional(800.0f), 0.5f, 0.002f);
    // Non-finite cutoffs must still land inside 0..1, because a NaN position would spread into
    // whatever is computed from it. NaN goes to the bottom and infinity to the top.
    EXPECT_FLOAT_EQ(convertHzToMelProportional(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_FLOAT_EQ(convertHzToMelProportional(std::numeric_limits<float>::infinity()), 1.0f);
}

TEST(MetamorphFilter, MorphEndsAndMiddleGiveTheNamedResponses)
{
    // Each morphing type at the cutoff of one end or of the middle, against the plain type it
    // names, at the same controls.
    struct Row
    {
        int morphType;
        float cutoff;
        int namedType;
        const char* label;
    };
    // LP-BP-HP has no row for the middle, since its blend there equals no plain type; it is
    // checked separately after the loop. LP-Notch-HP runs from high-pass to low-pass, the reverse
    // of the order in its name.
    const Row rows[] = {
        {morphLpBpHp, lowCutoff, lowPass, "LP-BP-HP at 0 is low-pass"},
        {morphLpBpHp, highCutoff, highPass, "LP-BP-HP at 1 is high-pass"},
        {morphLpNotchHp, lowCutoff, highPass, "LP-Notch-HP at 0 is high-pass"},
        {morphLpNotchHp, midCutoff, notch, "LP-Notch-HP at 0.5 is the notch"},
        {morphLpNotchHp, highCutoff, lowPass, "LP-Notch-HP at 1 is low-pass"},
        {morphLsPeakHs, lowCutoff, lowShelf, "LS-Peak-HS at 0 is the low shelf"},
        {morphLsPeakHs, midCutoff, peak, "LS-Peak-HS at 0.5 is the peak"},
        {morphLsPeakHs, highCutoff, highShelf, "LS-Peak-HS at 1 is the high shelf"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.label);
        const bool shelf = usesShelfControls(row.morphType);
        // The second control needs a value that suits the type: 9 is a boost in dB for the shelf
        // set, 2 a resonance for the normal set. Slope 24 runs two stages, so the match also
        // covers the cascade.
        const Controls c{row.cutoff, shelf ? 9.0f : 2.0f, 0.0f, 24.0f};
        auto morphing = makeModel<MetamorphFilter>(row.morphType, c);
        auto named = makeModel<MetamorphFilter>(row.namedType, c);
        // The multiples leave out 1.0, where a notch is so deep that a tiny difference in gain
        // becomes a large one in dB.
        for (const double f : {0.25, 0.5, 0.9, 1.1, 2.0, 4.0})
            EXPECT_NEAR(queryDb(*morphing, f * row.cutoff), queryDb(*named, f * row.cutoff), 0.05) << f;
        // The query could agree while the audio path differs, so one point is also measured with a
        // real sine, here as a linear gain.
        EXPECT_NEAR(measureGain(*morphing, 2.0 * row.cutoff), measureGain(*named, 2.0 * row.cutoff), 0.01);
    }

    // At 0.5 "LP-BP-HP" adds a band-pass to half low-pass and half high-pass: their shares cancel
    // at the cutoff and the band-pass peaks at 1 / (2R) there.
    auto middle = makeModel<MetamorphFilter>(morphLpBpHp, {midCutoff, 0.707f, 0, 12});
    EXPECT_NEAR(middle->c1, 0.5, 0.01);
    EXPECT_NEAR(middle->c2, 1.0, 0.001);
    EXPECT_NEAR(middle->c3, 0.5, 0.01);
    // The expected peak is taken from the model's own damping instead of a fixed number, so the
    // check ties the response to the damping in use.
    EXPECT_NEAR(middle->getMagnitudeForFrequency(midCutoff, (float) sampleRate), 1.0f / (2.0f * middle->getStageDamping(0)), 0.02f);
}

// The slope divided by 12 is the stage count, and a fraction becomes the weight of the last stage.
// Slope 18 is 1.5 stages: two run, weighted 1 and 0.5. The first stage's Q lies halfway between
// the one-stage and two-stage values, (0.7071 + 0.5412) / 2 = 0.6242, while the second takes its
// two-stage value of 1.3066 directly.
TEST(MetamorphFilter, SlopeSetsFractionalStagesWithButterworthQs)
{
    struct Row
    {
        float slope;
        int stages;
        // Must be as long as qs: the loop takes its length from this list and indexes both.
        std::vector<float> weights;
        std::vector<float> qs;
    };
    const float q1 = 0.7071068f;
    const Row rows[] = {
        {12, 1, {1}, {q1}},
        {18, 2, {1, 0.5f}, {0.5f * (q1 + 0.5411961f), 1.3065630f}},
        {24, 2, {1, 1}, {0.5411961f, 1.3065630f}},
        {96, 8, {1, 1, 1, 1, 1, 1, 1, 1}, {0.5024193f, 0.5224986f, 0.5669440f, 0.6468218f, 0.7881546f, 1.0606777f, 1.7224471f, 5.1011491f}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.slope);
        // Resonance 0.707 leaves the Butterworth Qs unscaled, which is why the table can hold them
        // directly.
        auto model = makeModel<MetamorphFilter>(morphLpBpHp, {1000, 0.707f, 0, row.slope});
        EXPECT_EQ(model->getActiveStageCount(), row.stages);
        for (size_t k = 0; k < row.weights.size(); ++k)
        {
            EXPECT_FLOAT_EQ(model->getStageWeight((int) k), row.weights[k]) << k;
            EXPECT_NEAR(model->getStageQ((int) k), row.qs[k], 1.0e-5f) << k;
        }
        // The first stage past the active ones must carry no weight. With all stages in use there
        // is no such stage, and the index would run past the last one.
        if (row.stages < FilterTopology::maxStages)
            EXPECT_FLOAT_EQ(model->getStageWeight(row.stages), 0.0f);
    }
}

TEST(MetamorphFilter, ShelfShapeSetsTheDampingAndTheDriveIsOff)
{
    // The shape is read in percent: 0 % gives 0.707, 1 % 0.307 and anything above about 1 % the floor.
    struct Row
    {
        float shape;
        float damping;
    };
    // The rows fit 0.707 - 0.4 * shape, held at 0.3 or more: shape 1 gives 0.307, while shape 2
    // would give -0.093 and so gets the floor.
    for (const auto row : {Row{0, 0.707f}, Row{1, 0.307f}, Row{2, 0.3f}, Row{100, 0.3f}})
    {
        auto model = makeModel<MetamorphFilter>(morphLsPeakHs, {1000, 6, row.shape, 12});
        EXPECT_NEAR(model->getStageDamping(0), row.damping, 1.0e-5f) << row.shape;
    }

    // Shelf types run without the waveshaper whatever the third control says: loud and quiet sines
    // see the same gain. A normal type with the same third control saturates the loud one.
    auto shelf = makeModel<MetamorphFilter>(morphLsPeakHs, {1000, 0, 100, 12});
    EXPECT_NEAR(measureGain(*shelf, 300, 0.8), measureGain(*shelf, 300, 0.01), 1.0e-3);
    auto driven = makeModel<MetamorphFilter>(morphLpBpHp, {1000, 0.707f, 100, 12});
    // Compared in dB and without sign, so the check needs a clear level dependence but not a
    // particular direction.
    EXPECT_GT(std::abs(toDb(measureGain(*driven, 300, 0.8)) - toDb(measureGain(*driven, 300, 0.01))), 3.0);
}

// Shape 0 and shape 50 give dampings of 0.707 and 0.3, so the width of the peak changes while its
// height must stay at the boost.
TEST(MetamorphFilter, PeakBoostIsTheGainAtTheCutoffAtEveryDamping)
{
    for (const float boost : {-24.0f, -12.0f, 6.0f, 12.0f, 24.0f})
        for (const float shape : {0.0f, 50.0f})
        {
            SCOPED_TRACE(testing::Message() << "boost " << boost << ", shape " << shape);
            auto model = makeModel<MetamorphFilter>(peak, {1000, boost, shape, 12});
            EXPECT_NEAR(queryDb(*model, 1000), boost, 0.01);
            EXPECT_NEAR(toDb(measureGain(*model, 1000)), boost, 0.1);
        }
}

// Two cutoffs beyond the same limit must act as the same cutoff. The samples are compared exactly,
// since equal held cutoffs lead to equal arithmetic.
TEST(MetamorphFilter, CutoffIsHeldBetween20HzAnd049TimesTheRate)
{
    const auto sameOutput = [](float a, float b)
    {
        auto first = makeModel<MetamorphFilter>(morphLpBpHp, {a, 2.0f, 0, 24});
        auto second = makeModel<MetamorphFilter>(morphLpBpHp, {b, 2.0f, 0, 24});
        juce::Random random(7);
        for (int i = 0; i < 4096; ++i)
        {
            // One draw feeds both models, so any difference in output comes from the cutoffs.
            const float x = random.nextFloat() - 0.5f;
            if (first->processSample(x) != second->processSample(x))
                return false;
        }
        return true;
    };
    EXPECT_TRUE(sameOutput(5.0f, 20.0f));
    // 30000 Hz is above the upper limit only while the test rate is below about 61.2 kHz; a higher
    // rate would need a higher value here.
    EXPECT_TRUE(sameOutput(0.49f * (float) sampleRate, 30000.0f));
    // Guards the comparison itself: it must be able to tell two cutoffs inside the range apart.
    EXPECT_FALSE(sameOutput(20.0f, 40.0f));
}

// Choosing a type does not count as setting controls: after prepare, reset and setFilterType the
// model must still return its input.
TEST(MetamorphFilter, PassesSamplesUnchangedUntilTheFirstControls)
{
    MetamorphFilter model;
    model.prepare({sampleRate, (juce::uint32) blockSize, 1});
    model.reset();
    model.setFilterType(morphLpBpHp);
    for (const float x : {0.3f, -0.7f, 0.01f})
        EXPECT_FLOAT_EQ(model.processSample(x), x);
}

TEST(MetamorphFilter, TypeChangeActsFromTheNextSample)
{
    // Without a further control change the new type (which maps the controls differently) is in
    // force at once, as in a model built for it.
    const Controls c{1000, 9.0f, 0, 24};
    auto changed = makeModel<MetamorphFilter>(morphLpBpHp, c);
    // The stored controls have to be read again under the new type: the 9 that was a resonance
    // becomes a boost of 9 dB. The reset that follows clears signal state but must keep type and
    // controls, or the two outputs would differ.
    changed->setFilterType(morphLsPeakHs);
    changed->reset();
    auto built = makeModel<MetamorphFilter>(morphLsPeakHs, c);
    juce::Random random(11);
    for (int i = 0; i < 2048; ++i)
    {
        const float x = random.nextFloat() - 0.5f;
        ASSERT_FLOAT_EQ(changed->processSample(x), built->processSample(x)) << i;
    }
}

TEST(MetamorphFilter, InfiniteSampleGivesZeroAndClearsTheStages)
{
    auto model = makeModel<MetamorphFilter>(morphLpBpHp, {1000, 2.0f, 0, 24});
    // Fills the stages with signal first; from empty stages the zero expected after the infinite
    // sample would prove nothing.
    for (int i = 0; i < 100; ++i)
        model->processSample(0.5f);
    EXPECT_EQ(model->processSample(std::numeric_limits<float>::infinity()), 0.0f);
    // Silence in gives exact silence out only if no stage kept any state; leftover signal would
    // ring on here.
    EXPECT_EQ(model->processSample(0.0f), 0.0f);
}

TEST(MetamorphFilter, IsAMorphFilterOfferingOnlyTheMorphingTypes)
{
    const auto model = createFilterTopology(metamorphFilter);
    // Stops the test on a null or different model, before the calls below dereference it.
    ASSERT_NE(dynamic_cast<MetamorphFilter*>(model.get()), nullptr);
    EXPECT_TRUE(model->isMorphFilter());
    const auto offered = getOfferedFilterTypes(*model);
    // The comparison includes the order of the types. The extra parentheses keep the commas in the
    // braces from splitting the macro's arguments.
    EXPECT_EQ(offered, (juce::Array<FilterType>{morphLpBpHp, morphLpNotchHp, morphLsPeakHs}));

    // The interface's default rows describe it.
    EXPECT_EQ(model->getParamMetaForType(2, morphLpBpHp).name, "Drive");
    EXPECT_EQ(model->getParamMetaForType(1, morphLsPeakHs).name, "Boost");
    EXPECT_EQ(model->getParamMetaForType(2, morphLsPeakHs).name, "Shape");
}

TEST(MetamorphFilter, StaysBoundedAndFiniteAtTheExtremes)
{
    // Full-scale input with +24 dB of boost can reach about 16; resonant stages at Q 10 ring above that.
    expectStableAtExtremes<MetamorphFilter>(50.0f, {morphLpBpHp, morphLpNotchHp, morphLsPeakHs});
}
