// Numbers in web replies that JUCE's JSON parser could only read by overflowing an integer (a
// whole part past 64 bits, an exponent past an int) or only as infinity make the reply refused;
// numbers up to those lengths still read exactly. So does a minus sign outside a string that
// begins no number: the parser takes whatever character follows the sign (after blanks) as the
// first digit, so "-[" or "-," starts a whole part from a bracket's or comma's code and the digits
// after it can overflow.

#include "online/JsonToJuceReader.h"

#include <gtest/gtest.h>

namespace
{
TEST(JsonNumberLimits, RepliesWithNumbersTheParserWouldOverflowOnAreRefused)
{
    const char* const refused[] = {
        "{\"big\":1234567890123456789}",
        "{\"big\":-98765432109876543210}",
        "[12345678901234567890123456789.5]",
        "[-.62702871172109701212]",
        "{\"n\":1e9999999999}",
        "{\"n\":2.5E+12345678901}",
        "{\"n\":-7e-99999999999}",
        "{\"a\":{\"b\":[0, 1, 99999999999999999999]}}",
        // Too large for a double: JUCE's parser makes them infinite.
        "{\"x\":12e780}",
        "{\"a\":[{\"b\":-1.5e400}]}",
        // A sign that begins no number; the first is the fuzzer's reproducer cut to its token.
        "[-,00000000000000000000]",
        "[-[123456789012345678]]",
        "{\"a\":-\"5\"}",
        "[-]",
        "[1,-]",
        "{\"a\":-}",
        "[- ,1]",
        "[-.5]",
        "[-e5]",
        "[--5]",
        "[-true]",
    };
    for (const char* text : refused)
    {
        juce::ValueTree tree("response");
        JsonToJuceReader reader;
        EXPECT_FALSE(reader.ReadJsonSynchronous(text, tree)) << text;
        EXPECT_EQ(tree.getNumProperties() + tree.getNumChildren(), 0) << text;
    }
}

TEST(JsonNumberLimits, NumbersWithinTheLimitsAndDigitsInTextStillRead)
{
    struct Case
    {
        const char* text;
        const char* name;
        juce::var value;
    };
    const Case cases[] = {
        {"{\"id\":123456789012345678}", "id", (juce::int64) 123456789012345678LL},
        {"{\"id\":-000000000000000000000000042}", "id", -42},
        {"{\"x\":1e308}", "x", 1e308},
        {"{\"x\":1.5e-000000000000000300}", "x", 1.5e-300},
        {"{\"pi\":3.14159265358979323846264338327950288}", "pi", 3.14159265358979323846},
        {"{\"s\":\"123456789012345678901234567890 and 1e9999999999\"}", "s", "123456789012345678901234567890 and 1e9999999999"},
        {"{\"n\":-5}", "n", -5},
        {"{\"n\":- 7}", "n", -7},
        {"{\"n\":-0.25}", "n", -0.25},
        {"{\"n\":1e-3}", "n", 1e-3},
        {"{\"n\":-2.5E-2}", "n", -2.5e-2},
        {"{\"s\":\"-[ -, --\"}", "s", "-[ -, --"},
    };
    for (const auto& c : cases)
    {
        juce::ValueTree tree("response");
        JsonToJuceReader reader;
        ASSERT_TRUE(reader.ReadJsonSynchronous(c.text, tree)) << c.text;
        EXPECT_EQ(tree.getProperty(c.name), c.value) << c.text;
    }
}
} // namespace
