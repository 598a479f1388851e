#pragma once

#include "dsp/filters/LadderFilter.h"

// Model 12: the transistor ladder of LadderFilter with a hotter drive (up to x20), a softer
// feedback (k = 3 (res / 10)^2) that the Newton solve follows for up to 16 steps with early exits,
// a guard that discards non-finite states, and an output make-up gain of (1 + k) that restores
// the pass-band level the feedback takes away.
class ModernLadderFilter final : public FilterModel<ModernLadderFilter>
{
public:
    ModernLadderFilter();

    void prepare(const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample(float input) override;
    // (cutoff Hz, res 0..10 or boost dB, drive %, slope dB or shape %)
    void setFilterParams(float cutoff, float res, float drive, float slope) override;
    void computeCoefficients() override;
    float getMagnitudeForFrequency(float frequency, float sampleRate) const override;
    // Reloads the mix weights only; coefficients do not depend on the type.
    void setFilterType(FilterType type) override;

    // Read-outs for tests and displays.
    double getFeedbackAmount() const { return feedbackAmount; }
    float getDriveGain() const { return driveGain; }
    float getPoleCount() const { return poleCount; }
    float getShelfGain() const { return shelfGain; }

private:
    LadderMath::MixSettings mixSettings() const;

    double sampleRate = 44100.0;
    float cutoffHz = 1000.0f;
    float resonance = 0.707f;
    float driveGain = 1.0f;
    float poleCount = 1.0f;
    float shelfGain = 1.0f;
    double s[4]{};
    float cutoffCoefficient = 0.0f;
    float resonanceCopy = 0.707f;
    uint32_t noiseSeed = 987654321u;
    double feedbackAmount = 0.0;
    // Derived with the coefficients: 1 / (1 + g) and powers of G = g / (1 + g).
    double stageNorm = 1.0;
    double G1 = 0.0, G2 = 0.0, G3 = 0.0, G4 = 0.0;
};
