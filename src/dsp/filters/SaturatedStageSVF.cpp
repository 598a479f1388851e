#include "dsp/filters/SaturatedStageSVF.h"

#include <complex>

namespace
{
// Beyond these bounds the controls would only overflow the stage gain or push the coefficients
// to their floors; the user ranges lie well inside.
constexpr float maxAbsResonance = 48.0f;
constexpr float maxDrivePercent = 100.0f;
constexpr float maxOrder = 96.0f; // eight full stages
constexpr double minDamping = 0.01;
// One-pole DC blocker after each saturator: the bias and the uneven curve leave a DC offset that
// would otherwise walk into the next stage. Its corner is about 3.5 Hz at 44.1 kHz.
constexpr double dcPole = 0.9995;
constexpr double dcStep = 1.0 - dcPole;

// The shared saturator z (z^2 + 27) / (z^4 + 9 z^2 + 27) rises to its maximum at this input and
// falls beyond it (the positive root of z^6 + 72 z^4 + 162 z^2 - 729). Its slope is 0 there.
constexpr double saturatorFold = 1.4923776350791216;
// The bias follows the pre-gain (p / 2) only up to here, well below the fold: a bias at the fold
// would leave the small signal a slope of about 0 (a band at 20 % drive lost 40 dB), and beyond it
// the slope turns negative.
constexpr double maxBias = 0.75;

// The saturator held at its extremes beyond the fold, so a stage never bends a loud signal back
// towards zero. It joins smoothly, as the curve's slope is 0 at the fold.
inline float monotonicSaturate(double v)
{
    return FilterMath::softSaturate((float) juce::jlimit(-saturatorFold, saturatorFold, v));
}

// Slope of the shared saturator.
double saturatorSlope(double z)
{
    const double z2 = z * z;
    const double num = z * (z2 + 27.0);
    const double den = z2 * z2 + 9.0 * z2 + 27.0;
    return ((3.0 * z2 + 27.0) * den - num * (4.0 * z2 * z + 18.0 * z)) / (den * den);
}
} // namespace

SaturatedStageSVF::SaturatedStageSVF()
{
    using Meta = ParamMeta;

    normalParams = FilterControls::normalSet(Meta::fromRow("Drive", "%", 0.0f, 100.0f, 25.0f, -1.0f,
                                                           "Drive\nAdds analog-style saturation to each filter stage. Higher values deliver progressively warmer, grittier tone."));

    shelfParams = FilterControls::shelfSet(Meta::fromRow("Drive", "%", 0.0f, 100.0f, 20.0f, -1.0f,
                                                         "Drive\nAdds analog-style saturation to the shelving filter."));

    // Filled here as well as in prepare so that an unprepared instance has finite stages.
    butterworth.fill();
    FilterControls::applyMix(*this, FilterControls::cascadeMix((int) filterType));
}

void SaturatedStageSVF::prepare(const juce::dsp::ProcessSpec& spec)
{
    // A rate that is not a positive number keeps the previous one.
    if (FilterControls::isUsableSampleRate(spec.sampleRate))
    {
        sampleRate = spec.sampleRate;
        reciprocalSampleRate = (float) (1.0 / sampleRate);
        highestCutoff = (float) (0.49 * sampleRate);
    }

    setFilterType(filterType);
    butterworth.fill();
    reset();
}

void SaturatedStageSVF::reset()
{
    std::fill(std::begin(s1), std::end(s1), 0.0);
    std::fill(std::begin(s2), std::end(s2), 0.0);
    std::fill(std::begin(dcState), std::end(dcState), 0.0);
}

void SaturatedStageSVF::mapControls()
{
    const float slopeSteps = lastOrder / 12.0f;
    FilterControls::mapCascadeSlope((int) filterType, slopeSteps, resonance, stageOrder, gainDb, peakQ);
}

double SaturatedStageSVF::getStageSaturatorGain() const { return preGain * saturatorSlope(bias) * stageMakeUp; }

void SaturatedStageSVF::setFilterType(FilterType type)
{
    filterType = type;
    FilterControls::applyMix(*this, FilterControls::cascadeMix((int) filterType));
    mapControls();
    updateSlowCoefficients();
    computeCoefficients();
}

void SaturatedStageSVF::setFilterParams(float cutoff, float res, float drive, float order)
{
    // A non-finite control keeps the value before it.
    FilterControls::keepIfFinite(cutoffHz, cutoff);
    FilterControls::keepIfFinite(resonance, res, -maxAbsResonance, maxAbsResonance);
    FilterControls::keepIfFinite(lastDrive, drive, 0.0f, maxDrivePercent);
    FilterControls::keepIfFinite(lastOrder, order, 0.0f, maxOrder);

    if (slowUpdate.isDue())
    {
        mapControls();
        updateSlowCoefficients();
    }
    else
    {
        // The drive acts on every call; the slow update sets it as well, with its new stage count.
        updateDriveGains();
    }

    computeCoefficients();
    slowUpdate.advance();
}

