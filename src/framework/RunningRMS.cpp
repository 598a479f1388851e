#include "framework/RunningRMS.h"

#include <cmath>

RunningRMS::RunningRMS()
{
    setWinSize(defaultWindowSize);
}

void RunningRMS::setWinSize(int n)
{
    if (n <= 0 || n == windowSize)
        return;

    windowSize = n;
    squares.assign((size_t) n, 0.0f);
    peakIndices.assign((size_t) n, 0);
    peakValues.assign((size_t) n, 0.0f);
    clear();
}

void RunningRMS::clear()
{
    std::fill(squares.begin(), squares.end(), 0.0f);
    writeIndex = 0;
    samplesSeen = 0;
    sumOfSquares = 0.0;
    samplesSinceResum = 0;
    peakHead = 0;
    peakCount = 0;
}

void RunningRMS::pushPeak(float magnitude)
{
    // First drop the front entries that leave the window with this sample, so the run never
    // holds more than windowSize entries.
    const long long oldestInWindow = samplesSeen - windowSize + 1;
    while (peakCount > 0 && peakIndices[(size_t) peakHead] < oldestInWindow)
    {
        peakHead = (peakHead + 1) % windowSize;
        --peakCount;
    }

    // Then drop entries from the back that the new sample outlives and outweighs.
    while (peakCount > 0)
    {
        const int back = (peakHead + peakCount - 1) % windowSize;
        if (peakValues[(size_t) back] > magnitude)
            break;
        --peakCount;
    }

    const int slot = (peakHead + peakCount) % windowSize;
    peakIndices[(size_t) slot] = samplesSeen;
    peakValues[(size_t) slot] = magnitude;
    ++peakCount;
}

void RunningRMS::addSample(float x)
{
    if (!std::isfinite(x))
        x = 0.0f;

    const float sq = x * x;
    sumOfSquares += (double) sq - (double) squares[(size_t) writeIndex];
    squares[(size_t) writeIndex] = sq;
    writeIndex = (writeIndex + 1) % windowSize;

    pushPeak(std::abs(x));
    ++samplesSeen;

    // The running sum drifts by rounding; summing the window afresh now and then bounds it.
    if (++samplesSinceResum >= windowSize * 16)
    {
        samplesSinceResum = 0;
        double fresh = 0.0;
        for (auto s : squares)
            fresh += s;
        sumOfSquares = fresh;
    }
}

void RunningRMS::addSamples(const float* samples, int numSamples)
{
    if (samples == nullptr)
        return;
    for (int i = 0; i < numSamples; ++i)
        addSample(samples[i]);
}

float RunningRMS::getCurrentRMS() const
{
    if (windowSize <= 0)
        return 0.0f;
    return (float) std::sqrt(juce::jmax(0.0, sumOfSquares) / windowSize);
}

float RunningRMS::getCurrentPeak() const
{
    return peakCount > 0 ? peakValues[(size_t) peakHead] : 0.0f;
}
