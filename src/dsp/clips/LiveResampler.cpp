/*
 * Moves audio between buffers at a changed speed, either along a list of per-sample speeds or over
 * a whole buffer at one ratio. The low-pass runs over the source when the ratio is above 1.0001
 * and over the interpolated output otherwise. The designed ratio, the filter states and the last
 * two values of each channel stay in the instance, so one streaming span continues the one before
 * it. The whole-buffer conversions clear that state, so one run between two spans breaks their
 * continuity. prepareToPlay must come first with a positive rate, as no filter is designed without
 * it.
 */
#include "LiveResampler.h"

#include <cmath>

namespace
{
constexpr float shelfQ = 0.70710677f;
// An amplitude factor, about -6 dB per shelf; where all three shelves of a curve act, the level
// falls to about 0.5 * 0.5 * 0.5 = 0.125.
constexpr float shelfGain = 0.5f;
constexpr float runawayLevel = 100.0f;
constexpr int lagrangeChunk = 2048;
constexpr int sincChunk = 4096;

bool exitRequested()
{
    // The message thread is not a juce::Thread and gives null here, so a conversion running there
    // cannot be stopped early.
    auto* thread = juce::Thread::getCurrentThread();
    return thread != nullptr && thread->threadShouldExit();
}

// One NaN added to a running position would spoil every later sample of the block, so a bad speed
// counts as standing still.
float finiteOrZero(float x) noexcept { return std::isfinite(x) ? x : 0.0f; }

// Keeps a position far inside int range before it becomes an index.
double safePosition(double p) noexcept { return juce::jlimit(-1.0e9, 1.0e9, p); }
} // namespace

LiveResampler::LiveResampler()
{
    jumps.ensureStorageAllocated(maxJumps);
}

void LiveResampler::prepareToPlay(int rate)
{
    fractionalPosition = 0.0f;
    if (rate <= 0)
        return;

    // Designing the shelves allocates new coefficient objects, so it is repeated only when the
    // rate changes.
    if ((float) rate != sampleRate)
    {
        sampleRate = (float) rate;
        for (int corner = 0; corner < 3; ++corner)
            for (int c = 0; c < 2; ++c)
            {
                lowShelves[corner][c].coefficients = juce::dsp::IIR::Coefficients<float>::makeLowShelf(rate, shelfCornersHz[corner], shelfQ, shelfGain);
                lowShelves[corner][c].reset();
                highShelves[corner][c].coefficients = juce::dsp::IIR::Coefficients<float>::makeHighShelf(rate, shelfCornersHz[corner], shelfQ, shelfGain);
                highShelves[corner][c].reset();
            }
    }

    // Ratio 1 means an identity low-pass. A new instance already has designRatio 1 and skips the
    // design, but JUCE's default-constructed filter passes the signal unchanged too.
    refreshCoefficients(1.0f);
    resetFilters();
}

// The cutoff is half the sample rate times the smaller of ratio and 1 / ratio. Ratio 2 gives a
// quarter of the rate: n = tan(pi / 4) = 1, a0 = 2 and coefficients 0.5, 0.5, 0; ratio 0.5 gives
// the same filter. The filter states are untouched, so a speed change does not interrupt the
// signal.
void LiveResampler::designAntiAlias(float ratio) noexcept
{
    if (sampleRate <= 0.0f || !std::isfinite(ratio) || ratio <= 0.0f)
        return;

    // The first-order Butterworth low-pass of the library's filter design, written into the
    // filters' own coefficient storage so that a speed change allocates nothing.
    const float cutoff = (ratio > 1.0f ? 0.5f / ratio : 0.5f * ratio) * sampleRate;
    const float n = std::tan(juce::MathConstants<float>::pi * cutoff / sampleRate);
    const float a0 = n + 1.0f;
    // At a ratio of exactly 1 the cutoff is the Nyquist frequency: the design's pole and zero
    // meet at z = -1 and any state left by the previous design would ring there undamped. The
    // filter those coefficients tend to is the identity, so it is written as such.
    const bool nyquist = !(std::abs(n) < 1.0e6f);
    for (auto& f : antiAlias)
    {
        // The order is b0, b1, a1, already divided by a0. The gain at DC is (b0 + b1) / (1 + a1) =
        // 1, so low frequencies keep their level at any ratio.
        auto* c = f.coefficients->getRawCoefficients();
        c[0] = nyquist ? 1.0f : n / a0;
        c[1] = nyquist ? 0.0f : n / a0;
        c[2] = nyquist ? 0.0f : (n - 1.0f) / a0;
    }
}

