/*
 * Checks what a filter model inherits from FilterTopology and FilterModel when it overrides only
 * the required operations. DefaultRowsModel stands in for a real filter: its public fields let a
 * test force bad output and see which calls reached it. The tests cover the default control
 * descriptions, the choice between shelf and normal sets, construction values, the order of work
 * in setFilterType and the block entry point's handling of non-finite output.
 */
#include "dsp/filters/FilterTopology.h"

#include <gtest/gtest.h>

namespace
{
// A model that keeps the default control rows and records what its coefficient update saw.
class DefaultRowsModel final : public FilterModel<DefaultRowsModel>
{
public:
    void prepare(const juce::dsp::ProcessSpec&) override {}
    void reset() override { ++resets; }
    float processSample(float x) override { return x * gain; }
    void setFilterParams(float, float, float, float) override {}
    // Copies the type at the moment of the call, which shows whether it was stored before or after
    // this update.
    void computeCoefficients() override { typeSeenByCoefficients = filterType; }
    float getMagnitudeForFrequency(float, float) const override { return 1.0f; }

    FilterType typeSeenByCoefficients = lowPass;
    // Setting this to infinity makes processSample return non-finite values on demand.
    float gain = 1.0f;
    int resets = 0;
};
} // namespace

TEST(FilterTopology, DefaultRowsInBothSets)
{
    DefaultRowsModel model;
    const auto shelfRes = model.getParamMetaForType(1, peak);
    EXPECT_EQ(shelfRes.name, "Boost");
    EXPECT_EQ(shelfRes.units, "dB");
    EXPECT_FLOAT_EQ(shelfRes.minimum, -24.0f);
    EXPECT_FLOAT_EQ(shelfRes.maximum, 24.0f);
    EXPECT_FLOAT_EQ(shelfRes.defaultValue, 0.0f);

    const auto normalRes = model.getParamMetaForType(1, morphLpBpHp);
    EXPECT_EQ(normalRes.name, "Res");
    EXPECT_TRUE(normalRes.units.isEmpty());
    EXPECT_FLOAT_EQ(normalRes.minimum, 0.01f);
    EXPECT_FLOAT_EQ(normalRes.maximum, 10.0f);
    EXPECT_FLOAT_EQ(normalRes.defaultValue, 0.707f);
    EXPECT_FLOAT_EQ(normalRes.skewMidPoint, 2.0f);

    // Slots 0 and 3 keep their names in both sets; only slots 1 and 2 change meaning with the
    // type.
    const char* shelfNames[]{"Cutoff", "Boost", "Shape", "Slope"};
    const char* normalNames[]{"Cutoff", "Res", "Drive", "Slope"};
    for (int slot = 0; slot < 4; ++slot)
    {
        EXPECT_EQ(model.getParamMetaForType(slot, peak).name, shelfNames[slot]);
        EXPECT_EQ(model.getParamMetaForType(slot, morphLpBpHp).name, normalNames[slot]);
    }
    EXPECT_EQ(model.getParamMetaForType(0, lowPass).tooltip,
              "Cutoff Frequency\nDetermines the center frequency of the filter. Lower values sound darker, higher values brighter.");
    EXPECT_FLOAT_EQ(model.getParamMetaForType(3, lowPass).skewMidPoint, -1.0f);
}

TEST(FilterTopology, ShelfSetForTypesFiveSixSevenAndElevenOnly)
{
    // The scan goes past both ends of the shelf types, so neighbours such as 4, 8, 10 and 12 are
    // shown to use the normal set.
    for (int type = -1; type <= 13; ++type)
        EXPECT_EQ(usesShelfControls(type), type == 5 || type == 6 || type == 7 || type == 11) << type;

    DefaultRowsModel model;
    // A slot outside 0 to 3 gives an empty description rather than a range, so callers can test
    // isEmpty() before using the values.
    EXPECT_TRUE(model.getParamMetaForType(-1, lowPass).isEmpty());
    EXPECT_TRUE(model.getParamMetaForType(4, lowPass).isEmpty());
}

TEST(FilterTopology, ConstructionValuesAndDefaultOperations)
{
    DefaultRowsModel model;
    EXPECT_EQ((int) model.filterType, 1);
    // Only the first element of R starts at a working value; R[1] is zero.
    EXPECT_FLOAT_EQ(model.R[0], 0.707f);
    EXPECT_FLOAT_EQ(model.A[0], 1.0f);
    EXPECT_FLOAT_EQ(model.g[0], 0.0f);
    EXPECT_FLOAT_EQ(model.R[1], 0.0f);
    EXPECT_EQ(model.c0, 0.0);
    EXPECT_EQ(model.channelPosition, 0.0f);
    EXPECT_FALSE(model.isMorphFilter());

    // The type is stored before the coefficients are recomputed.
    model.setFilterType(highShelf);
    // If the type were stored after the update, the model would have recorded its construction
    // type, 1, instead.
    EXPECT_EQ((int) model.typeSeenByCoefficients, (int) highShelf);
}

TEST(FilterTopology, BlockEntryPointResetsAModelThatGoesNonFinite)
{
    DefaultRowsModel model;
    // Every output becomes non-finite: 0.5, -1 and 2 give infinities, and 0 times infinity gives
    // NaN. reset() leaves the gain alone, so the fault persists through the whole block and each
    // sample has to be replaced.
    model.gain = std::numeric_limits<float>::infinity();
    float block[4]{0.5f, 0.0f, -1.0f, 2.0f};
    model.processBlock(block, 4);
    for (const float y : block)
        EXPECT_TRUE(std::isfinite(y));
    EXPECT_EQ(block[0], 0.0f);
    // At least one reset is required; how many happen within a block is left open.
    EXPECT_GE(model.resets, 1);
}
