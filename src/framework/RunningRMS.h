#pragma once

#include <juce_core/juce_core.h>
#include <vector>

// Level over the last N samples: the RMS and the largest absolute sample of a sliding window.
// Until N samples have arrived, the missing ones count as silence.
//
// One thread at a time: the audio thread pushes and reads; setWinSize() allocates, so call it while
// preparing, never from the audio thread.
class RunningRMS
{
public:
    static constexpr int defaultWindowSize = 1024;

    RunningRMS();

    // Ignores n <= 0 or an unchanged n; otherwise sets the window and clears the history.
    void setWinSize(int n);
    int getWinSize() const noexcept { return windowSize; }

    // Forgets every sample.
    void clear();

    void addSample(float x);
    void addSamples(const float* samples, int numSamples);

    float getCurrentRMS() const;
    // 0 before any sample.
    float getCurrentPeak() const;

private:
    int windowSize = 0;
    std::vector<float> squares; // ring of the window's squared samples
    int writeIndex = 0;
    long long samplesSeen = 0;
    double sumOfSquares = 0.0;
    int samplesSinceResum = 0;

    // Indices (in samples since the last clear) of a decreasing run of absolute values: the front is
    // the window's peak. A ring of windowSize entries, which is all the run can ever hold.
    std::vector<long long> peakIndices;
    std::vector<float> peakValues;
    int peakHead = 0, peakCount = 0;

    void pushPeak(float magnitude);
};
