/*
 * Feeds a step sequencer known step values and checks the samples and positions it plays back. The
 * tests write steps by position (0..1 over the pattern), by clearing or by recording a parameter,
 * then read them with getStep, interpolate them with getAutoVal, or render them through a
 * KindRunner. The runner's context supplies tempo, transport position and the record flag, so a
 * test sets these before the run they apply to. Successive runs on one runner continue from where
 * the last one stopped, and the loop and recording tests rely on this.
 */
#include "ModKindTestSupport.h"
#include "modulation/SeqMod.h"

#include <gtest/gtest.h>

using ovlin::test::KindRunner;

namespace
{
constexpr double sampleRate = 48000.0;

// Step k holds k / 8 - 1: -1, -0.875, ..., 0.875.
void fillRamp(SeqMod& seq)
{
    // Writes at the middle of each sixteenth, (k + 0.5) / 16, so rounding cannot tip a value into
    // a neighbouring step. This only fits a sequence that has 16 steps in use.
    for (int k = 0; k < 16; ++k)
    {
        seq.setAutomationData(((float) k + 0.5f) / 16.0f, (float) k / 8.0f - 1.0f);
        // Ends the stroke, so the next write stands alone and is not joined to this one by a line.
        seq.setGesturing(false);
    }
}
} // namespace

TEST(SeqMod, Parameters)
{
    SeqMod seq;
    EXPECT_EQ(seq.getType(), AutoMod::SEQ);
    EXPECT_EQ(seq.getNumSteps(), 16);
    EXPECT_FLOAT_EQ(seq.stepsParam->getMaxRange().start, 4.0f);
    EXPECT_FLOAT_EQ(seq.stepsParam->getMaxRange().end, 64.0f);
    EXPECT_EQ(seq.lengthParam->getUnits(), "meas");
    EXPECT_FLOAT_EQ(seq.lengthParam->getParamValue(), 1.0f);
    for (auto* p : {seq.shapeParam, seq.skewParam, seq.destParam, seq.amtParam})
        EXPECT_NE(p, nullptr);
}

// Sixteen steps over one measure are sixteenths: at 120 BPM each lasts 125 ms (6000 samples).
TEST(SeqMod, StepsAtSixteenths)
{
    SeqMod seq;
    fillRamp(seq);
    KindRunner runner(seq, sampleRate, 512);
    runner.context.bpm = 120.0;
    const auto out = runner.run(96000);
    for (int k = 0; k < 16; ++k)
    {
        // Both probes sit 100 samples inside the step's edges, so the test pins the step length
        // without depending on the exact sample of the change.
        EXPECT_FLOAT_EQ(out[(size_t) (6000 * k + 100)], (float) k / 8.0f - 1.0f) << "start of step " << k;
        EXPECT_FLOAT_EQ(out[(size_t) (6000 * k + 5900)], (float) k / 8.0f - 1.0f) << "end of step " << k;
    }
    // The position is circular: after a whole pass it may read just above 0 or just below 1, so
    // the shorter way round to the start is measured.
    const float played = seq.getCurrentPercentage();
    EXPECT_LT(std::min(played, 1.0f - played), 1.0e-3f) << "a whole measure: back at the start";

    // At 90 BPM a sixteenth is 166.7 ms.
    SeqMod slower;
    fillRamp(slower);
    KindRunner slowRunner(slower, sampleRate, 512);
    slowRunner.context.bpm = 90.0;
    // A measure is 4 * 60 / 90 s = 128000 samples, so a step is 8000: sample 7900 is still in step
    // 0 and 8100 is in step 1.
    const auto slow = slowRunner.run(16000);
    EXPECT_FLOAT_EQ(slow[7900], -1.0f);
    EXPECT_FLOAT_EQ(slow[8100], -0.875f);
}

TEST(SeqMod, SyncedToThePlayingTransport)
{
    SeqMod seq;
    fillRamp(seq);
    seq.syncParam->setParamValue(1.0f);
    KindRunner runner(seq, sampleRate);
    runner.context.isPlaying = true;
    // 6.25 - 4 = 2.25 beats into the second measure, times 4 sixteenths a beat, gives step 9,
    // whose ramp value is 0.125.
    runner.context.ppqPosition = 6.25; // half a 4/4 measure past the first one: step 9
    EXPECT_FLOAT_EQ(runner.run(10)[0], 9.0f / 8.0f - 1.0f);
}

TEST(SeqMod, AutoValAtTheEndsAndClear)
{
    SeqMod seq;
    fillRamp(seq);
    EXPECT_FLOAT_EQ(seq.getAutoVal(0.0f), -1.0f);
    EXPECT_FLOAT_EQ(seq.getAutoVal(0.99999f), 0.875f);
    EXPECT_FLOAT_EQ(seq.getAutoVal(1.0f), -1.0f) << "wraps to the start";
    // Clearing covers the whole storage up to maxSteps, not just the 16 steps in use.
    seq.clearAutomation(0.25f);
    for (int k = 0; k < SeqMod::maxSteps; ++k)
        ASSERT_EQ(seq.getStep(k), 0.25f);
    seq.clearAutomation(7.0f);
    EXPECT_EQ(seq.getStep(3), 1.0f) << "limited to -1..1";
}

