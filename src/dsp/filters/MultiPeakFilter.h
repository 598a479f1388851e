#pragma once

#include "dsp/filters/FilterControls.h"
#include "dsp/filters/FilterTopology.h"

#include <complex>

// What the two banks of four parallel two-pole state-variable sections share (their response
// is FilterControls::stageResponse).
namespace SectionBank
{
constexpr int numSections = 4;

struct SectionOutputs
{
    double hp, bp, lp;
};

inline SectionOutputs step(double u, double g, double k, double s1, double s2)
{
    SectionOutputs out;
    out.hp = (u - s2 - (g + k) * s1) / (g * (g + k) + 1.0);
    out.bp = g * out.hp + s1;
    out.lp = g * out.bp + s2;
    return out;
}

} // namespace SectionBank

// Model 8: a waveshaper, then four state-variable sections side by side, tuned to 1, 1.25, 1.5
// and 2 times the cutoff (root, third, fifth and octave of a major chord). The type selects their
// LP, HP or unit-gain BP outputs, or a peak boost made of the band-passes.
class MultiPeakFilter final : public FilterModel<MultiPeakFilter>
{
public:
    MultiPeakFilter();

    void prepare(const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample(float input) override;
    // Normal set (cutoff Hz, res as the sections' Q, drive %, slope unused); shelf set (cutoff Hz,
    // boost dB as the peak gain, shape % as the Q, slope unused).
    void setFilterParams(float cutoff, float res, float drive, float fourth) override;
    void computeCoefficients() override;
    float getMagnitudeForFrequency(float frequency, float sampleRate) const override;

    // Read-outs for tests and displays.
    float getSectionFrequency(int section) const;
    float getSectionCoefficient(int section) const { return sectionG[juce::jlimit(0, 3, section)]; }
    float getSectionDamping(int section) const { return sectionK[juce::jlimit(0, 3, section)]; }
    float getDriveGain() const { return driveGain; }
    float getPeakGain() const { return peakGain; }

    static constexpr float sectionRatios[SectionBank::numSections]{1.0f, 1.25f, 1.5f, 2.0f};

private:
    // The low-level arithmetic: resonance 0.1..20, drive gain 0.1..10 and peak setting 0..10
    // (-24..+24 dB).
    void applyControls(float cutoff, float resonance, float driveValue, float peakSetting);

    double sampleRate = 44100.0;
    double s1[SectionBank::numSections]{};
    double s2[SectionBank::numSections]{};
    float sectionG[SectionBank::numSections]{};
    float sectionK[SectionBank::numSections]{0.707f};
    float cutoffHz = 1000.0f;
    float resonance = 0.707f;
    float driveGain = 1.0f;
    float peakGain = 1.0f;
};
