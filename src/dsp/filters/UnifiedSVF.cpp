#include "dsp/filters/UnifiedSVF.h"

#include <complex>

namespace
{
constexpr double stateLeak = 0.999999;
constexpr int maxStateCount = 2 * FilterTopology::maxStages;

// Identity up to `level`, then a smooth fold that never leaves 1.84 times the level: a runaway is
// held near the level instead of growing, and a state that is not a number restarts from 0.
inline double guard(double value, double level)
{
    if (!std::isfinite(value))
        return 0.0;

    const double magnitude = std::abs(value);
    if (magnitude <= level)
        return value;

    const double folded = level * (1.0 + (double) FilterMath::softSaturate((float) (magnitude / level - 1.0)));
    return value < 0.0 ? -folded : folded;
}

// Solves m x = b in place (b becomes x) by Gaussian elimination with partial pivoting; false when
// the matrix is singular to working precision.
bool solveInPlace(std::complex<double> (&m)[maxStateCount][maxStateCount], std::complex<double> (&b)[maxStateCount], int size)
{
    for (int col = 0; col < size; ++col)
    {
        int pivot = col;
        for (int row = col + 1; row < size; ++row)
            if (std::abs(m[row][col]) > std::abs(m[pivot][col]))
                pivot = row;

        if (std::abs(m[pivot][col]) < 1.0e-300)
            return false;

        if (pivot != col)
        {
            for (int c = 0; c < size; ++c)
                std::swap(m[col][c], m[pivot][c]);
            std::swap(b[col], b[pivot]);
        }

        for (int row = col + 1; row < size; ++row)
        {
            const auto factor = m[row][col] / m[col][col];
            if (factor == std::complex<double>())
                continue;
            for (int c = col; c < size; ++c)
                m[row][c] -= factor * m[col][c];
            b[row] -= factor * b[col];
        }
    }

    for (int row = size - 1; row >= 0; --row)
    {
        auto sum = b[row];
        for (int c = row + 1; c < size; ++c)
            sum -= m[row][c] * b[c];
        b[row] = sum / m[row][row];
    }
    return true;
}
} // namespace

void UnifiedSVF::prepare(const juce::dsp::ProcessSpec& spec)
{
    // A rate that is not a positive number keeps the previous one. The coefficients wait for the
    // host's next setFilterParams.
    if (FilterControls::isUsableSampleRate(spec.sampleRate))
        sampleRate = spec.sampleRate;
    reset();
}

void UnifiedSVF::reset()
{
    std::fill(std::begin(s1), std::end(s1), 0.0);
    std::fill(std::begin(s2), std::end(s2), 0.0);
}

void UnifiedSVF::setFilterParams(float cutoff, float res, float drive, float order)
{
    // A non-finite control keeps the value before it.
    FilterControls::keepIfFinite(cutoffHz, cutoff);
    FilterControls::keepIfFinite(lastRes, res);
    FilterControls::keepIfFinite(lastDrive, drive);
    // The host sends the slope in dB (12..96), so every slope it offers runs eight stages.
    FilterControls::keepIfFinite(stageOrder, order, 1.0f, (float) maxStages);

    computeCoefficients();
}

void UnifiedSVF::computeCoefficients()
{
    if (usesShelfControls((int) filterType))
    {
        // The boost in dB becomes the linear shelf gain; the third control is the raw resonance.
        driveSlot = juce::jlimit(0.1f, 20.0f, juce::Decibels::decibelsToGain(juce::jlimit(-48.0f, 48.0f, lastRes), -1000.0f));
        resonance = lastDrive;
    }
    else
    {
        resonance = lastRes;
        driveSlot = juce::jlimit(0.1f, 20.0f, 0.5f + 3.5f * lastDrive);
    }

    if (!(sampleRate > 0.0))
        return;

    const double fc = FilterControls::clampCutoff(cutoffHz, sampleRate);
    g = (float) std::min(FilterMath::rationalTan(fc / sampleRate), 0.97);

    const double r = resonance;
    double damping = r > 0.01 ? 1.0 / (2.0 * r) : 1.0;
    damping = std::max(damping, 0.05);

    // Wider damping for more stages keeps the cascade's corner; the correction fades as the
    // resonance grows.
    const int n = (int) std::ceil(stageOrder);
    const double correction = n > 1 ? 1.0 / std::sqrt(std::exp2(1.0 / n) - 1.0) - 1.0 : 0.0;
    const double ratio = r / 0.707;
    k = (float) std::max(damping * (1.0 + correction / (ratio * ratio + 1.0)), 0.05);

    // A shelf or peak boost is shared out over the stages, so the cascade's total is the boost.
    stageGain = usesShelfControls((int) filterType) ? (float) std::pow((double) driveSlot, 1.0 / (double) stageOrder) : 1.0f;

    // In the shelf types the drive slot is the boost, not a feedback drive: fed back, a boost would
    // pull the whole band down by 1 / (1 + f) and squash its own plateau.
    if (usesShelfControls((int) filterType))
    {
        feedback = 0.0f;
        return;
    }

    const double d = driveSlot;
    const double f = 1.0 - 1.0 / (d * d + 1.0);
    feedback = (float) (f >= 0.995 ? 0.995 : f);
}

double UnifiedSVF::tapFor(double prev, double hp, double bp, double lp) const
{
    // The band-pass is scaled by the damping so that each stage peaks at unity.
    const double gainLess1 = (double) stageGain - 1.0;
    switch ((int) filterType)
    {
        case highPass:
            return hp;
        case bandPass:
            return (double) k * bp;
        case notch:
            return hp + lp;
        case lowShelf:
            return prev + gainLess1 * lp;
        case highShelf:
            return prev + gainLess1 * hp;
        case peak:
            return prev + gainLess1 * (double) k * bp;
        default:
            return lp;
    }
}

