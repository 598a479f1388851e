/*
 * Checks a modulator that reads a drawable curve at a position driven by the transport and maps
 * the curve's 0..1 to -1..1 unless the range is positive only. KindRunner supplies the blocks and
 * moves the song position on, so consecutive runs continue one timeline. The last test saves the
 * modulator and loads it into another.
 */
#include "ModKindTestSupport.h"
#include "modulation/CurveMod.h"

#include <gtest/gtest.h>

using ovlin::test::KindRunner;

namespace
{
constexpr double sampleRate = 48000.0;
}

// The new curve rises to the middle and falls back; one measure at 120 BPM is 2 s.
TEST(CurveMod, FollowsItsCurveOverItsLength)
{
    CurveMod mod;
    EXPECT_EQ(mod.getType(), AutoMod::CURVE);
    EXPECT_EQ(mod.getCurve().getNumNodes(), 3);
    KindRunner runner(mod, sampleRate, 480);
    const auto out = runner.run(96000);
    struct Case
    {
        int sample;
        float expected;
    };
    for (const auto c : {Case{0, -1.0f}, Case{24000, 0.0f}, Case{48000, 1.0f}, Case{72000, 0.0f}, Case{95999, -1.0f}})
        EXPECT_NEAR(out[(size_t) c.sample], c.expected, 1.0e-3f) << c.sample;
    EXPECT_NEAR(mod.getCurve().getLastQueryPosition(), 1.0f, 1.0e-3f) << "the last sample's position is recorded";

    // A drawn curve: a bent rise over the whole sweep.
    auto& curve = mod.getCurve();
    curve.clearNodes();
    curve.addNode(0.0f, 0.0f, 1, 0.2f);
    curve.addNode(1.0f, 1.0f);
    curve.refreshCurve(0.0f, 1.0f);
    // The first run covered exactly one sweep of 96000 samples, so this one starts at the curve's
    // beginning again and sample 48000 is its middle.
    const auto bent = runner.run(96000);
    EXPECT_NEAR(bent[48000], 2.0f * 0.2f - 1.0f, 1.0e-3f) << "the bend's value at the middle";
}

TEST(CurveMod, PlayPositionLengthAndRange)
{
    CurveMod mod;
    mod.lengthParam->setParamValue(2.0f);
    mod.rangeParam->setParamValue(1.0f); // positive only: the curve's own 0..1
    KindRunner runner(mod, sampleRate, 480);
    const auto out = runner.run(48000);
    EXPECT_NEAR(mod.getCurrentPercentage(), 0.25f, 1.0e-3f);
    // Two measures last 192000 samples, so 48000 samples reach position 0.25, half way up the rise
    // from 0 to 1.
    EXPECT_NEAR(out[47999], 0.5f, 1.0e-3f) << "a quarter of a two-measure sweep";
}

TEST(CurveMod, StateRoundTrip)
{
    CurveMod mod;
    mod.getCurve().addNode(0.25f, 0.9f, 1, 0.7f);
    mod.getCurve().sortNodes();
    juce::ValueTree tree("mod0");
    mod.saveBaseState(tree);
    CurveMod copy;
    copy.loadBaseState(juce::ValueTree::fromXml(tree.toXmlString()));
    // The copy starts with three nodes of its own, so four means that loading replaced them rather
    // than adding to them.
    ASSERT_EQ(copy.getCurve().getNumNodes(), 4);
    for (float x = 0.0f; x <= 1.0f; x += 0.1f)
        EXPECT_FLOAT_EQ(copy.getCurve().getValueAt(x), mod.getCurve().getValueAt(x));
}
