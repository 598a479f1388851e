// The browser's components painted headless at their default and at a small size, the alternate
// row shading, a picture sheet of the browser and its parts, and (run by hand) the time one paint
// of a full browser takes.
#include "BrowserTestSupport.h"
#include "common/PictureChecks.h"

#include "online/PictureFiles.h"

#include <chrono>

using namespace ovlin::test;

namespace
{
using PackItem = SearchCols::PackColumn::PackItem;
using PresetItem = SearchCols::PresetColumn::PresetItem;

// Fixture that puts a whole browser in a real window. A test calls openBrowser() first, then
// fill(), and only then reads the columns' items or takes pictures. Pictures come from painting
// the components into images, not from reading the screen.
class BrowserPicturesTest : public BrowserTest
{
protected:
    void TearDown() override
    {
        // The window shows the browser without owning it, so it goes first. Both must be gone
        // before the base class resets the effect that the browser was built with.
        window.reset();
        browser.reset();
        BrowserTest::TearDown();
    }

    // Returns once no search is busy and the client's queue is empty, so that fill() does not
    // write among results still arriving. A failed ASSERT here leaves only this helper; the
    // calling test goes on.
    void openBrowser()
    {
        browser = std::make_unique<PresetBrowserLayout>(fx.get());
        window = std::make_unique<BrowserWindow>(*browser);
        ASSERT_TRUE(pumpUntil([&]
                              { return !browser->searchLayout.isBusy() && client().getNumQueuedRequests() == 0; }));
        pumpFor(100);
    }

    // Packs (the first with `rows` presets, tagged) put into the browser's results.
    void fill(int packs, int rows)
    {
        {
            // Search threads add results under this same lock. The block ends before messages are
            // pumped, so the lock is not held while the browser reacts.
            const juce::ScopedLock sl(SearchLayout::searchLock);
            auto list = browser->searchLayout.resultsTree.getOrCreateChildWithName("packs", nullptr);
            for (int i = 0; i < packs; ++i)
            {
                // Pack 0 is "All" with id -1, which makePack() leaves out as a property; the
                // others get ids 11, 12 and so on. Only pack 0 holds real presets, while the rest
                // carry just a count, such as 4 for pack 1.
                auto pack = makePack(i == 0 ? juce::String("All") : "Pack " + juce::String(i), i == 0 ? -1 : 10 + i);
                pack.setProperty("preset_count", i == 0 ? rows : 3 + i, nullptr);
                if (i == 0)
                    for (int r = 0; r < rows; ++r)
                        pack.getOrCreateChildWithName("presets", nullptr)
                            .appendChild(makePreset("Preset " + juce::String(r + 1), 100 + r, r % 3 == 0 ? "warm,,soft pad,bass" : ""), nullptr);
                // Appended only when complete, so whoever listens to the results tree sees one
                // finished pack, not one growing preset by preset.
                list.appendChild(pack, nullptr);
            }
        }
        pumpFor(50);
        auto& cols = browser->searchLayout.searchCols;
        // Raised, never lowered, so that every pack can get a tile: the paint measurement asks for
        // 30 and asserts that 30 exist.
        cols.packColumn.shownLimit = juce::jmax(cols.packColumn.shownLimit, packs);
        cols.refreshUI();
        // Callers index the columns' items straight after this, so wait until the pack column's
        // timer has stopped.
        ASSERT_TRUE(pumpUntil([&]
                              { return !cols.packColumn.isTimerRunning(); }));
        pumpFor(20);
    }

    std::unique_ptr<PresetBrowserLayout> browser;
    std::unique_ptr<BrowserWindow> window;
};
} // namespace

