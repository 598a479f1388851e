#pragma once

#include "dsp/clips/QM_SynthAP.h"
#include "dsp/clips/QM_SynthVoice.h"
#include "dsp/clips/SlideManager.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Our MPE synthesiser. In mono every note goes to voice 0 and slides there from the pitch before
// it; in poly a note takes a free voice, unless voices are still releasing: then the chord glide
// manager moves those voices over to the new chord. The owner hears the master channel's pitch
// wheel as 0..1.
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
    // Stops every voice and releases the instrument's notes like juce::MPESynthesiser's, but lets
    // the instrument go only after the voice lock: the rendering thread takes the instrument's lock
    // and then the voice lock (a note added looks for a free voice), so holding them the other way
    // round here could deadlock against it.
    void setCurrentPlaybackSampleRate(double newRate) override;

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

// Its juce::MPEInstrument, which keeps held notes in order so that letting go of the latest one
// brings back the one before it. Each note number appears at most once: 128 slots reserved up
// front and never released, so the audio thread allocates nothing for it.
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
