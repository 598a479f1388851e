/*
 * Holds the analysis of one block of audio: samples, spectrum, per-bin magnitude and phase, mel
 * bands, cepstra and a padded grain, each with statistics. Samples enter through setTimeData and
 * spectra through setSpectrum, and the calculate methods then derive the other arrays from what is
 * stored. Methods that compare two frames read results already in both, so setSpectrum must
 * precede calculateChangeFrom, calculateMelSpectrum must precede calculateMelChange, and
 * buildGrain must precede the two grain products. Those two products share productSpectrum, so the
 * later call overwrites the earlier result.
 */
#include "dsp/filters/FFT_Frame.h"

#include "dsp/filters/SpectrumAnalyser.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// The resize keeps existing elements, so the fill is what guarantees that old and new entries
// alike end up holding the value.
template <typename T>
void fillSized(juce::Array<T>& array, int size, T value)
{
    array.resize(size);
    array.fill(value);
}

// Computes 20 log10(2 norm / count), limited below by floorDb. A norm of 8 over 16 values gives an
// argument of 1 and so 0 dB. A count of zero returns the floor before the division.
float levelDb(double norm, double count)
{
    if (count <= 0.0)
        return FFT_Frame::floorDb;
    const double argument = 2.0 * norm / count;
    // Written as a negated comparison so that a NaN takes this exit as well as zero.
    if (!(argument > 0.0))
        return FFT_Frame::floorDb;
    return (float) juce::jmax((double) FFT_Frame::floorDb, 20.0 * std::log10(argument));
}

// Kahan-compensated running sum.
struct CompensatedSum
{
    double sum = 0.0, compensation = 0.0;
    void add(double x) noexcept
    {
        const double y = x - compensation;
        const double t = sum + y;
        // Recovers the rounding error of the addition, with its sign reversed, for the next call
        // to subtract. With sum at 1e16, adding 1 leaves t at 1e16 and compensation at -1; adding
        // 1 again makes y equal 2, and the sum reaches 1e16 + 2. The order of operations is
        // essential: a build that lets floating-point terms be regrouped reduces this to zero.
        compensation = (t - sum) - y;
        sum = t;
    }
};
} // namespace

FFT_Frame::FFT_Frame(int resolution)
{
    set_FFT_Res(resolution, numMelBands);
}

// Here a is the number of complex values in the spectrum and b the number of mel bands, both
// raised to at least 1. The other sizes follow from them: with a = 1024 there are 2048 samples, a
// grain of 4096 and 512 magnitude changes. Stored contents are lost, so callers resize first and
// assign their data afterwards.
void FFT_Frame::set_FFT_Res(int a, int b)
{
    a = juce::jmax(1, a);
    b = juce::jmax(1, b);
    fillSized(timeData, 2 * a, 0.0f);
    fillSized(onsetFunction, 2 * a, 0.0f);
    fillSized(spectrum, a, std::complex<float>{});
    fillSized(magnitudeChange, a / 2, 0.0f);
    fillSized(grain, 4 * a, 0.0f);
    fillSized(grainSpectrum, 2 * a, std::complex<float>{});
    fillSized(grainConjugate, 2 * a, std::complex<float>{});
    fillSized(productSpectrum, 2 * a, std::complex<float>{});
    fillSized(melSpectrum, b, 0.0f);
    fillSized(melChange, b, 0.0f);
    fillSized(melPhases, b, 0.0f);
    fillSized(cepstrum.mfcc, b / 2, 0.0f);
    fillSized(secondCepstrum.mfcc, b / 2, 0.0f);
    fillSized(bins, a, FFT_Bin{});
    resetContent();
}

// Empties the samples, the spectrum, the onset position and the outlier flags without changing the
// frame's resolution. The bins, mel arrays, grain and statistics are not touched here; hasGrain
// turns false to mark the grain as not built.
void FFT_Frame::resetContent()
{
    timeData.fill(0.0f);
    spectrum.fill({});
    hasGrain = false;
    onsetSample = 0;
    cepstrum.outliers.clearQuick();
    fresh = true;
}

void FFT_Frame::clear()
{
    resetContent();
}

