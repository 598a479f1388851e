#include "dsp/filters/UnifiedSVF.h"

#include "dsp/filters/DoubleLanes.h"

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

UnifiedSVF::Resting UnifiedSVF::restingConstants(int n) const
{
    const double gg = g;
    const double kk = k;
    const double den = 1.0 + kk * gg + gg * gg;

    // One stage of step() with its feedback input given: read its linear weights off it.
    struct StageResult
    {
        double tap, state1, state2;
    };
    auto stage = [&](double a, double b, double w, double prev)
    {
        const double hp = w / den + (-b - kk * a) / den;
        const double bp = gg * hp + a;
        const double lp = gg * bp + b;
        return StageResult{tapFor(prev, hp, bp, lp), 2.0 * bp - a, (2.0 * lp - b) * stateLeak};
    };

    Resting c;
    c.n = n;
    const auto fromA = stage(1.0, 0.0, 0.0, 0.0);
    const auto fromB = stage(0.0, 1.0, 0.0, 0.0);
    const auto fromW = stage(0.0, 0.0, 1.0, 1.0);
    c.offsetA = fromA.tap;
    c.offsetB = fromB.tap;
    c.slope = fromW.tap;
    c.state1A = fromA.state1;
    c.state1B = fromB.state1;
    c.state1W = fromW.state1;
    c.state2A = fromA.state2;
    c.state2B = fromB.state2;
    c.state2W = fromW.state2;
    c.slopePower[0] = 1.0;
    for (int j = 1; j <= maxStages; ++j)
        c.slopePower[j] = c.slopePower[j - 1] * c.slope;
    c.feedback = feedback;
    c.reciprocalLoop = 1.0 / (1.0 + c.feedback * c.slopePower[n]);
    const int whole = (int) stageOrder;
    c.tap1 = std::min(whole, n);
    c.tap2 = std::min(c.tap1 + 1, n);
    c.fade = (double) stageOrder - (double) whole;
    return c;
}

bool UnifiedSVF::sharesControlsWith(const UnifiedSVF& other) const
{
    return g == other.g && k == other.k && feedback == other.feedback && stageGain == other.stageGain && stageOrder == other.stageOrder && filterType == other.filterType;
}

template <int n, typename Lanes, typename Frames>
void UnifiedSVF::runResting(const Resting& c, Lanes* s1, Lanes* s2, Frames& frames, int numSamples)
{
    using DoubleLanes::broadcast;
    const Lanes offsetA = broadcast<Lanes>(c.offsetA), offsetB = broadcast<Lanes>(c.offsetB);
    const Lanes slope = broadcast<Lanes>(c.slope), slope2 = broadcast<Lanes>(c.slope * c.slope);
    const Lanes state1A = broadcast<Lanes>(c.state1A), state1B = broadcast<Lanes>(c.state1B), state1W = broadcast<Lanes>(c.state1W);
    const Lanes state2A = broadcast<Lanes>(c.state2A), state2B = broadcast<Lanes>(c.state2B), state2W = broadcast<Lanes>(c.state2W);
    const Lanes f = broadcast<Lanes>(c.feedback), rLoop = broadcast<Lanes>(c.reciprocalLoop);
    const Lanes keep = broadcast<Lanes>(1.0 - c.fade), fade = broadcast<Lanes>(c.fade);
    const Lanes guardLevel = broadcast<Lanes>(stateGuardLevel);
    const Lanes power1 = broadcast<Lanes>(c.slopePower[c.tap1]), power2 = broadcast<Lanes>(c.slopePower[c.tap2]);
    // How the first stage's input reaches each stage's new states.
    Lanes reach1[n], reach2[n];
    for (int j = 0; j < n; ++j)
    {
        reach1[j] = broadcast<Lanes>(c.state1W * c.slopePower[j]);
        reach2[j] = broadcast<Lanes>(c.state2W * c.slopePower[j]);
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const Lanes x = frames.read(i);

        // With the states fixed, stage j's input is slope^j u0 + chain[j], chain[j] being what
        // the states of the stages before it add; the chain advances two stages a step.
        Lanes offset[n];
        for (int j = 0; j < n; ++j)
            offset[j] = offsetA * s1[j] + offsetB * s2[j];
        Lanes chain[n + 1];
        chain[0] = broadcast<Lanes>(0.0);
        chain[1] = offset[0];
        for (int j = 2; j <= n; j += 2)
        {
            chain[j] = slope2 * chain[j - 2] + (slope * offset[j - 2] + offset[j - 1]);
            if (j + 1 <= n)
                chain[j + 1] = slope * chain[j] + offset[j];
        }
        const Lanes u0 = (x - f * chain[n]) * rLoop;

        auto within = DoubleLanes::withinLevel(broadcast<Lanes>(0.0), guardLevel);
        for (int j = 0; j < n; ++j)
        {
            const Lanes a = s1[j], b = s2[j];
            s1[j] = reach1[j] * u0 + (state1W * chain[j] + (state1A * a + state1B * b));
            s2[j] = reach2[j] * u0 + (state2W * chain[j] + (state2A * a + state2B * b));
            within = within & DoubleLanes::withinLevel(s1[j], guardLevel) & DoubleLanes::withinLevel(s2[j], guardLevel);
        }
        if (!DoubleLanes::all(within))
        {
            auto fold = [](double v)
            { return guard(v, stateGuardLevel); };
            for (int j = 0; j < n; ++j)
            {
                s1[j] = DoubleLanes::perLane(s1[j], fold);
                s2[j] = DoubleLanes::perLane(s2[j], fold);
            }
        }

        // A stage's tap is the next stage's input; the taps are rounded to float.
        const Lanes tap1 = DoubleLanes::roundToFloat(power1 * u0 + chain[c.tap1]);
        const Lanes tap2 = DoubleLanes::roundToFloat(power2 * u0 + chain[c.tap2]);
        frames.write(i, keep * tap1 + fade * tap2);
    }
}

