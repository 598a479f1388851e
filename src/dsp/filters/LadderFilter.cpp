#include "dsp/filters/LadderFilter.h"

#include <limits>

namespace
{
constexpr double noiseDivisor = 2147483648.0;
constexpr double ladderFeedbackScale = 3.75; // k = 3.75 (res / 10)^2: just below the ladder's self-oscillation at 4
constexpr float ladderDriveSpan = 9.0f;      // drive gain 1..10
constexpr int newtonSteps = 4;
} // namespace

namespace LadderMath
{
void describeControls(FilterTopology& model)
{
    using Meta = FilterTopology::ParamMeta;
    model.normalParams[3] = Meta::fromRow("Slope", "dB", 12.0f, 48.0f, 12.0f, -1.0f,
                                          "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper attenuation.");
    model.shelfParams[2] = Meta::fromRow("Drive", "%", 0.0f, 100.0f, 50.0f, -1.0f,
                                         "Drive\nSaturates the ladder filter stages. Higher values add analog-style warmth and compression.");
    model.shelfParams[3] = Meta::fromRow("Shape", "%", 0.0f, 100.0f, 50.0f, -1.0f,
                                         "Shape\nAdjusts the shelving response curve. Higher values create a steeper transition around the cutoff.");
}

double solveFeedback(double r, double excitation, double G4, double k, int maxSteps, bool earlyExit, double& saturated, double settledStep)
{
    double u = r;
    double lo = r - 2.0;
    double hi = r + 2.0;
    saturated = std::numeric_limits<double>::quiet_NaN();
    for (int step = 0; step < maxSteps; ++step)
    {
        const double b = FilterMath::softSaturate((float) std::clamp(k * u, -20.0, 20.0));
        const double f = u - r + G4 * (b - excitation);
        if (earlyExit && std::abs(f) < 1.0e-7)
        {
            saturated = b;
            break;
        }

        if (f >= 0.0)
            hi = u;
        else
            lo = u;

        double d = 1.0 + G4 * k * (1.0 - b * b);
        if (std::abs(d) < 1.0e-6)
            d = std::copysign(1.0e-6, d);

        const double previous = u;
        const double delta = f / d;
        u -= std::clamp(delta, -0.25, 0.25);
        bool newtonStep = std::abs(delta) <= 0.25;
        if (u < lo || u > hi)
        {
            u = 0.5 * (lo + hi);
            newtonStep = false;
        }

        // S(k u) at the new u from its value at the old one: for |z| = |k u| below 0.5,
        // S'(z) stays within 0.112 z^2 of 1 - S(z)^2 and |S''| below 0.75, which bounds the
        // error of the line through b. Only a bound far below what the stage output can carry
        // (the shaper itself runs in float) lets the line stand in for S.
        const double z = k * previous;
        const double kStep = k * std::abs(delta);
        saturated = std::numeric_limits<double>::quiet_NaN();
        if (newtonStep && std::abs(z) < 0.5 && (0.12 * z * z + 0.4 * kStep) * kStep < 1.0e-12)
            saturated = b - (1.0 - b * b) * k * delta;

        // The slope d stands in for F' = 1 + G4 k S'(k u) and differs from it by at most
        // 2 G4 k, and F'' is G4 k^2 S'' with |S''| below 1: the error left after a step is then
        // below G4 k (2 + k |step|) |step| (d is near 1 whenever that is small). Once that, or
        // the step itself, is this small, the steps left would move u by less than its
        // precision.
        const double left = G4 * k * (2.0 + k * std::abs(delta)) * std::abs(delta);
        if (std::abs(u - previous) < settledStep || (newtonStep && left < settledStep * 0.1))
            break;

        if (earlyExit && hi - lo < 1.0e-10)
            break;
    }
    return u;
}

std::complex<double> smallSignalResponse(const MixSettings& m, double cutoffHz, double k, double frequency, double sampleRate, bool& degenerate)
{
    using C = std::complex<double>;
    degenerate = true;
    if (!(sampleRate > 0.0))
        return 1.0;

    // Processing prewarps with the rational tangent, so the stages' exact digital response is
    // that of the analog one-pole at tan(pi f / fs) / g.
    const double g = FilterMath::rationalTan(FilterControls::clampCutoff(cutoffHz, sampleRate) / sampleRate);
    const double omega = FilterControls::warpedFrequency(frequency, sampleRate, g);

    const C d1(1.0, omega);
    const C d4 = d1 * d1 * d1 * d1;
    if (std::norm(d4) < 1.0e-10)
        return 1.0;

    const C h = 1.0 + k / d4;
    if (std::norm(h) < 1.0e-10)
        return 1.0;

    degenerate = false;
    const C x = 1.0 / h;
    const C y1 = x / d1;
    const C y2 = y1 / d1;
    const C y3 = y2 / d1;
    const C y4 = y3 / d1;

    if (m.shelf)
    {
        // The query has no input stage: its taps already have the unit gain that processing
        // restores by dividing by the input gain.
        auto unit = m;
        unit.inputGain = 1.0;
        return mixOutput<C>(unit, C(1.0), x, y1, y2, y3, y4);
    }

    return m.inputGain * mixOutput<C>(m, C(1.0), x, y1, y2, y3, y4);
}
} // namespace LadderMath

LadderFilter::LadderFilter()
    : LadderModel(ladderDriveSpan, ladderFeedbackScale)
{
    computeCoefficients();
}

void LadderFilter::computeCoefficients()
{
    LadderModel::computeCoefficients();

    // A fractional P mixes its two neighbouring whole pole counts with triangular weights.
    const double e = std::clamp((double) poleCount, 1.0, 4.0);
    for (int n = 1; n <= 4; ++n)
        poleWeights[n - 1] = std::max(1.0 - std::abs(e - n), 0.0);
}

float LadderFilter::renderSample(float input, const LadderMath::MixSettings& settings)
{
    const auto [e, y] = runLadder(input, noiseDivisor, newtonSteps, false);

    double out;
    if (!settings.shelf && settings.type != highPass && settings.type != bandPass && settings.type != notch)
    {
        // Low-pass taps with the precomputed triangular pole weights.
        const double a1 = settings.shelfGain - 1.0;
        const double bp4 = 4.0 * (y.y2 - 2.0 * y.y3 + y.y4);
        const double hp4 = e - 4.0 * y.y1 + 6.0 * y.y2 - 4.0 * y.y3 + y.y4;
        const double m4 = c0 * input + (c1 + c4 * a1) * y.y4 + (c2 + c5 * a1) * bp4 + (c3 + c6 * a1) * hp4;
        out = poleWeights[0] * y.y1 + poleWeights[1] * y.y2 + poleWeights[2] * y.y3 + poleWeights[3] * m4;
    }
    else
    {
        out = LadderMath::mixOutput<double>(settings, (double) input, e, y.y1, y.y2, y.y3, y.y4);
    }

    const auto result = (float) out;
    if (!std::isfinite(result))
    {
        // Nothing in the loop would bring a non-finite state back, so start again from silence.
        reset();
        return 0.0f;
    }
    return result;
}

float LadderFilter::getMagnitudeForFrequency(float frequency, float sampleRateHz) const
{
    return ladderMagnitude(frequency, sampleRateHz, 1.0, std::numeric_limits<double>::infinity());
}
