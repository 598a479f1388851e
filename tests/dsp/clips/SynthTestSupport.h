/*
 * Provides the synthesiser fixture for the clip tests: a voice that sounds a sine and records its
 * calls, and an owner that wires instrument, slide manager and synthesiser together. A test either
 * calls the slide manager directly or sends MIDI through render, which plays one block and then
 * moves the glide window on by the same time. The synthesiser reaches the owner's glide, bend and
 * polyphony settings through the QM_SynthAP overrides, and the public members let a test set them
 * and read the results.
 */
#pragma once

#include "dsp/clips/QM_Synthesiser.h"
#include "dsp/clips/SlideManager.h"

#include <cmath>

namespace ovlin::test::clips
{
// A small sine voice that records what the router told it (fixed members, nothing allocated).
class SineVoice : public QM_SynthVoice
{
public:
    void noteStarted() override
    {
        ++starts;
        startedNote = getCurrentlyPlayingNote().initialNote;
        startedVelocity = getCurrentlyPlayingNote().noteOnVelocity.asUnsignedFloat();
        gain = 1.0f;
        releasing = false;
    }
    // With a tail the voice stays active and renderNextBlock frees it once it has faded; without
    // one it is free at once.
    void noteStopped(bool allowTailOff) override
    {
        if (allowTailOff)
            releasing = true;
        else
            clearCurrentNote();
    }
    void notePressureChanged() override {}
    void notePitchbendChanged() override {}
    void noteTimbreChanged() override {}
    void noteKeyStateChanged() override {}

    void renderNextBlock(juce::AudioBuffer<float>& out, int start, int num) override
    {
        if (!isActive())
            return;
        // Note 69 with no offset gives 440 Hz, and an offset of 12 doubles it. The pitch is worked
        // out once per block, so an offset changed by the router is heard from the next block.
        const double hz = 440.0 * std::pow(2.0, (getCurrentlyPlayingNote().initialNote + currentPitchOffset - 69.0) / 12.0);
        for (int k = start; k < start + num; ++k)
        {
            const float x = 0.1f * gain * (float) std::sin(phase);
            phase += juce::MathConstants<double>::twoPi * hz / getSampleRate();
            for (int c = 0; c < out.getNumChannels(); ++c)
                out.addSample(c, k, x);
            if (releasing)
            {
                // The gain falls from 1 to below 0.001 after about 6905 samples, roughly 144 ms at
                // 48 kHz. Leaving the loop then matters, as the note has been cleared.
                gain *= 0.999f;
                if (gain < 1.0e-3f)
                {
                    clearCurrentNote();
                    return;
                }
            }
        }
    }

    void setLegato(float newPitch, float previousPitch) override
    {
        ++legatos;
        legatoTo = newPitch;
        legatoFrom = previousPitch;
    }
    void setChordGlide(float startPitch, float targetPitch) override
    {
        ++glides;
        glideFrom = startPitch;
        glideTo = targetPitch;
    }

    // A startedNote of -1 means that the voice has never started.
    int starts = 0, legatos = 0, glides = 0, startedNote = -1;
    float startedVelocity = 0.0f, legatoTo = 0.0f, legatoFrom = 0.0f, glideFrom = 0.0f, glideTo = 0.0f;
    double phase = 0.0;
    float gain = 1.0f;
    bool releasing = false;
};

// The synthesiser's owner for tests: the instrument, the chord glide manager and the synthesiser,
// in that order (the synthesiser listens to the instrument).
class TestSynthOwner : public QM_SynthAP
{
public:
    TestSynthOwner(int numVoices, bool mpeZone)
    {
        if (mpeZone)
        {
            juce::MPEZoneLayout layout;
            layout.setLowerZone(15);
            instrument.setZoneLayout(layout);
        }
        else
        {
            instrument.enableLegacyMode();
        }
        for (int i = 0; i < numVoices; ++i)
            synth.addVoice(new SineVoice());
        synth.setCurrentPlaybackSampleRate(sampleRate);
        slides.synthesiser = &synth;
    }

    bool isPolyphonic() const override { return polyphonic; }
    float getGlide() const override { return glide; }
    float getMasterBend() const override { return masterBend; }
    void setMasterBend(float bend) override
    {
        masterBend = bend;
        ++bendChanges;
    }
    juce::MPEInstrument& getMPEInstrument() override { return instrument; }
    SlideManager& getSlideManager() override { return slides; }

    // The cast holds because the constructor adds nothing but SineVoice objects; a test that adds
    // another kind must not fetch it here.
    SineVoice& voice(int i) { return *static_cast<SineVoice*>(synth.getVoice(i)); }

    // One block through the synthesiser, then the glide window advances by its length in ms.
    void render(juce::MidiBuffer& midi, int numSamples)
    {
        // Voices add to the buffer, so the previous block has to be cleared first. The buffer
        // holds 4096 samples, which is the upper limit for numSamples.
        buffer.clear();
        synth.renderNextBlock(buffer, midi, 0, numSamples);
        // The default block of 256 samples is 5.33 ms, so three blocks (16 ms) outlast a 15 ms
        // window.
        slides.moveTimer((float) (numSamples * 1000.0 / sampleRate));
    }
    void render(std::initializer_list<juce::MidiMessage> messages, int numSamples = 256)
    {
        midi.clear();
        // All messages share sample position 0 and keep the order of the list.
        for (const auto& m : messages)
            midi.addEvent(m, 0);
        render(midi, numSamples);
    }

    static constexpr double sampleRate = 48000.0;
    bool polyphonic = true;
    float glide = 0.5f;
    float masterBend = 0.5f;
    int bendChanges = 0;

    QM_MPEInstrument instrument;
    SlideManager slides;
    QM_Synthesiser synth{this};
    juce::AudioBuffer<float> buffer{2, 4096};
    juce::MidiBuffer midi;
};
} // namespace ovlin::test::clips
