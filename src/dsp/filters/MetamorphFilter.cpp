/*
 * Runs a chain of trapezoidal two-integrator stages whose output mix can glide between responses
 * as the cutoff moves. The last received controls are first mapped to working values, from which
 * the coefficient step derives the integrator gain, damping and normaliser that the sample loop
 * reads. Each active stage filters the output of the one before it and fades its result in by its
 * weight. The magnitude query evaluates the same coefficient arrays analytically, without touching
 * the integrator states.
 */
#include "dsp/filters/MetamorphFilter.h"

#include "dsp/filters/AudioSpectrumMel.h"

#include <array>

namespace
{
constexpr int melTableSize = 256;
constexpr float melTableLowHz = 20.0f;
constexpr float melTableSpanHz = 19980.0f;

constexpr double leak = 0.999999;
// States below this are far under any audible level; clearing them keeps a silent filter out of
// the denormal range even where the caller has not switched denormals off.
constexpr double stateFlushLevel = 1.0e-20;

// One two-pole stage gives 12 dB per octave, so 24 dB maps to order 2 and 18 dB to the fractional
// order 1.5.
float slopeToOrder(float slopeDb) { return slopeDb / 12.0f; }
} // namespace

// Interpolates linearly in a table that is built on the first call, which therefore costs more
// than later ones. The entries are evenly spaced in Hz, about 78 Hz apart: 10010 Hz gives x =
// 127.5, the mean of entries 127 and 128.
float convertHzToMelProportional(float hz)
{
    static const std::array<float, melTableSize> table = []
    {
        std::array<float, melTableSize> t{};
        for (int i = 0; i < melTableSize; ++i)
        {
            const float f = (float) i / (float) (melTableSize - 1) * melTableSpanHz + melTableLowHz;
            t[(size_t) i] = convertSpectrumNormalized_Mel(20.0f, 20000.0f, f);
        }
        return t;
    }();

    // Written so that NaN lands at 0 and +infinity at 1.
    const float proportion = (hz - melTableLowHz) / melTableSpanHz;
    const float x = (proportion > 0.0f ? std::min(proportion, 1.0f) : 0.0f) * (float) (melTableSize - 1);
    const int i = (int) x;
    // At the top of the range i is already the last entry, 255. Holding j at 254 keeps the j + 1
    // read inside the table, and the zero fraction then returns entry 255 itself.
    const int j = std::min(i, melTableSize - 2);
    return table[(size_t) i] + (table[(size_t) j + 1] - table[(size_t) i]) * (x - (float) i);
}