// Copies arrays by value, so the frames stay independent afterwards and this one takes on the
// other's sizes. A null pointer or the frame itself changes nothing. The result counts as not
// fresh even when the source was.
void FFT_Frame::copyFrom(FFT_Frame* other)
{
    if (other == nullptr || other == this)
        return;

    timeData = other->timeData;
    onsetFunction = other->onsetFunction;
    measureStart = other->measureStart;
    measureLength = other->measureLength;
    spectrum = other->spectrum;
    magnitudeChange = other->magnitudeChange;
    spectrumStats = other->spectrumStats;
    magnitudeChangeStats = other->magnitudeChangeStats;
    hasGrain = other->hasGrain;
    grain = other->grain;
    grainSpectrum = other->grainSpectrum;
    grainConjugate = other->grainConjugate;
    grainStats = other->grainStats;
    productSpectrum = other->productSpectrum;
    melSpectrum = other->melSpectrum;
    melChange = other->melChange;
    melStats = other->melStats;
    melChangeStats = other->melChangeStats;
    melPhases = other->melPhases;
    cepstrum = other->cepstrum;
    secondCepstrum = other->secondCepstrum;
    bins = other->bins;
    onsetSample = other->onsetSample;
    fresh = false;
}

void FFT_Frame::setTimeData(juce::Array<float>& data)
{
    // The frame has one bin for every two samples, so 2048 samples call for 1024 bins. The resize
    // has to come before the assignment below because it zeroes timeData.
    if (data.size() / 2 != bins.size())
        set_FFT_Res(data.size() / 2, numMelBands);
    timeData = data;
    fresh = false;
}

void FFT_Frame::setSpectrum(juce::Array<std::complex<float>>& newSpectrum)
{
    // Only a shorter spectrum triggers a resize. A longer one is stored whole while the bin count
    // stays as it is, which is why the loop limit below also takes the number of bins into
    // account.
    if (newSpectrum.size() < bins.size())
        set_FFT_Res(newSpectrum.size(), numMelBands);

    spectrum = newSpectrum;
    const int half = juce::jmin(spectrum.size() / 2, bins.size());
    // Only the lower half of the spectrum is converted, so 1024 values fill bins 0 to 511. The
    // phases lie between -pi and pi, a range the wrapping in calculateChangeFrom relies on.
    for (int i = 0; i < half; ++i)
    {
        const auto x = spectrum.getUnchecked(i);
        auto& bin = bins.getReference(i);
        bin.magnitude = std::abs(x);
        bin.phase = std::atan2(x.imag(), x.real());
    }
    calculateConjugate();
    fresh = false;
}

// Derived from grainSpectrum alone, so it has to run again whenever that array changes.
// calculateConvolution reads the result.
void FFT_Frame::calculateConjugate()
{
    grainConjugate.resize(grainSpectrum.size());
    for (int i = 0; i < grainSpectrum.size(); ++i)
        grainConjugate.set(i, std::conj(grainSpectrum.getUnchecked(i)));
}

//==================================================================================================
void FFT_Frame::calculateOnsetSample()
{
    const int n = timeData.size();
    onsetFunction.resize(n);

    double r = 0.0, previousLevel = 0.0, steepest = 0.0;
    onsetSample = 0;
    for (int i = 0; i < n; ++i)
    {
        const double x = timeData.getUnchecked(i);
        // One-pole smoothing of the squared signal: each sample moves r by 1/64 of its distance to
        // the new square. For the samples 0, 0, 1, 1 the level goes 0, 0, 0.125, about 0.176, so
        // the steepest rise, and the onset, is at index 2.
        r = r - r / 64.0 + x * x / 64.0;
        const double level = std::sqrt(r);
        const double rise = level - previousLevel;
        previousLevel = level;
        onsetFunction.set(i, (float) rise);
        // The strict comparison keeps the earliest of equal rises, and silence leaves the onset at
        // 0.
        if (rise > steepest)
        {
            steepest = rise;
            onsetSample = i;
        }
    }
}

