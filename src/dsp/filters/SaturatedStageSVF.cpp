#include "dsp/filters/SaturatedStageSVF.h"

#include "dsp/filters/DoubleLanes.h"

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

SaturatedStageSVF::RestingStage SaturatedStageSVF::restingStage(int i) const
{
    // processSample's per-stage terms, gathered once: the same products in the same order.
    const double gi = g[i];
    const double ri = R[i];
    const double u1 = (double) A[i] - 1.0;
    const double k = 2.0 * ri + gi;
    RestingStage stage{};
    stage.g = gi;
    stage.reciprocalDen = 1.0 / (gi * k + 1.0);
    stage.k = k;
    stage.weight = stageWeight[i];
    stage.mixHp = c3 + c6 * u1;
    stage.mixBp = 2.0 * ri * (c2 + c5 * u1);
    stage.mixX = c0;
    stage.mixLp = c1 + c4 * u1;
    return stage;
}

bool SaturatedStageSVF::sharesControlsWith(const SaturatedStageSVF& other) const
{
    if (numActiveStages != other.numActiveStages || preGain != other.preGain || bias != other.bias || shapedBias != other.shapedBias || stageMakeUp != other.stageMakeUp)
        return false;
    if (c0 != other.c0 || c1 != other.c1 || c2 != other.c2 || c3 != other.c3 || c4 != other.c4 || c5 != other.c5 || c6 != other.c6)
        return false;
    for (int i = 0; i < numActiveStages; ++i)
        if (g[i] != other.g[i] || R[i] != other.R[i] || A[i] != other.A[i] || stageWeight[i] != other.stageWeight[i])
            return false;
    return true;
}

SaturatedStageSVF::States SaturatedStageSVF::saveStates() const
{
    States states;
    std::copy(std::begin(s1), std::end(s1), states.s1);
    std::copy(std::begin(s2), std::end(s2), states.s2);
    std::copy(std::begin(dcState), std::end(dcState), states.dc);
    return states;
}

void SaturatedStageSVF::restoreStates(const States& states)
{
    std::copy(std::begin(states.s1), std::end(states.s1), s1);
    std::copy(std::begin(states.s2), std::end(states.s2), s2);
    std::copy(std::begin(states.dc), std::end(states.dc), dcState);
}

template <typename Lanes>
void SaturatedStageSVF::runStage(const RestingStage& stage, Lanes* x, int numFrames, Lanes& s1Lanes, Lanes& s2Lanes, Lanes& dcLanes) const
{
    using DoubleLanes::broadcast;
    const Lanes gi = broadcast<Lanes>(stage.g), rDen = broadcast<Lanes>(stage.reciprocalDen), k = broadcast<Lanes>(stage.k);
    const Lanes mixHp = broadcast<Lanes>(stage.mixHp), mixBp = broadcast<Lanes>(stage.mixBp), mixX = broadcast<Lanes>(stage.mixX), mixLp = broadcast<Lanes>(stage.mixLp);
    const Lanes w = broadcast<Lanes>(stage.weight), dry = broadcast<Lanes>(1.0 - stage.weight), two = broadcast<Lanes>(2.0);
    const Lanes p = broadcast<Lanes>(preGain), b = broadcast<Lanes>(bias), sb = broadcast<Lanes>(shapedBias), m = broadcast<Lanes>(stageMakeUp);
    const Lanes lowest = broadcast<Lanes>(-saturatorFold), highest = broadcast<Lanes>(saturatorFold);
    const Lanes pole = broadcast<Lanes>(dcPole), step = broadcast<Lanes>(dcStep);
    Lanes a = s1Lanes, c = s2Lanes, d = dcLanes;

    for (int n = 0; n < numFrames; ++n)
    {
        const Lanes in = x[n];
        const Lanes hp = (in - c - k * a) * rDen;
        const Lanes bp = gi * hp + a;
        a = two * bp - a;
        const Lanes lp = gi * bp + c;
        c = two * lp - c;

        const Lanes y = mixHp * hp + mixBp * bp + mixX * in + mixLp * lp;
        const Lanes clamped = DoubleLanes::min(DoubleLanes::max(y * p + b, lowest), highest);
        const Lanes sh = (DoubleLanes::softSaturateInFloat(clamped) - sb) * m;
        d = d * pole + sh * step;
        x[n] = dry * in + w * (sh - d);
    }
    s1Lanes = a;
    s2Lanes = c;
    dcLanes = d;
}

