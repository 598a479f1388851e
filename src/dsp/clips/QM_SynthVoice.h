#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The voice base the framework's MPE synthesiser drives: a juce::MPESynthesiserVoice that can be
// told a legato glide (monophonic mode) and a chord glide (from the chord glide manager), and that
// reports the pitch offset it currently adds to its note number. Pitches are in semitones.
class QM_SynthVoice : public juce::MPESynthesiserVoice
{
public:
    // Monophonic mode: the next note glides from the previous one's pitch (-1 when there was none).
    virtual void setLegato(float newPitch, float previousPitch) = 0;
    // Chord glide: the voice glides from its sounding pitch to the new note's.
    virtual void setChordGlide(float startPitch, float targetPitch) = 0;

    // Added to the note number to give the sounding pitch.
    float currentPitchOffset = 0.0f;
};