void FFT_Frame::buildGrain(SpectrumAnalyser* engine)
{
    const int n = timeData.size();
    // Doubles the length with zeros behind the samples. When the transform spans the whole grain,
    // this gives a product of two grain spectra room to spread without wrapping round onto its
    // start.
    fillSized(grain, 2 * n, 0.0f);
    std::copy(timeData.begin(), timeData.end(), grain.begin());

    if (engine != nullptr && engine->getSize() > 0)
    {
        const int m = engine->getSize();
        // The transform reads m values; a grain shorter than that is read as zeros beyond its end.
        if (grain.size() < m)
            grain.insertMultiple(grain.size(), 0.0f, m - grain.size());
        juce::Array<std::complex<float>> transformed;
        engine->calculateFFT(grain.getRawDataPointer(), transformed, false);
        // The array may grow but does not shrink, and it is cleared first so that values from an
        // earlier, longer transform do not remain behind the new ones.
        fillSized(grainSpectrum, juce::jmax(grainSpectrum.size(), transformed.size()), std::complex<float>{});
        for (int i = 0; i < transformed.size(); ++i)
            grainSpectrum.set(i, transformed.getUnchecked(i));
    }
    // Must follow the update of grainSpectrum, otherwise the conjugate would still describe the
    // previous grain.
    calculateConjugate();
    refreshTimeStats(grain, grainStats);
    hasGrain = true;
}

//==================================================================================================
void FFT_Frame::refreshTimeStats(const juce::Array<float>& values, FrameStats& stats)
{
    // Writes only the three running fields and leaves the rest of stats alone. The deviation is
    // that of the whole population: for 1 and 3 the sum is 4 and the squares total 10, so (10 - 16
    // / 2) / 2 = 1.
    const int n = values.size();
    CompensatedSum sum, sumOfSquares;
    double energy = 0.0;
    for (float v : values)
    {
        sum.add(v);
        sumOfSquares.add((double) v * v);
        energy += (double) v * v;
    }
    if (n == 0)
    {
        stats.runningSum = stats.runningEnergy = stats.runningStandardDeviation = 0.0f;
        return;
    }
    stats.runningSum = (float) (n * (sum.sum / n));
    stats.runningEnergy = (float) energy;
    // The subtraction can come out slightly negative through rounding when the values are almost
    // equal; the clamp keeps the square root from returning NaN.
    stats.runningStandardDeviation = (float) std::sqrt(juce::jmax(0.0, (sumOfSquares.sum - sum.sum * sum.sum / n) / n));
}

// Needs three passes, because the spread depends on the centroid and the sums near the centroid
// depend on the spread. Weights are absolute values, so signed input such as magnitudeChange does
// not cancel out. For 0, 1, 3 the centroid is 7 / 4 = 1.75 and the spread 1.5 / 4 = 0.375, so only
// index 2 counts as near and sumNearCentroid is 3.
void FFT_Frame::refreshStats(const juce::Array<float>& values, FrameStats& stats)
{
    const int n = values.size();
    CompensatedSum sum, sumOfSquares;
    double energy = 0.0, absSum = 0.0, indexAbsSum = 0.0, indexEnergySum = 0.0;
    double positiveEnergy = 0.0;
    int positiveCount = 0;
    for (int i = 0; i < n; ++i)
    {
        const double x = values.getUnchecked(i);
        sum.add(x);
        sumOfSquares.add(x * x);
        energy += x * x;
        absSum += std::abs(x);
        indexAbsSum += i * std::abs(x);
        indexEnergySum += i * x * x;
        if (x > 0.0)
        {
            positiveEnergy += x * x;
            ++positiveCount;
        }
    }

    stats.energy = (float) energy;
    stats.norm = (float) std::sqrt(energy);
    stats.level = levelDb(std::sqrt(energy), n);
    // Averages over the positive values alone. With none, the count is zero and levelDb returns
    // the floor.
    stats.positiveLevel = levelDb(std::sqrt(positiveEnergy), positiveCount);
    stats.sum = n > 0 ? (float) (n * (sum.sum / n)) : 0.0f;
    const double centroid = absSum > 0.0 ? indexAbsSum / absSum : 0.0;
    const double energyCentroid = energy > 0.0 ? indexEnergySum / energy : 0.0;
    stats.centroid = (float) centroid;
    stats.energyCentroid = (float) energyCentroid;
    const double variance = n > 0 ? juce::jmax(0.0, (sumOfSquares.sum - sum.sum * sum.sum / n) / n) : 0.0;
    stats.variance = (float) variance;
    stats.standardDeviation = (float) std::sqrt(variance);

    double spreadSum = 0.0, energySpreadSum = 0.0, deviationSum = 0.0;
    const double mean = n > 0 ? sum.sum / n : 0.0;
    // An index of -1 means nothing has been taken yet, so the first element is accepted whatever
    // its sign. An empty array keeps -1 for both positions.
    stats.maxIndex = stats.minIndex = -1.0f;
    stats.maximum = stats.minimum = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const double x = values.getUnchecked(i);
        spreadSum += std::abs((centroid - i) * x);
        energySpreadSum += std::abs(x * x * (energyCentroid - i));
        deviationSum += std::abs(x - mean);
        if (stats.maxIndex < 0.0f || x > stats.maximum)
        {
            stats.maximum = (float) x;
            stats.maxIndex = (float) i;
        }
        if (stats.minIndex < 0.0f || x < stats.minimum)
        {
            stats.minimum = (float) x;
            stats.minIndex = (float) i;
        }
    }
    const double spread = absSum > 0.0 ? spreadSum / absSum : 0.0;
    stats.spread = (float) spread;
    stats.energySpread = energy > 0.0 ? (float) (energySpreadSum / energy) : 0.0f;
    // An empty or constant array has no deviation to compare with: 0 rather than 0 / 0.
    stats.meanAbsDeviationOverStd = stats.standardDeviation > 0.0f ? (float) (deviationSum / stats.standardDeviation / n) : 0.0f;

    double nearSum = 0.0, nearEnergy = 0.0, logSum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double x = values.getUnchecked(i);
        if (std::abs(centroid - i) <= spread)
        {
            nearSum += x;
            nearEnergy += x * x;
        }
        // A zero value contributes minus infinity, which makes the geometric mean below 0 and
        // leaves the flatness at the floor.
        logSum += std::log(x * x);
    }
    stats.sumNearCentroid = (float) nearSum;
    stats.energyNearCentroid = (float) nearEnergy;

    stats.flatness = floorDb;
    if (n > 0 && spread != 0.0 && energy != 0.0)
    {
        // Geometric mean of the squares over their arithmetic mean, which is 1, or 0 dB, when all
        // magnitudes are equal. For 1 and 3 it is 3 / 5 = 0.6, about -4.4 dB before the floor is
        // applied.
        const double ratio = std::exp(logSum / n) / (energy / n);
        if (ratio > 0.0 && std::isfinite(ratio))
            stats.flatness = (float) juce::jmax((double) floorDb, 20.0 * std::log10(ratio));
    }
}

