#pragma once

#include "dsp/filters/FilterControls.h"
#include "dsp/filters/FilterTopology.h"

// Model 5: a resonant two-pole low-pass with a driven soft saturator in its feedback loop. It
// ignores the filter type and the slope, and keeps the interface's control descriptions.
//
// The two integrators form a state-variable pair whose high-pass output is fed back, negatively,
// with the feedback amount K = 2 res (at most 1.98): the small-signal response is then
// 1 / ((1 + K) s^2 + s + 1), a low-pass whose peak rises with K while its DC gain stays 1. The
// feedback value is solved in closed form from the input and the states (no sample of delay);
// the saturator sits between the summing point and the integrators, and the integrators take its
// output back to the summing point's scale, so only the saturation depends on the drive.
class Korg35Filter final : public FilterModel<Korg35Filter>
{
public:
    Korg35Filter() = default;

    void prepare(const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample(float input) override;
    void setFilterParams(float cutoff, float res, float drive, float order) override;
    void computeCoefficients() override;
    float getMagnitudeForFrequency(float frequency, float sampleRate) const override;

    // Read-outs for tests and displays.
    double getFeedback() const { return feedbackAmount; }
    float getDriveGain() const { return driveGain; }
    float getFrequencyCoefficient() const { return gCoefficient; }

    // Gain in front of the saturator for a drive in percent; its output is divided by the same
    // gain, so the small-signal response does not depend on it.
    static double saturatorGainForDrive(float drive);
    float getSaturatorGain() const { return (float) (normaliser * (double) driveGain); }

    // The drive up to which the saturator gain is k / S(k), and k there.
    static constexpr float kneeDrivePercent = 1.0f;
    static constexpr float kneeDriveGain = 0.5f + 3.5f * kneeDrivePercent;
    // The saturator gain at full drive: past about 13 a -12 dBFS tone at the cutoff comes out more
    // than 12 dB down at some cutoffs and rates.
    static constexpr double maxSaturatorGain = 12.0;

    // Either state beyond this (or not a number) clears both: the loop never gets near it while
    // it works.
    static constexpr double stateLimit = 50.0;

private:
    double sampleRate = 44100.0;
    double s1 = 0.0;
    double s2 = 0.0;
    double feedbackAmount = 0.0;
    float cutoffHz = 1000.0f;
    float resonance = 0.707f;
    float driveGain = 1.0f;
    double normaliser = 1.0 / (double) FilterMath::softSaturate(1.0f);
    float gCoefficient = 0.0f;
};