namespace
{
constexpr int chunkFrames = 64;
constexpr int shortRunSamples = 8;

bool allFiniteFloats(const double* x, int numFrames)
{
    for (int n = 0; n < numFrames; ++n)
        if (!std::isfinite((float) x[n]))
            return false;
    return true;
}

bool allFiniteFloats(const DoubleLanes::Pair* x, int numFrames)
{
    for (int n = 0; n < numFrames; ++n)
        if (!std::isfinite((float) DoubleLanes::left(x[n])) || !std::isfinite((float) DoubleLanes::right(x[n])))
            return false;
    return true;
}
} // namespace

void SaturatedStageSVF::processBlock(float* samples, int numSamples)
{
    // The short runs of a control ramp do not repay gathering the stage weights.
    if (numSamples < shortRunSamples)
    {
        FilterModel::processBlock(samples, numSamples);
        return;
    }

    const int stages = numActiveStages;
    RestingStage resting[maxStages];
    for (int i = 0; i < stages; ++i)
        resting[i] = restingStage(i);

    double x[chunkFrames];
    for (int offset = 0; offset < numSamples; offset += chunkFrames)
    {
        const int count = std::min(chunkFrames, numSamples - offset);
        float* chunk = samples + offset;
        const auto saved = saveStates();
        for (int n = 0; n < count; ++n)
            x[n] = chunk[n];
        for (int i = 0; i < stages; ++i)
            runStage(resting[i], x, count, s1[i], s2[i], dcState[i]);

        // A chunk that went non-finite somewhere replays sample by sample, so the model resets
        // at the very sample processSample would.
        if (allFiniteFloats(x, count))
        {
            for (int n = 0; n < count; ++n)
                chunk[n] = (float) x[n];
        }
        else
        {
            restoreStates(saved);
            FilterModel::processBlock(chunk, count);
        }
    }
}

void SaturatedStageSVF::processStereoBlock(FilterTopology& partner, float* left, float* right, int numSamples)
{
    auto* other = dynamic_cast<SaturatedStageSVF*>(&partner);
    if (other == nullptr || other == this || !sharesControlsWith(*other))
    {
        FilterTopology::processStereoBlock(partner, left, right, numSamples);
        return;
    }

    using DoubleLanes::Pair;
    const int stages = numActiveStages;
    RestingStage resting[maxStages];
    for (int i = 0; i < stages; ++i)
        resting[i] = restingStage(i);

    Pair x[chunkFrames];
    for (int offset = 0; offset < numSamples; offset += chunkFrames)
    {
        const int count = std::min(chunkFrames, numSamples - offset);
        const auto savedLeft = saveStates();
        const auto savedRight = other->saveStates();
        for (int n = 0; n < count; ++n)
            x[n] = DoubleLanes::make(left[offset + n], right[offset + n]);
        for (int i = 0; i < stages; ++i)
        {
            Pair a = DoubleLanes::make(s1[i], other->s1[i]);
            Pair b = DoubleLanes::make(s2[i], other->s2[i]);
            Pair d = DoubleLanes::make(dcState[i], other->dcState[i]);
            runStage(resting[i], x, count, a, b, d);
            s1[i] = DoubleLanes::left(a);
            other->s1[i] = DoubleLanes::right(a);
            s2[i] = DoubleLanes::left(b);
            other->s2[i] = DoubleLanes::right(b);
            dcState[i] = DoubleLanes::left(d);
            other->dcState[i] = DoubleLanes::right(d);
        }

        if (allFiniteFloats(x, count))
        {
            for (int n = 0; n < count; ++n)
            {
                left[offset + n] = (float) DoubleLanes::left(x[n]);
                right[offset + n] = (float) DoubleLanes::right(x[n]);
            }
        }
        else
        {
            restoreStates(savedLeft);
            other->restoreStates(savedRight);
            processBlock(left + offset, count);
            other->processBlock(right + offset, count);
        }
    }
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
