/*
 * Steps a fractional position through a source array and draws a line between the two samples held
 * around it. A run begins in startRun, which loads that pair; then each output finds its two
 * indices, brings the pair up to date, interpolates and moves the position on. The held pair,
 * filterPosition (how far the pre-filter has read) and the filter memory are shared by all the run
 * methods, so runs on one instance must not overlap. resampleBuffer takes a separate path through
 * tiled copies of the array, but uses the same design ratio and cutoff.
 */
#include "SimpleResampler.h"

#include <cmath>

namespace
{
// Positions are kept far inside int range before they become indices; a huge or infinite
// position without wrap is clamped to the array anyway.
int floorToIndex(double position) noexcept
{
    // Converting a double outside int range is undefined behaviour. This limit fits, and leaves
    // room for the i + 1 in indicesFor.
    constexpr double limit = 1.0e9;
    return (int) std::floor(juce::jlimit(-limit, limit, position));
}

int wrapIndex(int index, int length) noexcept
{
    // Positions are kept within one length of the buffer, so a single correction nearly always does.
    if (index >= 0 && index < length)
        return index;
    if (index < 0 && index >= -length)
        return index + length;
    if (index >= length && index < 2 * length)
        return index - length;
    // The % operator keeps the sign of the dividend: for length 10, index -13 gives -3 and then 7,
    // and 25 gives 5.
    const int r = index % length;
    return r < 0 ? r + length : r;
}

// One NaN in a speed or start position would turn the running position into NaN for the rest of
// the run.
float finiteOrZero(float x) noexcept { return std::isfinite(x) ? x : 0.0f; }

// fmod(p, n) with the sign of p. Within two lengths of zero one subtraction gives the same value
// exactly (the difference of two doubles within a factor of two is exact), so the per-sample path
// skips the division.
double wrapPosition(double p, double n) noexcept
{
    if (p >= n && p < 2.0 * n)
        return p - n;
    if (p <= -n && p > -2.0 * n)
        return p + n;
    // Negative positions stay negative and still read correctly: in length 10, -0.25 has floor -1,
    // so the indices are 9 and 0 and the fraction is 0.75.
    if (p > -n && p < n)
        return p;
    return std::fmod(p, n);
}
} // namespace

SimpleResampler::SimpleResampler()
{
    tiledInput.ensureStorageAllocated(1024);
    tiledOutput.ensureStorageAllocated(1024);

    // Made here rather than on the first design so that no speed change ever allocates.
    for (auto& f : stateVariable)
    {
        // One channel is enough because filterSample runs both filters on channel 0.
        f.prepare({nominalRate, 1024, 1});
        f.setType(juce::dsp::StateVariableTPTFilterType::lowpass);
    }
}

// The cutoff, the design ratio and the last direction survive a reset.
void SimpleResampler::reset(float value)
{
    previous = {0, value};
    next = {0, value};
    for (auto& f : sectionFilters)
        f.reset(value);
    for (auto& f : stateVariable)
        f.reset(value);
    filterPosition = 0;
}

void SimpleResampler::refreshCoefficients(float speed)
{
    if (!filtersEnabled)
        return;

    const double candidate = std::max(0.001, (double) speed);
    // The tolerance is 5 % of the mean of both ratios, capped at 0.01. From 1.0 a move to 1.005
    // keeps the old cutoff, while 1.02 sets a new one. Since designRatio starts at 0 and candidate
    // is at least 0.001, the first call gets past this test.
    const double threshold = std::min(0.05 * (designRatio + candidate) / 2.0, 0.01);
    if (threshold > std::abs(designRatio - candidate))
        return;

    designRatio = candidate;

    const double clamped = juce::jlimit(0.0001, 10000.0, candidate);
    // The cutoff is half the slower of the two rates, as a fraction of nominalRate: speeds 2 and
    // 0.5 both give 0.25, or 12000 Hz. Speed 1 gives 0.5, which is held to 0.45, or 21600 Hz. The
    // 1200 Hz floor is 0.025 of the nominal rate, so the cutoff meets it without a jump.
    const double v = clamped > 1.0 ? 0.5 / clamped : 0.5 * clamped;
    cutoffHz = (float) (v < 0.025 ? 1200.0 : std::min(v, 0.45) * nominalRate);

    for (auto& f : stateVariable)
        f.setCutoffFrequency(cutoffHz);
}

