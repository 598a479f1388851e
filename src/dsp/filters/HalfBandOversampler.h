#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

// Twofold oversampling through polyphase IIR half-band filters: the design and the arithmetic of
// JUCE's maximum-quality polyphase stage (juce::dsp::Oversampling with one
// filterHalfBandPolyphaseIIR stage), sample for sample, but with the two channels of a stereo pair
// and the two polyphase branches side by side in the lanes of one register. Other channel counts
// run each channel on its own, with the same arithmetic.
//
// Threads: built and initialised while audio is stopped; process calls on the audio thread only.
class HalfBandOversampler
{
public:
    explicit HalfBandOversampler(int numChannels);

    // Sizes the oversampled buffer for host blocks of up to `maximumBlockSize` samples.
    void initProcessing(int maximumBlockSize);
    void reset();

    // Fills the oversampled buffer from the host block and returns it (twice as long, every
    // channel of the oversampler).
    juce::dsp::AudioBlock<float> processSamplesUp(const juce::dsp::AudioBlock<const float>& input) noexcept;
    // Writes the oversampled buffer, filtered and decimated, to the host block. True when it wrote
    // the whole block and found every sample finite on the way (the stereo pass looks; false
    // says nothing, and the caller checks the block itself if it needs to know).
    bool processSamplesDown(juce::dsp::AudioBlock<float>& output) noexcept;

private:
    // One direction's allpass cascades: `direct` stages on the branch fed by the even samples
    // (or producing them), then `delayed` stages on the other.
    struct Cascade
    {
        std::vector<float> coefficients; // direct stages first, then delayed ones
        int direct = 0, delayed = 0;
        std::vector<float> state; // per channel, one per stage: channel c at c * stages
        void design(float transitionWidth, float stopbandDb);
        int stages() const { return direct + delayed; }
    };

    static bool lanesFit(const Cascade& cascade) noexcept;
    void upStereo(const float* left, const float* right, int numSamples) noexcept;
    bool downStereo(float* left, float* right, int numSamples) noexcept;
    void upChannel(int channel, const float* input, int numSamples) noexcept;
    void downChannel(int channel, float* output, int numSamples) noexcept;
    void snapStatesToZero(Cascade& cascade) noexcept;

    int numChannels;
    Cascade up, down;
    std::vector<float> delayDown;
    juce::AudioBuffer<float> buffer;
};
