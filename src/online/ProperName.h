#pragma once

#include <juce_core/juce_core.h>

// The display form of a pack or preset name as the web service spells it in addresses: "_" and
// white space separate words, each word starts with a capital, a capital that follows a small
// letter starts a new word ("deepHouse" and "deep_house" both read "Deep House"). Other letters
// keep their case; digits, "-" and "." stay. Any thread.
juce::String toProperName(const juce::String& raw);