void SimpleResampler::designSections()
{
    // Reads designRatio and cutoffHz, so refreshCoefficients has to run first. An unchanged ratio
    // keeps the sections and their memory.
    if (sectionDesignRatio == designRatio && !sectionFilters.empty())
        return;

    sectionDesignRatio = designRatio;
    coefficientSets = juce::dsp::FilterDesign<float>::designIIRLowpassHighOrderEllipticMethod(cutoffHz, nominalRate, 0.025f, -1.0f, -48.0f);

    sectionFilters.resize((size_t) coefficientSets.size());
    for (int k = 0; k < coefficientSets.size(); ++k)
    {
        sectionFilters[(size_t) k].coefficients = coefficientSets[k];
        // Values remembered under the previous coefficients must not leak into the new design.
        sectionFilters[(size_t) k].reset();
    }
}

void SimpleResampler::indicesFor(double position, int length, bool wrap, int& previousIndex, int& nextIndex) const noexcept
{
    const int i = floorToIndex(position);
    if (wrap)
    {
        previousIndex = wrapIndex(i, length);
        nextIndex = wrapIndex(i + 1, length);
    }
    else
    {
        // Outside an unwrapped source both indices land on the same edge sample: position -3 gives
        // 0 and 0, so the edge value is held.
        previousIndex = juce::jlimit(0, length - 1, i);
        nextIndex = juce::jlimit(0, length - 1, i + 1);
    }
}

// Both filters carry memory from call to call, so samples have to pass through in playing order
// and once each.
float SimpleResampler::filterSample(float sample)
{
    if (!filtersEnabled)
        return sample;
    return stateVariable[1].processSample(0, stateVariable[0].processSample(0, sample));
}

// The filters need every source sample, including those a fast read jumps over. Going forward from
// filterPosition 4 to target 7 filters samples 5, 6 and 7 and leaves 6 and 7 as the held pair.
void SimpleResampler::preFilterUntil(int target, const float* source, int sourceLength, bool forward, bool wrap)
{
    if (!filtersEnabled || sourceLength <= 0)
        return;

    const int step = forward ? 1 : -1;
    // The loop ends on equality, so a wrapped target has to be brought into the range
    // filterPosition moves in.
    if (wrap)
        target = wrapIndex(target, sourceLength);

    while (filterPosition != target)
    {
        filterPosition = wrap ? wrapIndex(filterPosition + step, sourceLength) : filterPosition + step;
        // A target that lies behind the direction of travel is never met; this ends the walk at
        // the array's edge before it reads outside.
        if (!wrap && (filterPosition < 0 || filterPosition >= sourceLength))
            break;

        const float filtered = filterSample(source[filterPosition]);
        previous = next;
        next = {filterPosition, filtered};
    }
}

// Rounds vanishingly small filter memory to zero, since denormal numbers can make later blocks
// much slower to compute.
void SimpleResampler::snapStates() noexcept
{
    for (auto& f : stateVariable)
        f.snapToZero();
}

// Needs a source of at least one sample, which the callers check. The filter memory is left alone,
// so successive blocks continue one filtered signal.
double SimpleResampler::startRun(const float* source, int sourceLength, float startPosition, bool wrap)
{
    double p = finiteOrZero(startPosition);
    if (wrap)
        p = wrapPosition(p, (double) sourceLength);

    int pi = 0, ni = 0;
    indicesFor(p, sourceLength, wrap, pi, ni);
    previous = {pi, source[pi]};
    next = {ni, source[ni]};
    // Pre-filtering then begins with the sample after the held pair.
    filterPosition = ni;
    return p;
}

// Only indices are compared, so the pair must already belong to this source; startRun sees to that
// at the start of a run.
void SimpleResampler::holdSamplesAt(int previousIndex, int nextIndex, const float* source) noexcept
{
    if (previous.index != previousIndex)
        previous = {previousIndex, source[previousIndex]};
    if (next.index != nextIndex)
        next = {nextIndex, source[nextIndex]};
}