TEST_F(BrowserPicturesTest, EveryComponentPaintsAtItsDefaultAndASmallSize)
{
    openBrowser();
    fill(4, 6);
    auto& cols = browser->searchLayout.searchCols;
    ASSERT_GT(cols.packColumn.items.size(), 0);
    ASSERT_GT(cols.presetColumn.items.size(), 0);
    browser->selectionChanged(cols.presetColumn.items[0]->tree);

    // Plain pointers into the browser and its item lists. The tile and row must stay in those
    // lists until the loop ends, and no messages are pumped in between.
    const struct
    {
        juce::Component* component;
        juce::Rectangle<int> normal, small;
    } cases[] = {
        {browser.get(), {550, 600}, {120, 90}},
        {&browser->searchLayout, {530, 540}, {60, 40}},
        {&cols, {530, 492}, {30, 20}},
        {cols.packColumn.items[1], {200, 200}, {12, 6}},
        {cols.presetColumn.items[0], {300, 20}, {20, 5}},
        {&browser->propertiesBox, {530, 40}, {30, 6}},
    };
    for (const auto& c : cases)
    {
        for (const auto& size : {c.normal, c.small})
        {
            c.component->setSize(size.getWidth(), size.getHeight());
            const auto image = snapshot(*c.component);
            EXPECT_EQ(image.getWidth(), size.getWidth());
            // Only the normal size must show more than one colour. A 12 by 6 tile is sampled at
            // just 4 by 2 points, so at the small size the check is that painting works and gives
            // the right width.
            if (size == c.normal)
                EXPECT_TRUE(hasMoreThanOneColour(image)) << c.component->getName();
        }
        // The cases are nested, from the browser down to a single row, so each goes back to its
        // normal size before the next one is painted.
        c.component->setSize(c.normal.getWidth(), c.normal.getHeight());
    }
}

TEST_F(BrowserPicturesTest, TheFirstRowOfAListIsDarkerThanTheSecond)
{
    auto list = juce::ValueTree("presets");
    list.appendChild(makePreset("First"), nullptr);
    list.appendChild(makePreset("Second"), nullptr);
    // The rows are given nothing but their trees, so both trees sit in one list to have a first
    // and a second place.
    PresetItem first(list.getChild(0)), second(list.getChild(1));
    for (auto* row : {&first, &second})
        row->setSize(300, 20);
    // A point near the right end and just below the top edge, away from the title at the left, so
    // that the background is compared and not text.
    const auto a = snapshot(first).getPixelAt(290, 2), b = snapshot(second).getPixelAt(290, 2);
    EXPECT_LT(a.getBrightness(), b.getBrightness());
}

