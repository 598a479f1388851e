#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

// Covers a jump in playback: addFade writes what the old position would have gone on playing,
// ramped down to nothing over one fade length, into a stereo ring; processFades mixes those tails
// into the next blocks over the new signal, which is not faded. Its output gain (dB) may jump and
// then returns to 0 dB within one fade.
//
// Threads: audio thread of the owner only. Only setFadeLength allocates (from prepareToPlay).
class SkipFader
{
public:
    SkipFader();

    // Discards pending tails. 0 or less is ignored (the ring would have no length).
    void setFadeLength(int samples);
    int getFadeLength() const noexcept { return fadeLength; }

    void addFade(double position, juce::AudioBuffer<float>& source, float level, float speed);

    void processFades(juce::dsp::AudioBlock<float> block);
    void processFades(juce::AudioBuffer<float>& buffer);

    void setGaindB(float gainDb);
    float getCurrentGaindB() const noexcept { return outputGain.getCurrentValue(); }

    int getRingPosition() const noexcept { return ringPosition; }
    const juce::AudioBuffer<float>& getRing() const noexcept { return ring; }

    // Tails shorter than this are not worth the ring slots.
    static constexpr double minimumTail = 50.0;
    // Below this the gain counts as silence and no power of ten is computed.
    static constexpr float silentDb = -100.0f;

private:
    juce::AudioBuffer<float> ring;
    int ringPosition = 0;
    int fadeLength = 2000;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGain;
};
