#include "dsp/filters/OberheimFilter.h"

#include "dsp/filters/SaturatedSVF.h"

#include <complex>

namespace
{
constexpr float maxAbsGainDb = 48.0f; // beyond this the stage gain would only overflow
constexpr float minStageDamping = 0.04f;
constexpr double maxNewtonStep = 0.25;
constexpr int newtonSteps = 4;
// How far on either side of the linear estimate the root is bracketed when the estimate gives no
// side of its own.
constexpr double bracketWidth = 2.0;
// Unity: each stage's shaper passes a quiet signal at its own level. (At 0.75 every stage cost
// 2.5 dB, so the eight stages of a 96 dB slope played 20 dB below unity.)
constexpr double inputShapingGain = 1.0;
constexpr double stateLeak = 0.999999;
constexpr double convergedStep = 1.0e-6;
constexpr double settledError = 1.0e-10;

// 1 - x^2/2 + x^4/24 - x^6/720: cos x to 1e-4 up to pi/2, negative beyond, which is what gives
// the stages past the active count their damping floor.
inline float polynomialCos(float x)
{
    const float x2 = x * x;
    return 1.0f - x2 / 2.0f + x2 * x2 / 24.0f - x2 * x2 * x2 / 720.0f;
}
} // namespace

OberheimFilter::OberheimFilter()
{
    // Built on the constructing thread rather than on the audio thread's first update.
    getNthRootTable();
    setMixWeightsForType();
}

void OberheimFilter::prepare(const juce::dsp::ProcessSpec& spec)
{
    // A rate that is not a positive number keeps the previous one.
    if (FilterControls::isUsableSampleRate(spec.sampleRate))
        sampleRate = spec.sampleRate;
    reset();
}

void OberheimFilter::reset()
{
    std::fill(std::begin(s1), std::end(s1), 0.0);
    std::fill(std::begin(s2), std::end(s2), 0.0);
}

void OberheimFilter::setMixWeightsForType()
{
    // The peak is the input plus the boost times the band-pass, as in the other cascades; the
    // stage loop scales that band-pass by the damping so it peaks at unity.
    FilterControls::applyMix(*this, FilterControls::cascadeMix((int) filterType));
}

void OberheimFilter::setFilterType(FilterType type)
{
    // The weights act from the next sample; the shelf types' damping follows here.
    filterType = type;
    setMixWeightsForType();
    computeCoefficients();
}

void OberheimFilter::setFilterParams(float cutoff, float res, float drive, float order)
{
    // A non-finite control keeps the value before it.
    FilterControls::keepIfFinite(cutoffHz, cutoff);
    if (std::isfinite(res))
    {
        resonance = res;
        gainDb = juce::jlimit(-maxAbsGainDb, maxAbsGainDb, res);
    }
    if (std::isfinite(drive))
        driveGain = juce::jlimit(1.0f, 20.0f, 1.0f + 9.0f * drive / 100.0f);
    if (std::isfinite(order))
        stageOrder = juce::jlimit(1.0f, (float) maxStages, order / 12.0f);

    computeCoefficients();
}

void OberheimFilter::computeCoefficients()
{
    if (!(sampleRate > 0.0))
        return;

    const double fc = FilterControls::clampCutoff(cutoffHz, sampleRate);
    gCoefficient = (float) std::min(FilterMath::rationalTan(fc / sampleRate), 0.97);

    // Resonance 0..10 maps onto 0..24 dB of total Q.
    const float r = juce::jlimit(0.0f, 10.0f, resonance);
    const float q = std::exp2((r / 10.0f) * 24.0f * 0.05f * 3.321928f);

    const float stageGain = std::exp2((gainDb / (20.0f * stageOrder)) * 3.321928f);
    std::fill(std::begin(A), std::end(A), stageGain);

    // The total Q over the Butterworth value, shared out as a root over the whole stages.
    const float u = juce::jlimit(0.0f, 1.0f, (q / 0.70710677f - 0.1f) / 19.9f);
    const int index = NthRootTable::indexFor(u);
    const int row = std::min((int) stageOrder, maxStages) - 1;
    // The shelf types' second control is their boost, not a resonance: they keep the Butterworth
    // stages (read as a resonance, a +6 dB peak rang at +18 dB and a +6 dB shelf at +12 dB).
    const float root = usesShelfControls((int) filterType) ? 1.0f : getNthRootTable().at(row, index);

    const int n = std::min((int) std::ceil(stageOrder), maxStages);
    for (int i = 0; i < maxStages; ++i)
    {
        const float x = (2.0f * (float) i + 1.0f) * juce::MathConstants<float>::pi / (4.0f * (float) n);
        // d = 1 / (Q root) with the Butterworth Q = 1 / (2 cos x); past the active count the
        // cosine is negative and the floor applies.
        damping[i] = std::max(2.0f * polynomialCos(x) / root, minStageDamping);
        stageWeight[i] = juce::jlimit(0.0f, 1.0f, stageOrder - (float) i);
        const double dg = (double) damping[i] * (double) gCoefficient;
        linearNorm[i] = 1.0 / (1.0 + dg + (double) gCoefficient * (double) gCoefficient);
    }
}