template <typename Lanes, typename Frames>
void UnifiedSVF::dispatchResting(const Resting& c, Lanes* s1, Lanes* s2, Frames& frames, int numSamples)
{
    switch (c.n)
    {
        case 2:
            runResting<2>(c, s1, s2, frames, numSamples);
            break;
        case 3:
            runResting<3>(c, s1, s2, frames, numSamples);
            break;
        case 4:
            runResting<4>(c, s1, s2, frames, numSamples);
            break;
        case 5:
            runResting<5>(c, s1, s2, frames, numSamples);
            break;
        case 6:
            runResting<6>(c, s1, s2, frames, numSamples);
            break;
        case 7:
            runResting<7>(c, s1, s2, frames, numSamples);
            break;
        default:
            runResting<maxStages>(c, s1, s2, frames, numSamples);
            break;
    }
    // Stages beyond the count rest at zero, as processSample leaves them.
    for (int j = c.n; j < maxStages; ++j)
        s1[j] = s2[j] = DoubleLanes::broadcast<Lanes>(0.0);
}

namespace
{
float finishOutput(double y)
{
    const auto out = (float) guard(y, UnifiedSVF::outputGuardLevel);
    return std::isfinite(out) ? out : 0.0f;
}

struct MonoFrames
{
    float* samples;
    double read(int i) const { return samples[i]; }
    void write(int i, double y) { samples[i] = finishOutput(y); }
};

struct StereoFrames
{
    float* left;
    float* right;
    DoubleLanes::Pair read(int i) const { return DoubleLanes::make(left[i], right[i]); }
    void write(int i, DoubleLanes::Pair y)
    {
        left[i] = finishOutput(DoubleLanes::left(y));
        right[i] = finishOutput(DoubleLanes::right(y));
    }
};
} // namespace

void UnifiedSVF::processBlock(float* samples, int numSamples)
{
    const int n = juce::jlimit(1, maxStages, (int) std::ceil(stageOrder));
    // A single stage has no feedback to close: processSample is already its direct form.
    if (n <= 1 || numSamples <= 0)
    {
        FilterModel::processBlock(samples, numSamples);
        return;
    }

    MonoFrames frames{samples};
    dispatchResting(restingConstants(n), s1, s2, frames, numSamples);
}

void UnifiedSVF::processStereoBlock(FilterTopology& partner, float* left, float* right, int numSamples)
{
    auto* other = dynamic_cast<UnifiedSVF*>(&partner);
    const int n = juce::jlimit(1, maxStages, (int) std::ceil(stageOrder));
    if (other == nullptr || other == this || n <= 1 || numSamples <= 0 || !sharesControlsWith(*other))
    {
        FilterTopology::processStereoBlock(partner, left, right, numSamples);
        return;
    }

    DoubleLanes::Pair a[maxStages], b[maxStages];
    for (int j = 0; j < maxStages; ++j)
    {
        a[j] = DoubleLanes::make(s1[j], other->s1[j]);
        b[j] = DoubleLanes::make(s2[j], other->s2[j]);
    }
    StereoFrames frames{left, right};
    dispatchResting(restingConstants(n), a, b, frames, numSamples);
    for (int j = 0; j < maxStages; ++j)
    {
        s1[j] = DoubleLanes::left(a[j]);
        other->s1[j] = DoubleLanes::right(a[j]);
        s2[j] = DoubleLanes::left(b[j]);
        other->s2[j] = DoubleLanes::right(b[j]);
    }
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
