#pragma once

#include "modulation/AutoMod.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;
class QM_Slider;

// Makes, re-arms or removes the link of `modulator` to the parameter a clicked knob shows. The
// knob's parameter gives way to its master parameter if it has one. A plain click makes a link at
// half depth, or sets an existing one back to half depth; with Shift, Control, Alt or Command
// an existing link with a depth is removed, one at depth 0 is re-armed to 0.5, and a missing one
// is added. Links change only through the modulator's own link operations, which keep the value
// object's link count. The modifiers are those of the event being handled.
//
// A target that belongs neither to the modulator's processor (its parameters and the parameters
// of its modulators) nor to an effect embedded in it is left alone: focus and link mode are
// process-wide, and a click in another instance's editor must not tie this processor's modulator
// to a value another audio thread writes. Returns whether a link was changed.
bool linkModTo(MidiParam* parameter, AutoMod::Ptr modulator, juce::ModifierKeys modifiers);

namespace modlinking
{
constexpr float defaultDepth = 0.5f;

// The master parameter of `parameter` when it has one, else the parameter.
MidiParam* resolveTarget(MidiParam* parameter);

// Whether `target` is a parameter of `processor`, of one of its modulators or of an effect whose
// master processor it is.
bool belongsTo(const InternalPlugin* processor, const MidiParam* target);

// The processor a modulator belongs to.
InternalPlugin* processorOf(const AutoMod& modulator);

// Index of the first link of `modulator` whose parameter still exists and shares `value`, or -1.
int findLinkTo(const AutoMod& modulator, const ParameterValueObject* value);

bool anyLinkModifier(juce::ModifierKeys modifiers);

// The clicked component, or its nearest ancestor, when it is a parameter knob.
QM_Slider* findSlider(juce::Component* clicked);

// Every global handler (slots, META and MIDI panels of every open strip) hears the same press.
// The first one that links claims it, so a press makes at most one link change however many
// handlers hear it (with a modifier held, link mode stays on for all of them).
// The desktop-wide listeners report every release here; a press is claimed at most once.
bool claimPress(const juce::MouseEvent& e);
void notePressEnded();

// The common part of every link-mode press: finds the knob, checks the modulator can drive it,
// claims the press and links. Returns whether a link was changed.
bool handleLinkPress(const juce::MouseEvent& e, AutoMod::Ptr modulator);
} // namespace modlinking
