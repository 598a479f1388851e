#pragma once

#include "dsp/filters/LinearSVF.h"

// Model 0, and the model made for any number the factory does not know. The same cascade as
// LinearSVF; its magnitude query follows each stage's own frequency coefficient, so a display
// instance shows the first channel's spread cutoff.
class CleanSVF final : public StateVariableCascade
{
public:
    CleanSVF() = default;

    void prepare(const juce::dsp::ProcessSpec& spec) override;
    float getMagnitudeForFrequency(float frequency, float sampleRate) const override;
};
