#pragma once

#include "modulation/AutoMod.h"
#include "modulation/WaveGenerator.h"

#include <memory>

// The LFO modulator (kind 1): the wave of its shared WaveGenerator (wave type and skew; the display
// shows and picks them) scaled by "Amp" and moved by "Offset".
//
// Parameters after the base ones: "Freq" (0.1..10 "Hz", 1 Hz at mid-travel and at construction; a
// beat set of 1/64..4 "meas", a quarter measure at mid-travel, for a cycle length in measures),
// "Amp" (0..100 %, 100), "Offset" (-100..100 %, 0), "Phase" (-180..180 "deg", 0) and "Skew"
// (-100..100 %, 0: the generator's skew 0.5 + Skew / 200).
//
// Rate: "Freq" in Hz, or one cycle per "Freq" measures of the transport. With "Sync" on, a rate in
// Hz snaps to the nearest power-of-two number of cycles per measure, and while the transport plays
// the phase follows the transport's position (cycles counted from its start). Otherwise the LFO
// runs freely and a note-on restarts it at its phase. "Loop Mode" off runs one cycle after each
// start and holds its end.
class WaveGenMod : public AutoMod
{
public:
    static constexpr int freqIndex = numBaseParams, ampIndex = numBaseParams + 1, offsetIndex = numBaseParams + 2,
                         phaseIndex = numBaseParams + 3, skewIndex = numBaseParams + 4;

    WaveGenMod();
    ~WaveGenMod() override;

    std::shared_ptr<WaveGenerator> getWaveGenerator() const noexcept { return waveGen; }

    MidiParam* freqParam = nullptr;
    MidiParam* ampParam = nullptr;
    MidiParam* offsetParam = nullptr;
    MidiParam* phaseParam = nullptr;
    MidiParam* skewParam = nullptr;

    // The rate in Hz that the parameters and the block's tempo give (audio thread or any).
    double getRateHz(const BlockContext& context) const;

    ModState::Ptr createState() override;
    void computeBlock(ModState& state, const BlockContext& context) override;

    // The generator's state (its wave type, skew, ...: WaveGenerator::saveState) as properties of the
    // modulator's tree.
    void saveExtraState(juce::ValueTree& tree) const override;
    void loadExtraState(const juce::ValueTree& tree) override;

private:
    struct LfoState;
    std::shared_ptr<WaveGenerator> waveGen;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WaveGenMod)
};