void LiveResampler::refreshCoefficients(float ratio)
{
    if (ratio == designRatio)
        return;
    designRatio = ratio;
    designAntiAlias(ratio);
}

// Clears the signal history but keeps the coefficients, designRatio and fadeGain.
void LiveResampler::resetFilters()
{
    fractionalPosition = 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        previousValue[c] = 0.0f;
        nextValue[c] = 0.0f;
        antiAlias[c].reset();
        for (int corner = 0; corner < 3; ++corner)
        {
            lowShelves[corner][c].reset();
            highShelves[corner][c].reset();
        }
    }
}

// Two cursors run here: p is the fractional read position and m the next source index the low-pass
// has yet to take. When shrinking, each output first feeds the filter up to the far neighbour of p
// and then interpolates between the last two filtered values. Otherwise it interpolates the raw
// source and filters the result.
float LiveResampler::resample_Using_Freq_Array(juce::AudioBuffer<float>* source, juce::AudioBuffer<float>& destination, juce::Array<float>& speeds, float startPosition, float)
{
    if (source == nullptr)
        return startPosition;

    source->setNotClear();
    destination.setNotClear();
    if (speeds.isEmpty())
        return startPosition;

    const int numChannels = std::min(2, destination.getNumChannels());
    const int sourceChannels = source->getNumChannels();
    const int sourceLength = source->getNumSamples();
    const int numOutput = std::min(speeds.size(), destination.getNumSamples());
    if (sourceChannels == 0 || numOutput <= 0)
        return startPosition;

    const double start = safePosition(finiteOrZero(startPosition));
    // Starting at 10.25, feeding begins at 11 going forward and at 10 in reverse; the neighbour on
    // the other side was fed at the end of the previous span.
    int m = (int) (finiteOrZero(speeds.getUnchecked(0)) >= 0.0f ? std::ceil(start) : std::floor(start));
    double p = start;
    float lastSpeed = 0.0f;

    for (int i = 0; i < numOutput; ++i)
    {
        const float s = finiteOrZero(speeds.getUnchecked(i));
        lastSpeed = s;
        // The comparison is with the ratio last designed, not the last speed, so a slow drift
        // still adds up to a redesign. Below 0.01 the cutoff would sink towards zero, so a nearly
        // stopped source keeps its filter.
        if (std::abs(designRatio - s) >= 0.005f && std::abs(s) >= 0.01f)
            refreshCoefficients(std::abs(s));

        const bool forward = s >= 0.0f;
        const int step = forward ? 1 : -1;
        const double q = safePosition(p);
        const float f = (float) (q - std::trunc(q));
        // The weight of the neighbour lying ahead in the direction of travel. At 10.25 in reverse
        // the pair is 11, then 10, and the weight 0.75 gives 0.25 * src[11] + 0.75 * src[10].
        fractionalPosition = forward ? f : 1.0f - f;

        const int previousIndex = (int) (forward ? std::floor(q) : std::ceil(q));
        const int nextIndex = (int) (forward ? std::ceil(q) : std::floor(q));
        // A nearly stopped source keeps the same neighbour for many outputs, and feeding that
        // sample again would advance the filter twice for it.
        const bool alreadyFed = (m == nextIndex + step) || m < 0;
        const bool preFiltering = designRatio > 1.0001f;
        // Every channel must walk from the same m, so the advanced index waits here until the
        // channel loop is done.
        int nextM = m;

        for (int c = 0; c < numChannels; ++c)
        {
            const float* src = source->getReadPointer(std::min(c, sourceChannels - 1));

            if (preFiltering)
            {
                if (!alreadyFed)
                {
                    int k = m;
                    while (k >= 0 && k < sourceLength)
                    {
                        float x = src[k];
                        if (filtersEnabled)
                        {
                            x = antiAlias[c].processSample(x);
                            // Flushes a decayed state to zero, since denormal numbers in a
                            // recursive filter can be very slow to compute.
                            antiAlias[c].snapToZero();
                        }
                        previousValue[c] = nextValue[c];
                        nextValue[c] = x;
                        // In reverse the walk also ends after index 0. Either way k finishes one
                        // step past the last sample fed.
                        const bool last = (k == nextIndex) || (k + step < 0);
                        k += step;
                        if (last)
                            break;
                    }
                    nextM = k;
                }
            }
            else
            {
                // Indices outside the span give nothing for this sample.
                if (nextIndex >= sourceLength || previousIndex >= sourceLength || nextIndex < 0 || previousIndex < 0)
                    continue;
                previousValue[c] = src[previousIndex];
                nextValue[c] = src[nextIndex];
            }

            float y = std::lerp(previousValue[c], nextValue[c], fractionalPosition);
            // A NaN fails every comparison, so only the negated form catches it.
            if (!(std::abs(y) <= runawayLevel))
                y = 0.0f;

            if (filtersEnabled && !preFiltering)
            {
                y = antiAlias[c].processSample(y);
                antiAlias[c].snapToZero();
                previousValue[c] = nextValue[c];
                nextValue[c] = y;
                if (!(std::abs(y) <= runawayLevel))
                {
                    // The low-pass feeds its output back, so a broken value would return in later
                    // samples until the state is cleared.
                    resetFilters();
                    if (!std::isfinite(y))
                        y = 0.0f;
                }
            }

            // This mixes into the destination, while the circular reader overwrites it.
            destination.getWritePointer(c)[i] += y;
        }

        m = nextM;
        p += s;
    }

    // The filter takes every source sample below the end position now: the next span starts at
    // that position's integer part, so no sample is fed twice or missed.
    if (designRatio > 1.0001f && lastSpeed != 0.0f)
    {
        // Example: four outputs from 0 at speed 2.5 lie at 0, 2.5, 5 and 7.5, so the loop feeds up
        // to index 8 and m is 9. The end position is 10, the target is 9, and this walk feeds that
        // one sample; the next span then starts feeding at 10.
        const double ps = safePosition(p);
        double o;
        if (ps == std::floor(ps))
            o = ps - 1.0;
        else
            o = lastSpeed > 0.0f ? std::floor(ps) : std::ceil(ps);

        const int target = (int) o;
        const int step = lastSpeed > 0.0f ? 1 : -1;
        const bool due = step > 0 ? (m <= target) : (m >= target);
        // Only indices inside the span feed anything, so the walk is limited to them.
        const int from = step > 0 ? std::max(m, 0) : std::min(m, sourceLength - 1);
        const int to = step > 0 ? std::min(target, sourceLength - 1) : std::max(target, 0);
        if (due && (step > 0 ? from <= to : from >= to))
            for (int c = 0; c < numChannels; ++c)
            {
                const float* src = source->getReadPointer(std::min(c, sourceChannels - 1));
                for (int k = from;; k += step)
                {
                    float x = src[k];
                    if (filtersEnabled)
                    {
                        x = antiAlias[c].processSample(x);
                        antiAlias[c].snapToZero();
                    }
                    previousValue[c] = nextValue[c];
                    nextValue[c] = x;
                    if (k == to)
                        break;
                }
            }
    }

    return (float) p;
}

