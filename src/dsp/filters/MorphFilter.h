#pragma once

#include "dsp/filters/MetamorphFilter.h"

// Model 18: the morphing cascade of the metamorph model in single precision, without waveshaper,
// with the morph position as its third control ("Morph") instead of following the cutoff. Its
// band-pass share is scaled to unit gain at each stage's centre.
class MorphFilter final : public FilterModel<MorphFilter>
{
public:
    MorphFilter();

    void prepare(const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample(float input) override;
    void setFilterParams(float cutoff, float res, float morph, float slope) override;
    void computeCoefficients() override;
    void updateSlowCoefficients() override;
    void forceFullUpdate() override { slowUpdate.force(); }
    float getMagnitudeForFrequency(float frequency, float sampleRate) const override;
    // The mix follows at once; once controls have arrived they are re-mapped too (shelf and normal
    // types read them differently), so the new type acts completely from the next sample on.
    void setFilterType(FilterType type) override;
    bool isMorphFilter() const override { return true; }

    // Sets c0..c6 from the type and the morph position.
    void computeMorphMix();

    // Read-outs for tests and displays.
    float getMorphPosition() const { return morphPosition; }
    int getActiveStageCount() const { return numActiveStages; }
    float getStageWeight(int stage) const { return stageWeight[clampStage(stage)]; }
    float getStageQ(int stage) const { return stageQ[clampStage(stage)]; }
    float getStageDamping(int stage) const { return stageR[clampStage(stage)]; }
    float getStageGain(int stage) const { return stageA[clampStage(stage)]; }
    float getLowPassWeight(int stage) const { return lowPassWeight[clampStage(stage)]; }
    float getBandPassCoefficient(int stage) const { return bandPassCoefficient[clampStage(stage)]; }
    float getHighPassWeight(int stage) const { return highPassWeight[clampStage(stage)]; }

private:
    static int clampStage(int stage) { return juce::jlimit(0, maxStages - 1, stage); }
    bool isShelfType() const { return usesShelfControls((int) filterType); }
    void mapControls();
    void updateOutputWeights();

    FilterMath::SlowUpdateCounter slowUpdate;
    float stageQ[maxStages]{0.707f};
    float bandPassWeight[maxStages]{};
    float reciprocalOrder = 1.0f;
    int numActiveStages = 1;
    float sampleRate = 44100.0f;
    float reciprocalSampleRate = 1.0f / 44100.0f;
    float cutoffCeiling = 0.49f * 44100.0f;
    float s1[maxStages]{};
    float s2[maxStages]{};
    FilterMath::ButterworthQTable butterworth;
    float cutoffHz = 1000.0f;
    float resonanceSlot = 0.707f; // the resonance, or ten times the morph percentage in shelf types
    float stageOrder = 1.0f;
    float morphPosition = 0.0f;
    float gainSlot = 0.0f; // boost in dB in shelf types, 0 otherwise
    float stageWeight[maxStages]{};
    float stageG[maxStages]{};
    float stageA[maxStages]{1.0f};
    float stageR[maxStages]{0.707f};
    float sumRG[maxStages]{};          // 2R + g
    float normaliser[maxStages]{1.0f}; // 1 / (1 + g (2R + g))
    float lowPassWeight[maxStages]{};
    float bandPassCoefficient[maxStages]{};
    float highPassWeight[maxStages]{};

    // The last controls received, so a type change can re-map them.
    bool hasControls = false;
    float lastCutoff = 1000.0f, lastRes = 0.707f, lastMorph = 0.0f, lastSlope = 12.0f;
};