float SimpleResampler::interpolateAndAdvance(double& p, double step, int sourceLength, bool wrap) const noexcept
{
    float out = previous.value;
    // The fraction is taken in double before narrowing, so it stays fine even far into a long
    // source.
    if (previous.index >= 0 && next.index < sourceLength)
        out = std::lerp(previous.value, next.value, (float) (p - std::floor(p)));

    p += step;
    if (wrap)
        p = wrapPosition(p, (double) sourceLength);
    return out;
}

double SimpleResampler::resample(float* destination, const float* source, int sourceLength, float startPosition, juce::Array<float>& speeds, bool wrap)
{
    // The speeds array sets the output length, and destination must have room for that many
    // samples.
    const int numOutput = speeds.size();
    if (sourceLength <= 0)
    {
        juce::FloatVectorOperations::clear(destination, numOutput);
        return 0.0;
    }

    double p = startRun(source, sourceLength, startPosition, wrap);
    int pi = 0, ni = 0;

    double travelled = 0.0;
    double lastSpeed = 0.0;
    for (int k = 0; k < numOutput; ++k)
    {
        const float s = finiteOrZero(speeds.getUnchecked(k));
        const double magnitude = std::abs((double) s);
        const bool forward = s >= 0.0f;
        indicesFor(p, sourceLength, wrap, pi, ni);

        refreshCoefficients(std::abs(s));

        // With filters enabled each output uses the pair of filters on one side only, here on the
        // source or after interpolation, because both sides share the same memory.
        if (filtersEnabled && magnitude > preFilterSpeed)
        {
            // After a turn, filterPosition lies on the wrong side of the target. In a wrapped
            // source of 100, going backward from 5 to 7 would filter 98 samples, so the walk
            // restarts at the current position with unfiltered samples.
            if (forward != lastDirectionForward)
            {
                filterPosition = ni;
                previous = {pi, source[pi]};
                next = {ni, source[ni]};
            }
            preFilterUntil(ni, source, sourceLength, forward, wrap);
        }
        else
        {
            // Keeps the mark level with the reader, so a later rise in speed does not filter a
            // long stretch already passed.
            filterPosition = ni;
            if (forward != lastDirectionForward)
            {
                previous = {pi, source[pi]};
                next = {ni, source[ni]};
            }
            else
            {
                holdSamplesAt(pi, ni, source);
            }
        }

        float out = interpolateAndAdvance(p, s, sourceLength, wrap);

        if (filtersEnabled && magnitude <= preFilterSpeed)
            out = filterSample(out);

        destination[k] = out;
        lastDirectionForward = forward;
        // Summed apart from p, which loses whole lengths when it wraps.
        travelled += s;
        lastSpeed = magnitude;
    }

    // The next run's startRun sets filterPosition to its own next index without filtering up to
    // it. Filtering that far now leaves no gap in the filter memory when the next run starts where
    // this one stops: if p ends at 20.5, the target is 21.
    if (numOutput > 0)
    {
        int endIndex = floorToIndex(p) + 1;
        if (wrap)
            endIndex = wrapIndex(endIndex, sourceLength);
        if (lastSpeed > preFilterSpeed && filtersEnabled && filterPosition != endIndex)
            preFilterUntil(endIndex, source, sourceLength, lastDirectionForward, wrap);
    }

    snapStates();
    return travelled;
}

double SimpleResampler::resampleConstantRate(float* destination, const float* source, int sourceLength, float startPosition, int numOutput, float speed, bool wrap)
{
    numOutput = std::max(0, numOutput);
    if (sourceLength <= 0)
    {
        juce::FloatVectorOperations::clear(destination, numOutput);
        return 0.0;
    }

    speed = finiteOrZero(speed);
    double p = startRun(source, sourceLength, startPosition, wrap);
    continueConstantRate(destination, source, sourceLength, p, numOutput, (double) speed, wrap);
    // Signed source distance, not wrapped: 512 outputs at speed -1.5 return -768.
    return (double) numOutput * speed;
}

