/*
 * Checks the order the sorter gives two trees, first pair by pair from a table and then through
 * ValueTree::sort on a whole list. The table covers natural text order, the fallback to a second
 * property, and the inputs that count as equal because there is nothing to compare.
 */
#include "library/ValueTreeSorter.h"

#include <gtest/gtest.h>

namespace
{
juce::ValueTree item(std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree t("item");
    for (const auto& [name, value] : properties)
        t.setProperty(name, value, nullptr);
    return t;
}

// Reduces a result to -1, 0 or 1, since a comparator promises the sign and not the size: 7 becomes
// 1 - 0 = 1.
int sign(int v)
{
    return (v > 0) - (v < 0);
}

TEST(ValueTreeSorter, ComparesTextNaturallyIgnoringCaseThenBySecondProperty)
{
    const ValueTreeSorter byTitle("title"), byTitleThenBpm("title", "bpm"), none{juce::Identifier()};
    const struct
    {
        // Held by reference, so the sorters above must outlive the table.
        const ValueTreeSorter& sorter;
        juce::ValueTree a, b;
        int expected;
        const char* label;
    } cases[] = {
        {byTitle, item({{"title", "Loop 2"}}), item({{"title", "loop 10"}}), -1, "natural, case ignored"},
        {byTitle, item({{"title", "beta"}}), item({{"title", "Alpha"}}), 1, "after"},
        {byTitle, item({{"title", "Same"}, {"bpm", 90}}), item({{"title", "same"}, {"bpm", 120}}), 0, "equal without a second"},
        {byTitleThenBpm, item({{"title", "Same"}, {"bpm", 90}}), item({{"title", "same"}, {"bpm", 120}}), -1, "second property"},
        {byTitle, item({{"title", 5}}), item({{"title", "40"}}), -1, "numbers as text"},
        {byTitle, item({{"other", "x"}}), item({{"title", "a"}}), -1, "missing reads empty"},
        {byTitle, item({}), item({{"title", "a"}}), 0, "a without properties"},
        {byTitle, juce::ValueTree(), item({{"title", "a"}}), 0, "invalid tree"},
        {byTitle, item({{"title", "a"}}), juce::ValueTree(), 0, "invalid other tree"},
        {none, item({{"title", "a"}}), item({{"title", "b"}}), 0, "no property"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sign(c.sorter.compareElements(c.a, c.b)), c.expected) << c.label;
}

TEST(ValueTreeSorter, SortsATree)
{
    juce::ValueTree tree("items");
    for (const char* title : {"Track 10", "track 9", "Alpha", "track 1"})
        tree.appendChild(item({{"title", title}}), nullptr);
    ValueTreeSorter sorter("title");
    // The last argument gives up keeping equal items in their old order. That is harmless here
    // because the four titles all differ.
    tree.sort(sorter, nullptr, false);
    juce::StringArray titles;
    for (const auto& child : tree)
        titles.add(child["title"].toString());
    // Plain text order would put "Track 10" ahead of both lower-case tracks.
    EXPECT_EQ(titles, juce::StringArray({"Alpha", "track 1", "track 9", "Track 10"}));
}
} // namespace
