#include "dsp/filters/CombResonator.h"

namespace
{
constexpr float minResonance = 0.1f;
constexpr float maxResonance = 20.0f;
constexpr float maxFeedback = 0.999f;
constexpr float maxBoostDb = 24.0f;
constexpr float minInputGain = 0.1f;
constexpr float maxInputGain = 10.0f;
// The damping low-pass sweeps three decades, 20 Hz .. 20 kHz, over the brightness scale 0..10.
constexpr float lowestDampingHz = 20.0f;
constexpr float brightnessScaleTop = 10.0f;
} // namespace

CombResonator::CombResonator()
{
    using Meta = ParamMeta;
    normalParams = {Meta::fromRow("Cutoff", "Hz", 20.0f, 20000.0f, 440.0f, 2000.0f,
                                  "Cutoff Frequency\nDetermines the fundamental pitch of the comb resonator."),
                    Meta::fromRow("Res", "", 0.1f, 20.0f, 1.0f, 2.0f,
                                  "Resonance\nControls the feedback amount of the comb filter. Higher values create longer, more pronounced ringing."),
                    Meta::fromRow("Drive", "%", 0.0f, 100.0f, 50.0f, -1.0f,
                                  "Drive\nAdds saturation to the comb feedback path. Higher values warm up the resonance."),
                    Meta::fromRow("Brightness", "%", 0.0f, 100.0f, 100.0f, -1.0f,
                                  "Brightness\nFilters the high-frequency content of the comb feedback. Lower values darken the resonance.")};
    shelfParams = {normalParams[0],
                   FilterControls::boostRow(),
                   Meta::fromRow("Shape", "%", 0.0f, 100.0f, 50.0f, -1.0f,
                                 "Shape\nAdjusts the contour of the shelving curve."),
                   Meta::fromRow("Brightness", "%", 0.0f, 100.0f, 100.0f, -1.0f,
                                 "Brightness\nFilters the high-frequency content of the comb feedback.")};
}

void CombResonator::clearLoop()
{
    delayLine.reset();
    dampingState = 0.0f;
}

void CombResonator::setFilterParams(float cutoff, float res, float drive, float brightness)
{
    setTargetPitch(cutoff);

    // The loop arithmetic reads resonance 0.1..20, an input gain of 0.1..10 and brightness on a
    // 0..10 scale. Drive and brightness arrive in percent and are mapped across their whole
    // travel; in shelf types the boost (-24..+24 dB) sweeps the resonance range and the shape
    // stands in for the drive.
    float resonance = std::isfinite(res) ? res : 1.0f;
    if (usesShelfControls(filterType))
        resonance = minResonance + (juce::jlimit(-maxBoostDb, maxBoostDb, resonance) + maxBoostDb) / (2.0f * maxBoostDb) * (maxResonance - minResonance);

    feedback = resonance < minResonance ? 0.0f : (std::min(resonance, maxResonance) - minResonance) * maxFeedback / (maxResonance - minResonance);

    const float drivePercent = std::isfinite(drive) ? drive : 0.0f;
    inputGain = juce::jlimit(minInputGain, maxInputGain, drivePercent / 10.0f);

    const float b = std::isfinite(brightness) && brightness > 0.0f ? std::min(brightness / 10.0f, brightnessScaleTop) : 0.0f;
    dampingFrequency = lowestDampingHz * std::pow(1000.0f, b / brightnessScaleTop);
    dampingFrequency = juce::jlimit(lowestDampingHz, CombMath::maxPitchFraction * (float) sampleRate, dampingFrequency);

    const float omega = juce::MathConstants<float>::twoPi * dampingFrequency / (float) sampleRate;
    dampingCoefficient = omega / (1.0f + omega);
    // The one-pole's delay at low frequencies, taken off the read delay so the pitch stays put.
    dampingDelay = (1.0f - dampingCoefficient) / dampingCoefficient;
}

float CombResonator::processSample(float input)
{
    if (!prepared)
        return input;

    const float y = delayLine.popSample(0, getReadDelay());
    dampingState += (y - dampingState) * dampingCoefficient;
    const float h = dcBlocker.processSample(dampingState);
    dampingState = h;

    const float v = feedback * h + inputGain * input;
    if (!std::isfinite(v))
    {
        // A non-finite value would circulate in the loop for good: start again from silence.
        reset();
        delayLine.pushSample(0, 0.0f);
        return 0.0f;
    }

    delayLine.pushSample(0, v);
    return FilterMath::softSaturate(v);
}

float CombResonator::getMagnitudeForFrequency(float frequency, float sampleRateHz) const
{
    if (!(sampleRateHz > 0.0f) || !prepared)
        return 1.0f;

    // The small-signal loop as processed: the read delay, the damping low-pass whose state is
    // replaced by the DC blocker's output, and the input gain in front of the shaper (slope 1
    // at 0).
    using C = std::complex<double>;
    const double omega = 2.0 * FilterMath::pi * juce::jlimit(0.0, 0.4999 * (double) sampleRateHz, (double) frequency) / sampleRateHz;
    const C z1 = std::polar(1.0, -omega);
    const double a = dampingCoefficient;
    const C hp = CombMath::biquadResponse(dcBlocker.coefficients->getRawCoefficients(), z1);
    const C damping = a * hp / (1.0 - (1.0 - a) * z1 * hp);
    const C loop = (double) feedback * damping * std::polar(1.0, -omega * (double) getReadDelay());
    const double den = std::abs(1.0 - loop);
    const double comb = den < 1.0e-10 ? 1.0 : 1.0 / den;
    return (float) (inputGain * comb);
}
