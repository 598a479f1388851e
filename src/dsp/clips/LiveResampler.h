#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>

// Stereo resampling for the pitch and speed effects. resample_Using_Freq_Array plays a source span
// into a block, its speed set sample by sample, each channel through a one-pole low-pass tuned to
// that speed against aliasing; resampleFromCircularBuffer reads a ring and goes quiet for a moment
// after a jump. Besides: whole-buffer conversion (linear, Lagrange or windowed sinc) and two
// emphasis curves of three corners each.
//
// Threads: one thread per instance. The streaming, circular and emphasis operations are audio-thread
// safe (a speed change rewrites the first-order coefficients in place). prepareToPlay and the
// whole-buffer conversions allocate and belong on the message or a worker thread; the conversions
// poll the calling juce::Thread's exit flag.
class LiveResampler
{
public:
    LiveResampler();

    void prepareToPlay(int sampleRate);
    void refreshCoefficients(float ratio);
    void resetFilters();

    // Adds one sample per speed into each destination channel; returns start + sum of speeds. The
    // last argument is not read.
    float resample_Using_Freq_Array(juce::AudioBuffer<float>* source, juce::AudioBuffer<float>& destination, juce::Array<float>& speeds, float startPosition, float unused);

    void resampleBufferNewPlaySpeed(juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination);
    void resampleUsingLagrange(juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination, std::atomic<float>* progress);
    void resampleUsingWindowedSinc(juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination);

    void resampleFromCircularBuffer(juce::AudioBuffer<float>& circularBuffer, juce::AudioBuffer<float>& destination, float* speeds, float startPosition, int numSpeeds);

    void apply_RIAA_Recording(juce::AudioBuffer<float>& buffer, int startSample);
    void apply_RIAA_Playback(juce::AudioBuffer<float>& buffer, int startSample);

    void setFiltersEnabled(bool enabled) noexcept { filtersEnabled = enabled; }
    void setEmphasisEnabled(bool enabled) noexcept { emphasisEnabled = enabled; }
    bool getFiltersEnabled() const noexcept { return filtersEnabled; }
    bool getEmphasisEnabled() const noexcept { return emphasisEnabled; }

    float getDesignRatio() const noexcept { return designRatio; }
    float getFadeGain() const noexcept { return fadeGain; }
    const juce::Array<float>& getJumps() const noexcept { return jumps; }
    // The anti-alias filter of a channel, for inspection.
    const juce::dsp::IIR::Filter<float>& getAntiAliasFilter(int channel) const noexcept { return antiAlias[channel & 1]; }

    // A speed step above this is a jump that mutes the circular reader.
    static constexpr float jumpSpeed = 64.0f;
    // Jumps listed per call; the list is reserved at construction so the audio thread never grows it.
    static constexpr int maxJumps = 4096;
    static constexpr float shelfCornersHz[3] = {50.0f, 500.0f, 2122.0f};

private:
    void designAntiAlias(float ratio) noexcept;
    void applyEmphasis(juce::dsp::IIR::Filter<float> (&filters)[3][2], juce::AudioBuffer<float>& buffer, int startSample);
    void filterInPlace(juce::AudioBuffer<float>& buffer, int numSamples);
    // What the whole-buffer resamplers share around their interpolation: the anti-alias filter
    // designed for `ratio` (source samples per output sample) and run over the source before a
    // shrink or over the destination after a stretch. `interpolate(channels)` fills the
    // destination and answers false when the thread was asked to stop, which skips the filter.
    template <typename Interpolate>
    void resampleWholeBuffer(juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination, float ratio, Interpolate&& interpolate);

    float fractionalPosition = 0.0f;
    float designRatio = 1.0f;
    float sampleRate = 0.0f;
    float fadeGain = 0.0f;
    juce::Array<float> jumps;
    bool filtersEnabled = true;
    float previousValue[2] = {0.0f, 0.0f};
    float nextValue[2] = {0.0f, 0.0f};
    bool emphasisEnabled = false;
    juce::dsp::IIR::Filter<float> antiAlias[2];
    juce::dsp::IIR::Filter<float> lowShelves[3][2];
    juce::dsp::IIR::Filter<float> highShelves[3][2];
};