void SaturatedStageSVF::updateDriveGains()
{
    preGain = juce::jlimit(1.0, 20.0, 1.0 + 10.0 * (double) driveScale * (double) lastDrive / 100.0);
    bias = std::min(preGain * 0.5, maxBias);
    shapedBias = (double) monotonicSaturate(bias);
    // Each stage's saturator is scaled back to unit small-signal gain, so the drive sets how hard
    // the stages bend, not how loud the band plays: the cascade sounds as its curve at low levels
    // whatever the drive and the number of stages.
    stageMakeUp = 1.0 / (preGain * saturatorSlope(bias));
}

void SaturatedStageSVF::updateSlowCoefficients()
{
    const auto layout = FilterControls::layoutStages(stageOrder, butterworth);
    reciprocalOrder = 1.0f / layout.order;
    const int count = layout.numActive;

    // The saturation builds up over the stages, so each takes its share of the drive.
    driveScale = 1.0f / (float) std::max(count, 1);
    updateDriveGains();

    // The DC blockers of stages that drop out keep their state.
    FilterControls::fadeDroppedStages(s1, s2, count);

    const float stageGain = std::exp2(reciprocalOrder * gainDb * 0.05f * 3.321928f);
    for (int i = 0; i < maxStages; ++i)
    {
        A[i] = stageGain;
        stageQ[i] = layout.q[i];
        stageWeight[i] = layout.weight[i];
    }

    numActiveStages = count;
}

void SaturatedStageSVF::computeCoefficients()
{
    const float fc = FilterControls::clampCutoffTo(cutoffHz, highestCutoff);
    const float gg = FilterMath::rationalTan(fc * reciprocalSampleRate);
    std::fill(std::begin(g), std::end(g), gg);

    const int type = (int) filterType;
    if (type == peak)
    {
        std::fill(std::begin(R), std::end(R), FilterControls::peakStageDamping(gainDb, peakQ, minDamping));
        return;
    }

    // Resonance 0..10 maps onto 0..24 dB, lifted by 3.0103 dB to the Butterworth value and shared
    // out over the stage order. The shelves keep their Butterworth Q.
    float factor = 1.0f;
    if (type != lowShelf && type != highShelf && type != morphLsPeakHs)
        factor = std::exp2(((2.4f * resonance) / 20.0f + 0.150515f) * reciprocalOrder * 3.321928f);

    for (int i = 0; i < maxStages; ++i)
        R[i] = (float) std::max(1.0 / (2.0 * (double) factor * (double) stageQ[i]), minDamping);
}

float SaturatedStageSVF::processSample(float input)
{
    double x = input;
    const double p = preGain;
    const double b = bias;
    const double sb = shapedBias;
    const double m = stageMakeUp;

    for (int i = 0; i < numActiveStages; ++i)
    {
        const double gi = g[i];
        const double ri = R[i];
        const double u1 = (double) A[i] - 1.0;
        const double w = stageWeight[i];
        const double k = 2.0 * ri + gi;

        const double hp = (x - s2[i] - k * s1[i]) / (gi * k + 1.0);
        const double bp = gi * hp + s1[i];
        s1[i] = 2.0 * bp - s1[i];
        const double lp = gi * bp + s2[i];
        s2[i] = 2.0 * lp - s2[i];

        const double y = (c3 + c6 * u1) * hp + 2.0 * ri * (c2 + c5 * u1) * bp + c0 * x + (c1 + c4 * u1) * lp;
        const double sh = ((double) monotonicSaturate(y * p + b) - sb) * m;
        dcState[i] = dcState[i] * dcPole + sh * dcStep;
        x = (1.0 - w) * x + w * (sh - dcState[i]);
    }

    if (std::isfinite(x))
        return (float) x;

    reset();
    return 0.0f;
}

float SaturatedStageSVF::getMagnitudeForFrequency(float frequency, float rate) const
{
    if (!FilterControls::isAnswerableQuery(frequency, rate))
        return 1.0f;

    const double f = juce::jlimit(20.0, 0.499 * rate, (double) frequency);
    const double gw = FilterMath::rationalTan(f / rate);
    const std::complex<double> zInv = std::polar(1.0, -2.0 * FilterMath::pi * f / rate);
    // out = sh - d with d = 0.9995 d + 0.0005 sh.
    const std::complex<double> dcBlocker = dcPole * (1.0 - zInv) / (1.0 - dcPole * zInv);
    const double saturatorGain = getStageSaturatorGain();

    std::complex<double> response = 1.0;
    for (int i = 0; i < numActiveStages; ++i)
    {
        const double w = stageWeight[i];
        if (w < 0.001 || !(g[i] > 0.0f))
            continue;

        const double omega = gw / g[i];
        const std::complex<double> den(1.0 - omega * omega, 2.0 * R[i] * omega);
        if (std::abs(den) < 1.0e-10)
            break;

        const auto mix = FilterControls::saturatedStageMix(*this, omega, den, R[i], A[i]);
        response *= (1.0 - w) + w * saturatorGain * dcBlocker * mix;
    }

    const double magnitude = std::abs(response);
    return std::isfinite(magnitude) ? (float) magnitude : 0.0f;
}
