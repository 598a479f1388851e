#include "parameters/TreeNumbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace TreeNumbers
{
std::optional<double> parseNumber(const juce::String& textToRead)
{
    const auto text = textToRead.trim();
    if (text.isEmpty() || !text.containsOnly("+-0123456789.eE") || !text.containsAnyOf("0123456789"))
        return std::nullopt;

    // Our own reader, not juce::String's: that one sums the digits of an exponent in an int, which
    // a long exponent overflows ("1e4294967297" reads as 10). from_chars takes the "C" notation
    // whatever the host's locale says, and reports a value out of a double's range instead.
    const auto utf8 = text.toStdString();
    const char* first = utf8.data();
    const char* const last = first + utf8.size();
    if (*first == '+' && last - first > 1 && first[1] != '-' && first[1] != '+')
        ++first;

    double number = 0.0;
    const auto [end, error] = std::from_chars(first, last, number, std::chars_format::general);
    if (end != last)
        return std::nullopt; // trailing characters: "1.2.3", "5-", "1e"
    if (error == std::errc::result_out_of_range)
    {
        // Too small for a double is zero; too large is no number.
        const auto exponent = utf8.find_first_of("eE");
        if (exponent != std::string::npos && exponent + 1 < utf8.size() && utf8[exponent + 1] == '-')
            return *first == '-' ? -0.0 : 0.0;
        return std::nullopt;
    }
    if (error != std::errc() || !std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<double> toNumber(const juce::var& value)
{
    double number = 0.0;
    if (value.isInt() || value.isInt64() || value.isBool())
    {
        number = (double) (juce::int64) value;
    }
    else if (value.isDouble())
    {
        number = (double) value;
    }
    else if (value.isString())
    {
        return parseNumber(value.toString());
    }
    else
    {
        return std::nullopt;
    }

    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<double> readNumber(const juce::ValueTree& tree, const juce::Identifier& key)
{
    if (!tree.isValid() || !tree.hasProperty(key))
        return std::nullopt;
    return toNumber(tree.getProperty(key));
}

std::optional<int> toInt(const juce::var& value, int minimum, int maximum)
{
    const auto number = toNumber(value);
    if (!number)
        return std::nullopt;

    // Checked as a double, before any conversion: only a value the int holds is converted.
    const double whole = std::round(*number);
    if (!(whole >= (double) minimum && whole <= (double) maximum))
        return std::nullopt;
    return (int) whole;
}

std::optional<int> readInt(const juce::ValueTree& tree, const juce::Identifier& key, int minimum, int maximum)
{
    if (!tree.isValid() || !tree.hasProperty(key))
        return std::nullopt;
    return toInt(tree.getProperty(key), minimum, maximum);
}

int readInt(const juce::ValueTree& tree, const juce::Identifier& key, int minimum, int maximum, int fallback)
{
    return readInt(tree, key, minimum, maximum).value_or(fallback);
}

std::optional<juce::int64> readInt64(const juce::ValueTree& tree, const juce::Identifier& key, juce::int64 minimum, juce::int64 maximum)
{
    if (!tree.isValid() || !tree.hasProperty(key))
        return std::nullopt;

    // Whole numbers stored as such are taken exactly (a double cannot hold every int64).
    const auto& value = tree.getProperty(key);
    if (value.isInt() || value.isInt64())
    {
        const auto whole = (juce::int64) value;
        if (whole < minimum || whole > maximum)
            return std::nullopt;
        return whole;
    }

    const auto number = toNumber(value);
    if (!number)
        return std::nullopt;
    const double whole = std::round(*number);
    // 2^63 is the first double beyond the int64 range; bounds near it compare as doubles.
    if (!(whole >= (double) minimum && whole <= (double) maximum && std::abs(whole) < 9.2233720368547758e18))
        return std::nullopt;
    return (juce::int64) whole;
}

std::optional<double> readClamped(const juce::ValueTree& tree, const juce::Identifier& key, double minimum, double maximum)
{
    const auto number = readNumber(tree, key);
    if (!number)
        return std::nullopt;
    return juce::jlimit(minimum, maximum, *number);
}
} // namespace TreeNumbers
