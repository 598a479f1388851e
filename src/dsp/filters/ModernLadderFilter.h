#pragma once

#include "dsp/filters/LadderFilter.h"

// Model 12: the transistor ladder of LadderFilter with a hotter drive (up to x20), a softer
// feedback (k = 3 (res / 10)^2) that the Newton solve follows for up to 16 steps with early exits,
// a guard that discards non-finite states, and an output make-up gain of (1 + k) that restores
// the pass-band level the feedback takes away.
class ModernLadderFilter final : public LadderModel<ModernLadderFilter>
{
public:
    ModernLadderFilter();

    float processSample(float input) override { return renderSample(input, mixSettings()); }
    // One sample with the mix settings of the current controls.
    float renderSample(float input, const LadderMath::MixSettings& settings);
    float getMagnitudeForFrequency(float frequency, float sampleRate) const override;
};
