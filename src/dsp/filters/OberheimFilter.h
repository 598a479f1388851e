#pragma once

#include "dsp/filters/FilterControls.h"
#include "dsp/filters/FilterTopology.h"

// Model 4: eight two-pole state-variable stages in double precision whose damping path saturates
// through tanh; every sample, a Newton search kept inside a bracket solves each stage, and
// each stage's input is pre-shaped by the soft saturator. The slope sets a fractional number of
// active stages with Butterworth Qs, the resonance spread over them as an n-th root. Keeps the
// interface's control descriptions; the second control is also read as the shelf boost in dB.
class OberheimFilter final : public FilterModel<OberheimFilter>
{
public:
    OberheimFilter();

    void prepare(const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample(float input) override;
    // Runs only the distinct stages (the silent stages past the active ones share their
    // coefficients and, while their states agree, one of them stands in for all; see below),
    // skewed by one sample so their solves overlap. A block that goes non-finite is silent from
    // its first such sample on and leaves the model reset.
    void processBlock(float* samples, int numSamples) override;
    void setFilterParams(float cutoff, float res, float drive, float order) override;
    void computeCoefficients() override;
    // Small-signal response at drive 0 of what the model plays: every stage with its weight and
    // its unit input shaping slope, the shelves and the peak with their own mixes. The drive's
    // small-signal gain is left out (see the implementation).
    float getMagnitudeForFrequency(float frequency, float sampleRate) const override;
    void setFilterType(FilterType type) override;

    // Read-outs for tests and displays.
    float getDriveGain() const { return driveGain; }
    float getStageOrder() const { return stageOrder; }
    float getStageDamping(int stage) const { return damping[FilterControls::clampStage(stage)]; }
    float getStageWeight(int stage) const { return stageWeight[FilterControls::clampStage(stage)]; }
    float getFrequencyCoefficient() const { return gCoefficient; }
    // The gain that makes up for the shaping's loss as the drive rises: 1 + 0.15 (p - 1).
    double getCompensation() const { return 1.0 + 0.15 * ((double) driveGain - 1.0); }

private:
    void setMixWeightsForType();
    // Stage i for one sample: returns its output for input x and advances its states.
    double runStage(int i, double x);
    // The cascade's output as the host gets it: a non-finite one resets the model and gives 0.
    float finishSample(double x);
    // How many stages a block has to run: every stage up to the first of the trailing run of
    // stages that carry no weight and agree with each other in damping, gain and both states
    // (FilterControls::statesAgree). Fed the same signal with the same coefficients, such stages
    // stay equal, so running one and copying its states to the others gives each the states
    // running it would.
    int countStagesToRun() const;
    void copyIdleStages(int numRun);

    double sampleRate = 44100.0;
    double s1[maxStages]{};
    double s2[maxStages]{};
    float cutoffHz = 1000.0f;
    float resonance = 0.707f;
    float driveGain = 1.0f;
    float stageOrder = 1.0f;
    float gainDb = 0.0f;
    float gCoefficient = 0.0f;
    float damping[maxStages]{0.707f};
    float stageWeight[maxStages]{};
    // 1 / (1 + d g + g^2) per stage: the linear solution the solve starts from.
    double linearNorm[maxStages]{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
};
