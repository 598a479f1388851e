#pragma once

#include "dsp/clips/QM_SynthAP.h"
#include "dsp/clips/QM_SynthVoice.h"
#include "dsp/clips/SlideManager.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The framework's MPE synthesiser. Monophonic mode plays every note on the first voice with a
// legato glide from the previous note's pitch; polyphonic mode takes free voices, except that a
// note arriving while voices still sound in their release goes to the chord glide manager, which
// lets those voices glide into the new chord. The master channel's pitch wheel is forwarded to the
// owning processor as 0..1.
//
// Threads: the thread that renders the synthesiser; the routing allocates nothing (its voice-state
// list is reserved at construction).
class QM_Synthesiser : public juce::MPESynthesiser
{
public:
    explicit QM_Synthesiser(QM_SynthAP* processor);
    ~QM_Synthesiser() override;

    void handleMidiEvent(const juce::MidiMessage& message) override;
    void handleProgramChange(int midiChannel, int programNumber) override;

    float getLastMonoPitch() const noexcept { return lastMonoPitch; }

    // One wheel step of the 14-bit range: smaller changes are not forwarded.
    static constexpr float wheelStep = 6.103888e-05f;

protected:
    void noteAdded(juce::MPENote note) override;
    void notePressureChanged(juce::MPENote note) override;
    void notePitchbendChanged(juce::MPENote note) override;
    void noteTimbreChanged(juce::MPENote note) override;
    void noteReleased(juce::MPENote note) override;

private:
    QM_SynthAP* processor = nullptr;
    float lastMonoPitch = -1.0f;
    std::vector<SlideManager::VoiceState> releasingVoices;
};

// The matching juce::MPEInstrument with a last-note-priority note stack: releasing the newest held
// note plays the previous one again. The stack holds each note number once (at most 128 entries,
// reserved at construction and never shrunk, so the audio thread never allocates for it).
class QM_MPEInstrument : public juce::MPEInstrument
{
public:
    QM_MPEInstrument();
    ~QM_MPEInstrument() override;

    void noteOn(int midiChannel, int midiNoteNumber, juce::MPEValue midiNoteOnVelocity) override;
    void noteOff(int midiChannel, int midiNoteNumber, juce::MPEValue midiNoteOffVelocity) override;
    void pitchbend(int midiChannel, juce::MPEValue value) override;

    struct StackEntry
    {
        int note = 0;
        float velocity = 0.0f;
    };
    const std::vector<StackEntry>& getNoteStack() const noexcept { return noteStack; }

    // When set the instrument behaves exactly as juce::MPEInstrument.
    bool stackBypass = false;

    static constexpr int maxStack = 128;

private:
    std::vector<StackEntry> noteStack;
};
