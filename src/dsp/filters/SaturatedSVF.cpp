#include "dsp/filters/SaturatedSVF.h"

#include <complex>

namespace
{
// Beyond these bounds the controls would only overflow the stage gain or push the coefficients
// to their floors; the user ranges (res 0.01..10, boost -24..24 dB, drive 0..100 %, slope
// 12..96 dB) lie well inside.
constexpr float maxAbsResonance = 48.0f;
constexpr float maxDrivePercent = 100.0f;
constexpr float maxOrder = 96.0f; // eight full stages
constexpr double minDamping = 0.01;
// A stage input this far into the tanh counts as fully driven: tanh(6) is 1 - 1.2e-5.
constexpr double fullyDrivenLevel = 6.0;
constexpr int newtonSteps = 4;
constexpr double convergedStep = 1.0e-6;
constexpr double settledError = 1.0e-10;
// The integrators leak slightly so that DC cannot pile up in them.
constexpr double stateLeak = 0.999999;
constexpr float toleranceSpread = 0.015f;

// 3 S(z / 3): the identity for small states, at most about 2.5 for large ones.
inline double limitState(double z) { return 3.0 * (double) FilterMath::softSaturate((float) (z * 0.333333)); }
} // namespace

const NthRootTable& getNthRootTable()
{
    static const NthRootTable table = []
    {
        NthRootTable t;
        for (int r = 0; r < NthRootTable::numRows; ++r)
        {
            const float exponent = 1.0f / (float) (r + 1);
            for (int k = 0; k < NthRootTable::rowLength; ++k)
            {
                const float v = (float) k / 255.0f * NthRootTable::valueSpan + NthRootTable::firstValue;
                t.table[r][k] = r == 0 ? v : std::pow(v, exponent);
            }
        }
        return t;
    }();
    return table;
}

SaturatedSVF::SaturatedSVF()
{
    using Meta = ParamMeta;

    normalParams = FilterControls::normalSet(Meta::fromRow("Drive", "%", 0.0f, 100.0f, 25.0f, 50.0f,
                                                           "Drive\nAdds analog-style saturation with randomized component tolerances for a rich, organic character."));

    shelfParams = FilterControls::shelfSet(Meta::fromRow("Drive", "%", 0.0f, 100.0f, 25.0f, -1.0f,
                                                         "Drive\nAdds analog-style saturation to the shelving filter."));

    // Every instance draws its own tolerances from a generator seeded from the system, so two
    // channels of one host differ.
    juce::Random random;
    for (auto& t : tolerance)
        t = 1.0f + toleranceSpread * (2.0f * random.nextFloat() - 1.0f);

    // Filled here as well as in prepare so that an unprepared instance has finite stages, and the
    // shared root table is built here, on the constructing thread, rather than on the audio thread.
    butterworth.fill();
    getNthRootTable();
    FilterControls::applyMix(*this, FilterControls::sevenTypeMix((int) filterType));
}

void SaturatedSVF::prepare(const juce::dsp::ProcessSpec& spec)
{
    // A rate that is not a positive number keeps the previous one.
    if (FilterControls::isUsableSampleRate(spec.sampleRate))
        sampleRate = spec.sampleRate;

    setFilterType(filterType);
    butterworth.fill();
    reset();
}

void SaturatedSVF::reset()
{
    std::fill(std::begin(s1), std::end(s1), 0.0);
    std::fill(std::begin(s2), std::end(s2), 0.0);
}

void SaturatedSVF::mapControls()
{
    const float slopeSteps = lastOrder / 12.0f;
    FilterControls::mapCascadeSlope((int) filterType, slopeSteps, resonance, stageOrder, gainDb, peakQ);
}

void SaturatedSVF::setFilterType(FilterType type)
{
    filterType = type;
    FilterControls::applyMix(*this, FilterControls::sevenTypeMix((int) filterType));
    mapControls();
    updateSlowCoefficients();
    computeCoefficients();
}

