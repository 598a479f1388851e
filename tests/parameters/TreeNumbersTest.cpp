/*
 * Feeds values of many var types to the TreeNumbers readers and checks that each comes back as an
 * in-range number or as nothing. Every test walks a table: a case's value is stored under one
 * shared key in a fresh tree, read back with given limits and compared with the expected optional,
 * with the label naming a failing row. The int, floating-point and 64-bit readers differ in what
 * they do at a limit: the integer readers refuse a value outside it, while the clamped one moves
 * it to the nearest end.
 */
#include "parameters/TreeNumbers.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <optional>

namespace
{
const juce::Identifier key{"n"};

juce::ValueTree treeWith(const juce::var& value)
{
    juce::ValueTree tree("T");
    tree.setProperty(key, value, nullptr);
    return tree;
}

constexpr double infinite = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr int intMin = std::numeric_limits<int>::min();
constexpr int intMax = std::numeric_limits<int>::max();
} // namespace

// Every kind of value a hostile state can put under a key, read as an int within -10 ... 10 and
// within the whole int range.
TEST(TreeNumbers, IntegersAreRangeCheckedBeforeAnyConversion)
{
    struct Case
    {
        juce::var value;
        std::optional<int> small; // within -10 ... 10
        std::optional<int> whole; // within the int range
        const char* label;
    };
    // Fractions are rounded first and the result is then checked against the limits: 2.6 reads as
    // 3, and 2147483647.6 would become 2147483648, one past the int maximum, so it gives nothing,
    // while 2147483647.0 still fits. Text must be a number as a whole, spaces around it aside, so
    // "7 bands" does not read as 7.
    const Case cases[] = {
        {7, 7, 7, "int"},
        {-10, -10, -10, "low end"},
        {11, std::nullopt, 11, "above the range"},
        {(juce::int64) 1 << 40, std::nullopt, std::nullopt, "int64 beyond int"},
        {(juce::int64) 5, 5, 5, "small int64"},
        {2.4, 2, 2, "fraction down"},
        {2.6, 3, 3, "fraction up"},
        {-0.4, 0, 0, "negative zero"},
        {1.0e20, std::nullopt, std::nullopt, "1e20"},
        {-1.0e20, std::nullopt, std::nullopt, "-1e20"},
        {2147483647.0, std::nullopt, intMax, "int max as double"},
        {2147483647.6, std::nullopt, std::nullopt, "rounds past int max"},
        {-2147483648.0, std::nullopt, intMin, "int min as double"},
        {-2147483649.0, std::nullopt, std::nullopt, "below int min"},
        {infinite, std::nullopt, std::nullopt, "infinite"},
        {-infinite, std::nullopt, std::nullopt, "minus infinite"},
        {notANumber, std::nullopt, std::nullopt, "not a number"},
        {true, 1, 1, "bool"},
        {"8", 8, 8, "text"},
        {" -3 ", -3, -3, "text with spaces"},
        {"1e20", std::nullopt, std::nullopt, "text 1e20"},
        {"99999999999999999999", std::nullopt, std::nullopt, "long digits"},
        {"-2147483648", std::nullopt, intMin, "text int min"},
        {"1e999", std::nullopt, std::nullopt, "text overflowing a double"},
        {"nan", std::nullopt, std::nullopt, "text nan"},
        {"inf", std::nullopt, std::nullopt, "text inf"},
        {"7 bands", std::nullopt, std::nullopt, "text with words"},
        {"", std::nullopt, std::nullopt, "empty text"},
        {"-", std::nullopt, std::nullopt, "sign only"},
        {juce::var(), std::nullopt, std::nullopt, "void"},
        {juce::var(juce::Array<juce::var>{1, 2}), std::nullopt, std::nullopt, "array"},
        {juce::var(juce::MemoryBlock(4, true)), std::nullopt, std::nullopt, "binary"},
    };

    for (const auto& c : cases)
    {
        const auto tree = treeWith(c.value);
        EXPECT_EQ(TreeNumbers::readInt(tree, key, -10, 10), c.small) << c.label;
        EXPECT_EQ(TreeNumbers::readInt(tree, key, intMin, intMax), c.whole) << c.label;
        // With a fallback argument the result is a plain number: 11 lies above the limit of 10 and
        // reads as 99, while 7 stays 7.
        EXPECT_EQ(TreeNumbers::readInt(tree, key, -10, 10, 99), c.small.value_or(99)) << c.label;
        EXPECT_EQ(TreeNumbers::toInt(c.value, intMin, intMax), c.whole) << c.label;
    }

    // A missing key and an invalid tree read as nothing.
    EXPECT_EQ(TreeNumbers::readInt(juce::ValueTree("T"), key, intMin, intMax), std::nullopt);
    // The fallback also covers a tree that is not valid, not just a missing or unusable value.
    EXPECT_EQ(TreeNumbers::readInt(juce::ValueTree(), key, intMin, intMax, 4), 4);
}

