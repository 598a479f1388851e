/*
 * Checks the ADSR envelope by advancing it directly with getValueAfter, by shaping an audio block
 * with applyToBlock, and by running it as a modulator through KindRunner. The direct tests share
 * setTimes, so stage lengths in milliseconds are also sample counts and levels can be worked out
 * by simple proportion. Each call to getValueAfter moves the envelope on, so the order of the
 * calls is part of each test. A start and a later stop drive the gate by hand, while notes or the
 * input level drive it in the modulator tests.
 */
#include "ModKindTestSupport.h"
#include "modulation/ADSRMod.h"

#include <gtest/gtest.h>

using ovlin::test::constantChannels;
using ovlin::test::KindRunner;

namespace
{
// At 1 kHz one sample is one millisecond. Attack 10 ms, decay 20 ms, sustain 50 %, release 40 ms,
// straight segments.
void setTimes(ADSRMod& env)
{
    env.setSampleRate(1000);
    // The three slope parameters are not touched here: their default of 0 is what makes the
    // segments straight.
    env.attackParam->setParamValue(10.0f);
    env.decayParam->setParamValue(20.0f);
    env.sustainParam->setParamValue(50.0f);
    env.releaseParam->setParamValue(40.0f);
}
} // namespace

// Pins the defaults the other tests build on: sustain 50 %, slopes 0, decay stage on and trigger
// level 0.5.
TEST(ADSRMod, ParametersAtConstruction)
{
    ADSRMod env;
    EXPECT_EQ(env.getType(), AutoMod::ADSR);
    struct Row
    {
        MidiParam* p;
        const char* name;
        float start, end, value, skew;
    };
    // A skew of 0.3 gives the short times more of the control's travel. Levels and slopes use 1,
    // which is linear.
    for (const auto& r : {Row{env.attackParam, "Attack", 0.1f, 6000.0f, 10.0f, 0.3f}, Row{env.decayParam, "Decay", 0.1f, 5000.0f, 300.0f, 0.3f},
                          Row{env.sustainParam, "Sustain", 0.0f, 100.0f, 50.0f, 1.0f}, Row{env.releaseParam, "Release", 1.0f, 5000.0f, 500.0f, 0.3f},
                          Row{env.attackSlopeParam, "Attack Slope", -100.0f, 100.0f, 0.0f, 1.0f}, Row{env.decaySlopeParam, "Decay Slope", -100.0f, 100.0f, 0.0f, 1.0f},
                          Row{env.releaseSlopeParam, "Release Slope", -100.0f, 100.0f, 0.0f, 1.0f}})
    {
        EXPECT_EQ(r.p->getDisplayName(), r.name);
        EXPECT_FLOAT_EQ(r.p->getMaxRange().start, r.start) << r.name;
        EXPECT_FLOAT_EQ(r.p->getMaxRange().end, r.end) << r.name;
        EXPECT_FLOAT_EQ((float) r.p->getMaxRange().skew, r.skew) << r.name;
        EXPECT_NEAR(r.p->getParamValue(), r.value, 1.0e-3f) << r.name;
    }
    EXPECT_TRUE(env.decayStageOn.load());
    EXPECT_FLOAT_EQ(env.triggerLevel.load(), 0.5f);
    EXPECT_FALSE(env.isPlaying());
    // An envelope that was never started stays at exactly 0 however far it is advanced.
    EXPECT_EQ(env.getValueAfter(100), 0.0f);
}

// Stage times and levels, stepped with getValueAfter at 1 ms per sample.
TEST(ADSRMod, StageTimesAndLevels)
{
    // The sample count of a step is relative to the step before it, so the rows work only in their
    // written order. The phase is the one reached after that advance.
    struct Step
    {
        int samples;
        float expected;
        ADSRMod::EnvPhase phase;
        const char* label;
    };
    ADSRMod env;
    setTimes(env);
    env.startPlaying(true, nullptr);
    EXPECT_TRUE(env.isPlaying());
    // Attack takes 10 samples, so 5 give 5/10 = 0.5. The sample that reaches the peak already
    // reports decay. Ten of the 20 decay samples then give 1 - 0.5 * 10/20 = 0.75.
    const Step attackToSustain[] = {
        {5, 0.5f, ADSRMod::attack, "half the attack"},
        {5, 1.0f, ADSRMod::decay, "attack done: the peak"},
        {10, 0.75f, ADSRMod::decay, "half the decay"},
        {10, 0.5f, ADSRMod::sustain, "decay done: sustain"},
        {500, 0.5f, ADSRMod::sustain, "sustain holds"},
    };
    for (const auto& s : attackToSustain)
    {
        // The value is asked for first because that call advances the envelope; the phase is only
        // read afterwards.
        EXPECT_NEAR(env.getValueAfter(s.samples), s.expected, 1.0e-5f) << s.label;
        EXPECT_EQ(env.getPhase(), s.phase) << s.label;
    }

    // Changed while the envelope is holding, with no restart. It also sets the level from which
    // the release below begins.
    env.sustainParam->setParamValue(80.0f);
    EXPECT_NEAR(env.getValueAfter(1), 0.8f, 1.0e-5f) << "sustain follows its parameter";

    env.stopPlaying(true);
    EXPECT_TRUE(env.isInRelease());
    // The release falls from 0.8 to 0 over 40 samples: after 10 it is 0.8 * 30/40 = 0.6, after 30
    // it is 0.8 * 10/40 = 0.2, and after 40 the envelope is idle.
    const Step release[] = {
        {10, 0.6f, ADSRMod::release, "a quarter of the release"},
        {20, 0.2f, ADSRMod::release, "three quarters"},
        {10, 0.0f, ADSRMod::idle, "release done"},
    };
    for (const auto& s : release)
    {
        EXPECT_NEAR(env.getValueAfter(s.samples), s.expected, 1.0e-5f) << s.label;
        EXPECT_EQ(env.getPhase(), s.phase) << s.label;
    }
    EXPECT_FALSE(env.isPlaying());
    EXPECT_FALSE(env.isInRelease());

    // One call may cross several phases.
    env.startPlaying(true, nullptr);
    // The 40 samples are 10 of attack, 20 of decay and 10 of sustain, which is still set to 80 %.
    EXPECT_NEAR(env.getValueAfter(40), 0.8f, 1.0e-5f);
    EXPECT_EQ(env.getPhase(), ADSRMod::sustain);
}

