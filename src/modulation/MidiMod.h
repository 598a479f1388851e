#pragma once

#include "modulation/AutoMod.h"
#include "modulation/Curve.h"

#include <atomic>

// The MIDI modulator (kind 7): one value of the incoming MIDI, 0..1, mapped through its own Curve
// and put out as -1..1 (so "Range" positive only gives the curve's y). The value changes at the
// sample of the message that carries it and holds until the next one:
//   Velocity: the velocity of the latest note-on; Aftertouch: channel or key pressure; MPE X: the
//   pitch wheel (0.5 at rest); MPE Y: controller 74; Note: the latest note-on's note number / 127;
//   Release: the velocity of the latest note-off.
// A fresh curve passes values through unchanged (the diagonal). It lives in the processor's MIDI list.
class MidiMod : public AutoMod
{
public:
    enum MidiType : int
    {
        Velocity = 0,
        Aftertouch = 1,
        MPE_X = 2,
        MPE_Y = 3,
        Note = 4,
        Release = 5
    };
    static constexpr int numMidiTypes = 6;
    static constexpr int mpeYController = 74;

    MidiMod();
    ~MidiMod() override;

    // Which value of the MIDI it follows (values outside the types are refused).
    void setMidiType(int type) noexcept;
    MidiType getMidiType() const noexcept { return (MidiType) midiType.load(std::memory_order_relaxed); }

    Curve& getCurve() noexcept { return curve; }

    // The value 0..1 a MIDI message gives for the type, or -1 when it carries none.
    static float valueOf(const juce::MidiMessage& message, int type) noexcept;

    void computeBlock(ModState& state, const BlockContext& context) override;

    // "midiType" and the curve as the child "curve".
    void saveExtraState(juce::ValueTree& tree) const override;
    void loadExtraState(const juce::ValueTree& tree) override;

private:
    std::atomic<int> midiType{Velocity};
    Curve curve;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MidiMod)
};
