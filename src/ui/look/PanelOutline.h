#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The 2 px frame of picture boxes and panels: a vertical gradient from the look's dimmed outline
// colour to its panel colour (hue turned slightly with the width), brighter while the mouse is
// over the component and brighter still while it has the keyboard focus.
void paintPanelOutline(juce::Graphics& g, const juce::Component& c, bool hovered, bool focused);
