#pragma once

#include "dsp/filters/FilterControls.h"
#include "dsp/filters/FilterTopology.h"

// Model 2: a chain of linear state-variable stages (double precision, eight at most) with an
// off-centre saturator and a DC blocker between one stage and the next. Off-centre means even
// harmonics as well as odd ones; since each stage adds its share, the drive is divided by the
// number of stages running. Every saturator is scaled to unity gain for quiet signals: the drive
// colours the sound without making it quieter.
class SaturatedStageSVF final : public FilterModel<SaturatedStageSVF>
{
public:
    SaturatedStageSVF();

    void prepare(const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample(float input) override;
    // The host's entry points: a block runs stage by stage over short chunks, each stage's states
    // and weights in registers (processSample's arithmetic, its one division per stage taken once
    // per block as a reciprocal); the stereo pair runs both channels in the lanes of one register.
    void processBlock(float* samples, int numSamples) override;
    void processStereoBlock(FilterTopology& partner, float* left, float* right, int numSamples) override;
    void setFilterParams(float cutoff, float res, float drive, float order) override;
    void computeCoefficients() override;
    void updateSlowCoefficients() override;
    void forceFullUpdate() override { slowUpdate.force(); }
    // Small-signal response of what the model plays: the stage cascade, each stage's saturator
    // slope at its bias (made up to unity) and the DC blockers.
    float getMagnitudeForFrequency(float frequency, float sampleRate) const override;
    // Also re-maps the last controls for the new type, so the type acts completely from the next
    // sample even when the host sends no new control values.
    void setFilterType(FilterType type) override;

    // Read-outs for tests and displays.
    double getPreGain() const { return preGain; }
    int getActiveStageCount() const { return numActiveStages; }
    float getStageQ(int stage) const { return stageQ[FilterControls::clampStage(stage)]; }
    float getStageWeight(int stage) const { return stageWeight[FilterControls::clampStage(stage)]; }
    // The small-signal gain of one full stage's saturator with its make-up gain: 1.
    double getStageSaturatorGain() const;

private:
    // One stage's weights for a block at rest.
    struct RestingStage
    {
        double g, reciprocalDen, k, twoR, weight;
        double mixHp, mixBp, mixX, mixLp;
    };
    struct States
    {
        double s1[maxStages], s2[maxStages], dc[maxStages];
    };
    RestingStage restingStage(int stage) const;
    bool sharesControlsWith(const SaturatedStageSVF& other) const;
    States saveStates() const;
    void restoreStates(const States& states);
    template <typename Lanes>
    void runStage(const RestingStage& stage, Lanes* x, int numFrames, Lanes& s1, Lanes& s2, Lanes& dc) const;

    void mapControls();
    // The saturator's pre-gain, bias and make-up gain from the drive and its share per stage.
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
    double stageMakeUp = 1.0; // 1 / (p S'(b)); S'(0.05) is 0.9997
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
