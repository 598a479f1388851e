#include "dsp/filters/ModernLadderFilter.h"

namespace
{
constexpr double noiseDivisor = 2147483647.0;
constexpr double feedbackScale = 3.0; // k = 3 (res / 10)^2
constexpr int maxNewtonSteps = 16;
constexpr float maxResonance = 10.0f;
constexpr float maxBoostDb = 24.0f;
// Ceiling of the shelf curve in the magnitude query (+24 dB), so a display never runs off.
constexpr double maxShelfMagnitude = 16.0;
} // namespace

ModernLadderFilter::ModernLadderFilter()
{
    LadderMath::describeControls(*this);
    FilterControls::applyMix(*this, FilterControls::sevenTypeMix((int) filterType));
    computeCoefficients();
}

void ModernLadderFilter::prepare(const juce::dsp::ProcessSpec& spec)
{
    if (std::isfinite(spec.sampleRate) && spec.sampleRate > 0.0)
        sampleRate = spec.sampleRate;
    reset();
}

void ModernLadderFilter::reset()
{
    // The noise generator runs on across resets.
    std::fill(std::begin(s), std::end(s), 0.0);
}

void ModernLadderFilter::setFilterType(FilterType type)
{
    filterType = type;
    FilterControls::applyMix(*this, FilterControls::sevenTypeMix((int) filterType));
}

void ModernLadderFilter::setFilterParams(float cutoff, float res, float drive, float slope)
{
    cutoffHz = std::isfinite(cutoff) ? cutoff : 1000.0f;
    driveGain = 1.0f + 19.0f * juce::jlimit(0.0f, 100.0f, std::isfinite(drive) ? drive : 0.0f) / 100.0f;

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

void ModernLadderFilter::computeCoefficients()
{
    if (!(sampleRate > 0.0))
        return;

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
}

LadderMath::MixSettings ModernLadderFilter::mixSettings() const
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

float ModernLadderFilter::processSample(float input)
{
    if (!std::isfinite(s[0]) || !std::isfinite(s[1]) || !std::isfinite(s[2]) || !std::isfinite(s[3]))
        reset();

    const double g = cutoffCoefficient;
    const double k = feedbackAmount;

    const double q = LadderMath::inputStageGain * FilterMath::softSaturate(driveGain * input);
    const double noise = LadderMath::nextNoise(noiseSeed, noiseDivisor);
    const double excitation = q + (1.0e-6 * k + (1.0 + 0.2 * driveGain) * std::abs(q) * 1.0e-5) * noise;

    const double r = (s[3] + G1 * s[2] + G2 * s[1] + G3 * s[0]) * stageNorm;
    double u = LadderMath::solveFeedback(r, excitation, G4, k, maxNewtonSteps, true);
    if (!std::isfinite(u))
        u = r;

    const double e = excitation - FilterMath::softSaturate((float) (k * u));
    const auto y = LadderMath::runStages(e, g, stageNorm, s);

    // The pole blend interpolates between the two whole pole counts around P at sample time.
    const double out = LadderMath::mixOutput<double>(mixSettings(), (double) input, e, y.y1, y.y2, y.y3, y.y4) * (1.0 + k);

    const auto result = (float) out;
    if (!std::isfinite(result))
    {
        reset();
        return 0.0f;
    }
    return result;
}

float ModernLadderFilter::getMagnitudeForFrequency(float frequency, float sampleRateHz) const
{
    bool degenerate = false;
    const auto settings = mixSettings();
    const auto h = LadderMath::smallSignalResponse(settings, cutoffHz, feedbackAmount, frequency, sampleRateHz, degenerate);
    if (degenerate)
        return 1.0f;

    double magnitude = std::abs(h) * (1.0 + feedbackAmount);
    if (!std::isfinite(magnitude))
        return settings.shelf ? 1.0f : 0.0f;
    if (settings.shelf)
        magnitude = std::min(magnitude, maxShelfMagnitude);
    return (float) magnitude;
}