// A drag that jumps over steps fills them in a straight line; a new gesture does not.
TEST(SeqMod, SetAutomationDataFillsSkippedSteps)
{
    SeqMod seq;
    seq.setGesturing(true);
    seq.setAutomationData(0.5f / 16.0f, -1.0f); // step 0
    seq.setAutomationData(4.5f / 16.0f, 1.0f);  // step 4: 1..3 filled
    EXPECT_FLOAT_EQ(seq.getStep(1), -0.5f);
    EXPECT_FLOAT_EQ(seq.getStep(2), 0.0f);
    EXPECT_FLOAT_EQ(seq.getStep(3), 0.5f);
    // The line now runs backwards from step 4 (1.0) to step 2 (0.0), which gives step 3 the value
    // 0.5 again.
    seq.setAutomationData(2.5f / 16.0f, 0.0f); // back to step 2: step 3 filled
    EXPECT_FLOAT_EQ(seq.getStep(3), 0.5f);
    EXPECT_FLOAT_EQ(seq.getStep(2), 0.0f);

    seq.setGesturing(false);
    // Joined to step 2 (0.0), this would have put 0.5 into step 6; with the gesture ended, step 6
    // keeps its 0.
    seq.setAutomationData(10.5f / 16.0f, 1.0f); // a new stroke: nothing between
    EXPECT_EQ(seq.getStep(6), 0.0f);
    EXPECT_EQ(seq.getStep(10), 1.0f);
}

// "Amt" turns the end of every step into a slope to the next; "Skew" bends the values.
TEST(SeqMod, SlopeAndSkew)
{
    SeqMod seq;
    seq.stepsParam->setParamValue(4.0f);
    seq.setAutomationData(0.1f, -1.0f);
    seq.setGesturing(false);
    // With 4 steps a position of 0.3 is 1.2 steps in, so this sets step 1, while 0.1 above set
    // step 0.
    seq.setAutomationData(0.3f, 1.0f);
    seq.setGesturing(false);
    seq.amtParam->setParamValue(50.0f);
    EXPECT_FLOAT_EQ(seq.getAutoVal(0.1f), -1.0f) << "first half of the step holds";
    // 0.1875 * 4 = 0.75 of step 0. With "Amt" at 50 the slope covers 0.5..1 of the step, so this
    // is half way from -1 to 1.
    EXPECT_NEAR(seq.getAutoVal(0.1875f), 0.0f, 1.0e-5f) << "middle of the slope";
    EXPECT_NEAR(seq.getAutoVal(0.25f - 1.0e-6f), 1.0f, 1.0e-3f) << "arrives at the next step";
    seq.amtParam->setParamValue(0.0f);
    // A flat 0.5 in every step leaves skew as the one influence on the result, whatever position
    // is asked for.
    seq.clearAutomation(0.5f);
    seq.skewParam->setParamValue(50.0f);
    EXPECT_NEAR(seq.getAutoVal(0.5f), std::sqrt(0.5f), 1.0e-5f) << "0.5^(1/2): a positive skew lifts the values";
}

TEST(SeqMod, LoopOffPlaysOnceAndANoteRestarts)
{
    SeqMod seq;
    fillRamp(seq);
    seq.loopModeParam->setParamValue(0.0f);
    KindRunner runner(seq, sampleRate, 512);
    const auto out = runner.run(100000);
    EXPECT_FLOAT_EQ(out[99999], 0.875f) << "held on the last step";
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 90), 10);
    // The note sits at sample 10: sample 9 must still hold the last step and sample 11 must play
    // step 0.
    const auto again = runner.run(512, nullptr, &midi);
    EXPECT_FLOAT_EQ(again[9], 0.875f);
    EXPECT_FLOAT_EQ(again[11], -1.0f);
}

TEST(SeqMod, RecordsTheParameterWhileTheProcessorRecords)
{
    SeqMod seq;
    MidiParam param("P", juce::NormalisableRange<float>(0.0f, 1.0f));
    // The sequence stores -1..1, so 0.75 of a 0..1 parameter is recorded as 0.75 * 2 - 1 = 0.5.
    param.updateValue(0.75f, false);
    seq.setRecording(&param);
    EXPECT_TRUE(seq.isRecording());
    KindRunner runner(seq, sampleRate, 512);
    runner.run(6000);
    EXPECT_EQ(seq.getStep(0), 0.0f) << "not while the processor does not record";
    runner.context.recordMods = true;
    // The first run used up step 0 without recording, so this one passes over step 1.
    runner.run(6000);
    EXPECT_FLOAT_EQ(seq.getStep(1), 0.5f);
    EXPECT_TRUE(seq.wasRecorded());
    seq.stopRecording();
    EXPECT_FALSE(seq.isRecording());
}

TEST(SeqMod, StateRoundTrip)
{
    SeqMod seq;
    fillRamp(seq);
    seq.setWasRecorded(true);
    // Set after the ramp is filled: with 32 steps the positions in fillRamp would land on steps 1,
    // 3, 5 and so on.
    seq.stepsParam->setParamValue(32.0f);
    juce::ValueTree tree("mod0");
    seq.saveBaseState(tree);
    SeqMod copy;
    copy.loadBaseState(juce::ValueTree::fromXml(tree.toXmlString()));
    for (int k = 0; k < SeqMod::maxSteps; ++k)
        ASSERT_FLOAT_EQ(copy.getStep(k), seq.getStep(k)) << k;
    EXPECT_TRUE(copy.wasRecorded());
    EXPECT_EQ(copy.getNumSteps(), 32);
}
