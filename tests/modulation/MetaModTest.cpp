/*
 * Checks a modulator that puts out its parameter, -100..100 scaled to -1..1, and ramps across a
 * block when the parameter has moved.
 */
#include "ModKindTestSupport.h"
#include "modulation/MetaMod.h"

#include <gtest/gtest.h>

using ovlin::test::KindRunner;

TEST(MetaMod, PutsOutItsValueAndMovesAcrossABlock)
{
    MetaMod meta;
    EXPECT_EQ(meta.getType(), AutoMod::META);
    EXPECT_EQ(meta.getEditor(), nullptr);
    EXPECT_FLOAT_EQ(meta.metaParam->getMaxRange().start, -100.0f);
    EXPECT_FLOAT_EQ(meta.metaParam->getMaxRange().end, 100.0f);

    meta.metaParam->setParamValue(40.0f);
    KindRunner runner(meta, 48000.0, 100);
    for (float v : runner.run(100))
        ASSERT_FLOAT_EQ(v, 0.4f) << "a fresh state starts on the value";

    meta.metaParam->setParamValue(-60.0f);
    const auto ramp = runner.run(100);
    // The way from 0.4 to -0.6 takes 100 steps of -0.01, so index 49, after 50 steps, is at -0.1
    // and index 99 lands on the new value.
    EXPECT_NEAR(ramp[49], -0.1f, 1.0e-5f) << "half way across the block";
    EXPECT_FLOAT_EQ(ramp[99], -0.6f);
    for (size_t i = 1; i < ramp.size(); ++i)
        ASSERT_LT(ramp[i], ramp[i - 1]);
}
