#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <optional>

// Numbers read from a tree that came from outside (a host chunk, a preset file, a pasted state).
// Such a tree may hold anything under any key: text that is no number, infinities, 1e300 where a
// model index belongs. Casting a var straight to int is undefined behaviour for a double out of
// the int range, so every integer and every time length of a state goes through these readers:
// a missing key, text that is no number, a non-finite value or (for integers) a value outside
// the range the caller accepts reads as "nothing", and the caller keeps its setting or default.
namespace TreeNumbers
{
// A finite number: an int, int64, double or bool property, or text that is a number (XML keeps
// every property as text).
std::optional<double> toNumber(const juce::var& value);
// A finite number written as text ("12", " -2.5e3 ", "+7"); surrounding spaces are allowed,
// anything else after the number is not. A value below a double's smallest reads as zero.
std::optional<double> parseNumber(const juce::String& text);
std::optional<double> readNumber(const juce::ValueTree& tree, const juce::Identifier& key);

// A whole number (fractions round to the nearest) within minimum ... maximum; anything else,
// out-of-range values included, is refused.
std::optional<int> toInt(const juce::var& value, int minimum, int maximum);
std::optional<int> readInt(const juce::ValueTree& tree, const juce::Identifier& key, int minimum, int maximum);
int readInt(const juce::ValueTree& tree, const juce::Identifier& key, int minimum, int maximum, int fallback);

// The same for 64-bit values (colours stored as ARGB numbers).
std::optional<juce::int64> readInt64(const juce::ValueTree& tree, const juce::Identifier& key, juce::int64 minimum, juce::int64 maximum);

// A number held within minimum ... maximum (times and lengths: a hostile length is clamped to
// the longest one that is still sane rather than refused); missing or non-finite is refused.
std::optional<double> readClamped(const juce::ValueTree& tree, const juce::Identifier& key, double minimum, double maximum);
} // namespace TreeNumbers