void LiveResampler::filterInPlace(juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int c = std::min(2, buffer.getNumChannels()) - 1; c >= 0; --c)
    {
        auto* data = buffer.getWritePointer(c);
        for (int k = 0; k < numSamples; ++k)
            data[k] = antiAlias[c].processSample(data[k]);
        antiAlias[c].snapToZero();
    }
}

// The low-pass before a shrink is written into the source itself, so a caller that still needs the
// original samples must pass a copy. After a stop request the destination holds only what was
// interpolated so far.
template <typename Interpolate>
void LiveResampler::resampleWholeBuffer(juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination, float ratio, Interpolate&& interpolate)
{
    designRatio = ratio;
    designAntiAlias(ratio);
    resetFilters();

    // Aliases cannot be separated once interpolation has folded them down, so a shrink has to
    // filter first.
    if (filtersEnabled && ratio > 1.0001f)
        filterInPlace(source, source.getNumSamples());

    const int channels = std::min({2, source.getNumChannels(), destination.getNumChannels()});
    if (!interpolate(channels))
        return;

    if (filtersEnabled && ratio <= 1.0001f)
        filterInPlace(destination, destination.getNumSamples());
}

void LiveResampler::resampleBufferNewPlaySpeed(juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination)
{
    const int sourceLength = source.getNumSamples();
    const int destinationLength = destination.getNumSamples();
    if (sourceLength == 0 || destinationLength == 0)
        return;

    // The last output falls just short of the last source sample: 5 samples into 8 give r = 0.5
    // and a final position of 3.5, between indices 3 and 4.
    const float r = (float) (sourceLength - 1) / (float) destinationLength;
    const auto interpolate = [&](int channels)
    {
        auto* thread = juce::Thread::getCurrentThread();
        for (int c = channels - 1; c >= 0; --c)
        {
            const float* src = source.getReadPointer(c);
            float* dst = destination.getWritePointer(c);
            for (int j = 0; j < destinationLength; ++j)
            {
                if (thread != nullptr && thread->threadShouldExit())
                    return false;
                const double e = (double) j * r;
                const int hi = (int) std::ceil(e);
                if (hi >= sourceLength)
                    break;
                dst[j] = std::lerp(src[(int) std::floor(e)], src[hi], (float) (e - std::trunc(e)));
            }
        }
        return true;
    };
    resampleWholeBuffer(source, destination, r, interpolate);
}