int OberheimFilter::countStagesToRun() const
{
    int first = maxStages - 1;
    while (first > 0)
    {
        const int k = first - 1;
        const bool same = stageWeight[k] == 0.0f && stageWeight[first] == 0.0f && damping[k] == damping[first] && A[k] == A[first] && FilterControls::statesAgree(s1[k], s1[first]) && FilterControls::statesAgree(s2[k], s2[first]);
        if (!same)
            break;
        first = k;
    }
    return first + 1;
}

void OberheimFilter::copyIdleStages(int numRun)
{
    for (int k = numRun; k < maxStages; ++k)
    {
        s1[k] = s1[numRun - 1];
        s2[k] = s2[numRun - 1];
    }
}

float OberheimFilter::processSample(float input)
{
    double x = input;
    // Every stage runs, whatever its weight, so a stage that fades in starts from a live state.
    for (int i = 0; i < maxStages; ++i)
        x = runStage(i, x);
    return finishSample(x);
}

void OberheimFilter::processBlock(float* samples, int numSamples)
{
    const int numRun = countStagesToRun();
    bool finite = true;
    if (numRun == 1)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto y = (float) runStage(0, samples[i]);
            finite = finite && std::isfinite(y);
            samples[i] = y;
        }
    }
    else
    {
        // Stage k works on sample t - k, so the stages of one pass do not wait for each other
        // and the processor overlaps their solves. Each stage still sees its samples in order
        // and the same input as one sample at a time gives it.
        double pipe[maxStages]{};
        for (int t = 0; t < numSamples + numRun - 1; ++t)
        {
            for (int k = std::min(t, numRun - 1); k >= 0 && t - k < numSamples; --k)
            {
                const double in = k == 0 ? (double) samples[t] : pipe[k];
                const double out = runStage(k, in);
                if (k + 1 < numRun)
                    pipe[k + 1] = out;
                else
                {
                    const auto y = (float) out;
                    finite = finite && std::isfinite(y);
                    samples[t - k] = y;
                }
            }
        }
    }
    copyIdleStages(numRun);

    // A block that went non-finite leaves the states unusable: silence from the first such
    // sample on, and the next block starts again from clear states.
    if (!finite)
    {
        int first = 0;
        while (first < numSamples && std::isfinite(samples[first]))
            ++first;
        std::fill(samples + first, samples + numSamples, 0.0f);
        reset();
    }
}