namespace MorphCascade
{
// The cosine of a quarter turn times the position, as a power series up to the sixth order. It
// gives 1 at position 0 and about -0.0009 rather than exactly 0 at position 1, which callers
// square to below one millionth.
float morphCosine(float morphPosition)
{
    const float half = (float) FilterMath::pi * morphPosition * 0.5f;
    const float t = half * half;
    return 1.0f - t * 0.5f + t * t * 0.0416666679f - t * t * t * 0.00138888892f;
}

// Returns the weights with which processSample mixes a stage: c0 for its input, c1, c2 and c3 for
// low, band and high outputs, and c4, c5 and c6 for the gain-dependent low, band and high shares.
// A non-finite position counts as 0.
MixWeights weightsForType(int type, float morphPosition)
{
    const float p = juce::jlimit(0.0f, 1.0f, std::isfinite(morphPosition) ? morphPosition : 0.0f);
    MixWeights w;
    switch (type)
    {
        case morphLpBpHp:
        {
            const float c = morphCosine(p);
            const double lowShare = (double) (c * c);
            w.c1 = lowShare;
            w.c3 = 1.0 - lowShare;
            // The product peaks midway: at position 0.5 the low and high shares are both about
            // 0.5, so the band-pass weight reaches 1, while it falls to about 0 at both ends.
            w.c2 = 4.0 * lowShare * (1.0 - lowShare);
            break;
        }
        case morphLpNotchHp:
            // High-pass at 0, the full notch at 0.5, low-pass at 1.
            w.c1 = juce::jlimit(0.0, 1.0, 2.0 * p);
            w.c3 = juce::jlimit(0.0, 1.0, 2.0 - 2.0 * p);
            break;
        case morphLsPeakHs:
            w.c0 = 1.0;
            // The two active weights sum to 1 in either half, and both halves give the pure peak
            // at 0.5, so the morph has no jump there. At 0.75 the peak and the high shelf each
            // weigh 0.5.
            if (p < 0.5f)
            {
                w.c4 = 1.0 - 2.0 * p;
                w.c5 = 2.0 * p;
            }
            else
            {
                w.c5 = 2.0 - 2.0 * p;
                w.c6 = 2.0 * p - 1.0;
            }
            break;
        default:
            return FilterControls::sevenTypeMix(type);
    }
    return w;
}

float cascadeMagnitude(int type, float morphPosition, const StageArrays& stages, double frequency, double sampleRate,
                       bool unitPeakBandPass)
{
    // The negated comparison also catches a NaN rate. Unusable arguments read as unity gain.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate) || std::isnan(frequency))
        return 1.0f;

    const double fq = FilterControls::clampCutoff(frequency, sampleRate, 0.499);
    const double a = FilterMath::rationalTan(fq / sampleRate);
    const double p = juce::jlimit(0.0, 1.0, std::isfinite(morphPosition) ? (double) morphPosition : 0.0);

    double product = 1.0;
    for (int k = 0; k < maxStages; ++k)
    {
        const double weight = stages.weight[k];
        // A stage with negligible weight passes its input nearly unchanged, so it counts as unity;
        // the test on g also avoids dividing by zero below.
        if (weight < 0.001 || !(stages.g[k] > 0.0f))
            continue;

        // m is the queried frequency relative to the stage's cutoff on the warped tangent scale,
        // so m = 1 at the cutoff. There D equals 2R and the low-pass magnitude is 1 / (2R).
        const double m = a / stages.g[k];
        const double m2 = m * m;
        const double twoR = 2.0 * stages.R[k];
        const double D = std::sqrt((1.0 - m2) * (1.0 - m2) + (twoR * m) * (twoR * m));
        if (D < 1.0e-10)
            return 1.0f;

        const double A = stages.A[k];
        // Without the scale a band-pass peaks at 1 / (2R); multiplying by 2R brings its peak to 1.
        const double bandPassScale = unitPeakBandPass ? twoR : 1.0;
        const auto lowShelfMagnitude = [&]
        { return std::sqrt((A - m2) * (A - m2) + (twoR * m) * (twoR * m)) / D; };
        const auto highShelfMagnitude = [&]
        { return std::sqrt((1.0 - A * m2) * (1.0 - A * m2) + (twoR * m) * (twoR * m)) / D; };
        const auto peakMagnitude = [&]
        {
            // x is the unit-peak band-pass magnitude. It is 1 at the cutoff, where the result
            // becomes A, and tends to 0 far away, where the result returns to 1.
            const double x = twoR * m / D;
            return std::sqrt(std::max(0.0, (A * A - 1.0) * x * x + 1.0));
        };

        double stage = 1.0 / D;
        switch (type)
        {
            case highPass:
                stage = m2 / D;
                break;
            case bandPass:
                stage = bandPassScale * m / D;
                break;
            case notch:
                stage = std::abs(1.0 - m2) / D;
                break;
            case lowShelf:
                stage = lowShelfMagnitude();
                break;
            case highShelf:
                stage = highShelfMagnitude();
                break;
            case peak:
                stage = peakMagnitude();
                break;
            case morphLpBpHp:
            {
                const double c = MorphCascade::morphCosine((float) p);
                const double d = c * c;
                const double e = 1.0 - d;
                const double f = 4.0 * d * e * bandPassScale;
                stage = std::sqrt((d - e * m2) * (d - e * m2) + (f * m) * (f * m)) / D;
                break;
            }
            case morphLpNotchHp:
            {
                const double d = juce::jlimit(0.0, 1.0, 2.0 * p);
                const double e = juce::jlimit(0.0, 1.0, 2.0 - 2.0 * p);
                stage = std::abs(d - e * m2) / D;
                break;
            }
            case morphLsPeakHs:
            {
                double d = 0.0, e = 0.0, f = 0.0;
                if (p < 0.5)
                {
                    d = 1.0 - 2.0 * p;
                    f = 2.0 * p;
                }
                else
                {
                    e = 2.0 * p - 1.0;
                    f = 1.0 - e;
                }
                stage = e * highShelfMagnitude() + d * lowShelfMagnitude() + f * peakMagnitude();
                break;
            }
            default: // low-pass, 8 and unlisted values
                break;
        }

        // The weight acts as an exponent and so scales the stage's decibels: a stage magnitude of
        // 0.25 at weight 0.5 contributes 0.5.
        product *= weight >= 1.0 ? stage : std::pow(stage, weight);
    }
    return (float) product;
}
} // namespace MorphCascade

void MetamorphFilter::prepare(const juce::dsp::ProcessSpec& spec)
{
    // A rate that is not a positive number keeps the previous one.
    if (FilterControls::isUsableSampleRate(spec.sampleRate))
        sampleRate = spec.sampleRate;

    butterworth.fill();
    setFilterType(filterType);
    reset();
}