// With the decay stage off the attack rises to the sustain level and holds it until the release.
TEST(ADSRMod, DecayStageOffHoldsTheSustainLevel)
{
    ADSRMod env;
    setTimes(env);
    env.decayStageOn = false;
    env.startPlaying(true, nullptr);
    // The attack still takes 10 samples but aims at 0.5 instead of 1, so half of it gives 0.25.
    EXPECT_NEAR(env.getValueAfter(5), 0.25f, 1.0e-5f);
    EXPECT_NEAR(env.getValueAfter(5), 0.5f, 1.0e-5f);
    EXPECT_EQ(env.getPhase(), ADSRMod::sustain);
    for (int i = 0; i < 50; ++i)
        ASSERT_NEAR(env.getValueAfter(1), 0.5f, 1.0e-6f);
    env.stopPlaying(true);
    // Half of the 40 sample release, starting from 0.5.
    EXPECT_NEAR(env.getValueAfter(20), 0.25f, 1.0e-5f);
}

// restart true starts from 0; false continues the attack from the current level. stopPlaying(false)
// stops at once; a second release keeps the first.
TEST(ADSRMod, RestartContinueAndStop)
{
    ADSRMod env;
    setTimes(env);
    env.startPlaying(true, nullptr);
    // 30 samples are exactly attack plus decay, so the release starts from the sustain level 0.5.
    env.getValueAfter(30);
    env.stopPlaying(true);
    EXPECT_NEAR(env.getValueAfter(20), 0.25f, 1.0e-5f);

    env.startPlaying(false, nullptr);
    EXPECT_EQ(env.getPhase(), ADSRMod::attack);
    // Advancing by 0 samples reads the level without moving the envelope.
    EXPECT_NEAR(env.getValueAfter(0), 0.25f, 1.0e-5f) << "continues from the current level";
    // The attack takes its full 10 samples over the remaining distance: 0.25 + 0.75 * 5/10 =
    // 0.625.
    EXPECT_NEAR(env.getValueAfter(5), 0.625f, 1.0e-5f) << "half way from 0.25 to the peak";

    env.startPlaying(true, nullptr);
    EXPECT_NEAR(env.getValueAfter(0), 0.0f, 1.0e-6f) << "restart from 0";
    env.getValueAfter(40);
    env.stopPlaying(true);
    env.getValueAfter(10);
    env.stopPlaying(true);
    // 20 of 40 release samples have passed, so 0.5 * 20/40 = 0.25. Had the second stop begun a new
    // release from 0.375, the value would be 0.375 * 30/40 = 0.28.
    EXPECT_NEAR(env.getValueAfter(10), 0.25f, 1.0e-5f) << "releasing already: the release goes on";

    env.stopPlaying(false);
    EXPECT_FALSE(env.isPlaying());
    EXPECT_EQ(env.getValueAfter(1), 0.0f);
}

// A slope s bends the attack with the exponent 2^(-s/50). Half way through, 50 gives 0.5^0.5 =
// 0.707 and -50 gives 0.5^2 = 0.25.
TEST(ADSRMod, SlopesBendTheSegments)
{
    ADSRMod env;
    setTimes(env);
    env.attackSlopeParam->setParamValue(50.0f); // exponent 2^-1: a fast start
    env.startPlaying(true, nullptr);
    EXPECT_NEAR(env.getValueAfter(5), std::sqrt(0.5f), 1.0e-5f);
    env.attackSlopeParam->setParamValue(-50.0f);
    // Restarting from 0 keeps the first half of the test out of the second measurement.
    env.startPlaying(true, nullptr);
    EXPECT_NEAR(env.getValueAfter(5), 0.25f, 1.0e-5f);
}

