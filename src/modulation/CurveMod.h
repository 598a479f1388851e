#pragma once

#include "modulation/AutoMod.h"
#include "modulation/Curve.h"

// The curve modulator (kind 6): sweeps its drawn Curve over "Length" measures (1/4..16, powers of
// two, 1 at construction) and puts out the curve's y (0..1) as -1..1 (so "Range" positive only
// gives the curve itself). The new curve rises from (0, 0) to (0.5, 1) and falls back to (1, 0).
//
// Sweep position: with "Sync" on and the transport playing, the transport's position (sweeps
// counted from its start); otherwise it runs from its own start at the transport's tempo and a
// note-on starts it again. "Loop Mode" off sweeps once and holds the curve's end.
class CurveMod : public AutoMod
{
public:
    static constexpr int lengthIndex = numBaseParams;

    CurveMod();
    ~CurveMod() override;

    MidiParam* lengthParam = nullptr;

    Curve& getCurve() noexcept { return curve; }

    // How far (0..1) the latest state's sweep has played.
    float getCurrentPercentage() const noexcept;

    ModState::Ptr createState() override;
    void computeBlock(ModState& state, const BlockContext& context) override;

    // The curve's state as the child "curve" (see Curve::createState).
    void saveExtraState(juce::ValueTree& tree) const override;
    void loadExtraState(const juce::ValueTree& tree) override;

private:
    Curve curve;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CurveMod)
};
