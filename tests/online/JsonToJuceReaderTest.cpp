// How JSON replies become trees: the mapping every consumer of a reply relies on.

#include "online/JsonToJuceReader.h"

#include <gtest/gtest.h>

namespace
{
juce::ValueTree read(const juce::String& json, bool* ok = nullptr)
{
    juce::ValueTree tree("response");
    JsonToJuceReader reader;
    const bool result = reader.ReadJsonSynchronous(json, tree);
    if (ok != nullptr)
        *ok = result;
    return tree;
}

TEST(JsonToJuceReader, MapsMembersInReverseAndArraysInOrder)
{
    bool ok = false;
    const auto tree = read(R"({"a": 3, "b": {"c": 4}, "d": [1, {"e": 5}]})", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(tree.getType().toString(), "response");
    ASSERT_EQ(tree.getNumChildren(), 2);
    const auto d = tree.getChild(0);
    EXPECT_EQ(d.getType().toString(), "d");
    EXPECT_EQ(d["0"].toString(), "1");
    EXPECT_TRUE(d["0"].isString());
    ASSERT_EQ(d.getNumChildren(), 1);
    EXPECT_EQ(d.getChild(0).getType().toString(), "object");
    EXPECT_EQ((int) d.getChild(0)["e"], 5);
    EXPECT_FALSE(d.hasProperty("1")); // the record's index is not a property
    EXPECT_EQ(tree.getChild(1).getType().toString(), "b");
    EXPECT_EQ((int) tree.getChild(1)["c"], 4);
    EXPECT_TRUE(tree["a"].isInt() || tree["a"].isInt64());
    EXPECT_EQ((int) tree["a"], 3);
}

TEST(JsonToJuceReader, TableOfTopLevelAndElementCases)
{
    const struct
    {
        const char* json;
        bool ok;
        int children;
        int properties;
        const char* label;
    } cases[] = {
        {R"([{"x":1},{"x":2}])", true, 2, 0, "top-level array of records"},
        {R"("text")", false, 0, 0, "top-level string"},
        {"42", false, 0, 0, "top-level number"},
        {"", true, 0, 0, "empty text"},
        {"   \n", true, 0, 0, "white space"},
        {"<html>500</html>", false, 0, 0, "error page"},
        {R"({"a": [1, 2)", false, 0, 0, "malformed"},
        {R"({"n": null})", true, 0, 1, "null member"},
        {R"([null, 1.5, true])", true, 0, 3, "plain elements"},
        // JUCE 7.0.5's parser refuses an empty member name outright (the reader would skip one).
        {R"({"": 1, "k": 2})", false, 0, 0, "empty member name"},
    };
    for (const auto& c : cases)
    {
        bool ok = !c.ok;
        const auto tree = read(c.json, &ok);
        EXPECT_EQ(ok, c.ok) << c.label;
        EXPECT_EQ(tree.getNumChildren(), c.children) << c.label;
        EXPECT_EQ(tree.getNumProperties(), c.properties) << c.label;
        EXPECT_EQ(tree.getType().toString(), "response") << c.label;
    }

    const auto records = read(R"([{"x":1},{"x":2}])");
    EXPECT_EQ((int) records.getChild(0)["x"], 1);
    EXPECT_EQ((int) records.getChild(1)["x"], 2);

    const auto nullMember = read(R"({"n": null})");
    EXPECT_TRUE(nullMember.hasProperty("n"));
    EXPECT_TRUE(nullMember["n"].isVoid());

    const auto plain = read(R"([null, 1.5, true])");
    EXPECT_EQ(plain["0"].toString(), "");
    EXPECT_TRUE(plain["0"].isString());
    EXPECT_EQ(plain["2"].toString(), "1");
}

TEST(JsonToJuceReader, NestedArraysBecomeObjectChildrenWithTextProperties)
{
    const auto tree = read(R"({"m": [[1, 2], [3]]})");
    const auto m = tree.getChildWithName("m");
    ASSERT_EQ(m.getNumChildren(), 2);
    EXPECT_EQ(m.getChild(0).getType().toString(), "object");
    EXPECT_EQ(m.getChild(0)["0"].toString(), "1");
    EXPECT_EQ(m.getChild(0)["1"].toString(), "2");
    EXPECT_EQ(m.getChild(1)["0"].toString(), "3");
}

TEST(JsonToJuceReader, RefusesNestingDeeperThanItsLimitBeforeParsing)
{
    const auto deep = [](int levels)
    { return juce::String::repeatedString("[", levels) + juce::String::repeatedString("]", levels); };
    bool ok = true;
    read(deep(JsonToJuceReader::maxNestingDepth), &ok);
    EXPECT_TRUE(ok);
    const auto refused = read(deep(100000), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(refused.getNumChildren(), 0);
    // Brackets inside strings do not count.
    read("{\"s\": \"" + juce::String::repeatedString("[", 1000) + "\"}", &ok);
    EXPECT_TRUE(ok);
}
} // namespace