void FFT_Frame::refreshSpectrumStats(const juce::Array<std::complex<float>>& values, FrameStats& stats) const
{
    // The length comes from this frame's own spectrum, not from the argument; magnitudeAt supplies
    // zeros where values is shorter.
    const int h = spectrum.size() / 2;
    auto magnitudeAt = [&values](int i)
    { return i < values.size() ? (double) std::abs(values.getUnchecked(i)) : 0.0; };

    CompensatedSum sum, sumOfSquares;
    double energy = 0.0, maximum = 0.0;
    // Stays -1 when every magnitude in the lower half is zero.
    int maxIndex = -1;
    for (int i = 0; i < h; ++i)
    {
        const double m = magnitudeAt(i);
        sum.add(m);
        sumOfSquares.add(m * m);
        energy += m * m;
        if (m > maximum)
        {
            maximum = m;
            maxIndex = i;
        }
    }
    stats.maximum = (float) maximum;
    stats.maxIndex = (float) maxIndex;
    stats.energy = (float) energy;
    const double norm = std::sqrt(energy);
    stats.norm = (float) norm;
    const double variance = h > 0 ? juce::jmax(0.0, (sumOfSquares.sum - sum.sum * sum.sum / h) / h) : 0.0;
    stats.variance = (float) variance;
    stats.standardDeviation = (float) std::sqrt(variance);
    stats.sum = h > 0 ? (float) (sum.sum / h * (spectrum.size() / 2.0)) : 0.0f;

    // Quartile bins of the running magnitude total against the norm; 0 counts as not yet found.
    double total = 0.0;
    int q1 = 0, q2 = 0, q3 = 0, q4 = 0;
    for (int i = 0; i < values.size(); ++i)
    {
        total += std::abs(values.getUnchecked(i));
        // The else chain assigns at most one quartile per bin. If a single bin carries the total
        // past several thresholds at once, the remaining quartiles land on the bins after it.
        if (q1 == 0 && total >= 0.25 * norm)
            q1 = i;
        else if (q2 == 0 && total >= 0.5 * norm)
            q2 = i;
        else if (q3 == 0 && total >= 0.75 * norm)
            q3 = i;
        else if (q4 == 0 && total >= norm)
            q4 = i;
    }
    stats.centroid = (float) q2;
    stats.spread = 0.25f * (float) (q4 - q3) + 0.25f * (float) (q3 - q2) + 0.25f * (float) (q2 - q1) + 0.25f * (float) q1;
}