void LiveResampler::resampleUsingLagrange(juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination, std::atomic<float>* progress)
{
    const int sourceLength = source.getNumSamples();
    const int destinationLength = destination.getNumSamples();
    if (sourceLength == 0 || destinationLength == 0)
        return;

    const float r = (float) sourceLength / (float) destinationLength;
    const auto interpolate = [&](int channels)
    {
        for (int c = 0; c < channels; ++c)
        {
            // The interpolator holds the history of one signal, so each channel gets its own. That
            // history also carries over from chunk to chunk, which keeps the joins continuous.
            juce::LagrangeInterpolator interpolator;
            interpolator.reset();
            int consumed = 0, produced = 0;
            while (consumed < sourceLength && produced < destinationLength)
            {
                if (exitRequested())
                    return false;
                const int chunk = std::min(lagrangeChunk, destinationLength - produced);
                consumed += interpolator.process(r, source.getReadPointer(c) + consumed, destination.getWritePointer(c) + produced, chunk, sourceLength - consumed, 0);
                produced += chunk;
                // Reports 0.6 to 1, half of that range per channel: midway through the first (0.25
                // + 0) * 0.4 + 0.6 = 0.7, midway through the second (0.25 + 0.5) * 0.4 + 0.6 =
                // 0.9.
                if (progress != nullptr)
                    progress->exchange(((float) consumed / (float) sourceLength * 0.5f + (c == 0 ? 0.0f : 0.5f)) * 0.4f + 0.6f);
            }
        }
        return true;
    };
    resampleWholeBuffer(source, destination, r, interpolate);
}

void LiveResampler::resampleUsingWindowedSinc(juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination)
{
    const int sourceLength = source.getNumSamples();
    const int destinationLength = destination.getNumSamples();
    if (sourceLength == 0 || destinationLength == 0)
        return;

    const float r = (float) sourceLength / (float) destinationLength;
    const auto interpolate = [&](int channels)
    {
        for (int c = 0; c < channels; ++c)
        {
            juce::WindowedSincInterpolator interpolator;
            interpolator.reset();
            for (int q = 0; q < destinationLength; q += sincChunk)
            {
                if (exitRequested())
                    return false;
                // Computed from the output index, so rounding does not add up over the chunks; at
                // r = 1.5 the second chunk starts at source index 6144.
                const int from = (int) ((double) q * r);
                if (from >= sourceLength)
                    break;
                const int chunk = std::min(sincChunk, destinationLength - q);
                interpolator.process(r, source.getReadPointer(c) + from, destination.getWritePointer(c) + q, chunk, sourceLength - from, 0);
            }
        }
        return true;
    };
    resampleWholeBuffer(source, destination, r, interpolate);
}

