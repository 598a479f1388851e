#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <functional>

// A mono fractional reader: reads a source array at a position that advances by a speed and writes
// linearly interpolated samples. When the source is read faster than real time a low-pass pair
// (two state-variable low-passes in series) filters the source before interpolation; when it is
// read at real time or slower the same pair filters the output against images. Their cutoff
// follows the speed. resampleBuffer converts a whole array to a new length with a windowed sinc
// and an elliptic low-pass cascade.
//
// Threads: one instance serves one channel on its owner's thread. resample and
// resampleConstantRate are audio-thread safe: the state-variable pair exists from construction and
// a speed change only moves its cutoff. The elliptic sections are designed (which allocates) only
// inside resampleBuffer, a worker-thread conversion.
class SimpleResampler
{
public:
    SimpleResampler();

    // Previous and next sample take index 0 and the value; every filter's memory is filled with it.
    void reset(float value);

    // Moves the state-variable pair's cutoff for a speed, unless the speed is within the
    // redesign hysteresis of the last one. Does nothing while filters are disabled.
    void refreshCoefficients(float speed);

    // One output sample per speed; returns the sum of the speeds (signed source samples travelled).
    double resample(float* destination, const float* source, int sourceLength, float startPosition, juce::Array<float>& speeds, bool wrap);
    double resampleConstantRate(float* destination, const float* source, int sourceLength, float startPosition, int numOutput, float speed, bool wrap);
    // The same at a constant speed over a whole unwrapped source from its start, `chunk` outputs at
    // a time, asking `keepGoing` before each (a worker's stop flag): false when it said stop. The
    // position is carried as a double, so a long source does not drift as a float start would.
    bool convertWhole(float* destination, const float* source, int sourceLength, int numOutput, double speed, const std::function<bool()>& keepGoing, int chunk = 1 << 16);

    // Runs the pre-filter over the source until it reaches `target`.
    void preFilterUntil(int target, const float* source, int sourceLength, bool forward, bool wrap);
    float filterSample(float sample);

    // Worker thread only (designs and allocates): the destination's current size is the wanted
    // length. Returns that length, or 0 for an empty source.
    double resampleBuffer(juce::Array<float>& destination, juce::Array<float>& source);

    double getDesignRatio() const noexcept { return designRatio; }
    float getCutoffHz() const noexcept { return cutoffHz; }
    int getNumSections() const noexcept { return (int) sectionFilters.size(); }

    // The vibrato switches this off for plain linear interpolation.
    bool filtersEnabled = true;

    // Above this speed the source is pre-filtered; at or below it the output is post-filtered.
    static constexpr double preFilterSpeed = 1.0001;
    // Every design works at this nominal rate, so cutoffs are fractions of the running rate.
    static constexpr double nominalRate = 48000.0;

private:
    struct Pair
    {
        int index = 0;
        float value = 0.0f;
    };

    void indicesFor(double position, int length, bool wrap, int& previousIndex, int& nextIndex) const noexcept;
    void designSections();
    void snapStates() noexcept;
    // The first steps of a run over `source`: the start position made finite (and wrapped), and
    // the two samples around it held unfiltered. Returns the position.
    double startRun(const float* source, int sourceLength, float startPosition, bool wrap);
    // A constant-speed run on from `p`, where the last one left it (and its held samples).
    void continueConstantRate(float* destination, const float* source, int sourceLength, double& p, int numOutput, double speed, bool wrap);
    // The two below run every sample and are inlined into the loops of this class's own file.
    // Holds the unfiltered samples at the two indices, reading only the ones that moved.
    inline void holdSamplesAt(int previousIndex, int nextIndex, const float* source) noexcept;
    // One output sample: the line between the held samples at `p` (the earlier one alone where the
    // pair runs past an unwrapped source), then `p` moved on by `step`.
    inline float interpolateAndAdvance(double& p, double step, int sourceLength, bool wrap) const noexcept;

    double designRatio = 0.0;
    int filterPosition = 0;
    bool lastDirectionForward = true;
    juce::Array<float> tiledInput, tiledOutput;
    Pair previous, next;
    float cutoffHz = 1000.0f;

    double sectionDesignRatio = 0.0;
    juce::ReferenceCountedArray<juce::dsp::IIR::Coefficients<float>> coefficientSets;
    std::vector<juce::dsp::IIR::Filter<float>> sectionFilters;
    juce::dsp::StateVariableTPTFilter<float> stateVariable[2];

    JUCE_LEAK_DETECTOR(SimpleResampler)
};