TEST(ADSRMod, ApplyToBlockShapesAndClears)
{
    ADSRMod env;
    setTimes(env);
    auto block = constantChannels({1.0f, -1.0f}, 20);
    env.applyToBlock(block);
    EXPECT_EQ(block.getMagnitude(0, 20), 0.0f) << "idle at 0: cleared";

    env.startPlaying(true, nullptr);
    // Filled again because the idle envelope has just cleared it.
    block = constantChannels({1.0f, -1.0f}, 20);
    env.applyToBlock(block);
    // Index 4 is the fifth sample and already has the gain 5/10, so the envelope advances before
    // each sample is scaled. Index 19 has passed the attack and half the decay: 0.75.
    EXPECT_NEAR(block.getSample(0, 4), 0.5f, 1.0e-5f);
    // The same gain as on channel 0: the envelope moves once per sample, not once per channel.
    EXPECT_NEAR(block.getSample(1, 4), -0.5f, 1.0e-5f);
    EXPECT_NEAR(block.getSample(0, 19), 0.75f, 1.0e-5f);
}

// As a modulator: a note-on opens the gate at its sample, the last note-off releases; an input
// above the trigger level opens it too.
TEST(ADSRMod, ModulatorFollowsNotesAndInputLevel)
{
    // Each timed stage is 10 ms, or 480 samples at 48 kHz; sustain stays at its default 50 %.
    ADSRMod env;
    env.attackParam->setParamValue(10.0f);
    env.decayParam->setParamValue(10.0f);
    env.releaseParam->setParamValue(10.0f);
    KindRunner runner(env, 48000.0, 480);

    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 240);
    midi.addEvent(juce::MidiMessage::noteOff(1, 60), 4800);
    const auto out = runner.run(6000, nullptr, &midi);
    EXPECT_EQ(out[239], 0.0f);
    // Index 479 is the 240th sample of the attack, so 240/480 = 0.5.
    EXPECT_NEAR(out[240 + 239], 0.5f, 0.01f) << "half the attack 5 ms after the note";
    EXPECT_NEAR(out[4799], 0.5f, 1.0e-4f) << "sustain";
    EXPECT_NEAR(out[4800 + 239], 0.25f, 0.01f) << "half the release";
    // The release ends 480 samples after the note-off, near sample 5280, so the end of the run is
    // exactly 0.
    EXPECT_EQ(out[5999], 0.0f);
    EXPECT_EQ(env.getLatestState()->envelopePhase.load(), (int) ADSRMod::idle);

    const auto loud = constantChannels({0.8f, 0.8f}, 960);
    // No MIDI is passed, so only the input level, 0.8 against the default trigger level 0.5, can
    // open the gate.
    const auto gated = runner.run(960, &loud);
    EXPECT_NEAR(gated[479], 1.0f, 1.0e-3f) << "the attack reaches the peak 10 ms after the level rose";
    EXPECT_NEAR(env.lastInputLevel.load(), 0.8f, 1.0e-6f);
    EXPECT_NEAR(env.getCurrentEnvelopValue(), gated[959], 1.0e-6f);
    const auto quiet = constantChannels({0.2f, 0.2f}, 960);
    // The same runner goes on from the held sustain; 960 samples leave ample room for the 480
    // sample release.
    const auto released = runner.run(960, &quiet);
    EXPECT_EQ(released[959], 0.0f) << "below the trigger level: released";
}

// The values differ from the defaults, so a load that changed nothing would fail. Going through
// XML text also checks that they survive as text.
TEST(ADSRMod, StateRoundTrip)
{
    ADSRMod env;
    env.attackParam->setParamValue(123.0f);
    env.decayStageOn = false;
    env.triggerLevel = 0.2f;
    juce::ValueTree tree("mod0");
    env.saveBaseState(tree);
    ADSRMod copy;
    copy.loadBaseState(juce::ValueTree::fromXml(tree.toXmlString()));
    EXPECT_NEAR(copy.attackParam->getParamValue(), 123.0f, 1.0e-2f);
    EXPECT_FALSE(copy.decayStageOn.load());
    EXPECT_FLOAT_EQ(copy.triggerLevel.load(), 0.2f);
}

// An envelope is one-sided already: "Range" positive only must not lift its idle 0 to 0.5, while a
// two-sided LFO-style kind is mapped onto 0..1.
TEST(ADSRMod, RangeLeavesTheOneSidedEnvelopeAsItIs)
{
    for (const int range : {AutoMod::rangeBipolar, AutoMod::rangePositiveOnly})
    {
        ADSRMod env;
        env.getMidiParam(AutoMod::rangeParamIndex)->setParamValue((float) range);
        env.attackParam->setParamValue(10.0f);
        env.decayParam->setParamValue(10.0f);
        KindRunner runner(env, 48000.0, 480);

        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 480);
        const auto out = runner.run(4800, nullptr, &midi);
        // Sample 100 lies before the note at 480. Mapping onto 0..1 would turn this 0 into 0.5 and
        // the sustain below into 0.75.
        EXPECT_EQ(out[100], 0.0f) << "idle, range " << range;
        EXPECT_NEAR(out[4799], 0.5f, 1.0e-4f) << "sustain, range " << range;
    }
}
