#include "parameters/TreeNumbers.h"

#include <gtest/gtest.h>
#include <cmath>
#include <optional>

// Numbers a state keeps as text (every property of an XML state is text), read by our own reader.
TEST(TreeNumbersText, LongExponentsAndOddNotationsReadAsTheirValueOrNothing)
{
    struct Case
    {
        const char* text;
        std::optional<double> expected;
        const char* label;
    };
    const Case cases[] = {
        {"1e9999999999", std::nullopt, "exponent beyond an int"},
        {"1e4294967297", std::nullopt, "exponent that wraps an int to 1"},
        {"-1e4294967297", std::nullopt, "negative, exponent that wraps to 1"},
        {"1e-4294967297", 0.0, "tiny exponent beyond an int"},
        {"1e-9999999999", 0.0, "tiny exponent"},
        {"-1e-400", -0.0, "below the smallest double"},
        {"1e308", 1.0e308, "largest decade"},
        {"1e309", std::nullopt, "beyond a double"},
        {"2.5e3", 2500.0, "exponent"},
        {"2.5E-1", 0.25, "capital E, negative exponent"},
        {"+7", 7.0, "plus sign"},
        {" -3.5 ", -3.5, "spaces around"},
        {".5", 0.5, "no leading digit"},
        {"5.", 5.0, "no trailing digit"},
        {"0000000000000000000000000000012", 12.0, "leading zeros"},
        {"1.2.3", std::nullopt, "two points"},
        {"5-", std::nullopt, "sign after"},
        {"1e", std::nullopt, "exponent without digits"},
        {"e5", std::nullopt, "exponent only"},
        {"+-5", std::nullopt, "two signs"},
        {"++5", std::nullopt, "two plus signs"},
        {"inf", std::nullopt, "infinity word"},
        {"nan", std::nullopt, "nan word"},
        {"0x10", std::nullopt, "hexadecimal"},
        {"2,5", std::nullopt, "decimal comma"},
        {"", std::nullopt, "empty"},
        {"-", std::nullopt, "sign only"},
    };
    for (const auto& c : cases)
    {
        const auto read = TreeNumbers::parseNumber(c.text);
        EXPECT_EQ(read, c.expected) << c.label << ": " << c.text;
        if (read && c.expected)
            EXPECT_EQ(std::signbit(*read), std::signbit(*c.expected)) << c.label;

        // The same through a tree, as a state loads it.
        juce::ValueTree tree("T");
        tree.setProperty("n", juce::String(c.text), nullptr);
        EXPECT_EQ(TreeNumbers::readNumber(tree, "n"), c.expected) << c.label;
    }

    // An integer key of a state: a wrapped exponent must not turn a huge value into a small one.
    juce::ValueTree tree("T");
    tree.setProperty("n", "1e4294967297", nullptr);
    EXPECT_EQ(TreeNumbers::readInt(tree, "n", -100, 100), std::nullopt);
    tree.setProperty("n", "1e9999999999", nullptr);
    EXPECT_EQ(TreeNumbers::readInt64(tree, "n", 0, 0xffffffffLL), std::nullopt);
}
