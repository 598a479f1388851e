#include "dsp/filters/ModernLadderFilter.h"

namespace
{
constexpr double noiseDivisor = 2147483647.0;
constexpr double modernFeedbackScale = 3.0; // k = 3 (res / 10)^2
constexpr float modernDriveSpan = 19.0f;    // drive gain 1..20
constexpr int maxNewtonSteps = 16;
// Ceiling of the shelf curve in the magnitude query (+24 dB), so a display never runs off.
constexpr double maxShelfMagnitude = 16.0;
} // namespace

ModernLadderFilter::ModernLadderFilter()
    : LadderModel(modernDriveSpan, modernFeedbackScale)
{
    computeCoefficients();
}

float ModernLadderFilter::renderSample(float input, const LadderMath::MixSettings& settings)
{
    if (!std::isfinite(s[0]) || !std::isfinite(s[1]) || !std::isfinite(s[2]) || !std::isfinite(s[3]))
        reset();

    const auto [e, y] = runLadder(input, noiseDivisor, maxNewtonSteps, true);

    // The pole blend interpolates between the two whole pole counts around P at sample time.
    const double out = LadderMath::mixOutput<double>(settings, (double) input, e, y.y1, y.y2, y.y3, y.y4) * (1.0 + feedbackAmount);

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
    return ladderMagnitude(frequency, sampleRateHz, 1.0 + feedbackAmount, maxShelfMagnitude);
}
