#pragma once

// Levels of test signals: RMS and peak of a run of samples or of a buffer's channels, and whether a
// buffer holds only finite samples.

#include <juce_audio_basics/juce_audio_basics.h>
#include <cmath>

namespace ovlin::test
{
// RMS of x[0..n), summed in double; 0 for an empty run.
inline double rms(const float* x, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (double) x[i] * x[i];
    return n > 0 ? std::sqrt(s / n) : 0.0;
}

// RMS of samples [start, start + length) over every channel of b together, summed in double.
inline float rmsOf(const juce::AudioBuffer<float>& b, int start, int length)
{
    double sum = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = start; i < start + length; ++i)
            sum += (double) b.getSample(ch, i) * b.getSample(ch, i);
    return (float) std::sqrt(sum / (length * b.getNumChannels()));
}

// Largest magnitude of samples [start, start + n) on every channel of b (a NaN sample is passed over).
inline double peakOf(const juce::AudioBuffer<float>& b, int start, int n)
{
    double p = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = start; i < start + n; ++i)
            p = juce::jmax(p, (double) std::abs(b.getSample(ch, i)));
    return p;
}

// Largest magnitude of the whole of every channel of b, where a non-finite sample counts as 1e9 (so
// that a bound on the peak also catches NaN and infinity).
inline float peakCountingNonFiniteAsHuge(const juce::AudioBuffer<float>& audio)
{
    float peak = 0.0f;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            peak = std::isfinite(audio.getSample(ch, i)) ? juce::jmax(peak, std::abs(audio.getSample(ch, i))) : 1.0e9f;
    return peak;
}

inline bool allFinite(const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (!std::isfinite(b.getSample(ch, i)))
                return false;
    return true;
}
} // namespace ovlin::test
