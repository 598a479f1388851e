#include "dsp/filters/AdvancedComb.h"

namespace
{
constexpr double stateLeak = 0.9999;
constexpr double stateLimit = 10.0; // a loop-filter state beyond this has run away
constexpr float loopSignalLimit = 2.0f;
constexpr float maxLoopGain = 0.99f;
constexpr float minShapeQ = 0.01f;
constexpr float maxShapeQ = 10.0f;
constexpr float maxBoostDb = 24.0f;
// Shelf types have no Q control; their loop filter runs at the Butterworth damping.
constexpr float shelfDamping = 1.41421356f;
constexpr float lowestNote = 24.0f;
constexpr float noteSpan = 84.0f; // tuning 0..10 covers notes 24..108
constexpr float maxTuning = 10.0f;

// Peak magnitude of the section's low-pass (and high-pass) output for damping k: 1 up to Q = 1/√2,
// Q / √(1 - 1 / (4 Q²)) above.
double lowPassPeak(double k)
{
    const double q = 1.0 / k;
    if (q <= 0.70710678)
        return 1.0;
    return q / std::sqrt(1.0 - 1.0 / (4.0 * q * q));
}
} // namespace

AdvancedComb::AdvancedComb()
{
    using Meta = ParamMeta;
    normalParams = {FilterControls::cutoffRow(),
                    Meta::fromRow("Tone", "%", 0.0f, 100.0f, 66.0f, -1.0f,
                                  "Tone\nControls the tonal character of the comb filter. Higher values brighten the metallic resonance."),
                    Meta::fromRow("Shape", "", 0.01f, 10.0f, 1.0f, 2.0f,
                                  "Shape\nAdjusts the feedback structure of the comb. Higher values create more complex, ring-modulated textures."),
                    Meta::fromRow("Tuning", "", 0.0f, 10.0f, 1.0f, -1.0f,
                                  "Tuning\nFine-tunes the pitch of the comb resonators. Useful for dialing in specific harmonic relationships.")};
    shelfParams = {FilterControls::shelfCutoffRow(),
                   Meta::fromRow("Tone", "%", 0.0f, 100.0f, 66.0f, -1.0f,
                                 "Tone\nControls the tonal character of the comb filter in shelf mode."),
                   FilterControls::boostRow(),
                   Meta::fromRow("Tuning", "", 0.0f, 10.0f, 1.0f, -1.0f,
                                 "Tuning\nFine-tunes the pitch of the comb resonators.")};
    FilterControls::applyMix(*this, FilterControls::sevenTypeMix((int) filterType));
}

void AdvancedComb::clearLoop()
{
    delayLine.reset();
    s1 = s2 = 0.0;
}

void AdvancedComb::setFilterType(FilterType type)
{
    filterType = type;
    FilterControls::applyMix(*this, FilterControls::sevenTypeMix((int) filterType));
}

void AdvancedComb::setFilterParams(float cutoff, float tone, float third, float tuning)
{
    const double cutoffHz = std::isfinite(cutoff) ? (double) cutoff : 1000.0;
    const double fc = FilterControls::clampCutoff(cutoffHz, sampleRate);
    loopG = (float) FilterMath::rationalTan(fc / sampleRate);

    if (usesShelfControls(filterType))
    {
        // The third control is the boost in dB here.
        A[0] = std::pow(10.0f, 0.05f * juce::jlimit(-maxBoostDb, maxBoostDb, std::isfinite(third) ? third : 0.0f));
        damping = shelfDamping;
    }
    else
    {
        A[0] = 1.0f;
        // The third control is the "Shape", a Q.
        damping = 1.0f / juce::jlimit(minShapeQ, maxShapeQ, std::isfinite(third) ? third : 1.0f);
    }

    loopDelay = (float) (2.0 * damping / (2.0 * FilterMath::pi * fc / sampleRate));

    const float t = juce::jlimit(0.0f, 100.0f, std::isfinite(tone) ? tone : 0.0f) / 100.0f;
    feedbackRequest = t * t * t * maxLoopGain;

    float pitch = 440.0f * std::pow(2.0f, -3.75f);
    if (std::isfinite(tuning) && tuning >= 0.0f)
    {
        const float note = std::min(tuning, maxTuning) / maxTuning * noteSpan + lowestNote;
        pitch = 440.0f * std::pow(2.0f, (note - 69.0f) / 12.0f);
    }
    setTargetPitch(pitch);

    loopPeakGain = computeLoopPeakGain();
    limitedFeedback = std::min((float) (maxLoopGain / loopPeakGain), feedbackRequest);
}

