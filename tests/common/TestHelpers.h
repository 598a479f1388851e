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

// Fails the running test once for every "JUCE Assertion failure" line that reached this process's
// standard error since the last call. The JUCE copy inside a hosted plug-in has no logger of ours
// and writes its assertions there. In the suites that host the built plug-in it runs by itself at
// the end of every test; elsewhere it finds nothing.
void failOnHostedAssertions();

namespace detail
{
// Set before main by the objects a suite links (see tests/CMakeLists.txt): the process starts a
// display of its own, or watches its standard error for a hosted plug-in's assertions.
extern bool wantsOwnDisplay;
extern bool watchesHostedAssertions;
} // namespace detail

// Magnitude in dB of the settled second half of a buffer of a sine.
float settledMagnitudeDb(const float* samples, int numSamples);

// Fills a buffer with a sine of the given frequency and peak amplitude.
void fillSine(float* dest, int numSamples, double frequency, double sampleRate, float amplitude, double phase = 0.0);
} // namespace ovlin::test
