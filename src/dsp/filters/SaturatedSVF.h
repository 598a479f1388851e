#pragma once

#include "dsp/filters/FilterControls.h"
#include "dsp/filters/FilterTopology.h"

// Row r (0..7) holds the (r + 1)-th roots of 256 evenly spaced values between 0.1 and 20, so that
// sharing a total resonance out over r + 1 stages costs a lookup, not a pow, per update. Built
// once, on first use (thread-safe), and read-only after that; shared by every instance of the
// models that use it.
struct NthRootTable
{
    static constexpr int numRows = 8;
    static constexpr int rowLength = 256;
    static constexpr float firstValue = 0.1f;
    static constexpr float valueSpan = 19.9f;

    float table[numRows][rowLength]{};

    // The entry nearest to position u (0..1) along a row.
    static int indexFor(float u) { return juce::jlimit(0, rowLength - 1, (int) (u * 255.0f + 0.5f)); }

    float at(int row, int index) const
    {
        return table[juce::jlimit(0, numRows - 1, row)][juce::jlimit(0, rowLength - 1, index)];
    }
};

const NthRootTable& getNthRootTable();

// Model 1: a double-precision chain of at most eight state-variable biquads with a tanh before the
// first integrator; a few Newton steps per sample solve it, and both integrators are soft-limited.
// At construction every instance draws small random part tolerances that detune its stages, which
// keeps the left and right channels of a band slightly apart, as analogue parts would be.
class SaturatedSVF final : public FilterModel<SaturatedSVF>
{
public:
    SaturatedSVF();

    void prepare(const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample(float input) override;
    // Runs the stages of a block skewed by one sample, so their solves overlap.
    void processBlock(float* samples, int numSamples) override;
    void setFilterParams(float cutoff, float res, float drive, float order) override;
    void computeCoefficients() override;
    void updateSlowCoefficients() override;
    void forceFullUpdate() override { slowUpdate.force(); }
    // Small-signal response: the saturator and the state limiter act as identities there.
    float getMagnitudeForFrequency(float frequency, float sampleRate) const override;
    // Also re-maps the last controls for the new type (the shelves and the peak read the slope and
    // the resonance differently), so the type acts completely from the next sample even when the
    // host sends no new control values.
    void setFilterType(FilterType type) override;

    // Read-outs for tests and displays.
    float getTolerance(int stage) const { return tolerance[FilterControls::clampStage(stage)]; }
    // Replaces one drawn tolerance, so a test can replay an instance recorded earlier; it acts
    // from the next coefficient update.
    void setTolerance(int stage, float value) { tolerance[FilterControls::clampStage(stage)] = value; }
    double getPreGain() const { return preGain; }
    int getActiveStageCount() const { return numActiveStages; }
    float getStageQ(int stage) const { return stageQ[FilterControls::clampStage(stage)]; }
    float getStageWeight(int stage) const { return stageWeight[FilterControls::clampStage(stage)]; }
    float getResonanceFactor() const { return resonanceFactor; }
    int getResonanceIndex() const { return resonanceIndex; }

private:
    void mapControls();
    // Stage i for one sample: returns its output for input x and advances its states.
    double runStage(int i, double x);

    double sampleRate = 44100.0;
    double s1[maxStages]{};
    double s2[maxStages]{};
    FilterMath::ButterworthQTable butterworth;
    float cutoffHz = 1000.0f;
    float resonance = 0.707f;
    float stageOrder = 1.0f;
    double preGain = 1.0;
    double postGain = 1.0;
    double gainDb = 0.0;
    float stageWeight[maxStages]{};
    float tolerance[maxStages]{};
    FilterMath::SlowUpdateCounter slowUpdate;
    float stageQ[maxStages]{};
    float reciprocalOrder = 1.0f;
    int numActiveStages = 1;
    float peakQ = 0.707f;
    float slowStageGain[maxStages]{1.0f};
    float slowStageWeight[maxStages]{};
    // 1 / (1 + g K) per stage, K = g + 2R: the linear solution the solve starts from.
    double linearNorm[maxStages]{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};

    float resonanceFactor = 1.0f;
    int resonanceIndex = 0;
    // The last order received, so a type change can re-map it.
    float lastOrder = 12.0f;
};
