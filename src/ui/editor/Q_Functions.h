#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Quantisation menus shared by the parameter controls and the editor frame. Message thread.
namespace Q_Functions
{
constexpr int firstScaleItemId = 40000;
constexpr int firstBeatItemId = 50000;

// With `pitch`: the scales, id 40000 + the scale's 12-bit mask, ticked where `current` is that
// mask. Without: the beat feels, id 50000 + the feel ("none" ticked for `current` <= 0).
juce::PopupMenu getMenu(int current, bool pitch);
} // namespace Q_Functions
