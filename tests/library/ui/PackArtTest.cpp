// The art of the result tiles that cannot be shown: a picture the decoder refuses is fetched once
// and then remembered by its address for the session, so no tile asks for it again and each keeps
// its placeholder.
#include "BrowserTestSupport.h"
#include "common/PictureChecks.h"

using namespace ovlin::test;

namespace
{
using PackItem = SearchCols::PackColumn::PackItem;

class PackArtTest : public ColumnsTest
{
protected:
    PackArtTest() { columnsHeight = 600; }
    PackItem* tileOf(const juce::String& name)
    {
        for (auto* item : cols->packColumn.items)
            if (item->getPackName() == name)
                return item;
        return nullptr;
    }
};

// A small PNG whose header declares `w` x `h`.
std::string pngDeclaring(int w, int h)
{
    auto bytes = pngBytes(pngOf(30, 20, juce::Colours::teal));
    for (int i = 0; i < 4; ++i)
    {
        bytes[(size_t) (16 + i)] = (char) ((w >> (24 - 8 * i)) & 0xff);
        bytes[(size_t) (20 + i)] = (char) ((h >> (24 - 8 * i)) & 0xff);
    }
    return bytes;
}
} // namespace

TEST_F(PackArtTest, RefusedArtIsFetchedOnceForTheSessionAndItsTilesKeepThePlaceholder)
{
    const auto whole = pngBytes(pngOf(64, 64, juce::Colours::teal));
    const struct
    {
        const char* path;
        std::string served;
        const char* label;
    } cases[] = {
        {"art/anim.gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14), "a GIF"},
        {"art/huge.png", pngDeclaring(30000, 30000), "a PNG declaring 900 M pixels"},
        {"art/half.png", whole.substr(0, whole.size() / 2), "a PNG the service sends cut short"},
        {"art/good.png", whole, "a PNG that decodes (for comparison)"},
    };
    for (const auto& c : cases)
    {
        service.setFile(std::string("/") + c.path, c.served);
        auto pack = makePack(juce::String("First ") + c.path, 3);
        pack.setProperty("image_link", url(c.path), nullptr);
        add(pack);
    }
    ASSERT_EQ(cols->packColumn.items.size(), (int) std::size(cases));

    // Three seconds of the tiles' polling: at most the one request each.
    pumpFor(3000);
    for (const auto& c : cases)
    {
        EXPECT_EQ(service.countTo(std::string("/") + c.path), 1u) << c.label;
        auto* tile = tileOf(juce::String("First ") + c.path);
        ASSERT_NE(tile, nullptr) << c.label;
        const bool shows = juce::String(c.path) == "art/good.png";
        EXPECT_EQ(tile->artImage.isValid(), shows) << c.label;
        // Nothing more to wait for: the tile stops polling.
        EXPECT_TRUE(pumpUntil([&]
                              { return !tile->isTimerRunning(); },
                              2000))
            << c.label;
        // The placeholder (or the art) is drawn, not an empty tile; focused, the art shows at
        // nearly full strength.
        tile->setSize(130, 130);
        tile->focused = true;
        const auto image = snapshot(*tile);
        EXPECT_TRUE(pictures::isDrawn(image, image.getBounds())) << c.label;
        EXPECT_EQ(pictures::showsColour(image, image.getBounds(), juce::Colours::teal, 40, 400), shows) << c.label;
    }

    // New tiles for the same addresses ask nothing: the refusal holds for the session.
    for (const auto& c : cases)
    {
        auto pack = makePack(juce::String("Again ") + c.path, 4);
        pack.setProperty("image_link", url(c.path), nullptr);
        add(pack);
    }
    ASSERT_EQ(cols->packColumn.items.size(), 2 * (int) std::size(cases));
    pumpFor(1500);
    for (const auto& c : cases)
    {
        EXPECT_EQ(service.countTo(std::string("/") + c.path), 1u) << c.label << ", new tile";
        auto* tile = tileOf(juce::String("Again ") + c.path);
        ASSERT_NE(tile, nullptr) << c.label;
        EXPECT_EQ(tile->artImage.isValid(), juce::String(c.path) == "art/good.png") << c.label << ", new tile";
    }
}