void LiveResampler::resampleFromCircularBuffer(juce::AudioBuffer<float>& circularBuffer, juce::AudioBuffer<float>& destination, float* speeds, float startPosition, int numSpeeds)
{
    const int length = circularBuffer.getNumSamples();
    const int count = std::min(numSpeeds, destination.getNumSamples());
    // Emptied before the early returns, so the list never shows jumps of an older call; clearQuick
    // keeps the reserved storage.
    jumps.clearQuick();
    if (count <= 0 || speeds == nullptr)
        return;

    const int circularChannels = circularBuffer.getNumChannels();
    const int channels = destination.getNumChannels();
    if (length == 0 || circularChannels == 0)
    {
        destination.clear(0, count);
        return;
    }

    double totalSpeed = 0.0;
    for (int d = 0; d < count; ++d)
        totalSpeed += std::abs(finiteOrZero(speeds[d]));
    designRatio = (float) (totalSpeed / destination.getNumSamples());

    circularBuffer.setNotClear();
    destination.setNotClear();

    // fmod keeps the sign: in a ring of 1000 samples, -250 stays -250 and the addition makes it
    // 750.
    double p = std::fmod(safePosition(finiteOrZero(startPosition)), (double) length);
    if (p < 0.0)
        p += length;
    fractionalPosition = (float) (p - std::trunc(p));

    for (int d = 0; d < count; ++d)
    {
        const float s = finiteOrZero(speeds[d]);
        if (std::abs(s) > jumpSpeed)
        {
            // The gain climbs by 0.001 per ordinary sample, so full level returns after about 1000
            // of them, across calls if need be. It also starts at 0, so a new instance fades in.
            fadeGain = 0.0f;
            if (jumps.size() < maxJumps)
                jumps.add((float) d);
        }
        else if (fadeGain < 1.0f)
        {
            fadeGain += 0.001f;
        }

        // Adding the length to a tiny negative position can round to exactly length, which is one
        // past the last index.
        if (channels > 0 && p >= 0.0 && p < length)
        {
            const int current = (int) p;
            int other = s > 0.0f ? (int) (p + 1.0) : (int) (p - 1.0);
            // Closes the ring: going forward at 999.5 of 1000, index 999 is blended equally with
            // index 0.
            if (other >= length)
                other -= length;
            else if (other < 0)
                other += length;
            const float t = s > 0.0f ? fractionalPosition : 1.0f - fractionalPosition;

            for (int c = channels - 1; c >= 0; --c)
            {
                const float* src = circularBuffer.getReadPointer(std::min(c, circularChannels - 1));
                const float a = src[current];
                const float value = fractionalPosition == 0.0f ? a : std::lerp(a, src[other], t);
                destination.getWritePointer(c)[d] = value * fadeGain;
            }
        }

        // With a length of 1000, position 100 and speed -2500 give -2400, then -1400, then -400
        // after fmod, and finally 600.
        p += s;
        if (p < 0.0)
            p += length;
        p = std::fmod(p, (double) length);
        // A step of more than one buffer backwards still lands inside it.
        if (p < 0.0)
            p += length;
        fractionalPosition = (float) (p - std::trunc(p));
    }
}

// The three shelves run in series, and their states carry over between calls, so consecutive
// blocks join without a break.
void LiveResampler::applyEmphasis(juce::dsp::IIR::Filter<float> (&filters)[3][2], juce::AudioBuffer<float>& buffer, int startSample)
{
    if (!emphasisEnabled || sampleRate <= 0.0f)
        return;
    startSample = std::max(0, startSample);
    const int channels = std::min(2, buffer.getNumChannels());
    for (int c = 0; c < channels; ++c)
    {
        auto* data = buffer.getWritePointer(c);
        for (int k = startSample; k < buffer.getNumSamples(); ++k)
        {
            float x = data[k];
            for (int corner = 0; corner < 3; ++corner)
            {
                x = filters[corner][c].processSample(x);
                filters[corner][c].snapToZero();
            }
            data[k] = x;
        }
    }
}

void LiveResampler::apply_RIAA_Recording(juce::AudioBuffer<float>& buffer, int startSample) { applyEmphasis(lowShelves, buffer, startSample); }

// Each high shelf mirrors the low shelf at its corner, so applying both curves leaves a flat
// response at about 0.125 of the level.
void LiveResampler::apply_RIAA_Playback(juce::AudioBuffer<float>& buffer, int startSample) { applyEmphasis(highShelves, buffer, startSample); }