// Draws the sheet and checks its parts along the way. A failed EXPECT still lets the sheet be
// written, so the picture can be looked at; a failed ASSERT ends the test before that.
TEST_F(BrowserPicturesTest, PictureSheet)
{
    openBrowser();
    fill(6, 14);
    auto& cols = browser->searchLayout.searchCols;
    ASSERT_GE(cols.presetColumn.items.size(), 3);
    // The third row is chosen because it has a neighbour on each side, and both are compared with
    // it below.
    Mouse::click(*cols.presetColumn.items[2], {30.0f, 10.0f});
    pumpFor(30);

    using namespace ovlin::test::pictures;
    juce::Image sheet(juce::Image::ARGB, 1180, 640, true);
    juce::Graphics g(sheet);
    g.fillAll(juce::Colours::black);
    const auto whole = snapshot(*browser);
    g.drawImageAt(whole, 10, 20);
    // Every tile and row the columns show is drawn, the selected row apart from the others, and
    // the details strip with its button.
    EXPECT_TRUE(isDrawn(whole, whole.getBounds()));
    // An item's bounds in browser coordinates, cut to the component two levels above it. A 20
    // pixel row with 8 pixels beyond the edge leaves a height of 12, and the loops below skip it.
    const auto shownArea = [&](juce::Component& c)
    { return boundsIn(*browser, c).getIntersection(boundsIn(*browser, *c.getParentComponent()->getParentComponent())); };
    int tilesShown = 0, rowsShown = 0;
    for (auto* tile : cols.packColumn.items)
        if (const auto area = shownArea(*tile); area.getHeight() >= 20)
        {
            ++tilesShown;
            EXPECT_TRUE(isDrawn(whole, area)) << tile->tree["name"].toString();
        }
    for (auto* row : cols.presetColumn.items)
        if (const auto area = shownArea(*row); area.getHeight() >= 20)
        {
            ++rowsShown;
            EXPECT_TRUE(isDrawn(whole, area, 10)) << row->tree["name"].toString();
        }
    // Without these minimums the loops above would pass even if no tile or row were in view.
    EXPECT_GE(tilesShown, 2);
    EXPECT_GE(rowsShown, 8);
    const auto selectedRow = dominantColour(whole, boundsIn(*browser, *cols.presetColumn.items[2]));
    for (int i : {1, 3})
        EXPECT_GT(channelDistance(selectedRow, dominantColour(whole, boundsIn(*browser, *cols.presetColumn.items[i]))), 12) << i;
    ASSERT_TRUE(browser->propertiesBox.isVisible());
    EXPECT_TRUE(isDrawn(whole, boundsIn(*browser, browser->propertiesBox)));
    EXPECT_TRUE(isDrawn(whole, boundsIn(*browser, browser->propertiesBox.loadButton), 10));
    expectLabelsFit(*browser, whole);

    // Offline, over the columns: the indicator covers them.
    const auto online = snapshot(browser->searchLayout);
    // No messages run between the two snapshots, so the difference comes from painting with this
    // flag off. It is shared state, so it is set back as soon as the picture is taken.
    shared->connected = false;
    const auto offline = snapshot(browser->searchLayout);
    g.drawImageAt(offline.rescaled(265, 270), 570, 20);
    shared->connected = true;
    int changed = 0;
    // Every second pixel both ways is compared, leaving out the top 40 lines. One sample stands
    // for 4 pixels, so more than 100 changed samples means roughly 400 pixels or more.
    for (int y = 40; y < offline.getHeight(); y += 2)
        for (int x = 0; x < offline.getWidth(); x += 2)
            changed += channelDistance(offline.getPixelAt(x, y), online.getPixelAt(x, y)) > 20 ? 1 : 0;
    EXPECT_GT(changed, 100);

    // Tiles: a collective pack, a local pack without art, a web pack, a pack with art; focused.
    int x = 570;
    const auto art = appDir().getChildFile("art.png");
    ASSERT_TRUE(art.getParentDirectory().createDirectory());
    {
        // The block closes the stream, so the file is complete before it is decoded for the last
        // tile.
        juce::FileOutputStream out(art);
        juce::PNGImageFormat().writeImageToStream(pngOf(120, 120, juce::Colours::darkorange), out);
    }
    for (int i = 0; i < 4; ++i)
    {
        auto pack = makePack(i == 0 ? juce::String("User") : "Tile " + juce::String(i), 20 + i);
        pack.setProperty("plugin", fx->getName(), nullptr);
        // The pack's folder, under the effect's name, has to exist before the tile is built from
        // the pack.
        if (i == 1)
            presetDir().getChildFile(fx->getName()).getChildFile("Tile 1").createDirectory();
        addItems(pack, 5);
        PackItem tile(pack);
        tile.setSize(130, 130);
        tile.focused = i % 2 == 1;
        if (i == 3)
            tile.artImage = ovlin::online::decodePictureWithinLimit(art);
        const auto image = snapshot(tile);
        EXPECT_TRUE(isDrawn(image, image.getBounds())) << i;
        // Checked both ways: orange must show on tile 3 and must not on the others. The
        // contrasting ellipse in the art is 60 by 60 in a 120 by 120 picture, so about four fifths
        // stay orange.
        EXPECT_EQ(showsColour(image, image.getBounds(), juce::Colours::darkorange, 40, 400), i == 3) << i;
        g.drawImageAt(image, x, 310);
        // Tiles are 130 wide with a gap of 10, so the fourth starts at 990 and ends at 1120,
        // inside the sheet's 1180.
        x += 140;
    }

    // Rows: plain, selected, with tags, a clip with a playable preview.
    auto rows = juce::ValueTree("presets");
    rows.appendChild(makePreset("Plain row"), nullptr);
    rows.appendChild(makePreset("Selected row"), nullptr);
    rows.appendChild(makePreset("Tagged row", -1, "warm,,soft pad,bass"), nullptr);
    auto clip = juce::ValueTree("clip");
    clip.setProperty("title", "A clip with a preview", nullptr);
    juce::ValueTree asset("asset");
    asset.setProperty("preview_link", url("media/a_p.mp3"), nullptr);
    clip.appendChild(asset, nullptr);
    rows.appendChild(clip, nullptr);
    int y = 460;
    std::vector<juce::Colour> rowColours;
    for (int i = 0; i < rows.getNumChildren(); ++i)
    {
        PresetItem row(rows.getChild(i));
        row.setSize(400, 20);
        row.selected = i == 1;
        const auto image = snapshot(row);
        // The row's title written at its left.
        EXPECT_TRUE(isDrawn(image, {0, 0, 200, 20}, 10)) << i;
        // Kept for the comparison after the loop, since each row component is gone at the end of
        // its pass.
        rowColours.push_back(dominantColour(image, image.getBounds()));
        g.drawImageAt(image, 570, y);
        y += 24;
    }
    EXPECT_GT(channelDistance(rowColours[1], rowColours[0]), 20) << "the selected row";
    // A separate strip, not the browser's own, so it can be given its own width while showing the
    // preset of the row clicked above.
    PropertiesBox box(fx.get());
    box.setSize(560, 40);
    box.setItem(cols.presetColumn.items[2]->tree);
    const auto strip = snapshot(box);
    EXPECT_TRUE(isDrawn(strip, {0, 0, 280, 40}, 20)) << "the strip's text";
    EXPECT_TRUE(isDrawn(strip, box.loadButton.getBounds(), 10)) << "the load button";
    g.drawImageAt(strip, 570, 570);

    g.setColour(juce::Colours::white);
    g.setFont(13.0f);
    g.drawText("browser, a row selected", 10, 2, 400, 16, juce::Justification::left);
    g.drawText("offline (scaled)", 570, 2, 300, 16, juce::Justification::left);
    g.drawText("tiles: User, local focused, web, art focused", 570, 292, 500, 16, juce::Justification::left);
    g.drawText("rows and details strip", 570, 442, 400, 16, juce::Justification::left);

    const auto file = picturesFolder().getChildFile("library-browser.png");
    ASSERT_TRUE(writePng(sheet, file));
    std::cout << "[picture] " << file.getFullPathName() << std::endl;
}

