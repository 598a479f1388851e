#pragma once

#include "dsp/filters/FilterControls.h"
#include "dsp/filters/FilterTopology.h"

// Model 3: identical state-variable stages in series (double precision, up to eight), each taking
// the chosen type's output of the stage before, so every stage of a high-pass passes the highs.
// Negative feedback from the last stage to the first is solved in closed form (no sample of delay
// in the loop). Shelves and the peak skip the feedback, since their third control is a boost, and
// divide that boost among the stages. The fourth control counts stages (1-8); between two counts
// the output blends their taps. Control descriptions and setFilterType are the interface's own.
class UnifiedSVF final : public FilterModel<UnifiedSVF>
{
public:
    UnifiedSVF() = default;

    void prepare(const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample(float input) override;
    // The host's entry points. From two stages on, a block runs on constants gathered once: each
    // stage's input follows from the feedback closed form directly, so the stages compute side by
    // side instead of one after the other; the stereo pair runs both channels in the lanes of one
    // register. The same recursion as processSample, within rounding.
    void processBlock(float* samples, int numSamples) override;
    void processStereoBlock(FilterTopology& partner, float* left, float* right, int numSamples) override;
    void setFilterParams(float cutoff, float res, float drive, float order) override;
    // Maps the stored controls for the current type (the shelves read the second and third
    // controls differently), so a type change alone re-maps them.
    void computeCoefficients() override;
    // The small-signal response of exactly what processSample computes, found from the linear
    // recursion itself (the feedback closed form makes a simple stage product inexact).
    float getMagnitudeForFrequency(float frequency, float sampleRate) const override;

    // Read-outs for tests and displays.
    int getStageCount() const { return (int) std::ceil(stageOrder); }
    float getStageOrder() const { return stageOrder; }
    float getFrequencyCoefficient() const { return g; }
    float getDamping() const { return k; }
    float getFeedback() const { return feedback; }
    float getDriveSlot() const { return driveSlot; }

    // States beyond this are folded back smoothly: far above any level a stable setting reaches
    // (several times full scale), so it only acts where the feedback loop runs away.
    static constexpr double stateGuardLevel = 16.0;
    // Output level above which a runaway (or the taps of eight boosted shelves) is folded back.
    static constexpr double outputGuardLevel = 64.0;

private:
    // One sample of the linear recursion: reads the states, writes the new ones and returns the
    // output. Processing guards the states and rounds the taps to float; the magnitude query runs
    // it without either to read off the recursion's matrices.
    template <bool forProcessing>
    double step(const double* in1, const double* in2, double x, double* out1, double* out2) const;
    double tapFor(double prev, double hp, double bp, double lp) const;

    // What a block at rest needs, from the controls alone. With its input w and its states a, b
    // fixed, a stage is linear: its tap is slope * w + offset with offset = offsetA a + offsetB b,
    // and its new states are state1A a + state1B b + state1W w (and the same for the second).
    struct Resting
    {
        int n = 2;
        double offsetA = 0.0, offsetB = 0.0, slope = 0.0;
        double state1A = 0.0, state1B = 0.0, state1W = 0.0;
        double state2A = 0.0, state2B = 0.0, state2W = 0.0;
        double slopePower[maxStages + 1]{};
        double feedback = 0.0, reciprocalLoop = 1.0;
        int tap1 = 1, tap2 = 1; // stage inputs whose taps the output crossfades (stages from 1)
        double fade = 0.0;
    };
    Resting restingConstants(int n) const;
    bool sharesControlsWith(const UnifiedSVF& other) const;
    template <int n, typename Lanes, typename Frames>
    static void runResting(const Resting& c, Lanes* s1, Lanes* s2, Frames& frames, int numSamples);
    template <typename Lanes, typename Frames>
    static void dispatchResting(const Resting& c, Lanes* s1, Lanes* s2, Frames& frames, int numSamples);

    double sampleRate = 44100.0;
    double s1[maxStages]{};
    double s2[maxStages]{};
    float cutoffHz = 1000.0f;
    float resonance = 0.707f;
    float driveSlot = 1.0f;
    float stageOrder = 1.0f;
    float g = 0.0f;
    float k = 0.707f;
    float feedback = 0.0f;
    // Shelf and peak types: the boost of one stage, the drive slot's n-th root for n stages.
    float stageGain = 1.0f;

    // The last raw controls, mapped by type in computeCoefficients.
    float lastRes = 0.707f;
    float lastDrive = 0.0f;
};
