#pragma once

#include "modulation/AutoMod.h"

#include <atomic>

// The envelope follower (kind 2): follows the level of the processor's main input. Each sample the
// input's level in dB is mapped from the window envRange_min .. envRange_max onto 0..1 and the
// follower moves toward it: up with the "Attack" time constant, down with the "Release" one
// after the level has stayed below the follower for "Hold". The slopes bend the motion: a
// positive attack slope rises faster from low levels and slower near the top (negative the other
// way round), a positive release slope falls faster from high levels. Output 0..1.
//
// Parameters after the base ones: "Attack" (0.1..1000 ms, 10), "Release" (1..5000 ms, 200),
// "Attack Slope" and "Release Slope" (-100..100 %, 0), "Hold" (0..1000 ms, 0); shown as "A", "R",
// "slope", "slope", "hold".
class EnvFollMod : public AutoMod
{
public:
    static constexpr int attackIndex = numBaseParams, releaseIndex = numBaseParams + 1, attackSlopeIndex = numBaseParams + 2,
                         releaseSlopeIndex = numBaseParams + 3, holdIndex = numBaseParams + 4;

    EnvFollMod();
    ~EnvFollMod() override;

    MidiParam* attackParam = nullptr;
    MidiParam* releaseParam = nullptr;
    MidiParam* attackSlopeParam = nullptr;
    MidiParam* releaseSlopeParam = nullptr;
    MidiParam* holdParam = nullptr;

    // The input window in dB: the editor's range control sets it, the audio thread reads it.
    std::atomic<float> envRange_min{-60.0f};
    std::atomic<float> envRange_max{0.0f};

    ModState::Ptr createState() override;
    void computeBlock(ModState& state, const BlockContext& context) override;
    bool isOneSided() const noexcept override { return true; }

    // "envRange_min" and "envRange_max".
    void saveExtraState(juce::ValueTree& tree) const override;
    void loadExtraState(const juce::ValueTree& tree) override;

private:
    struct FollowerState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EnvFollMod)
};
