#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

// A lane of notes of one MIDI note number on a timeline in quarter notes (PPQ): notes are drawn
// in, moved, cut and erased, stored in a scene and rendered to MIDI.
//
// Threads: adding and removing notes take the array's lock; the MIDI rendering, addNoteOff,
// getNoteEventAt and the sort read or reorder without it, so the owner keeps edits and those
// reads on one thread.
class BeatSequence : public juce::ChangeBroadcaster
{
public:
    struct NoteEvent : juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<NoteEvent>;

        NoteEvent(float startPpq, float endPpq, juce::MPENote mpeNote, juce::Colour noteColour = juce::Colours::grey)
            : start(startPpq), end(endPpq), note(mpeNote), colour(noteColour)
        {
        }

        // Moves (both ends changed) or resizes (one end changed) with the ends snapped to a grid.
        void moveNote(float newStart, float newEnd, float grid);

        float start = 0.0f;
        float end = 0.0f;
        juce::MPENote note;
        juce::Colour colour = juce::Colours::grey;
    };

    explicit BeatSequence(int noteNumber = -1, juce::Colour colour = juce::Colours::grey);

    void addNoteOn(float startPpq, float lengthPpq, float velocity);
    void addNoteOff(float ppq);
    void clearNotesWithin(juce::Range<float> range);
    NoteEvent* getNoteEventAt(float ppq);
    juce::MidiMessageSequence getMidiSequence();

    void saveScene(juce::ValueTree tree);
    void loadScene(juce::ValueTree tree);

    int getNoteNumber() const noexcept { return noteNumber; }
    void setNoteNumber(int number) noexcept { noteNumber = number; }
    void setColour(juce::Colour c) noexcept { colour = c; }
    const juce::ReferenceCountedArray<NoteEvent, juce::CriticalSection>& getNotes() const noexcept { return notes; }

    // A cut note stops this far before the note that cuts it.
    static constexpr float cutGapPpq = 0.01f;
    // A scene asking for more notes than this is refused rather than creating that many children.
    static constexpr int maximumSceneNotes = 65536;

private:
    juce::MPENote makeNote(float velocity) const;

    int noteNumber = -1;
    juce::Colour colour;
    juce::ReferenceCountedArray<NoteEvent, juce::CriticalSection> notes;
};

// Several lanes rendered together as one MIDI sequence or a standard MIDI file. The lanes are not
// owned.
class MidiClip
{
public:
    void clearNotesWithin(juce::Range<float> range);
    juce::MidiMessageSequence getMidiWithin(juce::Range<float> range);
    // One 4/4 bar (0 ... 4 PPQ) at 96 ticks per quarter note.
    juce::MidiFile getAsFile();

    juce::Array<BeatSequence*> sequences;

    static constexpr int ticksPerQuarterNote = 96;
};