template <bool forProcessing>
double UnifiedSVF::step(const double* in1, const double* in2, double x, double* out1, double* out2) const
{
    const double gg = g;
    const double kk = k;
    const double den = 1.0 + kk * gg + gg * gg;
    const int n = juce::jlimit(1, maxStages, (int) std::ceil(stageOrder));

    auto update = [](double value)
    {
        if constexpr (forProcessing)
            return guard(value, stateGuardLevel);
        else
            return value;
    };
    auto round = [](double value)
    {
        if constexpr (forProcessing)
            return (double) (float) value;
        else
            return value;
    };

    if (n <= 1)
    {
        const double hp = (x - in2[0] - kk * in1[0]) / den;
        const double bp = gg * hp + in1[0];
        const double lp = gg * bp + in2[0];
        out1[0] = update(2.0 * bp - in1[0]);
        out2[0] = update((2.0 * lp - in2[0]) * stateLeak);
        for (int j = 1; j < maxStages; ++j)
            out1[j] = out2[j] = 0.0;
        return tapFor(x, hp, bp, lp);
    }

    // Every stage is fed the tap of the stage before it, so the cascade plays n times the type's
    // own response. With the states fixed, a stage's tap is affine in its input u: slope * u +
    // offset, read off the (linear) tap with hp = u / den + h0, bp = g hp + s1, lp = g bp + s2.
    // Chaining them gives the last tap as slope * u0 + offset, which closes the feedback loop
    // u0 = x - f * tap without a sample of delay.
    double h0[maxStages];
    double chainSlope = 1.0;
    double chainOffset = 0.0;
    {
        const double unitHp = 1.0 / den;
        const double slope = tapFor(1.0, unitHp, gg * unitHp, gg * gg * unitHp);
        for (int j = 0; j < n; ++j)
        {
            h0[j] = (-in2[j] - kk * in1[j]) / den;
            const double bp0 = gg * h0[j] + in1[j];
            const double offset = tapFor(0.0, h0[j], bp0, gg * bp0 + in2[j]);
            chainSlope *= slope;
            chainOffset = slope * chainOffset + offset;
        }
    }

    const double f = feedback;
    double stageInput = (x - f * chainOffset) / (1.0 + f * chainSlope);

    double taps[maxStages];
    for (int j = 0; j < n; ++j)
    {
        const double hp = stageInput / den + h0[j];
        const double bp = gg * hp + in1[j];
        const double lp = gg * bp + in2[j];
        out1[j] = update(2.0 * bp - in1[j]);
        out2[j] = update((2.0 * lp - in2[j]) * stateLeak);
        stageInput = tapFor(stageInput, hp, bp, lp);
        taps[j] = round(stageInput);
    }
    for (int j = n; j < maxStages; ++j)
        out1[j] = out2[j] = 0.0;

    // Crossfade between the taps of two neighbouring stages, counting stages from 1.
    const int whole = (int) stageOrder;
    const int i1 = std::min(whole, n);
    const int i2 = std::min(i1 + 1, n);
    const double u = (double) stageOrder - (double) whole;
    return (1.0 - u) * taps[i1 - 1] + u * taps[i2 - 1];
}

float UnifiedSVF::processSample(float input)
{
    const double y = step<true>(s1, s2, input, s1, s2);
    const auto out = (float) guard(y, outputGuardLevel);
    return std::isfinite(out) ? out : 0.0f;
}

float UnifiedSVF::getMagnitudeForFrequency(float frequency, float rate) const
{
    if (!FilterControls::isAnswerableQuery(frequency, rate))
        return 1.0f;

    const int n = juce::jlimit(1, maxStages, (int) std::ceil(stageOrder));
    const int size = 2 * n;

    // The recursion is linear: states' = M states + B x, y = C states + D x. Read M, B, C and D off
    // it one unit vector at a time.
    double zero[maxStages]{};
    double unit1[maxStages]{};
    double unit2[maxStages]{};
    double next1[maxStages]{};
    double next2[maxStages]{};
    double M[maxStateCount][maxStateCount]{};
    double B[maxStateCount]{};
    double C[maxStateCount]{};

    for (int q = 0; q < size; ++q)
    {
        std::fill(std::begin(unit1), std::end(unit1), 0.0);
        std::fill(std::begin(unit2), std::end(unit2), 0.0);
        (q % 2 == 0 ? unit1 : unit2)[q / 2] = 1.0;
        C[q] = step<false>(unit1, unit2, 0.0, next1, next2);
        for (int r = 0; r < size; ++r)
            M[r][q] = (r % 2 == 0 ? next1 : next2)[r / 2];
    }
    const double D = step<false>(zero, zero, 1.0, next1, next2);
    for (int r = 0; r < size; ++r)
        B[r] = (r % 2 == 0 ? next1 : next2)[r / 2];

    // Steady state for x = z^t: states = (z I - M)^-1 B, H = C states + D.
    const double f = juce::jlimit(0.0, 0.5 * rate, (double) frequency);
    const std::complex<double> z = std::polar(1.0, 2.0 * FilterMath::pi * f / rate);
    std::complex<double> system[maxStateCount][maxStateCount];
    std::complex<double> v[maxStateCount];
    for (int r = 0; r < size; ++r)
    {
        for (int c = 0; c < size; ++c)
            system[r][c] = -M[r][c];
        system[r][r] += z;
        v[r] = B[r];
    }

    if (!solveInPlace(system, v, size))
        return 0.0f;

    std::complex<double> h = D;
    for (int q = 0; q < size; ++q)
        h += C[q] * v[q];

    const double magnitude = std::abs(h);
    return std::isfinite(magnitude) ? (float) magnitude : 0.0f;
}
