/*
 * Runs AudioMod over buffers of constant samples, so each expected output can be worked out by
 * hand. A test gives the modulator its sources and settings, hands it to a KindRunner and looks at
 * the values that come back. The remaining tests cover which parameters it may be linked to and
 * whether its settings survive saving and loading.
 */
#include "ModKindTestSupport.h"
#include "modulation/AudioMod.h"

#include <gtest/gtest.h>

using ovlin::test::constantChannels;
using ovlin::test::KindRunner;

namespace
{
juce::Array<ModSource> inputAndSidechain()
{
    juce::Array<ModSource> sources;
    sources.add({"input", "Input", 0, 0});
    // The 2 places the sidechain after the input's two channels, matching the layout of
    // fourChannels().
    sources.add({"sidechain", "Sidechain", 2, 0});
    return sources;
}

// Input (channels 0, 1) at 0.5 and 0.3, sidechain (2, 3) at -0.25.
const juce::AudioBuffer<float>& fourChannels()
{
    static const auto buffer = constantChannels({0.5f, 0.3f, -0.25f, -0.25f}, 960);
    return buffer;
}
} // namespace

// The source's two channels, averaged, sample by sample: from the input and from the sidechain.
TEST(AudioMod, FollowsTheInputAndTheSidechain)
{
    struct Case
    {
        int sourceIndex;
        bool logMode;
        float depthPercent;
        float expected;
        const char* label;
    };
    // Log mode maps -60..0 dB onto 0..1: 0.4 is about -7.96 dB, which gives 52.04 / 60 = 0.867.
    const float logOfInput = (juce::Decibels::gainToDecibels(0.4f) + 60.0f) / 60.0f;
    // The input averages to (0.5 + 0.3) / 2 = 0.4. Depth is a signed factor applied to the result:
    // -0.25 * -0.5 = 0.125.
    const Case cases[] = {
        {0, false, 100.0f, 0.4f, "input"},
        {1, false, 100.0f, -0.25f, "sidechain"},
        {1, false, -50.0f, 0.125f, "sidechain, depth -50 %"},
        {0, true, 100.0f, logOfInput, "input in log mode"},
        {7, false, 100.0f, 0.4f, "an index past the sources follows the input"},
    };
    for (const auto& c : cases)
    {
        AudioMod mod;
        EXPECT_EQ(mod.getType(), AutoMod::AUDIO);
        mod.setSources(inputAndSidechain());
        mod.setSourceIndex(c.sourceIndex);
        mod.logModeParam->setParamValue(c.logMode ? 1.0f : 0.0f);
        mod.depthParam->setParamValue(c.depthPercent);
        KindRunner runner(mod, 48000.0, 480);
        const auto out = runner.run(960, &fourChannels());
        // Checking from the first sample on also shows that the default time setting adds no lag.
        for (float v : out)
            ASSERT_NEAR(v, c.expected, 1.0e-5f) << c.label;
        EXPECT_NEAR(mod.getRecentMin(), c.expected, 1.0e-5f) << c.label;
        EXPECT_NEAR(mod.getRecentMax(), c.expected, 1.0e-5f) << c.label;
        // The source level is unsigned and taken before depth: the sidechain reads 0.25 at -50 %
        // depth too. In log mode it is the log value.
        EXPECT_NEAR(mod.getLatestSourceLevel(), c.logMode ? logOfInput : std::abs(c.sourceIndex == 1 ? -0.25f : 0.4f), 1.0e-5f) << c.label;
    }
}

TEST(AudioMod, ShapeSkewStepAndTime)
{
    // Builds a new modulator for each call, so no setting carries over, and returns the last of
    // 480 samples. At 48 kHz that is the value after 10 ms, which the time case needs.
    auto valueFor = [](auto&& setUp, float input)
    {
        AudioMod mod;
        mod.setSources(inputAndSidechain());
        setUp(mod);
        KindRunner runner(mod, 48000.0, 480);
        const auto buffer = constantChannels({input, input}, 480);
        return runner.run(480, &buffer).back();
    };
    EXPECT_NEAR(valueFor([](AudioMod& m)
                         { m.shapeParam->setParamValue(50.0f); },
                         0.25f),
                0.5f, 1.0e-5f)
        << "0.25^(1/2)";
    EXPECT_NEAR(valueFor([](AudioMod& m)
                         { m.skewParam->setParamValue(50.0f); },
                         0.4f),
                0.6f, 1.0e-5f)
        << "positive half x 1.5";
    EXPECT_NEAR(valueFor([](AudioMod& m)
                         { m.skewParam->setParamValue(50.0f); },
                         -0.4f),
                -0.2f, 1.0e-5f)
        << "negative half x 0.5";
    // Values go to the nearest level: 0.4 falls to 0, while 0.6 below rises to 1.
    EXPECT_NEAR(valueFor([](AudioMod& m)
                         { m.stepParam->setParamValue(3.0f); },
                         0.4f),
                0.0f, 1.0e-5f)
        << "three levels: -1, 0, 1";
    EXPECT_NEAR(valueFor([](AudioMod& m)
                         { m.stepParam->setParamValue(3.0f); },
                         0.6f),
                1.0f, 1.0e-5f);
    // Time: a one-pole over 10 ms reaches 1 - 1/e of a step after 10 ms.
    EXPECT_NEAR(valueFor([](AudioMod& m)
                         { m.timeParam->setParamValue(10.0f); },
                         1.0f),
                1.0f - std::exp(-1.0f), 2.0e-3f);
}

TEST(AudioMod, LinksOnlyToValuesTakingAudioRateModulation)
{
    AudioMod mod;
    MidiParam plain("Plain", juce::NormalisableRange<float>(0.0f, 1.0f));
    MidiParam audioRate("Fast", juce::NormalisableRange<float>(0.0f, 1.0f));
    audioRate.getParam()->acceptsAudioMod.store(true);
    // A parameter does not take audio-rate modulation unless its flag is set, as it is for the
    // second one.
    EXPECT_FALSE(mod.addLink(&plain, 1.0f));
    EXPECT_TRUE(mod.addLink(&audioRate, 1.0f));
    // The parameters are declared after the modulator and so are destroyed before it; the links
    // are dropped while both ends still exist.
    mod.clearLinks();
}

TEST(AudioMod, StateRoundTrip)
{
    AudioMod mod;
    mod.setSourceIndex(1);
    mod.timeParam->setParamValue(20.0f);
    juce::ValueTree tree("mod0");
    mod.saveBaseState(tree);
    // Looks at the tree itself, so a fault in saving can be told from one in loading.
    EXPECT_EQ((int) tree.getProperty("sourceIndex"), 1);
    AudioMod copy;
    copy.loadBaseState(juce::ValueTree::fromXml(tree.toXmlString()));
    // The index is restored although the copy has not been given any sources.
    EXPECT_EQ(copy.getSourceIndex(), 1);
    EXPECT_NEAR(copy.timeParam->getParamValue(), 20.0f, 1.0e-2f);
}
