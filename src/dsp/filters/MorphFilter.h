#pragma once

#include "dsp/filters/MetamorphFilter.h"

// Model 18: the morphing cascade of the metamorph model in single precision, without waveshaper,
// with the morph position as its third control ("Morph") instead of following the cutoff. Its
// band-pass share is scaled to unit gain at each stage's centre.
class MorphFilter final : public MorphCascadeModel<MorphFilter>
{
public:
    MorphFilter();

    void prepare(const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample(float input) override;
    void computeCoefficients() override;
    void updateSlowCoefficients() override;
    float getMagnitudeForFrequency(float frequency, float sampleRate) const override;

    // Read-outs for tests and displays.
    float getStageDamping(int stage) const { return stageR[FilterControls::clampStage(stage)]; }
    float getStageGain(int stage) const { return stageA[FilterControls::clampStage(stage)]; }
    float getLowPassWeight(int stage) const { return lowPassWeight[FilterControls::clampStage(stage)]; }
    float getBandPassCoefficient(int stage) const { return bandPassCoefficient[FilterControls::clampStage(stage)]; }
    float getHighPassWeight(int stage) const { return highPassWeight[FilterControls::clampStage(stage)]; }

private:
    void mapControls() override;
    void updateOutputWeights();

    float bandPassWeight[maxStages]{};
    float sampleRate = 44100.0f;
    float reciprocalSampleRate = 1.0f / 44100.0f;
    float cutoffCeiling = 0.49f * 44100.0f;
    float s1[maxStages]{};
    float s2[maxStages]{};
    float stageG[maxStages]{};
    float stageA[maxStages]{1.0f};
    float stageR[maxStages]{0.707f};
    float sumRG[maxStages]{};          // 2R + g
    float normaliser[maxStages]{1.0f}; // 1 / (1 + g (2R + g))
    float lowPassWeight[maxStages]{};
    float bandPassCoefficient[maxStages]{};
    float highPassWeight[maxStages]{};
};
