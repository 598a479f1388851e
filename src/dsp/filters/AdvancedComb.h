#pragma once

#include "dsp/filters/CombResonator.h"

// Model 10: a comb resonator tuned by its "Tuning" control (notes 24..108) whose loop runs through
// a state-variable section mixed per filter type, with the feedback limited to the loop filter's
// peak gain and a waveshaper on what is written back.
class AdvancedComb final : public CombLoopModel<AdvancedComb>
{
public:
    AdvancedComb();

    float processSample(float input) override;
    // Normal set (cutoff Hz, tone %, shape as a Q 0.01..10, tuning 0..10); shelf set (cutoff Hz,
    // tone %, boost dB, tuning).
    void setFilterParams(float cutoff, float tone, float third, float tuning) override;
    void computeCoefficients() override {}
    float getMagnitudeForFrequency(float frequency, float sampleRate) const override;
    // Reloads the loop-filter mix only.
    void setFilterType(FilterType type) override;

    // Read-outs for tests and displays.
    float getRequestedFeedback() const { return feedbackRequest; }
    float getLimitedFeedback() const { return limitedFeedback; }
    float getDamping() const { return damping; }
    float getReadDelay() const { return std::max(periodSamples - loopDelay, minReadDelay); }
    // Highest gain of the loop filter's mix, which bounds the feedback.
    double getLoopPeakGain() const { return loopPeakGain; }

    static constexpr float minReadDelay = 3.0f;

private:
    void clearLoop() override;
    double computeLoopPeakGain() const;

    float feedbackRequest = 0.5f;
    float limitedFeedback = 0.5f;
    double s1 = 0.0;
    double s2 = 0.0;
    float loopG = 0.0f;
    float damping = 0.707f; // k = 1 / Q
    float loopDelay = 0.0f;
    double loopPeakGain = 1.0;
};
