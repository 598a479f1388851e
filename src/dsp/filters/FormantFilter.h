#pragma once

#include "dsp/filters/MultiPeakFilter.h"

// Model 15: four band-passes placed on a vowel's formants. The vowel morphs across five stored
// ones; the cutoff scales every formant (1000 Hz keeps them as stored); the bands are summed with
// alternating signs.
class FormantFilter final : public FilterModel<FormantFilter>
{
public:
    FormantFilter();

    void prepare(const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample(float input) override;
    // Normal set (cutoff Hz as the formant shift, res as the formants' Q, drive % as the output
    // level, slope 12..96 dB as the vowel 0..4); shelf set (cutoff, boost dB as the output level,
    // shape % as the Q, slope as the vowel). The type does not change the sound.
    void setFilterParams(float cutoff, float res, float drive, float fourth) override;
    void computeCoefficients() override;
    float getMagnitudeForFrequency(float frequency, float sampleRate) const override;

    // Read-outs for tests and displays.
    float getFormantFrequency(int formant) const { return formantFrequency[juce::jlimit(0, 3, formant)]; }
    float getFormantAmplitude(int formant) const { return formantAmplitude[juce::jlimit(0, 3, formant)]; }
    float getVowelPosition() const { return vowelPosition; }
    float getOutputGain() const { return outputGain; }

    static constexpr int numVowels = 5;
    // Formant frequencies in Hz and their relative amplitudes, one vowel per row.
    static constexpr float vowelTables[numVowels][SectionBank::numSections]{
        {700, 1200, 2600, 3800},
        {270, 2300, 3000, 3800},
        {400, 2000, 2600, 3800},
        {450, 800, 2600, 3800},
        {300, 870, 2600, 3800},
    };
    static constexpr float vowelAmp[numVowels][SectionBank::numSections]{
        {1.0f, 0.8f, 0.6f, 0.4f},
        {1.0f, 0.9f, 0.5f, 0.3f},
        {1.0f, 0.8f, 0.6f, 0.4f},
        {1.0f, 0.7f, 0.5f, 0.3f},
        {1.0f, 0.7f, 0.5f, 0.3f},
    };

private:
    double sampleRate = 44100.0;
    double s1[SectionBank::numSections]{};
    double s2[SectionBank::numSections]{};
    float sectionG[SectionBank::numSections]{};
    float sectionK[SectionBank::numSections]{0.707f};

    float formantFrequency[SectionBank::numSections]{700, 1200, 2600, 3800};
    float formantAmplitude[SectionBank::numSections]{1.0f, 0.8f, 0.6f, 0.4f};
    // The low-level values: cutoff / 1000 is the shift, resonance the Q, drive x 10 the output
    // gain (0..10), the fourth value the vowel position 0..4.
    float cutoffHz = 1.0f;
    float resonance = 0.707f;
    float drive = 1.0f;
    float vowelPosition = 0.0f;
    float outputGain = 1.0f;
};