void SaturatedSVF::setFilterParams(float cutoff, float res, float drive, float order)
{
    // A non-finite control keeps the value before it.
    FilterControls::keepIfFinite(cutoffHz, cutoff);
    FilterControls::keepIfFinite(resonance, res, -maxAbsResonance, maxAbsResonance);
    if (std::isfinite(drive))
    {
        preGain = juce::jlimit(1.0, 20.0, 1.0 + 10.0 * (double) juce::jlimit(0.0f, maxDrivePercent, drive) / 100.0);
        postGain = 1.0 / preGain;
    }
    FilterControls::keepIfFinite(lastOrder, order, 0.0f, maxOrder);

    if (slowUpdate.isDue())
    {
        mapControls();
        updateSlowCoefficients();
    }

    computeCoefficients();
    slowUpdate.advance();
}

void SaturatedSVF::updateSlowCoefficients()
{
    const auto layout = FilterControls::layoutStages(stageOrder, butterworth);
    const float o = layout.order;
    const int n = (int) o;
    reciprocalOrder = 1.0f / o;
    FilterControls::fadeDroppedStages(s1, s2, layout.numActive);

    // The resonance 0..10 maps onto -3..+27 dB of total Q; each of the n whole stages takes its n-th
    // root. The shelves and the peak keep their Butterworth Q (floor 1).
    const int type = (int) filterType;
    const float floorFactor = usesShelfControls(type) ? 1.0f : 0.0f;
    const float q = std::exp2((3.0f * resonance - 3.0f) * 0.05f * 3.321928f);
    const float u = juce::jlimit(0.0f, 1.0f, (q - 0.1f) * 0.05025f);
    resonanceIndex = NthRootTable::indexFor(u);
    const int row = n < 1 ? 0 : std::min(n, maxStages) - 1;
    resonanceFactor = floorFactor + (1.0f - floorFactor) * getNthRootTable().at(row, resonanceIndex);

    const auto stageGain = (float) std::exp2((gainDb / (20.0 * o)) * 3.321928);
    for (int i = 0; i < maxStages; ++i)
    {
        slowStageGain[i] = stageGain;
        stageQ[i] = layout.q[i] * resonanceFactor;
        slowStageWeight[i] = layout.weight[i];
    }

    numActiveStages = layout.numActive;
}

void SaturatedSVF::computeCoefficients()
{
    const double fc = FilterControls::clampCutoff(cutoffHz, sampleRate, 0.49);
    const auto gc = (float) FilterMath::rationalTan(fc / sampleRate);

    for (int i = 0; i < maxStages; ++i)
    {
        g[i] = tolerance[i] * gc;
        A[i] = slowStageGain[i];
        stageWeight[i] = slowStageWeight[i];
    }

    if ((int) filterType == peak)
        std::fill(std::begin(R), std::end(R), FilterControls::peakStageDamping(gainDb, peakQ, minDamping));
    else
        for (int i = 0; i < maxStages; ++i)
            R[i] = (float) std::max(1.0 / (2.0 * (double) stageQ[i]), minDamping);

    for (int i = 0; i < maxStages; ++i)
        linearNorm[i] = 1.0 / (1.0 + (double) g[i] * ((double) g[i] + 2.0 * (double) R[i]));
}