double AdvancedComb::computeLoopPeakGain() const
{
    // The loop stays stable while feedback x the loop filter's highest gain stays below 1 (the
    // DC blocker and the interpolation never gain). Each output's own peak: low- and high-pass
    // lowPassPeak(k), band-pass 1 / k. The notch (low-pass plus high-pass) never exceeds 1; a
    // dry signal plus a band-pass traces a circle through 1 and 1 + w / k; any other mix is
    // bounded by the sum of its parts.
    const double a1 = (double) A[0] - 1.0;
    const double lp = c1 + c4 * a1;
    const double bp = c2 + c5 * a1;
    const double hp = c3 + c6 * a1;
    const double k = damping;
    double m;
    if (c0 == 0.0 && lp == 1.0 && hp == 1.0 && bp == 0.0)
        m = 1.0;
    else if (lp == 0.0 && hp == 0.0)
        m = std::max(std::abs(c0), std::abs(c0 + bp / k));
    else
        m = std::abs(c0) + (std::abs(lp) + std::abs(hp)) * lowPassPeak(k) + std::abs(bp) / k;
    return std::max(m, 1.0);
}

float AdvancedComb::processSample(float input)
{
    if (!prepared)
        return input;

    const double y = delayLine.popSample(0, getReadDelay());

    const double g = loopG;
    const double kg = damping + g;
    const double hp = (y - s2 - kg * s1) / (kg * g + 1.0);
    const double bp = g * hp + s1;
    const double lp = g * bp + s2;
    s1 = stateLeak * (2.0 * bp - s1);
    s2 = stateLeak * (2.0 * lp - s2);
    if (!std::isfinite(s1) || std::abs(s1) > stateLimit)
        s1 = 0.0;
    if (!std::isfinite(s2) || std::abs(s2) > stateLimit)
        s2 = 0.0;

    const double a1 = (double) A[0] - 1.0;
    const double mixed = c0 * y + c1 * lp + c2 * bp + c3 * hp + a1 * (c4 * lp + c5 * bp + c6 * hp);
    const float v = (float) std::clamp(mixed, (double) -loopSignalLimit, (double) loopSignalLimit);

    float u = dcBlocker.processSample(v);
    if (!std::isfinite(u))
    {
        dcBlocker.reset();
        u = 0.0f;
    }

    const float written = FilterMath::softSaturate(limitedFeedback * u + inputGain * input);
    if (!std::isfinite(written))
    {
        // A non-finite input would circulate in the loop for good: start again from silence.
        reset();
        delayLine.pushSample(0, 0.0f);
        return 0.0f;
    }
    delayLine.pushSample(0, written);
    return u;
}

float AdvancedComb::getMagnitudeForFrequency(float frequency, float sampleRateHz) const
{
    if (!(sampleRateHz > 0.0f) || !prepared)
        return 1.0f;

    // The small-signal loop as processed: what is written comes back after the read delay
    // through the loop filter and the DC blocker, which is also the output.
    using C = std::complex<double>;
    const double f = juce::jlimit(0.0, 0.4999 * (double) sampleRateHz, (double) frequency);
    const double omega = 2.0 * FilterMath::pi * f / sampleRateHz;
    const C z1 = std::polar(1.0, -omega);

    const auto stage = FilterControls::stageResponse(loopG, damping, f, sampleRateHz);
    const double a1 = (double) A[0] - 1.0;
    const C loopFilter = c0 + (c1 + c4 * a1) * stage.lp + (c2 + c5 * a1) * stage.bp + (c3 + c6 * a1) * stage.hp;

    const C path = loopFilter * CombMath::biquadResponse(dcBlocker.coefficients->getRawCoefficients(), z1) * std::polar(1.0, -omega * (double) getReadDelay());
    const double combDen = std::abs(1.0 - (double) limitedFeedback * path);
    if (combDen < 1.0e-10)
        return (float) std::abs(path);
    return (float) (inputGain * std::abs(path) / combDen);
}
