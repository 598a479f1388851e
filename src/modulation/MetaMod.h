#pragma once

#include "modulation/AutoMod.h"

// The META modulator (kind 5): a modulator of modulators that puts out "Meta" (-100..100 %, 0) as
// -1..1, moving across each block from the value of the block before so a turned knob does not
// step. It lives in the processor's META list.
class MetaMod : public AutoMod
{
public:
    static constexpr int metaIndex = numBaseParams;

    MetaMod();
    ~MetaMod() override;

    MidiParam* metaParam = nullptr;

    void computeBlock(ModState& state, const BlockContext& context) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MetaMod)
};