double SaturatedSVF::runStage(int i, double x)
{
    const double p = preGain;
    const double post = postGain;
    const double gi = g[i];
    const double ri = R[i];
    const double u1 = (double) A[i] - 1.0;
    const double w = stageWeight[i];
    const double k = gi + 2.0 * ri;
    const double a = x - s2[i];
    const double state1 = s1[i];

    // The band-pass value solves b = s1 + g/p tanh(p (a - K b)). The right side falls as b rises,
    // so there is exactly one root, and it lies within g/p of s1. The solve starts from the linear
    // solution and keeps every iterate inside that bracket: at high cutoffs (g K in the tens) a
    // Newton walk from s1 with bounded steps swings around the root instead.
    const double span = gi * post;
    // F'' is g p K^2 tanh'' with |tanh''| below 0.77, and |F'| is at least 1.
    const double curvature = 0.385 * gi * p * k * k;
    double lo = state1 - span;
    double hi = state1 + span;
    double b = juce::jlimit(lo, hi, (state1 + gi * a) * linearNorm[i]);
    bool solved = false;

    const double drive = p * (a - k * state1);
    if (std::abs(drive) > fullyDrivenLevel)
    {
        // Fully driven, as long as the stage stays driven the same way at that value.
        const double sign = drive > 0.0 ? 1.0 : -1.0;
        const double driven = state1 + span * sign;
        const double after = p * (a - k * driven);
        if (after * sign > fullyDrivenLevel)
        {
            b = driven;
            solved = true;
        }
    }

    for (int step = 0; step < newtonSteps && !solved; ++step)
    {
        // With E = exp(2z), tanh z = 1 - 2 / (E + 1) and 1 - tanh^2 z = 4 E / (E + 1)^2: written
        // over (E + 1)^2, F / F' needs one division instead of three. Beyond |z| = 20 tanh is
        // +-1 to double precision, and the clamp keeps (E + 1)^2 finite.
        const double z = juce::jlimit(-20.0, 20.0, p * (a - k * b));
        const double e2 = std::exp(2.0 * z);
        const double q = e2 + 1.0;
        const double open = state1 - b + span;
        const double fbq = open * q - 2.0 * span; // F (E + 1)
        if (fbq > 0.0)
            lo = b;
        else
            hi = b;

        const double delta = -(fbq * q) / (q * q + 4.0 * e2 * k * gi);
        double next = b - delta;
        bool newtonStep = true;
        if (!(next >= lo && next <= hi))
        {
            next = 0.5 * (lo + hi);
            newtonStep = false;
        }
        // Converged: Newton's error after a step is about F'' / (2 F') times the step squared, at
        // most `curvature` times it here. Once that is below `settledError`, or the step itself
        // is tiny, further steps would change nothing that can be heard.
        solved = std::abs(next - b) < convergedStep || (newtonStep && curvature * delta * delta < settledError);
        b = next;
    }

    if (!std::isfinite(b))
        b = state1;

    const double lp = gi * b + s2[i];
    const double hp = a - k * b;
    s1[i] = limitState(2.0 * b - state1) * stateLeak;
    s2[i] = limitState(2.0 * lp - s2[i]) * stateLeak;

    const double y = c0 * x + (c1 + c4 * u1) * lp + 2.0 * ri * (c2 + c5 * u1) * b + (c3 + c6 * u1) * hp;
    return x * (1.0 - w) + y * w;
}

float SaturatedSVF::processSample(float input)
{
    double x = input;
    for (int i = 0; i < numActiveStages; ++i)
        x = runStage(i, x);

    const auto out = (float) x;
    return std::isfinite(out) ? out : 0.0f;
}

void SaturatedSVF::processBlock(float* samples, int numSamples)
{
    const int numRun = juce::jlimit(1, (int) maxStages, numActiveStages);
    // Stage k works on sample t - k, so the stages of one pass do not wait for each other and the
    // processor overlaps their solves. Each stage still sees its samples in order and the same
    // input as one sample at a time gives it. The state limiter keeps every state finite, so a
    // non-finite output only ever needs replacing by 0.
    double pipe[maxStages]{};
    for (int t = 0; t < numSamples + numRun - 1; ++t)
    {
        for (int k = std::min(t, numRun - 1); k >= 0 && t - k < numSamples; --k)
        {
            const double in = k == 0 ? (double) samples[t] : pipe[k];
            const double out = runStage(k, in);
            if (k + 1 < numRun)
            {
                pipe[k + 1] = out;
            }
            else
            {
                const auto y = (float) out;
                samples[t - k] = std::isfinite(y) ? y : 0.0f;
            }
        }
    }
}

float SaturatedSVF::getMagnitudeForFrequency(float frequency, float rate) const
{
    if (!FilterControls::isAnswerableQuery(frequency, rate))
        return 1.0f;

    const double f = juce::jlimit(20.0, 0.499 * rate, (double) frequency);
    const double gw = FilterMath::rationalTan(f / rate);
    double magnitude = 1.0;
    for (int i = 0; i < maxStages; ++i)
    {
        const double w = stageWeight[i];
        if (w < 0.001 || !(g[i] > 0.0f))
            continue;

        const double omega = gw / g[i];
        const std::complex<double> den(1.0 - omega * omega, 2.0 * R[i] * omega);
        if (std::abs(den) < 1.0e-10)
            return (float) magnitude;

        const auto h = FilterControls::saturatedStageMix(*this, omega, den, R[i], A[i]);
        magnitude *= std::abs((1.0 - w) + w * h);
    }
    return std::isfinite(magnitude) ? (float) magnitude : 0.0f;
}
