/*
 * Assigns the notes of an MPE instrument to voices and remembers held keys in order. MIDI enters
 * through handleMidiEvent and goes to the base class, which updates the instrument; the instrument
 * calls back into noteAdded and noteReleased, where voices are chosen and the slide manager is
 * told. The processor supplies the instrument, the glide setting and the manager, so it must
 * outlive the synthesiser.
 */
#include "dsp/clips/QM_Synthesiser.h"

#include <cmath>

// The owner is used before the body runs, so it must be non-null and already able to hand out its
// instrument.
QM_Synthesiser::QM_Synthesiser(QM_SynthAP* owner)
    : juce::MPESynthesiser(owner->getMPEInstrument()), processor(owner)
{
    releasingVoices.reserve(SlideManager::capacity);
    // Keeps a burst of MIDI events from splitting the block into tiny pieces; not being strict, it
    // allows a shorter first piece.
    setMinimumRenderingSubdivisionSize(32, false);
}

QM_Synthesiser::~QM_Synthesiser() = default;

void QM_Synthesiser::noteAdded(juce::MPENote note)
{
    if (!processor->isPolyphonic())
    {
        if (getNumVoices() == 0)
            return;
        const float pitch = (float) note.initialNote;
        // The voice list is read without the base class's voice lock (getVoice takes it): voices
        // change only while the synthesiser is not rendering, and this runs inside its rendering.
        auto* first = voices.getUnchecked(0);
        // The glide is set before startVoice so the voice has it when the note begins: 60 followed
        // by 64 gives setLegato(64, 60). The last pitch outlives its note, so a note after a pause
        // receives it too.
        if (auto* voice = dynamic_cast<QM_SynthVoice*>(first))
            voice->setLegato(pitch, lastMonoPitch);
        lastMonoPitch = pitch;
        startVoice(first, note);
        return;
    }

    if (processor->getGlide() < 1.0f)
    {
        releasingVoices.clear();
        for (int i = 0; i < getNumVoices() && (int) releasingVoices.size() < SlideManager::capacity; ++i)
        {
            auto* voice = voices.getUnchecked(i);
            if (voice == nullptr || !voice->isActive() || !voice->isPlayingButReleased())
                continue;
            const auto* q = dynamic_cast<QM_SynthVoice*>(voice);
            const float offset = q != nullptr ? q->currentPitchOffset : 0.0f;
            // Stores the sounding pitch, so note 60 with an offset of 0.5 is entered as 60.5.
            releasingVoices.push_back({i, (float) voice->getCurrentlyPlayingNote().initialNote + offset, true});
        }
        if (!releasingVoices.empty())
        {
            auto& slides = processor->getSlideManager();
            slides.updateActiveVoices(releasingVoices);
            slides.noteOn(note);
            // The note is now the manager's; falling through would start a voice for it here as
            // well.
            return;
        }
    }

    // Passing true lets the search take over a sounding voice when none is free.
    if (auto* voice = findFreeVoice(note, true))
        startVoice(voice, note);
}

void QM_Synthesiser::notePressureChanged(juce::MPENote note) { juce::MPESynthesiser::notePressureChanged(note); }

void QM_Synthesiser::notePitchbendChanged(juce::MPENote note) { juce::MPESynthesiser::notePitchbendChanged(note); }

void QM_Synthesiser::noteTimbreChanged(juce::MPENote note) { juce::MPESynthesiser::noteTimbreChanged(note); }

void QM_Synthesiser::noteReleased(juce::MPENote note)
{
    // Sent for every release, including notes that went straight to a voice, so the manager also
    // gets IDs it was never given.
    processor->getSlideManager().noteOff((int) note.noteID);
    juce::MPESynthesiser::noteReleased(note);
}

void QM_Synthesiser::handleMidiEvent(const juce::MidiMessage& message)
{
    juce::MPESynthesiser::handleMidiEvent(message);

    if (!message.isPitchWheel())
        return;
    // In legacy mode a wheel on any channel counts. In MPE mode the member channels bend their own
    // notes and stay out of the master bend.
    if (!instrument.isLegacyModeEnabled() && !instrument.isMasterChannel(message.getChannel()))
        return;
    // The wheel's centre, 8192, becomes about 0.50003.
    const float value = (float) message.getPitchWheelValue() / 16383.0f;
    if (std::abs(value - processor->getMasterBend()) >= wheelStep)
        processor->setMasterBend(value);
}

void QM_Synthesiser::handleProgramChange(int, int) {}

void QM_Synthesiser::setCurrentPlaybackSampleRate(double newRate)
{
    // The note state's lock, then the instrument's (inside), as when rendering.
    juce::MPESynthesiserBase::setCurrentPlaybackSampleRate(newRate);
    {
        const juce::ScopedLock sl(voicesLock);
        for (auto* voice : voices)
        {
            auto note = voice->getCurrentlyPlayingNote();
            note.noteOffVelocity = juce::MPEValue::from7BitInt(64);
            note.keyState = juce::MPENote::off;
            // Cuts the voice without a tail before it gets the new rate, so no release runs across
            // the change.
            stopVoice(voice, note, false);
            voice->setCurrentSampleRate(newRate);
        }
    }
    instrument.releaseAllNotes();
}

//==================================================================================================
QM_MPEInstrument::QM_MPEInstrument()
{
    noteStack.reserve(maxStack);
}

QM_MPEInstrument::~QM_MPEInstrument() = default;

void QM_MPEInstrument::noteOn(int midiChannel, int midiNoteNumber, juce::MPEValue velocity)
{
    juce::MPEInstrument::noteOn(midiChannel, midiNoteNumber, velocity);
    if (stackBypass)
        return;
    // A key struck again while still listed keeps its old place and velocity.
    for (const auto& e : noteStack)
        if (e.note == midiNoteNumber)
            return;
    if ((int) noteStack.size() < maxStack)
        noteStack.push_back({midiNoteNumber, velocity.asUnsignedFloat()});
}

void QM_MPEInstrument::noteOff(int midiChannel, int midiNoteNumber, juce::MPEValue velocity)
{
    juce::MPEInstrument::noteOff(midiChannel, midiNoteNumber, velocity);
    if (stackBypass)
        return;

    for (int i = (int) noteStack.size() - 1; i >= 0; --i)
    {
        if (noteStack[(size_t) i].note != midiNoteNumber)
            continue;
        // Taken before the erase, which changes the size. With 60, 64 and 67 held, releasing 64
        // only shortens the list; releasing 67 then brings back 60.
        const bool newest = i == (int) noteStack.size() - 1;
        noteStack.erase(noteStack.begin() + i);
        if (!newest)
            return;
        if (noteStack.empty())
        {
            releaseAllNotes();
            return;
        }
        // The previous held note sounds again; it stays where it is in the stack. The stored
        // velocity is rounded back to its 7-bit step (truncation would lose one step each time).
        const auto& previous = noteStack.back();
        // Calls the base class directly, as the entry is already in the stack.
        juce::MPEInstrument::noteOn(midiChannel, previous.note, juce::MPEValue::from7BitInt(juce::roundToInt(previous.velocity * 127.0f)));
        return;
    }
}

void QM_MPEInstrument::pitchbend(int midiChannel, juce::MPEValue value) { juce::MPEInstrument::pitchbend(midiChannel, value); }
