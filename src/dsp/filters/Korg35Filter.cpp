#include "dsp/filters/Korg35Filter.h"

void Korg35Filter::prepare(const juce::dsp::ProcessSpec& spec)
{
    // A rate that is not a positive number keeps the previous one.
    if (FilterControls::isUsableSampleRate(spec.sampleRate))
        sampleRate = spec.sampleRate;
    reset();
}

void Korg35Filter::reset()
{
    s1 = 0.0;
    s2 = 0.0;
}

void Korg35Filter::setFilterParams(float cutoff, float res, float drive, float /*order*/)
{
    // A non-finite control keeps the value before it.
    FilterControls::keepIfFinite(cutoffHz, cutoff);
    FilterControls::keepIfFinite(resonance, res);
    if (std::isfinite(drive))
    {
        driveGain = juce::jlimit(0.1f, 20.0f, 0.5f + 3.5f * drive);
        normaliser = saturatorGainForDrive(drive) / (double) driveGain;
    }
    computeCoefficients();
}

double Korg35Filter::saturatorGainForDrive(float drive)
{
    // The saturator sees the summing point's value times k / S(k) and its output is scaled back by
    // the same amount. Past the saturator's peak S(k) falls, so that gain grows like k^2 and a
    // tone at the cutoff folds down to silence from a drive of about 1.2 % on. Up to the knee it
    // plays as it always has; above it the gain rises slowly to a ceiling where a -12 dBFS tone
    // still comes out no more than about 11 dB down.
    if (drive <= kneeDrivePercent)
    {
        const float k = juce::jlimit(0.1f, 20.0f, 0.5f + 3.5f * drive);
        return (double) k / (double) FilterMath::softSaturate(k);
    }

    const double kneeGain = (double) kneeDriveGain / (double) FilterMath::softSaturate(kneeDriveGain);
    const double position = juce::jmin(1.0, ((double) drive - kneeDrivePercent) / (100.0 - kneeDrivePercent));
    return kneeGain + (maxSaturatorGain - kneeGain) * position;
}

void Korg35Filter::computeCoefficients()
{
    if (!(sampleRate > 0.0))
        return;

    const double fc = FilterControls::clampCutoff(cutoffHz, sampleRate);
    gCoefficient = (float) FilterMath::rationalTan(fc / sampleRate);
    feedbackAmount = juce::jlimit(0.0, 1.98, 2.0 * (double) resonance);
}

float Korg35Filter::processSample(float input)
{
    if (!std::isfinite(s1) || !std::isfinite(s2) || std::abs(s1) > stateLimit || std::abs(s2) > stateLimit)
        reset();

    const double gg = gCoefficient;
    const double kk = feedbackAmount;
    const double den = 1.0 + gg + gg * gg;
    const double u = (double) driveGain * input;

    // Closed-form feedback: the high-pass value the integrators give when their input is
    // u - K times that same value.
    const double fed = (u - (1.0 + gg) * s1 - s2) / (den + kk);
    const double v = (u - kk * fed) * normaliser;
    const double y = (double) FilterMath::softSaturate((float) v);

    // Back to the summing point's scale, so that only the saturation (not the level) follows the
    // drive; a unit-damped state-variable pair turns it into the low-pass output.
    const double w = y / normaliser;
    const double hp = (w - (1.0 + gg) * s1 - s2) / den;
    const double bp = gg * hp + s1;
    const double lp = gg * bp + s2;
    s1 = 2.0 * bp - s1;
    s2 = 2.0 * lp - s2;

    const auto out = (float) (lp / (double) driveGain);
    if (std::isfinite(out))
        return out;

    reset();
    return 0.0f;
}

float Korg35Filter::getMagnitudeForFrequency(float frequency, float rate) const
{
    if (!FilterControls::isAnswerableQuery(frequency, rate) || !(gCoefficient > 0.0f))
        return 1.0f;

    // The integrators are trapezoidal: the response at f is the analogue one at tan(pi f / rate) / g.
    const double omega = FilterControls::warpedFrequency(frequency, rate, gCoefficient);
    const double omega2 = omega * omega;
    const double re = 1.0 - (1.0 + feedbackAmount) * omega2;
    const double den2 = re * re + omega2;
    if (den2 < 1.0e-10)
        return 1.0f;
    return (float) (1.0 / std::sqrt(den2));
}