double OberheimFilter::runStage(int i, double x)
{
    const double p = driveGain;
    const double comp = 1.0 + 0.15 * (p - 1.0);
    const double gg = gCoefficient;
    const double g2 = 1.0 + gg * gg;
    const double d = damping[i];
    // |tanh''| stays below 0.77 and F' is at least 1.
    const double curvature = 0.385 * (d * gg) * (d * gg);
    const double u1 = (double) A[i] - 1.0;
    const double w = stageWeight[i];
    const double state1 = s1[i];
    const double state2 = s2[i];

    const double in = inputShapingGain * (double) FilterMath::softSaturate((float) (x * p));
    const double L = state2 + gg * state1;
    const double target = in - L;
    // The linear solution (tanh taken as its argument): the root itself for small signals, so
    // the iteration usually stops after one or two steps.
    const double h0 = (target - d * state1) * linearNorm[i];

    // The high-pass value solves h (1 + g^2) - in + L + tanh(d (g h + s1)) = 0; F rises with h,
    // and F' = 1 + g^2 + g d (1 - tanh^2) is at least 1. With E = exp(2z), tanh z = 1 - 2 / (E + 1)
    // and 1 - tanh^2 z = 4 E / (E + 1)^2: written over (E + 1)^2, F / F' needs one division
    // instead of three. Beyond |z| = 20 tanh is +-1 to double precision, and the clamp keeps
    // (E + 1)^2 finite. `value` is F (E + 1), which has the sign of F.
    auto evaluate = [&](double h, double& ratio)
    {
        const double z = juce::jlimit(-20.0, 20.0, d * (gg * h + state1));
        const double e2 = std::exp(2.0 * z);
        const double q = e2 + 1.0;
        const double value = (h * g2 - target + 1.0) * q - 2.0;
        ratio = value * q / (g2 * q * q + 4.0 * gg * d * e2);
        return value;
    };

    double ratio = 0.0;
    double value = evaluate(h0, ratio);
    double lo = value <= 0.0 ? h0 : h0 - bracketWidth;
    double hi = value > 0.0 ? h0 : h0 + bracketWidth;
    double h = h0;
    for (int step = 0; step < newtonSteps; ++step)
    {
        if (step > 0)
        {
            value = evaluate(h, ratio);
            if (value <= 0.0)
                lo = h;
            else
                hi = h;
        }

        const double delta = juce::jlimit(-maxNewtonStep, maxNewtonStep, ratio);
        double next = h - delta;
        bool newtonStep = true;
        if (next < lo || next > hi)
        {
            next = 0.5 * (lo + hi);
            newtonStep = false;
        }
        // Newton's error after a step is about F'' / (2 F') times the step squared, at most
        // `curvature` times it here: once that is below `settledError`, or the step itself is
        // tiny, further steps would change nothing that can be heard.
        const bool converged = std::abs(next - h) < convergedStep || (newtonStep && curvature * delta * delta < settledError);
        h = next;
        if (converged)
            break;
    }

    if (!std::isfinite(h))
        h = h0;

    const double bp = gg * h + state1;
    const double lp = gg * bp + state2;
    s1[i] = (2.0 * bp - state1) * stateLeak;
    s2[i] = (2.0 * lp - state2) * stateLeak;

    // The compensation makes up for what the shaping takes from the filtered paths; the dry path
    // of the shelves is not shaped, so compensating it too would lift a shelf's flat part by 2.35
    // per stage (59 dB over eight stages) at full drive.
    const double y = ((c3 + c6 * u1) * h + (c2 + c5 * u1 * d) * bp + (c1 + c4 * u1) * lp) * comp + c0 * x;
    return x * (1.0 - w) + y * w;
}

float OberheimFilter::finishSample(double x)
{
    const auto out = (float) x;
    if (std::isfinite(out))
        return out;

    // A non-finite input or runaway leaves the states unusable: start again from silence.
    reset();
    return 0.0f;
}

float OberheimFilter::getMagnitudeForFrequency(float frequency, float rate) const
{
    if (!FilterControls::isAnswerableQuery(frequency, rate) || !(gCoefficient > 0.0f))
        return 1.0f;

    // The processed stages are exact trapezoidal integrators: their response at f is the analogue
    // one at tan(pi f / rate) / g.
    const double omega = FilterControls::warpedFrequency(frequency, rate, gCoefficient);
    // The response at drive 0, where it is exactly what small signals get. A drive above 0 adds
    // a gain of up to p (1 + 0.15 (p - 1)) per stage for the tiniest signals only: any real
    // level saturates long before eight such gains are reached, so the curve shows the shape.
    const double comp = 1.0;
    const double shaping = inputShapingGain;

    std::complex<double> response = 1.0;
    for (int i = 0; i < maxStages; ++i)
    {
        const double w = stageWeight[i];
        if (w <= 0.0)
            continue;

        const std::complex<double> den(1.0 - omega * omega, damping[i] * omega);
        const std::complex<double> lp = 1.0 / den;
        const std::complex<double> bp = std::complex<double>(0.0, omega) * lp;
        const std::complex<double> hp = -omega * omega * lp;
        const double u1 = (double) A[i] - 1.0;
        const std::complex<double> stage = c0 + comp * shaping * ((c1 + c4 * u1) * lp + (c2 + c5 * u1 * damping[i]) * bp + (c3 + c6 * u1) * hp);
        response *= (1.0 - w) + w * stage;
    }

    const double magnitude = std::abs(response);
    return std::isfinite(magnitude) ? (float) magnitude : 0.0f;
}
