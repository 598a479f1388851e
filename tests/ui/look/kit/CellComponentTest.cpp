// One cell of the item table: its text by column, its colours by download state, its buy button
// and what buying changes.

#include "common/OfflineGuard.h"
#include "ItemTableSupport.h"
#include "online/WebServiceAddress.h"

namespace
{
using namespace ovlin::test;

class CellComponentTest : public ItemTableTest
{
protected:
    // The table is built from this tree, so the tree has to be declared before it.
    juce::ValueTree results{"results"};
    ValueTreeTable table{results};
};

TEST_F(CellComponentTest, FormatsEachColumnsValue)
{
    // Lengths are seconds: 75 gives 01:15, and 3661 = 3600 + 60 + 1 gives 1:01:01 with an hour in
    // front. Fractions are cut, not rounded, so 59.9 stays 00:59 and a bpm of 120.7 shows 120. A
    // price that is missing, zero or not a number reads as Owned, and the owned flag wins over a
    // real price. A whole price given as a number shows no decimals, while the text 12.5 shows
    // two.
    const struct
    {
        juce::ValueTree item;
        const char* column;
        const char* shown;
    } cases[] = {
        {makeItem({{"price", 4.99}}), "price", "$4.99"},
        {makeItem({{"Price", 5}}), "Price", "$5"},
        {makeItem({{"price", "12.5"}}), "price", "$12.50"},
        {makeItem({{"price", 0}}), "price", "Owned"},
        {makeItem({}), "price", "Owned"},
        {makeItem({{"price", "abc"}}), "price", "Owned"},
        {makeItem({{"price", 3}, {"owned", true}}), "price", "Owned"},
        {makeItem({{"length", 75}}), "length", "01:15"},
        {makeItem({{"length", 3661}}), "length", "1:01:01"},
        {makeItem({{"length", 59.9}}), "length", "00:59"},
        {makeItem({}), "length", "00:00"},
        {makeItem({{"length", -5}}), "length", "00:00"},
        {makeItem({{"length", "abc"}}), "length", "00:00"},
        {makeItem({{"bpm", 120.7}}), "bpm", "120"},
        {makeItem({{"bpm", "abc"}}), "bpm", "0"},
        {makeItem({{"artist", "zed"}}), "creator", "Zed"},
        {makeItem({{"producer_name", "pn"}, {"username", "un"}}), "creator", "Pn"},
        {makeItem({{"username", "un"}, {"user_name", "u2"}}), "producer", "Un"},
        {makeItem({{"user_name", "u2"}}), "artist", "U2"},
        {makeItem({{"user_name", "someone"}}), "user", "Someone"},
        {makeItem({{"producer", "p"}, {"artist", "a"}}), "creator", "P"},
        {makeItem({}), "creator", "-"},
        {makeItem({{"title", "from title"}}), "name", "From title"},
        {makeItem({{"preset_name", "pn"}, {"presetName", "x"}}), "preset", "Pn"},
        {makeItem({{"presetName", "x"}}), "preset", "X"},
        {makeItem({{"pack", "ignored"}, {"pack_subdir", "sub"}}), "pack", "Sub"},
        {makeItem({{"pack_name", "named"}, {"pack_subdir", "sub"}}), "pack", "Named"},
        {makeItem({{"group_name", "gn"}, {"group", "g"}}), "group", "Gn"},
        {makeItem({{"title", "abc"}}), "title", "Abc"},
        {makeItem({}), "title", "-"},
    };
    // The text rows fix which property wins when an item has several: producer_name comes before
    // username, username before user_name, and pack_name before pack_subdir. The shown text starts
    // with a capital, and a dash stands for no value.
    for (const auto& c : cases)
    {
        CellComponent cell(&table, c.item, c.column);
        EXPECT_EQ(cell.getCellTextValue(), juce::String(juce::CharPointer_UTF8(c.shown))) << c.column << " " << c.item.toXmlString();
    }

    // A child tree named like the column gives its first property.
    auto item = makeItem({});
    juce::ValueTree tags("tags");
    tags.setProperty("first", "rock", nullptr);
    item.appendChild(tags, nullptr);
    // This child has no property at all, so its column falls back to the dash.
    item.appendChild(juce::ValueTree("mood"), nullptr);
    EXPECT_EQ(CellComponent(&table, item, "tags").getCellTextValue(), "Rock");
    EXPECT_EQ(CellComponent(&table, item, "mood").getCellTextValue(), "-");

    // An absolute path shows as its folder.
    const auto samples = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("Samples").getChildFile("kick.wav");
    // The path is built from the user's home folder so that it is absolute on whichever platform
    // runs the test. Only the parent folder's name is shown, and the file name is dropped.
    EXPECT_EQ(CellComponent(&table, makeItem({{"path", samples.getFullPathName()}}), "path").getShownText(), "../Samples");
}

TEST_F(CellComponentTest, TheBuyButtonFollowsPriceOwnershipAndId)
{
    // The button is enabled only when three things hold together: a price above zero, an id other
    // than zero and no owned flag. Each disabled row breaks one or more of them.
    const struct
    {
        juce::ValueTree item;
        bool enabled;
    } cases[] = {
        {makeItem({{"price", 4.99}, {"id", 7}}), true},
        {makeItem({{"price", 5}, {"id", 7}}), true},
        {makeItem({{"price", 0}, {"id", 7}}), false},
        {makeItem({{"id", 7}}), false},
        {makeItem({{"price", "abc"}, {"id", 7}}), false},
        {makeItem({{"price", 5}, {"id", 7}, {"owned", true}}), false},
        {makeItem({{"price", 5}}), false},
        {makeItem({{"price", 5}, {"id", 0}}), false},
    };
    for (const auto& c : cases)
    {
        CellComponent cell(&table, c.item, "price");
        // The size comes first because the button's place depends on it: a square as high as the
        // cell, at its left edge.
        cell.setSize(80, 20);
        EXPECT_TRUE(cell.getBuyButton().isVisible());
        EXPECT_EQ(cell.getBuyButton().getBounds(), juce::Rectangle<int>(0, 0, 20, 20));
        EXPECT_EQ(cell.getBuyButton().isEnabled(), c.enabled) << c.item.toXmlString();
        // Disabled, the button shows its own face (the look's check mark), not the padlock.
        EXPECT_EQ(cell.getBuyButton().getNormalImage()->getParentComponent() == &cell.getBuyButton(), c.enabled);
    }
    // In another column the button stays hidden even though the item has a price.
    EXPECT_FALSE(CellComponent(&table, makeItem({{"price", 5}}), "title").getBuyButton().isVisible());
}

TEST_F(CellComponentTest, BuyingGoesThroughTheTablesServiceByKindOfSearch)
{
    HostWindow host(400, 200);
    ValueTreeTable t(results);
    // The kind of search is a property of the results tree, not of the item, so changing it later
    // redirects the same cell's next purchase.
    results.setProperty("searchtype", "presets", nullptr);
    auto preset = makeItem({{"title", "P"}, {"price", 3}, {"id", 11}});
    auto other = makeItem({{"title", "Q"}, {"price", 3}, {"id", 12}});
    results.appendChild(preset, nullptr);
    results.appendChild(other, nullptr);

    CellComponent cell(&t, preset, "price");
    host.addAndMakeVisible(cell);
    cell.setBounds(10, 10, 80, 20);

    // Refused: nothing changes.
    record.presetPurchaseAnswer = false;
    // The point (10, 10) is in the cell's own coordinates and falls inside the 20 by 20 button.
    Mouse::click(cell, {10.0f, 10.0f});
    // The request is recorded even though it was refused, which shows that the click did arrive
    // and that only the answer kept the item from being marked.
    ASSERT_EQ(record.presetPurchases, std::vector<int>({11}));
    EXPECT_FALSE((bool) preset.getProperty("owned", false));

    // Bought while the table hands the cell another row: the bought item is marked, not the new one.
    record.presetPurchaseAnswer = true;
    // This runs in the middle of the purchase call, so the cell already holds the other item when
    // the answer arrives. The purchase must mark the item it began with and not look up the cell's
    // current one.
    record.duringPresetPurchase = [&]
    { cell.refreshNode(other); };
    Mouse::click(cell, {10.0f, 10.0f});
    // Cleared so that a later preset purchase cannot switch the cell's item again through the
    // captured reference.
    record.duringPresetPurchase = nullptr;
    EXPECT_TRUE((bool) preset.getProperty("owned", false));
    EXPECT_FALSE(other.hasProperty("owned"));
    // The cell still shows the other item after the switch, so it is given the bought one again
    // before its text and button are checked.
    cell.refreshNode(preset);
    EXPECT_EQ(cell.getCellTextValue(), "Owned");
    EXPECT_FALSE(cell.getBuyButton().isEnabled());

    // Clips: the clip purchase; another kind: nothing; no kind at all: the clip purchase by id.
    results.setProperty("searchtype", "clips", nullptr);
    cell.refreshNode(other);
    Mouse::click(cell, {10.0f, 10.0f});
    EXPECT_EQ(record.clipPurchases, std::vector<int>({12}));
    results.setProperty("searchtype", "packs", nullptr);
    Mouse::click(cell, {10.0f, 10.0f});
    results.removeProperty("searchtype", nullptr);
    Mouse::click(cell, {10.0f, 10.0f});
    // Three clicks give two entries: one for clips, none for packs and one with the kind removed.
    EXPECT_EQ(record.clipPurchases, std::vector<int>({12, 12}));
    EXPECT_EQ(record.presetPurchases.size(), 2u);
    Mouse::leave(cell);
}

TEST_F(CellComponentTest, ColoursTellTheDownloadState)
{
    // The base address outlives this test, so the last line sets it back to the offline one for
    // the tests that follow.
    setWebServiceBase("http://127.0.0.1:8123/");
    const auto text = table.findColour(StyleSheet::textColourId);
    const auto noPath = juce::Colours::red.withSaturation(0.3f);
    const auto downloads = downloadDirectory();
    // These files decide which rows count as downloaded. An underscore in a link stands for a
    // space in the file name, so the link to Kept_p.mp3 finds "Kept p.mp3", while Loop_1_p.mp3
    // would need "Loop 1 p.mp3" and finds only the full "Loop 1.wav".
    ASSERT_TRUE(downloads.getChildFile("clips").createDirectory());
    ASSERT_TRUE(downloads.getChildFile("clips/Loop 1.wav").replaceWithText("x"));
    ASSERT_TRUE(downloads.getChildFile("clips/Kept p.mp3").replaceWithText("x"));
    ASSERT_TRUE(downloads.getChildFile("got.wav").replaceWithText("x"));

    // A path that climbs out with .. is coloured like a missing one, and so is a link whose dots
    // are written as %2E, so the check has to see the decoded form.
    const struct
    {
        juce::ValueTree item;
        juce::Colour expected;
        const char* label;
    } cases[] = {
        {makeItem({}), noPath, "no path"},
        {makeItem({{"path", "null"}}), noPath, "null path"},
        {makeItem({{"path", "../../etc"}}), noPath, "climbing path"},
        {makeItem({{"download_link", "https://cdn.example/a/%2E%2E/%2E%2E/%2E%2E/etc/passwd"}}), noPath, "climbing address"},
        {makeItem({{"preview_link", "https://cdn.example/clips/Kept_p.mp3"}}), juce::Colours::greenyellow, "downloaded preview"},
        // A preview is its own file: the full item beside it does not make it downloaded.
        {makeItem({{"preview_link", "https://cdn.example/clips/Loop_1_p.mp3"}}), text.withMultipliedSaturation(0.5f).withMultipliedBrightness(0.66f), "full file beside a preview"},
        {makeItem({{"preview_link", "https://cdn.example/clips/Other_p.mp3"}}), text.withMultipliedSaturation(0.5f).withMultipliedBrightness(0.66f), "not downloaded"},
        {makeItem({{"path", "/somewhere/else.wav"}}), text.withMultipliedSaturation(0.5f), "local file"},
    };
    for (const auto& c : cases)
    {
        CellComponent cell(&table, c.item, "title");
        EXPECT_TRUE(coloursNear(cell.getTextColour(), c.expected, 2)) << c.label;
    }

    // A downloaded link sets the item's path to the cached file.
    auto item = makeItem({{"download_link", "https://cdn.example/got.wav"}});
    CellComponent cell(&table, item, "title");
    EXPECT_EQ(cell.getTextColour(), juce::Colours::greenyellow);
    // A ValueTree is a handle to shared data, so the path that is set through the cell can be read
    // from this item. It is read after the colour, when the cell has found the cached file.
    EXPECT_EQ(item["path"].toString(), downloads.getChildFile("got.wav").getFullPathName());

    // Without any link the address is the service's clip download by id.
    EXPECT_EQ(CellComponent(&table, makeItem({{"id", 42}}), "title").getNodeAssetURL(), "http://127.0.0.1:8123/audioclip/download/42");
    // A preview link is taken before the id, and the next check shows that an item's own path
    // comes back unchanged.
    EXPECT_EQ(CellComponent(&table, makeItem({{"id", 42}, {"preview_link", "https://x.example/p.mp3"}}), "title").getNodeAssetURL(), "https://x.example/p.mp3");
    EXPECT_EQ(CellComponent(&table, makeItem({{"path", "/a/b.wav"}}), "title").getNodeAssetURL(), "/a/b.wav");
    setWebServiceBase(offlineServiceBase);
}

TEST_F(CellComponentTest, ADragCarriesTheItemWithALabelImage)
{
    HostWindow host(400, 200);
    ASSERT_TRUE(host.focus());
    auto item = makeItem({{"title", "Carried"}, {"download_link", "https://cdn.example/c.wav"}});
    results.appendChild(item, nullptr);
    CellComponent cell(&table, item, "title");
    host.addAndMakeVisible(cell);
    cell.setBounds(10, 10, 120, 20);

    const auto image = cell.createDragImage();
    // The label is 200 wide although the cell is only 120, so its width does not follow the cell.
    EXPECT_EQ(image.getWidth(), 200);
    EXPECT_EQ(image.getHeight(), 20);
    EXPECT_EQ(image.getFormat(), juce::Image::RGB);

    // The moves must carry the pressed button, since without it they would be plain mouse moves
    // and no drag could begin.
    const juce::ModifierKeys held(juce::ModifierKeys::leftButtonModifier);
    Mouse::down(cell, {20.0f, 10.0f});
    // Five pixels from the press are too few to start a drag; the next move, 25 pixels from it, is
    // enough.
    Mouse::send(cell, {25.0f, 10.0f}, held);
    EXPECT_FALSE(cell.isDragAndDropActive());
    Mouse::send(cell, {45.0f, 10.0f}, held);
    EXPECT_TRUE(cell.isDragAndDropActive());
    // The drag's description is the item's download link as text.
    EXPECT_EQ(cell.getCurrentDragDescription().toString(), "https://cdn.example/c.wav");
    Mouse::up(cell, {45.0f, 10.0f});
    EXPECT_TRUE(pumpUntil([&]
                          { return !cell.isDragAndDropActive(); }));
    // The drag image may still be animating after the release, so the test waits for that to end
    // before the cell goes away. The result is not checked, as this only tidies up.
    pumpUntil([]
              { return !juce::Desktop::getInstance().getAnimator().isAnimating(); });
    Mouse::leave(cell);
}
} // namespace
