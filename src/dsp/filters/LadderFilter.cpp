#include "dsp/filters/LadderFilter.h"

namespace
{
constexpr double noiseDivisor = 2147483648.0;
constexpr double feedbackScale = 3.75; // k = 3.75 (res / 10)^2: just below the ladder's self-oscillation at 4
constexpr int newtonSteps = 4;
constexpr float maxResonance = 10.0f;
constexpr float maxBoostDb = 24.0f;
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

double solveFeedback(double r, double excitation, double G4, double k, int maxSteps, bool earlyExit)
{
    double u = r;
    double lo = r - 2.0;
    double hi = r + 2.0;
    for (int step = 0; step < maxSteps; ++step)
    {
        const double b = FilterMath::softSaturate((float) std::clamp(k * u, -20.0, 20.0));
        const double f = u - r + G4 * (b - excitation);
        if (earlyExit && std::abs(f) < 1.0e-7)
            break;

        if (f >= 0.0)
            hi = u;
        else
            lo = u;

        double d = 1.0 + G4 * k * (1.0 - b * b);
        if (std::abs(d) < 1.0e-6)
            d = std::copysign(1.0e-6, d);

        u -= std::clamp(f / d, -0.25, 0.25);
        if (u < lo || u > hi)
            u = 0.5 * (lo + hi);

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
    const double g = FilterMath::rationalTan(clampCutoff(cutoffHz, sampleRate) / sampleRate);
    const double f = std::clamp(frequency, 0.0, 0.4999 * sampleRate);
    const double omega = std::tan(FilterMath::pi * f / sampleRate) / g;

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
{
    LadderMath::describeControls(*this);
    FilterControls::applyMix(*this, FilterControls::sevenTypeMix((int) filterType));
    computeCoefficients();
}

void LadderFilter::prepare(const juce::dsp::ProcessSpec& spec)
{
    if (std::isfinite(spec.sampleRate) && spec.sampleRate > 0.0)
        sampleRate = spec.sampleRate;
    reset();
}

void LadderFilter::reset()
{
    // The noise generator runs on across resets.
    std::fill(std::begin(s), std::end(s), 0.0);
}

void LadderFilter::setFilterType(FilterType type)
{
    filterType = type;
    FilterControls::applyMix(*this, FilterControls::sevenTypeMix((int) filterType));
}

void LadderFilter::setFilterParams(float cutoff, float res, float drive, float slope)
{
    cutoffHz = std::isfinite(cutoff) ? cutoff : 1000.0f;
    driveGain = 1.0f + 9.0f * juce::jlimit(0.0f, 100.0f, std::isfinite(drive) ? drive : 0.0f) / 100.0f;

    if (usesShelfControls(filterType))
    {
        // res is the boost in dB and the fourth control the shape in percent.
        shelfGain = std::pow(10.0f, juce::jlimit(-maxBoostDb, maxBoostDb, std::isfinite(res) ? res : 0.0f) / 20.0f);
        resonance = 0.707f;
        poleCount = 1.0f + 3.0f * juce::jlimit(0.0f, 100.0f, std::isfinite(slope) ? slope : 0.0f) / 100.0f;
    }
    else
    {
        resonance = juce::jlimit(0.0f, maxResonance, std::isfinite(res) ? res : 0.707f);
        poleCount = juce::jlimit(1.0f, 4.0f, (std::isfinite(slope) ? slope : 12.0f) / 12.0f);
    }

    computeCoefficients();
}

void LadderFilter::computeCoefficients()
{
    const double fc = LadderMath::clampCutoff(cutoffHz, sampleRate);
    cutoffCoefficient = (float) FilterMath::rationalTan(fc / sampleRate);
    resonanceCopy = resonance;
    const double r = 0.1 * resonanceCopy;
    feedbackAmount = feedbackScale * r * r;

    const double g = cutoffCoefficient;
    stageNorm = 1.0 / (1.0 + g);
    G1 = g * stageNorm;
    G2 = G1 * G1;
    G3 = G2 * G1;
    G4 = G2 * G2;

    // Triangular weights blend the two whole pole counts around P.
    const double e = std::clamp((double) poleCount, 1.0, 4.0);
    for (int n = 1; n <= 4; ++n)
        poleWeights[n - 1] = std::max(1.0 - std::abs(e - n), 0.0);
}

LadderMath::MixSettings LadderFilter::mixSettings() const
{
    LadderMath::MixSettings m;
    m.type = (int) filterType;
    m.shelf = usesShelfControls(filterType);
    m.c0 = c0;
    m.c1 = c1;
    m.c2 = c2;
    m.c3 = c3;
    m.c4 = c4;
    m.c5 = c5;
    m.c6 = c6;
    m.shelfGain = shelfGain;
    m.poleCount = poleCount;
    m.inputGain = LadderMath::inputStageGain * driveGain;
    return m;
}

float LadderFilter::processSample(float input)
{
    const double g = cutoffCoefficient;
    const double k = feedbackAmount;

    const double q = LadderMath::inputStageGain * FilterMath::softSaturate(driveGain * input);
    const double noise = LadderMath::nextNoise(noiseSeed, noiseDivisor);
    const double excitation = q + (1.0e-6 * k + (1.0 + 0.2 * driveGain) * std::abs(q) * 1.0e-5) * noise;

    // Ladder output for zero ladder input.
    const double r = (s[3] + G1 * s[2] + G2 * s[1] + G3 * s[0]) * stageNorm;
    double u = LadderMath::solveFeedback(r, excitation, G4, k, newtonSteps, false);
    if (!std::isfinite(u))
        u = r;

    const double e = excitation - FilterMath::softSaturate((float) (k * u));
    const auto y = LadderMath::runStages(e, g, stageNorm, s);

    const auto settings = mixSettings();
    double out;
    if (!settings.shelf && settings.type != highPass && settings.type != bandPass)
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
    bool degenerate = false;
    const auto settings = mixSettings();
    const auto h = LadderMath::smallSignalResponse(settings, cutoffHz, feedbackAmount, frequency, sampleRateHz, degenerate);
    if (degenerate)
        return 1.0f;

    const double magnitude = std::abs(h);
    if (!std::isfinite(magnitude))
        return settings.shelf ? 1.0f : 0.0f;
    return (float) magnitude;
}