// A measurement, not a check: run with --gtest_also_run_disabled_tests.
TEST_F(BrowserPicturesTest, DISABLED_PaintTimeWith30TilesAnd200Rows)
{
    openBrowser();
    fill(30, 200);
    auto& cols = browser->searchLayout.searchCols;
    ASSERT_EQ(cols.packColumn.items.size(), 30);
    ASSERT_EQ(cols.presetColumn.items.size(), 200);

    juce::Image image(juce::Image::ARGB, browser->getWidth(), browser->getHeight(), true);
    constexpr int runs = 30;
    // Three paints outside the timing, so that one-time costs of the first paint do not enter the
    // average.
    for (int i = 0; i < 3; ++i)
    {
        juce::Graphics g(image);
        browser->paintEntireComponent(g, true);
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
    {
        juce::Graphics g(image);
        browser->paintEntireComponent(g, true);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / runs;
    // The columns paint only what their viewports show; the whole content once, for comparison.
    const auto start2 = std::chrono::steady_clock::now();
    // Painting the columns directly bypasses the clipping of their viewports. Both images are made
    // inside the timed loop, so their creation counts towards this average, unlike the one above,
    // which reuses its image.
    for (int i = 0; i < runs; ++i)
    {
        juce::Image all(juce::Image::ARGB, cols.presetColumn.getWidth(), cols.presetColumn.getHeight(), true);
        juce::Graphics g(all);
        cols.presetColumn.paintEntireComponent(g, true);
        juce::Image tiles(juce::Image::ARGB, cols.packColumn.getWidth(), cols.packColumn.getHeight(), true);
        juce::Graphics g2(tiles);
        cols.packColumn.paintEntireComponent(g2, true);
    }
    const double allMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start2).count() / runs;
    std::cout << "[measure] browser 550x600 with 30 tiles and 200 rows: " << ms << " ms per paint; every tile and row painted: " << allMs
              << " ms" << std::endl;
}
