#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <complex>
#include <vector>

namespace ovlin::test::clips
{
// Amplitude of the component at `cyclesPerSample` (a sine of peak 1 gives 1), by correlation over
// the samples with a Hann window, so that nearby components leak little into the estimate.
inline double toneAmplitude(const float* samples, int numSamples, double cyclesPerSample)
{
    std::complex<double> sum{};
    double windowSum = 0.0;
    for (int n = 0; n < numSamples; ++n)
    {
        const double w = 0.5 - 0.5 * std::cos(juce::MathConstants<double>::twoPi * (n + 0.5) / numSamples);
        sum += w * (double) samples[n] * std::polar(1.0, -juce::MathConstants<double>::twoPi * cyclesPerSample * n);
        windowSum += w;
    }
    return 2.0 * std::abs(sum) / windowSum;
}

inline double toneDb(const float* samples, int numSamples, double cyclesPerSample)
{
    return 20.0 * std::log10(std::max(1.0e-12, toneAmplitude(samples, numSamples, cyclesPerSample)));
}

// Where a tone read at `speed` lands in the output, folded into 0 ... 0.5 cycles per sample.
inline double foldedFrequency(double cyclesPerSample)
{
    const double f = cyclesPerSample - std::floor(cyclesPerSample);
    return f > 0.5 ? 1.0 - f : f;
}

// Frequency of a clean sine from its rising zero crossings, each placed by linear interpolation.
inline double zeroCrossingFrequency(const float* samples, int numSamples, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int n = 1; n < numSamples; ++n)
        if (samples[n - 1] < 0.0f && samples[n] >= 0.0f)
        {
            const double t = (n - 1) + samples[n - 1] / (double) (samples[n - 1] - samples[n]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    if (crossings < 2)
        return 0.0;
    return (crossings - 1) * sampleRate / (last - first);
}

inline std::vector<float> sine(int numSamples, double cyclesPerSample, float amplitude = 1.0f, double phase = 0.0)
{
    std::vector<float> v((size_t) numSamples);
    for (int n = 0; n < numSamples; ++n)
        v[(size_t) n] = amplitude * (float) std::sin(phase + juce::MathConstants<double>::twoPi * cyclesPerSample * n);
    return v;
}
} // namespace ovlin::test::clips
