#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Titles of the panels of the effect editors, in the colours of the component they sit on.
// Message thread (paint).

// A rounded bar in the faint accent with the title in capitals, inset 10 px on both sides. The
// flag is accepted for the callers that pass one and changes nothing.
void paintHeader(juce::Graphics& g, juce::Component* component, const juce::String& title, juce::Rectangle<float> area, bool flag = false);

// A bar lit from its top middle, the title in capitals (shortened with an ellipsis when it does not
// fit) and a faint rule along its bottom edge.
void paintHeader2(juce::Graphics& g, juce::Component* component, const juce::String& title, juce::Rectangle<float> area);
