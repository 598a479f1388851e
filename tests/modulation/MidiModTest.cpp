/*
 * Checks a modulator that turns one chosen kind of MIDI message into a value of 0..1, maps it
 * through a curve and puts it out as -1..1. KindRunner hands each block its own events, so the
 * tests can see the output change on the event's sample and hold afterwards. The last test covers
 * unknown types and the saved state.
 */
#include "ModKindTestSupport.h"
#include "modulation/MidiMod.h"

#include <gtest/gtest.h>

using ovlin::test::KindRunner;

// Each type follows its message from that message's sample on; through the straight curve the
// output is 2 x value - 1.
TEST(MidiMod, FollowsVelocityControllersAndNotes)
{
    struct Case
    {
        int type;
        juce::MidiMessage message;
        float before, after;
        const char* label;
    };
    // Before its message each type rests at 0, which comes out as -1, except the pitch wheel at
    // 0.5, which comes out as 0. A velocity of 100 gives 100 / 127 = 0.787 and an output of 0.575.
    const Case cases[] = {
        {MidiMod::Velocity, juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 0.0f, 100.0f / 127.0f, "velocity"},
        {MidiMod::Aftertouch, juce::MidiMessage::channelPressureChange(1, 64), 0.0f, 64.0f / 127.0f, "channel pressure"},
        {MidiMod::Aftertouch, juce::MidiMessage::aftertouchChange(1, 60, 32), 0.0f, 32.0f / 127.0f, "key pressure"},
        {MidiMod::MPE_X, juce::MidiMessage::pitchWheel(1, 16383), 0.5f, 1.0f, "pitch wheel (rests at the middle)"},
        {MidiMod::MPE_Y, juce::MidiMessage::controllerEvent(1, 74, 127), 0.0f, 1.0f, "controller 74"},
        {MidiMod::Note, juce::MidiMessage::noteOn(1, 64, (juce::uint8) 10), 0.0f, 64.0f / 127.0f, "note number"},
        {MidiMod::Release, juce::MidiMessage::noteOff(1, 60, (juce::uint8) 50), 0.0f, 50.0f / 127.0f, "release velocity"},
    };
    for (const auto& c : cases)
    {
        // A new modulator for each case keeps the value of one message from reaching the next
        // case.
        MidiMod mod;
        EXPECT_EQ(mod.getType(), AutoMod::MIDI);
        mod.setMidiType(c.type);
        KindRunner runner(mod, 48000.0, 480);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 99), 5); // ignored by every type
        midi.addEvent(c.message, 200);
        // Two blocks of 480 are run and the message falls in the first. Sample 959 ends the
        // second, which has no events, so it shows that the value carries over between blocks.
        const auto out = runner.run(960, nullptr, &midi);
        EXPECT_NEAR(out[199], 2.0f * c.before - 1.0f, 1.0e-5f) << c.label;
        EXPECT_NEAR(out[200], 2.0f * c.after - 1.0f, 1.0e-4f) << c.label;
        EXPECT_NEAR(out[959], 2.0f * c.after - 1.0f, 1.0e-4f) << c.label << " holds";
    }
}

TEST(MidiMod, CurveMapsTheValue)
{
    MidiMod mod;
    auto& curve = mod.getCurve();
    // The falling line replaces the default curve and gives 1 - x.
    curve.clearNodes();
    curve.addNode(0.0f, 1.0f);
    curve.addNode(1.0f, 0.0f);
    curve.refreshCurve(0.0f, 1.0f);
    KindRunner runner(mod, 48000.0, 480);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.75f), 0);
    // The velocity is stored in 7 bits as 95, or 0.748, so the output is about -0.496 rather than
    // exactly -0.5; hence the wide tolerance.
    EXPECT_NEAR(runner.run(480, nullptr, &midi)[10], 2.0f * 0.25f - 1.0f, 1.0e-2f);
}

TEST(MidiMod, TypeIsCheckedAndSaved)
{
    MidiMod mod;
    // 42 is no message type, and Velocity stays selected.
    mod.setMidiType(42);
    EXPECT_EQ(mod.getMidiType(), MidiMod::Velocity);
    mod.setMidiType(MidiMod::MPE_Y);
    mod.getCurve().addNode(0.5f, 0.2f);
    mod.getCurve().sortNodes();
    juce::ValueTree tree("midiMod0");
    mod.saveBaseState(tree);
    MidiMod copy;
    copy.loadBaseState(juce::ValueTree::fromXml(tree.toXmlString()));
    EXPECT_EQ(copy.getMidiType(), MidiMod::MPE_Y);
    // The default straight curve would give 0.5 here, so 0.2 shows that the curve was saved along
    // with the type.
    EXPECT_FLOAT_EQ(copy.getCurve().getValueAt(0.5f), 0.2f);
}
