#include "parameters/TreeNumbers.h"

#include <cmath>
#include <limits>

namespace TreeNumbers
{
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
        const auto text = value.toString().trim();
        if (text.isEmpty() || !text.containsOnly("+-0123456789.eE") || !text.containsAnyOf("0123456789"))
            return std::nullopt;
        number = text.getDoubleValue();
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
