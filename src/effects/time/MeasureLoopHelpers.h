#pragma once

#include "dsp/filters/LockFreeQueue.h"
#include "effects/time/TimeEffectHelpers.h"
#include "parameters/MidiParam.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <climits>
#include <cmath>

// What the stutter and grain effects share around their one-measure recording: the circular
// copies, the block loudness, the queue of the raw input for a measure view and the gate ramp.
// All of it runs on the audio thread and allocates nothing.
namespace timefx::measureloop
{
// A request slot that other threads fill and the audio thread empties.
constexpr int noRequest = INT_MIN;

// Fills all `length` samples of `destination` (channels: the fewer of the two) from the first
// `sourceLength` samples of `source`, starting at `start` and wrapping at its end. Nothing happens
// for a start outside the source or a buffer without channels.
inline void copyFromCircularBuffer(juce::AudioBuffer<float>& destination, int length, const juce::AudioBuffer<float>& source, int sourceLength, int start)
{
    const int channels = juce::jmin(destination.getNumChannels(), source.getNumChannels());
    if (start < 0 || start >= sourceLength || channels <= 0 || length <= 0)
        return;
    for (int ch = 0; ch < channels; ++ch)
    {
        int copied = 0, from = start;
        while (copied < length)
        {
            const int run = juce::jmin(sourceLength - from, length - copied);
            destination.copyFrom(ch, copied, source, ch, from, run);
            copied += run;
            from = 0;
        }
    }
    destination.setNotClear();
}

// Writes the block's first `channels` channels into a ring of `length` samples from `index` on,
// wrapping (a block longer than the ring keeps its newest samples).
inline void writeCircular(juce::AudioBuffer<float>& ring, int length, const juce::AudioBuffer<float>& block, int channels, int index)
{
    const int n = block.getNumSamples();
    for (int ch = 0; ch < channels; ++ch)
    {
        int written = 0, to = index;
        while (written < n)
        {
            const int run = juce::jmin(length - to, n - written);
            ring.copyFrom(ch, to, block, ch, written, run);
            written += run;
            to = (to + run) % length;
        }
    }
}

// The mean of the two channels' RMS levels, computed in double; a channel that is absent, or a
// block marked clear, contributes 0.
inline double meanRms(const juce::AudioBuffer<float>& block, int n)
{
    if (n <= 0 || block.hasBeenCleared())
        return 0.0;
    double total = 0.0;
    for (int ch = 0; ch < juce::jmin(2, block.getNumChannels()); ++ch)
    {
        const float* x = block.getReadPointer(ch);
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += (double) x[i] * x[i];
        total += 0.5 * std::sqrt(sum / n);
    }
    return total;
}

// Advances a ramp by n samples at once and multiplies the block by the straight line between
// its value before and after (not a block flagged clear).
template <typename Ramp>
void applyRampOverBlock(Ramp& ramp, juce::AudioBuffer<float>& block, int n)
{
    const float before = ramp.getCurrentValue();
    ramp.skip(n);
    const float after = ramp.getCurrentValue();
    if (block.hasBeenCleared())
        return;
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        block.applyGainRamp(ch, 0, n, before, after);
}

// 1000 values a measure of the raw channel 0 for a measure view: single samples `step` apart.
inline void writeQueue(LockFreeQueue& queue, const juce::AudioBuffer<float>& block, int measureLength, int& queuePhase)
{
    const int n = block.getNumSamples();
    const int step = juce::jmax(1, measureLength / 1000);
    const int first = queuePhase % step;
    const int count = (n - queuePhase) / step;
    const float* x = block.getReadPointer(0);
    for (int k = 0; k < count; ++k)
    {
        const int i = first + k * step;
        if (i >= 0 && i < n)
            queue.writeTo(x + i, 1);
    }
    queuePhase = (queuePhase + n) % step;
}

// Hands the recording over to a measure view. The audio thread records into its own ring; after
// each block it copies what it recorded since the last hand-over into a second ring that only the
// view reads, under a try-lock: while a view is reading, the copy waits for a later block (the span
// grows, nothing is lost) and the audio thread never waits for the view. The view reads that ring,
// its length and the position recorded up to, holding the lock.
class MeasureViewFeed
{
public:
    // Audio thread, after [from, from + count) (wrapping at `length`) of `ring` was recorded.
    // `view` has at least the ring's room; a new view buffer or length is copied whole.
    void recorded(const juce::AudioBuffer<float>& ring, juce::AudioBuffer<float>& view, int length, int from, int count) noexcept
    {
        if (length <= 0 || count <= 0)
            return;
        count = juce::jmin(count, length);
        if (&view != lastView || length != pendingLength || wholePending)
        {
            pendingFrom = 0;
            pendingCount = length;
        }
        else if (pendingCount == 0)
        {
            pendingFrom = from;
            pendingCount = count;
        }
        else if (from == (pendingFrom + pendingCount) % length)
            pendingCount = juce::jmin(length, pendingCount + count);
        else
        {
            pendingFrom = 0;
            pendingCount = length;
        }
        lastView = &view;
        pendingLength = length;
        wholePending = false;
        pendingEnd = (from + count) % length;

        const juce::SpinLock::ScopedTryLockType tl(lock);
        if (!tl.isLocked())
            return;
        const int channels = juce::jmin(2, ring.getNumChannels(), view.getNumChannels());
        const int room = juce::jmin(length, ring.getNumSamples(), view.getNumSamples());
        for (int ch = 0; ch < channels; ++ch)
        {
            int copied = 0, at = pendingFrom;
            while (copied < pendingCount && at < room)
            {
                const int run = juce::jmin(room - at, pendingCount - copied);
                view.copyFrom(ch, at, ring, ch, at, run);
                copied += run;
                at = (at + run) % length;
            }
        }
        viewLength = length;
        viewPosition = pendingEnd;
        viewBuffer = &view;
        pendingCount = 0;
    }

