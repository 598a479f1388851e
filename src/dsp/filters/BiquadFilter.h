#pragma once

#include "dsp/filters/FilterTopology.h"

#include <array>

// Model 6: a cascade of up to eight identical cookbook second-order sections in double precision.
// The resonant and band types get extra output gain to keep their level, capped so the peak with
// that gain added never passes 24 dB.
class BiquadFilter final : public FilterModel<BiquadFilter>
{
public:
    BiquadFilter();
    ~BiquadFilter() override;

    void prepare(const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample(float input) override;
    // Takes the four controls in the units of the description of the current type (normal: "Freq",
    // "Q", "Gain" dB, "Slope" dB; shelf set: "Freq", "Boost" dB, "Q", "Slope" dB); only marks the
    // design stale.
    void setFilterParams(float cutoff, float res, float drive, float order) override;
    void computeCoefficients() override;
    float getMagnitudeForFrequency(float frequency, float sampleRate) const override;
    // Re-maps the last controls (the two sets read the second and third control differently) and
    // designs the new type at once.
    void setFilterType(FilterType type) override;

    // The design inputs the controls map to, for tests and displays.
    float getQ() const { return q; }
    float getGainAmount() const { return gainAmount; }
    float getStageOrder() const { return stageOrder; }
    int getNumRunningSections() const;
    // Numerator scale of each section: the make-up gain for the resonant and band types, else 1.
    double getMakeUpFactor() const { return makeUpFactor(q, gainAmount, stageOrder); }

    static constexpr int maxSections = 8;

private:
    // b0, b1, b2, a0, a1, a2 of one section for the current type, before the make-up.
    std::array<double, 6> designSection(double rate) const;
    double makeUpFactor(float sectionQ, float amount, float order) const;
    void mapControls();

    double sampleRate = 44100.0;
    juce::dsp::IIR::Filter<double> sections[maxSections];
    // Shared by all eight sections and redesigned in place, so a control change never allocates.
    juce::dsp::IIR::Coefficients<double>::Ptr coefficients;
    float cutoffHz = 1000.0f;
    float q = 0.707f;
    float gainAmount = 0.0f; // 0..1
    float stageOrder = 1.0f; // 1..8
    bool coefficientsDirty = true;

    // The last controls received, so a type change can re-map them.
    float lastRes = 0.707f, lastDrive = 0.0f, lastOrder = 12.0f;
};