bool SimpleResampler::convertWhole(float* destination, const float* source, int sourceLength, int numOutput, double speed, const std::function<bool()>& keepGoing, int chunk)
{
    numOutput = std::max(0, numOutput);
    if (sourceLength <= 0)
    {
        juce::FloatVectorOperations::clear(destination, numOutput);
        return true;
    }
    speed = std::isfinite(speed) ? speed : 0.0;
    // A chunk of zero would never advance the loop.
    chunk = std::max(1, chunk);

    // Called once for the whole conversion; p and the held pair then carry over from chunk to
    // chunk. For 150000 outputs the default chunk gives 65536, 65536 and 18928. On a stop, the
    // outputs already written remain in destination.
    double p = startRun(source, sourceLength, 0.0f, false);
    for (int done = 0; done < numOutput; done += chunk)
    {
        if (keepGoing && !keepGoing())
            return false;
        continueConstantRate(destination + done, source, sourceLength, p, std::min(chunk, numOutput - done), speed, false);
    }
    return true;
}

// Expects startRun to have loaded the pair for this source. The speed is fixed, so the cutoff and
// the side to filter are settled once before the loop.
void SimpleResampler::continueConstantRate(float* destination, const float* source, int sourceLength, double& p, int numOutput, double speed, bool wrap)
{
    const double magnitude = std::abs(speed);
    const bool forward = speed >= 0.0;
    const bool preFilter = filtersEnabled && magnitude > preFilterSpeed;
    int pi = 0, ni = 0;

    refreshCoefficients((float) magnitude);

    for (int k = 0; k < numOutput; ++k)
    {
        indicesFor(p, sourceLength, wrap, pi, ni);

        if (preFilter)
        {
            preFilterUntil(ni, source, sourceLength, forward, wrap);
        }
        else
        {
            filterPosition = ni;
            holdSamplesAt(pi, ni, source);
        }

        float out = interpolateAndAdvance(p, speed, sourceLength, wrap);

        if (filtersEnabled && !preFilter)
            out = filterSample(out);

        destination[k] = out;
    }

    if (numOutput > 0)
    {
        const int endIndex = wrapIndex(floorToIndex(p) + 1, sourceLength);
        if (preFilter && filterPosition != endIndex)
            preFilterUntil(endIndex, source, sourceLength, forward, wrap);
    }

    snapStates();
}

double SimpleResampler::resampleBuffer(juce::Array<float>& destination, juce::Array<float>& source)
{
    const int n = source.size();
    const int m = destination.size();
    if (n == 0)
        return 0.0;
    if (m == 0)
        return 0.0;

    tiledInput.resize(3 * n);
    tiledOutput.resize(3 * m);

    // Taking off the first sample makes the data start at zero, which avoids a step into filters
    // whose memory is zero.
    const float first = source.getUnchecked(0);
    for (int copy = 0; copy < 3; ++copy)
        for (int i = 0; i < n; ++i)
            tiledInput.setUnchecked(copy * n + i, source.getUnchecked(i) - first);

    // Source samples per output: n = 600 and m = 200 give 3, hence a cutoff of 8000 Hz.
    const double r = (double) n / (double) m;
    refreshCoefficients((float) r);

    auto runSections = [this](juce::Array<float>& data)
    {
        designSections();
        for (auto& f : sectionFilters)
        {
            for (auto& x : data)
                x = f.processSample(x);
            f.snapToZero();
        }
    };

    // Both tests read designRatio rather than r, so the chosen side agrees with the ratio the
    // sections are designed for, even when the tolerance kept an older one.
    if (filtersEnabled && designRatio > preFilterSpeed)
    {
        // This also overwrites the held pair and the state-variable memory, so a conversion breaks
        // off any run on the same instance.
        reset(0.0f);
        runSections(tiledInput);
    }

    juce::WindowedSincInterpolator interpolator;
    interpolator.reset();
    interpolator.process(r, tiledInput.getRawDataPointer(), tiledOutput.getRawDataPointer(), 3 * m, 3 * n, 0);

    if (filtersEnabled && designRatio <= preFilterSpeed)
        runSections(tiledOutput);

    // Keeps one full length starting m / 2 outputs in, past the point where the interpolator
    // starts from silence. With m = 200 that is outputs 100 to 299 of 600.
    for (int i = 0; i < m; ++i)
        destination.setUnchecked(i, tiledOutput.getUnchecked(m / 2 + i));

    // The result is centred on zero, so a constant offset in the source is not preserved.
    double mean = 0.0;
    for (auto x : destination)
        mean += x;
    mean /= m;
    for (auto& x : destination)
        x -= (float) mean;

    return (double) m;
}
