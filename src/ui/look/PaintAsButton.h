#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws the face of every button in the interface: a translucent vertical gradient in the
// component's TextButton colours. Reads the component properties "alwaysOn" (any value: always
// use the on colour) and "square" (true: square corners).
void paintAsButton(juce::Graphics& g, juce::Component& c, bool highlighted, bool down, bool on);
