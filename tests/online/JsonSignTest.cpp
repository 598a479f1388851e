// A minus sign outside a string must begin a number: JUCE's parser takes whatever character follows
// the sign (after blanks) as the number's first digit, so "-[" or "-," starts a whole part from a
// bracket's or comma's code and the digits after it can overflow its 64-bit integer. Such replies
// are refused; signed numbers and signs inside text still read.

#include "online/JsonToJuceReader.h"

#include <gtest/gtest.h>

namespace
{
TEST(JsonSign, ASignThatBeginsNoNumberMakesTheReplyRefused)
{
    const char* const refused[] = {
        // The fuzzer's reproducer, cut to its token: a sign, a comma, then twenty zeros.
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

TEST(JsonSign, SignedNumbersAndSignsInTextStillRead)
{
    struct Case
    {
        const char* text;
        const char* name;
        juce::var value;
    };
    const Case cases[] = {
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