//==================================================================================================
void FFT_Frame::calculateChangeFrom(FFT_Frame& previous, int hop)
{
    const int length = spectrum.size();
    const int half = juce::jmin(length / 2, bins.size());
    if (magnitudeChange.size() < half)
        magnitudeChange.resize(half);

    for (int i = 0; i < half; ++i)
    {
        auto& bin = bins.getReference(i);
        // Bins that the previous frame does not have are compared with a default-constructed one.
        const FFT_Bin before = i < previous.bins.size() ? previous.bins.getUnchecked(i) : FFT_Bin{};
        bin.magnitudeChange = bin.magnitude - before.magnitude;
        // Adding a full turn before fmod keeps the result from going negative, since fmod takes
        // the sign of its first operand. Going from phase 3 to -3 gives -6 + 6.283, an advance of
        // about 0.283.
        const double d = std::fmod((double) bin.phase - before.phase + twoPi, twoPi);
        // The phase a steady tone at the centre of bin i gains over hop samples. Bin 3 of 1024
        // with a hop of 512 makes 1.5 turns, which wraps to pi; a measured advance of pi / 2 then
        // yields a phaseDeviation of 0.5. The cast keeps the division from being done in integers.
        const double expected = std::fmod((double) i / length * twoPi * hop, twoPi);
        bin.phaseChange = (float) d;
        bin.phaseDeviation = (float) ((expected - d) / juce::MathConstants<double>::pi);
        magnitudeChange.set(i, bin.magnitudeChange);
    }
    refreshStats(magnitudeChange, magnitudeChangeStats);
}

void FFT_Frame::calculateMelSpectrum(int bands, float sampleRate)
{
    if (bands <= 0)
        return;
    if (melSpectrum.size() < bands)
        melSpectrum.resize(bands);
    // The array is not shortened when fewer bands are asked for. Clearing it all keeps bands of an
    // earlier call out of the statistics, which cover the whole array.
    melSpectrum.fill(0.0f);
    SpectrumAnalyser::buildMelSpec(spectrum, melSpectrum.getRawDataPointer(), bands, sampleRate, 0.0f, 0.0f, &melPhases, true);
    refreshStats(melSpectrum, melStats);
}

void FFT_Frame::calculateMelChange(FFT_Frame& previous, float)
{
    // Frames with different band counts cannot be compared, and melChange then keeps its former
    // contents.
    if (melSpectrum.size() != previous.melSpectrum.size())
        return;

    melChange.resize(melSpectrum.size());
    for (int i = 0; i < melSpectrum.size(); ++i)
        melChange.set(i, melSpectrum.getUnchecked(i) - previous.melSpectrum.getUnchecked(i));
    refreshStats(melChange, melChangeStats);
    melChangeStats.runningEnergy = melStats.runningEnergy - previous.melStats.runningEnergy;
}

// The caller provides both scratch arrays, which are resized and overwritten here. The mel input
// must not be the scratch array itself, because that is cleared before mel is read.
void FFT_Frame::calculateMFCC(SpectrumAnalyser* engine, juce::Array<float>& mel, bool second, juce::Array<float>& scratch, juce::Array<std::complex<float>>& scratchSpectrum)
{
    auto& set = second ? secondCepstrum : cepstrum;
    if (engine == nullptr || engine->getSize() < 2)
        return;

    const int m = engine->getSize();
    const int h = m / 2;
    const int numCoefficients = juce::jmax(m / 4, 2);
    fillSized(set.mfcc, numCoefficients, 0.0f);
    fillSized(scratchSpectrum, m, std::complex<float>{});
    fillSized(scratch, 2 * m, 0.0f);

    // Even extension, so the transform's real part becomes the cosine transform.
    for (int i = 0; i < h; ++i)
    {
        const float v = i < mel.size() ? mel.getUnchecked(i) : 0.0f;
        scratch.set(i, v);
        scratch.set(m - 1 - i, v);
    }
    engine->calculateFFT(scratch.getRawDataPointer(), scratchSpectrum, false);

    // Coefficient 0, which would carry the overall level of the bands, is left at zero.
    for (int k = 1; k < numCoefficients; ++k)
    {
        const auto x = scratchSpectrum.getUnchecked(k);
        // The mirrored signal is symmetric about a point half a sample before index 0, which turns
        // coefficient k by pi k / m. Rotating back by that angle leaves a purely real cosine sum,
        // given a forward transform with the usual negative exponent.
        const double angle = juce::MathConstants<double>::pi * k / m;
        set.mfcc.set(k, (float) (std::cos(angle) * x.real() + std::sin(angle) * x.imag()));
    }
    refreshStats(set.mfcc, set.stats);

    // The mean is taken over h values although the set holds fewer coefficients; nothing reads
    // the flags yet.
    set.outliers.resize(m / 4);
    for (int i = 0; i < set.outliers.size(); ++i)
    {
        const float v = i < set.mfcc.size() ? set.mfcc.getUnchecked(i) : 0.0f;
        set.outliers.set(i, std::abs((v - set.stats.sum / (float) h) / set.stats.standardDeviation) >= 1.0f);
    }
}

