/*
 * Runs MIDI and audio through the processor and checks that the editors' drawn parts follow. Each
 * test opens a kind in slot 0, runs blocks, lets the editor paint or its timer fire, and then
 * reads back what was drawn: the envelope's dot, the follower's history and bar, the meter and
 * span, the play positions. The order matters, because the blocks change the modulator while
 * painting or the timer brings the change to the editor.
 */
#include "ModEditorTestSupport.h"
#include "modulation/ui/ADSRModUI.h"
#include "modulation/ui/AudioModUI.h"
#include "modulation/ui/CurveModUI.h"
#include "modulation/ui/EnvFollModUI.h"
#include "modulation/ui/SeqModUI.h"

#include <cmath>

using namespace ovlin::test;

namespace
{
// The editors in their slots while the processor runs its real road: MIDI and audio through
// processBlock, the shared transport advanced block by block.
class ModEditorsRoadTest : public ModEditorTest
{
protected:
    static constexpr int blockSize = 64;
    static constexpr double sampleRate = 48000.0;

    // `blocks` blocks of a sine at `amplitude` (0 for silence), the MIDI of `midi` in the first.
    void run(int blocks, float amplitude, juce::MidiBuffer midi = {})
    {
        // One buffer serves all blocks and is filled again each time, because processBlock may
        // overwrite it.
        juce::AudioBuffer<float> buffer(2, blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const float v = amplitude * (float) std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * (double) phase++ / sampleRate);
                buffer.setSample(0, i, v);
                buffer.setSample(1, i, v);
            }
            // The transport moves before the block is processed, so every block sees a new
            // position. Without this step the sequencer and the curve would have no moving
            // transport to follow.
            sharedData().getPlayHead().advance(blockSize, sampleRate);
            processor.processBlock(buffer, midi);
            // Cleared after the first block, otherwise the same note would be sent again in every
            // block.
            midi.clear();
        }
    }

    // On and off share channel 1 and note 60, so the second releases the note the first started.
    static juce::MidiBuffer note(bool on)
    {
        juce::MidiBuffer midi;
        midi.addEvent(on ? juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100) : juce::MidiMessage::noteOff(1, 60), 0);
        return midi;
    }

    // Sample count kept between calls, so the sine goes on without a jump from one run to the
    // next.
    long phase = 0;
};
} // namespace

TEST_F(ModEditorsRoadTest, TheEnvelopeDotRidesAttackDecaySustainAndReleaseFromMidi)
{
    auto mod = openKind(AutoMod::ADSR);
    auto& adsr = dynamic_cast<ADSRMod&>(*mod);
    adsr.attackParam->setParamValue(50.0f);
    adsr.decayParam->setParamValue(50.0f);
    adsr.releaseParam->setParamValue(100.0f);
    adsr.triggerLevel = 2.0f; // the audio gate stays shut: only MIDI plays the envelope
    auto* editor = editorInSlot<ADSRModUI>();
    ASSERT_NE(editor, nullptr);
    auto& graph = editor->getGraph();
    pump(50);

    // The steps add up, each starting where the last ended. After 10 blocks the envelope is 13.3
    // ms into its 50 ms attack, after 50 it is at 66.7 ms in the decay, and after 90 at 120 ms,
    // past both. The note-off then starts the release, seen 13.3 ms into its 100 ms.
    struct Step
    {
        int blocks;
        int midi; // 1 note-on, -1 note-off, 0 none
        int phase;
    };
    // 50 ms is 37.5 blocks of 64 at 48 kHz.
    const Step steps[] = {{10, 1, ADSRMod::attack}, {40, 0, ADSRMod::decay}, {40, 0, ADSRMod::sustain}, {10, -1, ADSRMod::release}};
    juce::Point<float> lastDot;
    for (const auto& s : steps)
    {
        run(s.blocks, 0.0f, s.midi != 0 ? note(s.midi > 0) : juce::MidiBuffer());
        auto state = adsr.getLatestState();
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->envelopePhase.load(), s.phase);
        paintInto(graph);
        EXPECT_TRUE(graph.drewLast());
        // The dot of the sustain step is neither compared nor remembered, so the release dot is
        // compared with the one from the decay.
        if (s.phase != ADSRMod::sustain)
        {
            const auto dot = graph.getLastDot();
            EXPECT_NE(dot, lastDot) << s.phase;
            // The bounds are widened by one pixel to allow a dot centred on the very edge.
            EXPECT_TRUE(graph.getLocalBounds().toFloat().expanded(1.0f).contains(dot)) << dot.toString();
            lastDot = dot;
        }
    }
    // The dot on the release segment lies right of the sustain plateau.
    EXPECT_GT(lastDot.x, (graph.getAttackFraction() + graph.getDecayFraction() + graph.getSustainFraction()) * (float) graph.getWidth() - 1.0f);
}