TEST(TreeNumbers, NumbersAndClampedLengths)
{
    struct Case
    {
        juce::var value;
        std::optional<double> number;
        std::optional<double> clamped; // within 0 ... 1000
        const char* label;
    };
    // Clamping applies to finite numbers only: -4 moves up to 0 and 1e300 down to 1000, but
    // infinity reads as nothing and is not pulled to 1000. A word gives nothing too, so a caller
    // can tell it from a real 0 such as the one read from false.
    const Case cases[] = {
        {12.5, 12.5, 12.5, "double"},
        {-4, -4.0, 0.0, "negative int"},
        {1.0e20, 1.0e20, 1000.0, "1e20"},
        {1.0e300, 1.0e300, 1000.0, "1e300"},
        {infinite, std::nullopt, std::nullopt, "infinite"},
        {notANumber, std::nullopt, std::nullopt, "not a number"},
        {"250", 250.0, 250.0, "text"},
        {"2.5e3", 2500.0, 1000.0, "text with exponent"},
        {"loud", std::nullopt, std::nullopt, "word"},
        {false, 0.0, 0.0, "bool"},
    };
    for (const auto& c : cases)
    {
        const auto tree = treeWith(c.value);
        EXPECT_EQ(TreeNumbers::readNumber(tree, key), c.number) << c.label;
        EXPECT_EQ(TreeNumbers::readClamped(tree, key, 0.0, 1000.0), c.clamped) << c.label;
    }
}

TEST(TreeNumbers, SixtyFourBitValuesAreTakenExactly)
{
    // The largest 32-bit unsigned value, 4294967295, is above the int maximum, so colours with a
    // high alpha byte need the 64-bit reader.
    constexpr juce::int64 argbMax = 0xffffffffLL;
    struct Case
    {
        juce::var value;
        std::optional<juce::int64> expected;
        const char* label;
    };
    // The same limits hold whether the number arrives as an int, an int64, a double or text:
    // 4294967295.0 sits exactly on the upper end and is accepted, while -1 falls below 0 and is
    // refused.
    const Case cases[] = {
        {(juce::int64) 0xff102030LL, (juce::int64) 0xff102030LL, "colour as int64"},
        {(juce::int64) 0x7fffffffffffffffLL, std::nullopt, "int64 max, out of range"},
        {-1, std::nullopt, "negative"},
        {4294967295.0, argbMax, "double at the end"},
        {"4278190080", (juce::int64) 0xff000000LL, "text"},
        {1.0e19, std::nullopt, "beyond int64"},
        {notANumber, std::nullopt, "not a number"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TreeNumbers::readInt64(treeWith(c.value), key, 0, argbMax), c.expected) << c.label;

    // The full range: a double at 2^63 would overflow the conversion.
    const auto fullMin = std::numeric_limits<juce::int64>::min(), fullMax = std::numeric_limits<juce::int64>::max();
    EXPECT_EQ(TreeNumbers::readInt64(treeWith(9.2233720368547758e18), key, fullMin, fullMax), std::nullopt);
    // The int64 maximum has no exact double: converted to one it rounds up to 2^63, which the line
    // above shows is refused. It can only come back unchanged if an int64 is read without passing
    // through a double.
    EXPECT_EQ(TreeNumbers::readInt64(treeWith(fullMax), key, fullMin, fullMax), fullMax);
}
