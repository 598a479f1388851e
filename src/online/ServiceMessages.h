#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace ovlin::online
{
// Shows a message of the web client in the transient message window (displayMessageWindow, safe
// from any thread). Replaceable so that tests can read the texts without a display.
void showMessage(const juce::String& text);
void setMessageFunction(std::function<void(const juce::String&)> function);

// A text from the service made fit for the message window, which is 15 x the text's length + 80
// pixels wide: control characters removed, cut to 200 characters.
juce::String cleanServiceText(const juce::String& text);
inline constexpr int maxServiceTextLength = 200;
} // namespace ovlin::online