TEST_F(ModEditorsRoadTest, ASineBurstMovesTheFollowersHistoryAndRangeBar)
{
    openKind(AutoMod::ENV_FOLLOW);
    auto* editor = editorInSlot<EnvFollModUI>();
    ASSERT_NE(editor, nullptr);
    // Silence first, to fix the starting point: a bar of exactly zero height and a history picture
    // without the burst.
    run(4, 0.0f);
    paintInto(editor->getRange());
    EXPECT_EQ(editor->getRange().getLastBarHeight(), 0.0f);
    // A juce::Image is a handle to shared pixels, so a real copy is needed; otherwise later
    // painting could change both sides of the comparison.
    const auto before = editor->getGraph().getImage().createCopy();

    for (int i = 0; i < 20; ++i)
    {
        // Running and painting alternate, 20 rounds of 4 blocks, so the history is drawn while the
        // burst goes on and not just once at its end.
        run(4, 0.5f);
        paintInto(editor->getGraph());
    }
    paintInto(editor->getRange());
    // 0.5 peak is about -6 dB: the bar reaches about 0.9 of the height.
    EXPECT_NEAR(editor->getRange().getLastBarHeight() / (float) editor->getRange().getHeight(), 0.9f, 0.03f);
    const auto& after = editor->getGraph().getImage();
    int changed = 0;
    // Compares a single column, the last but one, pixel by pixel; one differing pixel is enough.
    for (int y = 0; y < after.getHeight(); ++y)
        if (after.getPixelAt(after.getWidth() - 2, y) != before.getPixelAt(before.getWidth() - 2, y))
            ++changed;
    EXPECT_GT(changed, 0);
}

TEST_F(ModEditorsRoadTest, TheAudioModulatorsMeterAndOutputSpanFollowTheSource)
{
    auto mod = openKind(AutoMod::AUDIO);
    ASSERT_TRUE(mod->addLink(processor.getMidiParam(4), 1.0f));
    auto* editor = editorInSlot<AudioModUI>();
    ASSERT_NE(editor, nullptr);
    // The silent run shows that the bar starts from zero, so the later value must come from the
    // sine.
    run(8, 0.0f);
    EXPECT_EQ(editor->getInputMeter().barFraction(), 0.0f);
    run(20, 0.5f);
    EXPECT_GT(editor->getInputMeter().barFraction(), 0.5f);
    EXPECT_GT(editor->getOutputIndicator().barSpan().getLength(), 1.0f);
    paintInto(editor->getInputMeter());
    paintInto(editor->getOutputIndicator());
}

TEST_F(ModEditorsRoadTest, APlayingTransportMovesTheSequencersDotAndTheCurvesPlayhead)
{
    auto seqMod = openKind(AutoMod::SEQ);
    auto& seq = dynamic_cast<SeqMod&>(*seqMod);
    run(10, 0.0f);
    const float p0 = seq.getCurrentPercentage();
    // 100 blocks are 6400 samples, about 133 ms of transport between the two readings.
    run(100, 0.0f);
    const float p1 = seq.getCurrentPercentage();
    EXPECT_NE(p0, p1);
    auto* seqEditor = editorInSlot<SeqModUI>();
    ASSERT_NE(seqEditor, nullptr);
    paintInto(seqEditor->getGraph());
    EXPECT_TRUE(seqEditor->getGraph().drewPlayPosition());

    // Slot 0 turns from SEQ to CURVE here, so everything asserted through the sequencer's editor
    // comes before this call.
    auto curveMod = openKind(AutoMod::CURVE);
    auto& curve = dynamic_cast<CurveMod&>(*curveMod);
    auto* curveEditor = editorInSlot<CurveModUI>();
    ASSERT_NE(curveEditor, nullptr);
    run(50, 0.0f);
    pump(100); // the editor's own 30 Hz timer
    const float first = curve.getCurve().playheadPosition.load();
    // No block is run between the pump and this line, so the position written by the timer still
    // equals the modulator's own.
    EXPECT_FLOAT_EQ(first, curve.getCurrentPercentage());
    run(100, 0.0f);
    pump(100);
    EXPECT_NE(curve.getCurve().playheadPosition.load(), first);
    EXPECT_GT(curveEditor->getPlayheadWrites(), 3);
}
