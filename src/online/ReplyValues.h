#pragma once

#include <juce_core/juce_core.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <optional>
#include <string>

// How the web client reads the numbers in the service's replies. The service sends some numbers
// as JSON text ("12.50"), so text that is exactly a number counts as that number; anything else
// (text with more in it, true/false, null, arrays, records) is no number.
//
// Header-only and free of state so that the account, the store and the processors' reply handling
// share one rule. Any thread.
namespace ovlin::online
{
// A finite number, given as a number or as text holding one number (surrounding spaces allowed,
// read the same in every locale); nothing for anything else, infinities and NaN included.
inline std::optional<double> finiteNumberIn(const juce::var& value)
{
    double number = 0.0;
    if (value.isInt() || value.isInt64() || value.isDouble())
        number = (double) value;
    else if (value.isString())
    {
        const auto text = value.toString().trim().toStdString();
        const auto* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, number, std::chars_format::general);
        if (text.empty() || error != std::errc() || stop != end)
            return std::nullopt;
    }
    else
        return std::nullopt;
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

// A user's id: a whole number from 1 up, as a number or as text of digits; -1 (nobody) for
// anything else, so that null, 0, a negative or a word never stand for a user.
inline int userIdIn(const juce::var& value)
{
    if (value.isBool())
        return -1;
    if (value.isString())
    {
        const auto text = value.toString().trim();
        if (text.isEmpty() || !text.containsOnly("0123456789"))
            return -1;
    }
    const auto number = finiteNumberIn(value);
    if (!number || *number < 1.0 || *number > (double) INT_MAX || std::floor(*number) != *number)
        return -1;
    return (int) *number;
}
} // namespace ovlin::online
