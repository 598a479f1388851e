#include "dsp/clips/QM_Synthesiser.h"
#include "SynthTestSupport.h"
#include "common/RealtimeAudit.h"

#include <gtest/gtest.h>

using namespace ovlin::test::clips;
using juce::MidiMessage;

namespace
{
// Exposes the routing callbacks so that the audit can call exactly them.
struct ExposedSynth : QM_Synthesiser
{
    using QM_Synthesiser::noteAdded;
    using QM_Synthesiser::QM_Synthesiser;
};
} // namespace

TEST(QM_Synthesiser, MonophonicNotesGlideFromThePreviousPitch)
{
    TestSynthOwner owner(2, false);
    owner.polyphonic = false;
    owner.render({MidiMessage::noteOn(1, 60, (juce::uint8) 100)});
    EXPECT_EQ(owner.voice(0).legatos, 1);
    EXPECT_EQ(owner.voice(0).legatoFrom, -1.0f);
    EXPECT_EQ(owner.voice(0).legatoTo, 60.0f);
    owner.render({MidiMessage::noteOn(1, 64, (juce::uint8) 100)});
    EXPECT_EQ(owner.voice(0).legatoFrom, 60.0f);
    EXPECT_EQ(owner.voice(0).legatoTo, 64.0f);
    EXPECT_EQ(owner.voice(0).startedNote, 64);
    EXPECT_EQ(owner.voice(1).starts, 0);
    EXPECT_EQ(owner.synth.getLastMonoPitch(), 64.0f);

    // A synthesiser without voices ignores notes.
    TestSynthOwner silent(0, false);
    silent.polyphonic = false;
    silent.render({MidiMessage::noteOn(1, 60, (juce::uint8) 100)});
    EXPECT_EQ(silent.synth.getLastMonoPitch(), -1.0f);
}

// Held 60, 64, 67: releasing 67 plays 64 again with its own velocity; releasing the older 60
// re-triggers nothing; releasing the last held note releases everything.
TEST(QM_Synthesiser, NoteStackBringsBackThePreviousNote)
{
    TestSynthOwner owner(1, false);
    owner.polyphonic = false;
    owner.render({MidiMessage::noteOn(1, 60, (juce::uint8) 30), MidiMessage::noteOn(1, 64, (juce::uint8) 80), MidiMessage::noteOn(1, 67, (juce::uint8) 110)});
    ASSERT_EQ(owner.instrument.getNoteStack().size(), 3u);
    const int startsBefore = owner.voice(0).starts;

    owner.render({MidiMessage::noteOff(1, 67)});
    EXPECT_EQ(owner.voice(0).starts, startsBefore + 1);
    EXPECT_EQ(owner.voice(0).startedNote, 64);
    EXPECT_NEAR(owner.voice(0).startedVelocity, 80.0f / 127.0f, 1.0f / 127.0f);
    EXPECT_EQ(owner.voice(0).legatoFrom, 67.0f);
    EXPECT_EQ(owner.instrument.getNoteStack().size(), 2u);

    owner.render({MidiMessage::noteOff(1, 60)});
    EXPECT_EQ(owner.voice(0).starts, startsBefore + 1);
    ASSERT_EQ(owner.instrument.getNoteStack().size(), 1u);
    EXPECT_EQ(owner.instrument.getNoteStack()[0].note, 64);

    owner.render({MidiMessage::noteOff(1, 64)});
    EXPECT_TRUE(owner.instrument.getNoteStack().empty());
    EXPECT_EQ(owner.instrument.getNumPlayingNotes(), 0);

    // Bypassed, the instrument keeps no stack.
    TestSynthOwner plain(1, false);
    plain.instrument.stackBypass = true;
    plain.render({MidiMessage::noteOn(1, 60, (juce::uint8) 30), MidiMessage::noteOn(1, 64, (juce::uint8) 80)});
    EXPECT_TRUE(plain.instrument.getNoteStack().empty());
}

TEST(QM_Synthesiser, PolyphonicNotesWithAndWithoutChordGlides)
{
    // Glide 1.0: a new note takes a free voice at once, also while others release.
    TestSynthOwner direct(4, false);
    direct.glide = 1.0f;
    direct.render({MidiMessage::noteOn(1, 60, (juce::uint8) 100), MidiMessage::noteOn(1, 64, (juce::uint8) 100)});
    direct.render({MidiMessage::noteOff(1, 60), MidiMessage::noteOff(1, 64)});
    direct.render({MidiMessage::noteOn(1, 67, (juce::uint8) 100)});
    EXPECT_FALSE(direct.slides.isCollecting());
    int started67 = 0;
    for (int v = 0; v < 4; ++v)
        started67 += direct.voice(v).startedNote == 67 ? 1 : 0;
    EXPECT_EQ(started67, 1);

    // Glide below 1: the chord goes to the glide manager, which starts it when its window closes.
    TestSynthOwner glide(4, false);
    glide.render({MidiMessage::noteOn(1, 60, (juce::uint8) 100), MidiMessage::noteOn(1, 64, (juce::uint8) 100)});
    glide.render({MidiMessage::noteOff(1, 60), MidiMessage::noteOff(1, 64)});
    ASSERT_TRUE(glide.voice(0).isPlayingButReleased());
    glide.render({MidiMessage::noteOn(1, 64, (juce::uint8) 100), MidiMessage::noteOn(1, 67, (juce::uint8) 100)}, 240); // 5 ms
    EXPECT_TRUE(glide.slides.isCollecting());
    EXPECT_EQ(glide.voice(0).starts + glide.voice(1).starts, 2);
    glide.render(glide.midi = {}, 480); // 15 ms in all
    EXPECT_FALSE(glide.slides.isCollecting());
    EXPECT_EQ(glide.voice(1).startedNote, 64); // the common tone keeps its voice
    EXPECT_EQ(glide.voice(0).startedNote, 67);
    EXPECT_EQ(glide.voice(0).glides, 1);
    EXPECT_EQ(glide.voice(0).glideFrom, 60.0f);
    EXPECT_EQ(glide.voice(0).glideTo, 67.0f);
}

