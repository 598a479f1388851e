/*
 * Checks one filter model's magnitude query and control descriptions by direct calls, with no
 * audio processed. The magnitude tests share one band-pass setup in which only the spread varies;
 * the description checks run on a model that was never prepared, so they must not depend on a rate
 * or on settings.
 */
#include "dsp/filters/CleanSVF.h"
#include "dsp/filters/FilterModelFactory.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;

void configureBandPass(CleanSVF& model, float spreadPercent)
{
    model.prepare({rate, 512, 1});
    model.setFilterType(bandPass);
    model.forceFullUpdate();
    model.setFilterParams(1000.0f, 0.01f, spreadPercent, 12.0f);
}
} // namespace

TEST(CleanSVF, MagnitudeFollowsTheSpreadCutoffOfItsChannel)
{
    CleanSVF display;
    configureBandPass(display, 100.0f);
    // At 100 % spread the two channel positions sit an octave apart around the set cutoff: 1000 /
    // 1.414 is about 707 Hz for the default position and 1000 * 1.414 about 1414 Hz for position
    // 1. The gain is 1 there, and no longer at 1000 Hz.
    const float below = 1000.0f / std::sqrt(2.0f);
    EXPECT_NEAR(display.getMagnitudeForFrequency(below, (float) rate), 1.0f, 1.0e-4f);
    EXPECT_LT(display.getMagnitudeForFrequency(1000.0f, (float) rate), 0.95f);

    CleanSVF second;
    second.channelPosition = 1.0f;
    configureBandPass(second, 100.0f);
    EXPECT_NEAR(second.getMagnitudeForFrequency(1000.0f * std::sqrt(2.0f), (float) rate), 1.0f, 1.0e-4f);
}

TEST(CleanSVF, IsModelZeroAndTheFallback)
{
    EXPECT_NE(dynamic_cast<CleanSVF*>(createFilterTopology(0).get()), nullptr);
    // Index 19 must give this same model, not null.
    EXPECT_NE(dynamic_cast<CleanSVF*>(createFilterTopology(19).get()), nullptr);
    EXPECT_FALSE(CleanSVF().isMorphFilter());
}

TEST(CleanSVF, DescriptionSetsFollowTheFilterType)
{
    CleanSVF model;
    // Type 7 (peak) takes the shelf set, type 9 the normal set.
    EXPECT_EQ(model.getParamMetaForType(1, peak).name, "Boost");
    EXPECT_FLOAT_EQ(model.getParamMetaForType(1, peak).minimum, -24.0f);
    EXPECT_FLOAT_EQ(model.getParamMetaForType(1, peak).maximum, 24.0f);
    EXPECT_FLOAT_EQ(model.getParamMetaForType(1, peak).defaultValue, 0.0f);
    EXPECT_EQ(model.getParamMetaForType(1, morphLpBpHp).name, "Res");
    EXPECT_FLOAT_EQ(model.getParamMetaForType(1, morphLpBpHp).minimum, 0.01f);
    EXPECT_FLOAT_EQ(model.getParamMetaForType(1, morphLpBpHp).defaultValue, 0.707f);
    EXPECT_EQ(model.getParamMetaForType(2, lowShelf).name, "Spread");
    // Control indices count from 0.
    EXPECT_TRUE(model.getParamMetaForType(4, lowPass).isEmpty());
}

TEST(CleanSVF, ANonPositiveRateGivesUnityMagnitude)
{
    CleanSVF model;
    configureBandPass(model, 0.0f);
    EXPECT_EQ(model.getMagnitudeForFrequency(1000.0f, 0.0f), 1.0f);
    EXPECT_EQ(model.getMagnitudeForFrequency(1000.0f, -48000.0f), 1.0f);
}