//==================================================================================================
void FFT_Frame::calculateCrossCorrelation(FFT_Frame& other)
{
    // Multiplies the two grain spectra without conjugating either, which corresponds to convolving
    // the grains in time. Where the other spectrum is shorter, the product is zero.
    for (int i = 0; i < grainSpectrum.size(); ++i)
    {
        const auto b = i < other.grainSpectrum.size() ? other.grainSpectrum.getUnchecked(i) : std::complex<float>{};
        const auto product = grainSpectrum.getUnchecked(i) * b;
        if (i < productSpectrum.size())
            productSpectrum.set(i, product);
        else
            productSpectrum.add(product);
    }
}

// Uses this frame's conjugated spectrum, so the product corresponds to correlating the two grains
// in time. It depends on calculateConjugate having run since grainSpectrum last changed.
void FFT_Frame::calculateConvolution(FFT_Frame& other)
{
    for (int i = 0; i < grainConjugate.size(); ++i)
    {
        const auto b = i < other.grainSpectrum.size() ? other.grainSpectrum.getUnchecked(i) : std::complex<float>{};
        const auto product = grainConjugate.getUnchecked(i) * b;
        if (i < productSpectrum.size())
            productSpectrum.set(i, product);
        else
            productSpectrum.add(product);
    }
}

// Multiplies the band changes of both frames, so calculateMelChange has to come first on each. The
// output grows when needed, but entries beyond this frame's band count are left as they were.
void FFT_Frame::calculateMelXCorrelation(FFT_Frame& other, juce::Array<std::complex<float>>& out)
{
    for (int i = 0; i < melChange.size(); ++i)
    {
        const float b = i < other.melChange.size() ? other.melChange.getUnchecked(i) : 0.0f;
        const std::complex<float> product(melChange.getUnchecked(i) * b, 0.0f);
        if (i < out.size())
            out.set(i, product);
        else
            out.add(product);
    }
}

// Replaces each spectrum value with the one of median magnitude around it. The bins are not
// recomputed and keep the magnitudes and phases set by setSpectrum.
void FFT_Frame::applyMedianFilter(int width)
{
    const int length = spectrum.size();
    if (width <= 0 || length == 0)
        return;

    // The windows read from this copy; reading the spectrum itself would feed already filtered
    // values into later windows.
    const auto unfiltered = spectrum;
    juce::Array<std::complex<float>> window;
    window.ensureStorageAllocated(width + 1);
    for (int i = 0; i < length; ++i)
    {
        // Reaches width / 2 bins to each side, so widths 4 and 5 both cover five bins, and width 1
        // changes nothing. Near the ends the window is cut off rather than padded.
        const int first = juce::jmax(0, i - width / 2);
        const int end = juce::jmin(length, i + width / 2 + 1);
        if (end - first <= 1)
            continue;

        window.clearQuick();
        for (int j = first; j < end; ++j)
            window.add(unfiltered.getUnchecked(j));
        // Ordering by magnitude but keeping whole complex values means the chosen entry brings its
        // own phase along. A window of even size, such as the four bins around index 1 at width 5,
        // takes the larger of the two middle ones.
        std::sort(window.begin(), window.end(), [](const auto& a, const auto& b)
                  { return std::abs(a) < std::abs(b); });
        spectrum.set(i, window.getUnchecked(window.size() / 2));
    }
}
