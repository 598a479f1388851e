#pragma once

#include "dsp/filters/FilterControls.h"
#include "dsp/filters/FilterTopology.h"

// Model 2: a double-precision chain of at most eight linear state-variable biquads. After each
// stage its mixed output goes through an offset soft saturator and a DC blocker. The offset makes
// the curve asymmetric, adding even harmonics to the odd ones; since every stage adds its own,
// the drive is divided among the stages that are active.
class SaturatedStageSVF final : public FilterModel<SaturatedStageSVF>
{
public:
    SaturatedStageSVF();

    void prepare(const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample(float input) override;
    void setFilterParams(float cutoff, float res, float drive, float order) override;
    void computeCoefficients() override;
    void updateSlowCoefficients() override;
    void forceFullUpdate() override { slowUpdate.force(); }
    // Small-signal response of what the model plays: the stage cascade, each stage's saturator
    // slope at its bias, the DC blockers and the final post-gain.
    float getMagnitudeForFrequency(float frequency, float sampleRate) const override;
    // Also re-maps the last controls for the new type, so the type acts completely from the next
    // sample even when the host sends no new control values.
    void setFilterType(FilterType type) override;

    // Read-outs for tests and displays.
    double getPreGain() const { return preGain; }
    int getActiveStageCount() const { return numActiveStages; }
    float getStageQ(int stage) const { return stageQ[FilterControls::clampStage(stage)]; }
    float getStageWeight(int stage) const { return stageWeight[FilterControls::clampStage(stage)]; }
    // The small-signal gain of one full stage's saturator, p S'(p / 2).
    double getStageSaturatorGain() const;

private:
    void mapControls();
    // The saturator's pre- and post-gain and bias from the drive and its share per stage.
    void updateDriveGains();

    FilterMath::SlowUpdateCounter slowUpdate;
    float stageQ[maxStages]{0.707f};
    float reciprocalOrder = 1.0f;
    int numActiveStages = 1;
    double sampleRate = 44100.0;
    float reciprocalSampleRate = 1.0f / 44100.0f;
    float highestCutoff = 0.49f * 44100.0f;
    double s1[maxStages]{};
    double s2[maxStages]{};
    FilterMath::ButterworthQTable butterworth;
    float cutoffHz = 1000.0f;
    float resonance = 0.707f;
    float stageOrder = 1.0f;
    float driveScale = 1.0f;
    double preGain = 1.0;
    double postGain = 1.0;
    double bias = 0.05;
    double shapedBias = (double) FilterMath::softSaturate(0.05f);
    float gainDb = 0.0f;
    float peakQ = 0.707f;
    double dcState[maxStages]{};
    float stageWeight[maxStages]{};

    // The last drive and order received, so a slow update or a type change can re-map them.
    float lastDrive = 0.0f;
    float lastOrder = 12.0f;
};
