#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

namespace ovlin::test
{
// While one of these lives, JUCE assertions are counted instead of failing the running test.
class ScopedExpectedAssertions
{
public:
    ScopedExpectedAssertions();
    ~ScopedExpectedAssertions();
    int count() const;

private:
    int startCount = 0;
};

// The private HOME every test process runs in (set before JUCE starts).
juce::File testHome();

// Magnitude in dB of the settled second half of a buffer of a sine.
float settledMagnitudeDb(const float* samples, int numSamples);

// Fills a buffer with a sine of the given frequency and peak amplitude.
void fillSine(float* dest, int numSamples, double frequency, double sampleRate, float amplitude, double phase = 0.0);
} // namespace ovlin::test