TEST(QM_Synthesiser, MasterWheelReachesTheProcessor)
{
    struct Case
    {
        bool mpe;
        int channel, value;
        bool forwarded;
        const char* label;
    };
    const Case cases[] = {
        {false, 5, 12000, true, "legacy: any channel"},
        {true, 1, 12000, true, "MPE: the master channel"},
        {true, 2, 12000, false, "MPE: a member channel is a note's own bend"},
        {true, 1, 8192, true, "the centre"},
    };
    for (const auto& c : cases)
    {
        TestSynthOwner owner(2, c.mpe);
        owner.masterBend = 0.0f;
        owner.render({MidiMessage::pitchWheel(c.channel, c.value)});
        if (c.forwarded)
            EXPECT_FLOAT_EQ(owner.masterBend, (float) c.value / 16383.0f) << c.label;
        else
            EXPECT_EQ(owner.bendChanges, 0) << c.label;
    }

    // A change smaller than one wheel step is not forwarded.
    TestSynthOwner owner(2, false);
    owner.masterBend = 8192.0f / 16383.0f + 0.00003f;
    owner.render({MidiMessage::pitchWheel(1, 8192)});
    EXPECT_EQ(owner.bendChanges, 0);
}

TEST(QM_Synthesiser, HostileMidi)
{
    for (bool mpe : {false, true})
    {
        TestSynthOwner owner(6, mpe);
        juce::MidiBuffer midi;
        const juce::uint8 stray[] = {0x3c, 0x40};
        midi.addEvent(stray, 2, 0);
        midi.addEvent(MidiMessage::noteOff(3, 61), 1); // no note-on before it
        for (int ch = 1; ch <= 16; ++ch)
            midi.addEvent(MidiMessage::noteOn(ch, 40 + ch, (juce::uint8) 90), 2);
        for (int ch = 2; ch <= 16; ++ch)
            midi.addEvent(MidiMessage::pitchWheel(ch, ch * 1000), 3);
        midi.addEvent(MidiMessage::programChange(1, 5), 4);
        owner.render(midi, 512);
        for (int ch = 1; ch <= 16; ++ch)
            midi.addEvent(MidiMessage::noteOff(ch, 40 + ch), 5);
        owner.render(midi, 512);
        for (int k = 0; k < 512; ++k)
            ASSERT_TRUE(std::isfinite(owner.buffer.getSample(0, k)));
        EXPECT_EQ(owner.instrument.getNumPlayingNotes(), 0);
    }
}

// The routing this system adds (mono legato, the chord glide hand-over) and the glide manager
// allocate and wait for nothing. juce::MPEInstrument and juce::MPESynthesiser themselves lock
// their note and voice lists and grow their note array; the full render's counts are reported.
TEST(QM_Synthesiser, RoutingAllocatesAndWaitsForNothing)
{
    if (!rtaudit::available())
        GTEST_SKIP() << "the real-time audit needs the allocator, which this build's sanitiser owns";
    struct Owner : TestSynthOwner
    {
        Owner()
            : TestSynthOwner(8, false)
        {
        }
    };
    Owner owner;
    ExposedSynth& exposed = static_cast<ExposedSynth&>(static_cast<juce::MPESynthesiser&>(owner.synth));
    juce::MPENote notes[6];
    for (int i = 0; i < 6; ++i)
    {
        notes[i] = juce::MPENote(1, 60 + 2 * i, juce::MPEValue::from7BitInt(90), juce::MPEValue::centreValue(), juce::MPEValue::centreValue(), juce::MPEValue::centreValue());
        notes[i].noteID = (juce::uint16)(500 + i);
    }
    // Voices sounding in their release, for the glide hand-over.
    owner.render({MidiMessage::noteOn(1, 48, (juce::uint8) 100), MidiMessage::noteOn(1, 55, (juce::uint8) 100), MidiMessage::noteOn(1, 59, (juce::uint8) 100)});
    owner.render({MidiMessage::noteOff(1, 48), MidiMessage::noteOff(1, 55), MidiMessage::noteOff(1, 59)});

    const auto routing = rtaudit::audit([&]
                                        {
        owner.polyphonic = false;
        for (int i = 0; i < 6; ++i)
            exposed.noteAdded(notes[i]);
        owner.polyphonic = true;
        for (int i = 0; i < 6; ++i)
            exposed.noteAdded(notes[i]);
        owner.slides.moveTimer(20.0f); });
    EXPECT_TRUE(routing.clean()) << rtaudit::describe(routing);

    // The whole render through a chord change, for the record (the MIDI is laid out beforehand).
    TestSynthOwner full(8, false);
    juce::MidiBuffer chord, release, next, none;
    for (int n : {48, 52, 55})
    {
        chord.addEvent(MidiMessage::noteOn(1, n, (juce::uint8) 100), 0);
        release.addEvent(MidiMessage::noteOff(1, n), 0);
        next.addEvent(MidiMessage::noteOn(1, n + 2, (juce::uint8) 100), 0);
    }
    full.render(chord, 256);
    full.render(release, 256);
    const auto all = rtaudit::audit([&]
                                    {
        full.render(chord, 256);
        full.render(release, 256);
        full.render(next, 256);
        for (int b = 0; b < 4; ++b)
            full.render(none, 256); });
    std::printf("[figure] full MPE render through a chord glide, counted inside the JUCE base classes: %s\n", rtaudit::describe(all).c_str());
}
