#pragma once

#include "dsp/filters/FilterTopology.h"

// Model 7: a single nonlinear two-pole section of the Sallen-Key kind, in double precision, after
// an input waveshaper. Louder input pushes the feedback up (harder with more drive); the feedback
// path saturates with the signal and has a ceiling that keeps it stable, and at high resonance the
// integrators leak. It has no slope: its fourth control is the waveshaper's saturation.
class SallenKeyFilter final : public FilterModel<SallenKeyFilter>
{
public:
    SallenKeyFilter();

    void prepare(const juce::dsp::ProcessSpec& spec) override;
    // Clears the two integrators; the input envelope carries over.
    void reset() override;
    float processSample(float input) override;
    // The host's entry points: the section's constants gathered once per block, both channels of
    // a pair in the lanes of one register. Exactly processSample's arithmetic: at high resonance
    // the section is so sensitive that a change of rounding soon changes its output.
    void processBlock(float* samples, int numSamples) override;
    void processStereoBlock(FilterTopology& partner, float* left, float* right, int numSamples) override;
    // Takes the four controls in the units of the description of the current type. Shelf types
    // ("Boost" dB, "Shape" %) map the boost to the shelf gain and the shape to the resonance.
    void setFilterParams(float cutoff, float res, float drive, float saturation) override;
    void computeCoefficients() override;
    float getMagnitudeForFrequency(float frequency, float sampleRate) const override;
    // Loads the mix weights of the type and re-maps the last controls, which the shelf types read
    // differently.
    void setFilterType(FilterType type) override;

    // Read-outs for tests and displays.
    double getFeedback() const { return k; }
    float getDriveGain() const { return driveGain; }
    float getInputGain() const { return inputGain; }
    float getResonance() const { return resonance; }
    double getEnvelope() const { return envelope; }
    double getState1() const { return s1; }
    double getState2() const { return s2; }
    void setStates(double state1, double state2)
    {
        s1 = state1;
        s2 = state2;
    }

private:
    struct Resting
    {
        double g, feedbackBase, feedbackDrive, feedbackCeiling, leak;
        double mixX, mixLp, mixBp, mixHp;
        float inputGain;
    };
    Resting restingConstants() const;
    bool sharesControlsWith(const SallenKeyFilter& other) const;
    template <typename Lanes, typename Frames>
    static void runResting(const Resting& c, Lanes& s1, Lanes& s2, Lanes& envelope, Frames& frames, int numSamples);

    void loadMixWeights();
    void mapControls();

    double sampleRate = 44100.0;
    double s1 = 0.0, s2 = 0.0;
    double k = 3.0 - 1.0 / 0.707; // base feedback, from the resonance
    float cutoffHz = 1000.0f;
    float resonance = 0.707f;
    float driveGain = 1.0f; // o: also the shelf and peak gain
    float inputGain = 1.0f;
    float feedbackDrive = 1.0f; // how strongly the input level raises the feedback
    double envelope = 0.0;
    float g = 0.0f;

    // The last controls received, so a type change can re-map them.
    bool hasControls = false;
    float lastRes = 0.707f, lastDrive = 0.0f, lastSaturation = 50.0f;
};