    // Audio thread: the ring was cleared or moved; the next hand-over copies all of it.
    void invalidate() noexcept { wholePending = true; }

    // The view's side, holding getLock().
    juce::SpinLock& getLock() noexcept { return lock; }
    const juce::AudioBuffer<float>* getView() const noexcept { return viewBuffer; }
    int getViewLength() const noexcept { return viewLength; }
    int getViewPosition() const noexcept { return viewPosition; }

private:
    // Audio thread only.
    const juce::AudioBuffer<float>* lastView = nullptr;
    int pendingFrom = 0, pendingCount = 0, pendingLength = 0, pendingEnd = 0;
    bool wholePending = true;
    // Guarded by the lock.
    juce::SpinLock lock;
    const juce::AudioBuffer<float>* viewBuffer = nullptr;
    int viewLength = 0, viewPosition = 0;
};

// Replaces non-finite samples with 0 and says whether there were any.
inline bool zeroNonFinite(juce::AudioBuffer<float>& block)
{
    bool found = false;
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        auto* x = block.getWritePointer(ch);
        for (int i = 0; i < block.getNumSamples(); ++i)
            if (!std::isfinite(x[i]))
            {
                x[i] = 0.0f;
                found = true;
            }
    }
    return found;
}

// The grain's length and window: milliseconds from 0.01 to 500 (50 in the middle), or a beat
// fraction from 1/256 to 1/2 when quantised, starting at 1/8. `alsoDefault` makes 1/8 the
// parameter's default as well.
inline void makeGrainTime(MidiParam& p, int feel, bool alsoDefault)
{
    constexpr float msMin = 0.01f, msMax = 500.0f, msMid = 50.0f;
    constexpr float beatMin = 0.00390625f, beatMax = 0.5f, beatSkew = 0.32448635f, initial = 0.125f;
    p.setMaxRange(msMin, msMax);
    p.setRange(msMin, msMax);
    p.setSkewFactorFromMidPoint(msMid);
    p.setUnits("ms");
    p.setQProps(beatQuantized, juce::NormalisableRange<float>(beatMin, beatMax, 0.0f, beatSkew), 0, false);
    p.setBeatQuant(feel);
    timefx::setInitialPlainValue(p, initial);
    if (alsoDefault)
        p.setDefaultValue(initial, false);
}

// A grain time parameter's value in samples: measures of `measure` samples, milliseconds at
// `rate`, or plain samples in any other units.
inline float lengthInSamples(const MidiParam& p, int measure, double rate)
{
    const float v = p.getParamValue();
    const auto units = p.getUnits();
    if (units == "meas")
        return v * (float) measure;
    if (units == "ms")
        return v * (float) (rate / 1000.0);
    return v;
}
} // namespace timefx::measureloop