void MetamorphFilter::reset()
{
    std::fill(std::begin(s1), std::end(s1), 0.0);
    std::fill(std::begin(s2), std::end(s2), 0.0);
}

void MetamorphFilter::mapControls()
{
    cutoffHz = lastCutoff;
    resonanceSlot = juce::jlimit(0.0f, maxResonance, lastRes);
    // The morph follows the cutoff as received, before any clamping.
    morphPosition = juce::jlimit(0.0f, 1.0f, (convertHzToMelProportional(lastCutoff) - 0.25f) * 2.0f);
    stageOrder = slopeToOrder(lastSlope);

    if (isShelfType())
    {
        // For shelf types the second control carries the gain and the third the resonance. The
        // factor 10 cancels the division in computeCoefficients, so the damping is computed from
        // the third control as received.
        gainSlot = lastRes;
        resonanceSlot = lastThird * 10.0f;
        driveAmount = 0.0f;
    }
    else
    {
        gainSlot = lastThird / 100.0f;
        driveAmount = juce::jlimit(0.0f, 1.0f, lastThird / 100.0f);
        drivePreGain = 1.0f + 3.0f * driveAmount;
        // Dividing by the saturated pre-gain maps an input of 1 back to 1 at any drive. A third
        // control of 50 gives a drive of 0.5 and a pre-gain of 2.5.
        driveNormaliser = 1.0f / FilterMath::softSaturate(drivePreGain);
    }
}

void MetamorphFilter::updateSlowCoefficients()
{
    const int numActive = layOutStages();
    FilterControls::fadeDroppedStages(s1, s2, numActive, stateFlushLevel);
    std::fill(std::begin(A), std::end(A), boostStageGain());
}

void MetamorphFilter::computeCoefficients()
{
    if (!(sampleRate > 0.0))
        return;

    const double fc = FilterControls::clampCutoff(cutoffHz, sampleRate, 0.49);
    const auto gg = (float) FilterMath::rationalTan(fc / sampleRate);
    // The damping must be in place before the loop, which folds R into both per-stage terms.
    computeDamping(resonanceSlot / 10.0f, R);

    for (int k = 0; k < maxStages; ++k)
    {
        g[k] = gg;
        sumRG[k] = 2.0f * R[k] + gg;
        normaliser[k] = 1.0f / (1.0f + gg * sumRG[k]);
    }
}

float MetamorphFilter::processSample(float input)
{
    double v = input;
    // Crossfades from the clean to the saturated input by the drive amount, ahead of the first
    // stage.
    if (driveAmount > 0.001f && !isShelfType())
        v += ((double) FilterMath::softSaturate((float) v * drivePreGain) * driveNormaliser - v) * driveAmount;

    for (int k = 0; k < numActiveStages; ++k)
    {
        const double a1 = s1[k];
        const double a2 = s2[k];
        const double gk = g[k];
        // Solves the stage's feedback within the current sample, so no unit delay enters the loop.
        // With g = 1, R = 0.5 and empty states, sumRG is 2 and the normaliser 1/3; an input of 1
        // then gives hp = bp = lp = 1/3, and hp + 2R bp + lp adds up to the input again.
        const double hp = normaliser[k] * (v - a2 - sumRG[k] * a1);
        const double bp = gk * hp + a1;
        const double lp = gk * bp + a2;
        s1[k] = 2.0 * bp - a1;
        // The second integrator leaks slightly so that DC cannot pile up in it.
        s2[k] = (2.0 * lp - a2) * leak;

        // The gain shares use A - 1 because the dry input already supplies unity; at A = 1 they
        // vanish.
        const double u = (double) A[k] - 1.0;
        // The peak share is scaled by 2R so that a boost of G dB is G dB at the cutoff, as the
        // response curve shows, at every damping.
        const double y = c0 * v + (c1 + c4 * u) * lp + (c2 + c5 * u * 2.0 * R[k]) * bp + (c3 + c6 * u) * hp;
        v = (1.0 - stageWeight[k]) * v + stageWeight[k] * y;
    }

    // One check after the chain suffices for the output, since a non-finite value carries through
    // the later stages. Clearing the states keeps it from feeding back into the next sample.
    if (!std::isfinite(v))
    {
        reset();
        return 0.0f;
    }
    return (float) v;
}

float MetamorphFilter::getMagnitudeForFrequency(float frequency, float rate) const
{
    const MorphCascade::StageArrays stages{g, R, A, stageWeight};
    return MorphCascade::cascadeMagnitude((int) filterType, morphPosition, stages, frequency, rate, false);
}
