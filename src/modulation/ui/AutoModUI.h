#pragma once

#include "modulation/AutoMod.h"
#include "modulation/ui/ModHolder.h"
#include "ui/look/kit/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <cmath>

// Base of the modulator editors a slot of the strip shows. It holds a counted reference to the
// modulator, so the modulator lives at least as long as any editor that shows it (even after it
// left its processor's list). Colours follow the slot the editor sits in. Message thread only.
class AutoModUI : public ColorShiftingComponent
{
public:
    explicit AutoModUI(AutoMod::Ptr modulator);
    ~AutoModUI() override;

    AutoMod* getModulator() const noexcept { return mod.get(); }

protected:
    // The framework's refresh gate (on screen, past start-up, UI alive). The kind editors refresh
    // through their widgets' timers and vertical blanks, so this only evaluates the gate.
    bool refreshGate() const;

    AutoMod::Ptr mod;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AutoModUI)
};

// A finite copy of a value the audio thread wrote: a bad block can leave NaN or Inf behind, which
// the editors draw as silence.
inline float finiteOr(float value, float fallback = 0.0f) noexcept
{
    return std::isfinite(value) ? value : fallback;
}

// The maker AutoMod::getEditor calls: the blank slot's chooser or the kind's editor, null for
// the kinds that have their own panels.
juce::Component* makeModulatorEditor(AutoMod& modulator);
