/*
 * Holds the process-wide counts behind expected JUCE assertions, and makes and measures test
 * sines. The logger in TestMain.cpp adds to the count while a scope is open; each scope reports
 * the rise since it began.
 */
#include "TestHelpers.h"

namespace ovlin::test
{
namespace detail
{
std::atomic<int> expectedAssertionScopes { 0 };
std::atomic<int> expectedAssertionCount { 0 };
} // namespace detail

ScopedExpectedAssertions::ScopedExpectedAssertions()
    : startCount(detail::expectedAssertionCount.load())
{
    ++detail::expectedAssertionScopes;
}

// A counter rather than a flag, so an outer scope still holds after an inner one ends.
ScopedExpectedAssertions::~ScopedExpectedAssertions() { --detail::expectedAssertionScopes; }

int ScopedExpectedAssertions::count() const { return detail::expectedAssertionCount.load() - startCount; }

juce::File testHome()
{
    return juce::File(juce::SystemStats::getEnvironmentVariable("HOME", {}));
}

float settledMagnitudeDb(const float* samples, int numSamples)
{
    const int start = numSamples / 2;
    double sumSquares = 0.0;
    for (int i = start; i < numSamples; ++i)
        sumSquares += (double) samples[i] * samples[i];
    // An empty buffer divides by 1 and gives -200 dB; a sine of peak 0.5 gives about -6 dB.
    const double rms = std::sqrt(sumSquares / std::max(1, numSamples - start));
    // A sine's peak is sqrt(2) times its RMS.
    return (float) juce::Decibels::gainToDecibels(rms * std::sqrt(2.0), -200.0);
}

void fillSine(float* dest, int numSamples, double frequency, double sampleRate, float amplitude, double phase)
{
    const double step = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    for (int i = 0; i < numSamples; ++i)
        dest[i] = amplitude * (float) std::sin(phase + step * i);
}
} // namespace ovlin::test
