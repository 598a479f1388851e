#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovlin::look
{
// What juce::Component::isShowing answers (the component and its parents visible, its window there
// and not minimised), for callers that ask many times a second: asking the window system whether a
// window is minimised is a round trip to the display server, so that answer is kept for a quarter
// of a second per window. Message thread only.
bool isShowingNow(const juce::Component& c);
} // namespace ovlin::look
