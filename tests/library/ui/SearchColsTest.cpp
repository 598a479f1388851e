// The result columns, their tiles and rows: layout tables, pack focus and its animation, paging by
// scroll and for short lists, get-or-buy, double-click loads, drags, rows that appear at once,
// art cut short fetched again, and the tiles' and rows' timers stopping when they should.
#include "BrowserTestSupport.h"

using namespace ovlin::test;

namespace
{
using PackItem = SearchCols::PackColumn::PackItem;
using PresetItem = SearchCols::PresetColumn::PresetItem;

// Adds shortcuts over the columns that ColumnsTest provides. The references from tile and row
// point into the columns' own item lists, so a test must know that an item exists before asking
// for it, and must drop the reference once the columns are destroyed.
class SearchColsTest : public ColumnsTest
{
protected:
    // The pack column's timer drives the tile heights, so a stopped timer means the heights are
    // final. A failed ASSERT here leaves only this helper, not the calling test, which then goes
    // on with unsettled tiles.
    void settleAnimation()
    {
        ASSERT_TRUE(pumpUntil([&]
                              { return !cols->packColumn.isTimerRunning(); }));
        pumpFor(10);
    }
    // There is no range check in either accessor, which is why the tests assert items.size()
    // before using an index they are not sure of.
    PackItem& tile(int i) { return *cols->packColumn.items[i]; }
    PresetItem& row(int i) { return *cols->presetColumn.items[i]; }
    juce::ScrollBar& packBar() { return cols->packView.getVerticalScrollBar(); }
    // Scrolls a column to its end, as the user's wheel would.
    void scrollToEnd(juce::Viewport& view)
    {
        // The content's full height lies past the last valid position. The viewport limits it to
        // the furthest scroll, so no view height has to be subtracted.
        view.setViewPosition(0, view.getViewedComponent()->getHeight());
        pumpFor(20);
    }
};
} // namespace

TEST_F(SearchColsTest, ColumnLayoutTable)
{
    // The scroll bar's thickness is read from the view rather than fixed, because both column
    // widths depend on it: the view's width less 4 and the bar.
    const int bar = cols->packView.getScrollBarThickness();
    EXPECT_EQ(cols->packView.getBounds(), juce::Rectangle<int>(0, 0, 200, 400));
    EXPECT_EQ(cols->presetView.getBounds(), juce::Rectangle<int>(200, 0, 300, 400));
    EXPECT_EQ(cols->packColumn.getWidth(), 200 - 4 - bar);
    EXPECT_EQ(cols->presetColumn.getWidth(), 300 - 4 - bar);

    // Rows: 20 high at 20 * i, one empty row more than there are rows.
    const struct
    {
        // The height is (rows + 1) * 20, so five rows give 120 and an empty list still has one
        // blank row of 20.
        int rows, height;
    } presetCases[] = {{0, 20}, {1, 40}, {5, 120}};
    for (const auto& c : presetCases)
    {
        auto list = juce::ValueTree("presets");
        for (int i = 0; i < c.rows; ++i)
            list.appendChild(makePreset("P" + juce::String(i)), nullptr);
        // The list is handed straight to the column, so only the number of rows decides the height
        // here, not a search or a focused pack.
        cols->presetColumn.setPresets(list, false);
        EXPECT_EQ(cols->presetColumn.getHeight(), c.height) << c.rows;
        for (int i = 0; i < c.rows; ++i)
            EXPECT_EQ(row(i).getBounds(), juce::Rectangle<int>(0, 20 * i, cols->presetColumn.getWidth(), 20));
    }

    // Tiles: stacked with 10 between them; 16 more below; the focused one square up to 200.
    EXPECT_EQ(cols->packColumn.getHeight(), 16);
    add(makePack("One", 1));
    add(makePack("Two", 2));
    // Tile heights move towards their targets in steps, so bounds read before the timer stops
    // would be in-between values.
    settleAnimation();
    const int w = cols->packColumn.getWidth();
    // The first tile takes the focus without a press, which is why it is the tall one below.
    EXPECT_TRUE(tile(0).focused);
    EXPECT_EQ(tile(0).getBounds(), juce::Rectangle<int>(0, 0, w, juce::jmin(w, 200)));
    EXPECT_EQ(tile(1).getBounds(), juce::Rectangle<int>(0, tile(0).getBottom() + 10, w, w / 2));
    // The gap of 10 follows the last tile too, before the 16 of margin. With a width of 188, for
    // example, tile 0 ends at 188, tile 1 runs from 198 to 292, and the column is 318 high.
    EXPECT_EQ(cols->packColumn.getHeight(), tile(1).getBottom() + 10 + 16);
}

TEST_F(SearchColsTest, TileLayoutTable)
{
    // The target is the width for a focused tile and half the width for any other, both capped at
    // 200. At width 500 the unfocused half would be 250, so both cases meet at 200; at width 90
    // the half, 45, is below the cap.
    const struct
    {
        int width, height;
        bool focused;
        float target;
    } cases[] = {
        {150, 150, true, 150.0f},
        {150, 75, false, 75.0f},
        {500, 200, true, 200.0f},
        {500, 200, false, 200.0f},
        {90, 45, false, 45.0f},
    };
    for (const auto& c : cases)
    {
        PackItem item(makePack("Deep", 3));
        item.focused = c.focused;
        item.setSize(c.width, c.height);
        EXPECT_FLOAT_EQ(item.getTargetHeight(), c.target) << c.width;
        // A button's side is a sixth of the width, at most 30. At 150 by 150 the side is 25, which
        // puts the view button at x 48 and the download button at x 77, both at y 121. They stand
        // 2 either side of the centre, whether or not the tile is focused.
        const int s = juce::jmin(c.width / 6, 30);
        EXPECT_EQ(item.viewButton.getBounds(), juce::Rectangle<int>(c.width / 2 - s - 2, c.height - s - 4, s, s));
        EXPECT_EQ(item.downloadButton.getBounds(), juce::Rectangle<int>(c.width / 2 + 2, c.height - s - 4, s, s));
    }
    PackItem fresh(makePack("Deep", 3));
    // A tile that has been given no size starts at a height of 100, from which its animation sets
    // out.
    EXPECT_FLOAT_EQ(fresh.currentHeight, 100.0f);
    EXPECT_EQ(fresh.viewButton.getTooltip(), "Explore");
    EXPECT_EQ(fresh.downloadButton.getTooltip(), "Download");

    // The count: "preset_count", or the presets held when that is 0.
    auto counted = makePack("Deep", 3);
    // A count of 0 is treated as unknown, so the 7 held items are counted. Once the property says
    // 12 it wins, although the node still holds only 7.
    counted.setProperty("preset_count", 0, nullptr);
    addItems(counted, 7);
    EXPECT_EQ(PackItem(counted).getCountText(), "7 presets");
    counted.setProperty("preset_count", 12, nullptr);
    EXPECT_EQ(PackItem(counted).getCountText(), "12 presets");
}

TEST_F(SearchColsTest, OnlyTheFocusedTileShowsItsButtonsAndTheCollectivePacksNone)
{
    add(makePack("All"));
    add(makePack("Deep", 3));
    add(makePack("Warm", 4));
    settleAnimation();
    // "All" is focused (the first tile) but shows no buttons.
    EXPECT_TRUE(tile(0).focused);
    EXPECT_FALSE(tile(0).viewButton.isVisible());
    EXPECT_FALSE(tile(0).downloadButton.isVisible());

    // The point is near the top left corner, away from the buttons at the bottom centre, so the
    // press reaches the tile itself and moves the focus.
    Mouse::click(tile(1), {10.0f, 10.0f});
    settleAnimation();
    EXPECT_EQ(cols->packColumn.focusedPack, tile(1).tree);
    EXPECT_TRUE(tile(1).viewButton.isVisible());
    EXPECT_TRUE(tile(1).downloadButton.isVisible());
    EXPECT_LT(tile(1).viewButton.getRight(), tile(1).getWidth() / 2);
    EXPECT_GT(tile(1).downloadButton.getX(), tile(1).getWidth() / 2);
    EXPECT_FALSE(tile(2).viewButton.isVisible());
    EXPECT_FALSE(tile(2).downloadButton.isVisible());
    // The animation ends at the targets.
    EXPECT_FLOAT_EQ(tile(1).currentHeight, tile(1).getTargetHeight());
    EXPECT_FLOAT_EQ(tile(0).currentHeight, (float) (tile(0).getWidth() / 2));
}

TEST_F(SearchColsTest, PressingATilePointsTheSearchAtThePack)
{
    // This pack is made without an id and the next one with 42, which gives the two ways a search
    // can name its pack.
    auto byName = add(makePack("Local Pack"));
    addItems(byName, 2);
    auto byId = add(makePack("Web Pack", 42));
    addItems(byId, 4);
    cols->refreshUI();
    settleAnimation();
    ASSERT_EQ(cols->packColumn.items.size(), 2);

    const struct
    {
        // A pack with an id is searched by that id with the name cleared, and one without by its
        // name with the id at -1. Tile 1 is pressed first because tile 0 already has the focus, so
        // each press moves it.
        int tileIndex;
        int packId;
        const char* packName;
        int rows;
    } cases[] = {{1, 42, "", 4}, {0, -1, "Local Pack", 2}};
    for (const auto& c : cases)
    {
        // Pages left over from an earlier search must not carry over to the newly pressed pack.
        // Starting from 3 of 5 makes the reset to 1 of 1 visible.
        client().lastSearch.page = 3;
        client().lastSearch.lastPage = 5;
        Mouse::click(tile(c.tileIndex), {10.0f, 10.0f});
        EXPECT_EQ(client().lastSearch.packId, c.packId);
        EXPECT_EQ(client().lastSearch.packName, c.packName);
        EXPECT_EQ(client().lastSearch.page, 1);
        EXPECT_EQ(client().lastSearch.lastPage, 1);
        EXPECT_EQ(cols->presetColumn.items.size(), c.rows);
        // Comparing two ValueTrees asks whether they refer to the same node, so this shows that
        // the column works on the pack's own list and not on an equal copy.
        EXPECT_EQ(cols->presetColumn.presets, tile(c.tileIndex).tree.getChildWithName("presets"));
    }
}

TEST_F(SearchColsTest, ScrollingShowsTenMoreTilesAtATimeAndSameNamedPacksShareOne)
{
    // Each pack has its own name and id, so all 25 qualify for a tile, yet only the first ten get
    // one before any scrolling.
    for (int i = 1; i <= 25; ++i)
        add(makePack("Pack " + juce::String(i), i + 10));
    EXPECT_EQ(cols->packColumn.items.size(), 10);
    settleAnimation();
    client().lastSearch.page = 1;
    // A second page is on offer from the start, so the page staying at 1 in the loop shows that
    // packs already held are given tiles before the service is asked for more. The last step adds
    // only the five that remain.
    client().lastSearch.lastPage = 2;
    for (const int expected : {20, 25})
    {
        scrollToEnd(cols->packView);
        EXPECT_EQ(cols->packColumn.items.size(), expected);
        EXPECT_EQ(client().lastSearch.page, 1);
        settleAnimation();
    }
    // Every pack has a tile: the next page of the search, once, never beyond the last page.
    for (const int expected : {2, 2})
    {
        // The first round moves from page 1 to 2. The second finds the page already equal to
        // lastPage and must leave it there. The client is settled before each round so that an
        // earlier request does not get in the way of the next.
        settleClient();
        // The view has to leave the bottom first: setting a position it already has is no movement
        // and would not count as a scroll.
        cols->packView.setViewPosition(0, 0);
        pumpFor(10);
        scrollToEnd(cols->packView);
        EXPECT_EQ(client().lastSearch.page, expected);
    }
    // A second node of a shown name gets no tile.
    add(makePack("Pack 3", 99));
    EXPECT_EQ(cols->packColumn.items.size(), 25);
}

TEST_F(SearchColsTest, AShortListAsksForMoreWhenPressed)
{
    auto pack = add(makePack("Big", 9));
    // With 40 announced and 3 held the pack counts as incomplete, which is what lets a press ask
    // for more.
    pack.setProperty("preset_count", 40, nullptr);
    addItems(pack, 3);
    cols->refreshUI();
    pumpFor(20);
    ASSERT_EQ(cols->presetColumn.items.size(), 3);
    // Three rows fit without a scroll bar, so scrolling cannot trigger the next fetch and a press
    // has to do it.
    ASSERT_FALSE(cols->presetView.getVerticalScrollBar().isVisible());
    settleClient();

    // The client's pack is another: the focused tile asks for the pack's items from page 1.
    client().lastSearch.packId = 5;
    // Requests may already have been made while the columns were set up, so the check is for
    // growth over this number rather than for a fixed total.
    const auto before = service.countTo("/presets/get_presets/");
    // Three rows and the blank one make the column 80 high, so the press lands at y 75, in the
    // blank row below the last item.
    Mouse::click(cols->presetColumn, {20.0f, (float) cols->presetColumn.getHeight() - 5.0f});
    EXPECT_EQ(client().lastSearch.packId, 9);
    EXPECT_TRUE(pumpUntil([&]
                          { return service.countTo("/presets/get_presets/") > before; }));

    // Everything loaded: no more requests.
    pack.setProperty("preset_count", 3, nullptr);
    // Now the announced count equals the 3 rows held. The foreign packId of 5 serves as a marker:
    // a new search would have changed it to 9.
    settleClient();
    client().lastSearch.packId = 5;
    cols->checkForMorePresets();
    EXPECT_EQ(client().lastSearch.packId, 5);
}

// One strip at the right of a row serves both actions, and whether the item's file is on disk
// decides which. The request totals keep running through the test, so a purchase count that stays
// at 1 means that the later presses bought nothing.
TEST_F(SearchColsTest, GetOrBuyBuysWhatIsOnDiskAndFetchesWhatIsNot)
{
    auto pack = add(makePack("Store", 8));
    auto list = pack.getOrCreateChildWithName("presets", nullptr);
    auto onDisk = makePreset("Fetched", 501);
    onDisk.setProperty("preview_link", url("media/Store/fetched.wav"), nullptr);
    auto missing = makePreset("Missing", 502);
    missing.setProperty("preview_link", url("media/Store/missing.wav"), nullptr);
    list.appendChild(onDisk, nullptr);
    list.appendChild(missing, nullptr);
    // This is the local path that belongs to the link. A file placed there makes the first row
    // count as already fetched, while the second row's link has no such file.
    const auto file = getLocalFileForDownload(juce::URL(url("media/Store/fetched.wav")));
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(file.replaceWithText("RIFF"));
    service.setFile("/media/Store/missing.wav", "RIFF....");
    service.setReply("/presets/purchase/", R"({"error_message":"Insufficient Balance"})");
    cols->refreshUI();
    pumpFor(20);
    ASSERT_EQ(cols->presetColumn.items.size(), 2);
    // The point lies 19 in from the right edge and halfway down a row 20 high, inside the strip
    // that gets or buys.
    const auto buyPoint = [&](int i)
    { return juce::Point<float>((float) row(i).getWidth() - 19.0f, 10.0f); };

    // Without login: the client's message, nothing asked of the service.
    Mouse::click(row(0), buyPoint(0));
    EXPECT_EQ(takeShown(), juce::StringArray("Not Logged In!"));
    // The login is checked before any request goes out, so a refused press leaves no trace at the
    // service.
    EXPECT_EQ(service.countTo("/presets/purchase/"), 0u);

    // Without balance: the service's message, nothing bought.
    logIn(77, "buyer@example.com", 0.0);
    Mouse::click(row(0), buyPoint(0));
    EXPECT_EQ(service.countTo("/presets/purchase/"), 1u);
    EXPECT_EQ(takeShown(), juce::StringArray("Insufficient Balance"));
    // The node is marked as owned only by a purchase that succeeds, so an error reply must leave
    // both it and the balance untouched.
    EXPECT_FALSE(onDisk.hasProperty("owned"));
    EXPECT_DOUBLE_EQ(API_Adaptor::getUserBalanceValue(), 0.0);

    // A file not on disk is fetched, not bought.
    Mouse::click(row(1), buyPoint(1));
    EXPECT_EQ(service.countTo("/presets/purchase/"), 1u);
    EXPECT_TRUE(pumpUntil([&]
                          { return service.countTo("/media/Store/missing.wav") == 1; }));

    // Left of the strip the press only selects.
    Mouse::click(row(0), {30.0f, 10.0f});
    EXPECT_EQ(service.countTo("/presets/purchase/"), 1u);
    EXPECT_EQ(cols->presetColumn.selectedPreset, onDisk);
    EXPECT_TRUE(takeShown().isEmpty());
}

TEST_F(SearchColsTest, DoubleClickLoadsPresetsByNameAndClipsFromDisk)
{
    auto pack = add(makePack("Mixed", 3));
    auto list = pack.getOrCreateChildWithName("presets", nullptr);
    // The three items cover the ways to load: a preset known by name, a clip with a path on disk,
    // and a clip that has only a link.
    auto preset = makePreset("Soft", 11);
    auto clip = juce::ValueTree("clip");
    clip.setProperty("title", "Kick", nullptr);
    const auto onDisk = appDir().getChildFile("clips").getChildFile("kick.wav");
    onDisk.getParentDirectory().createDirectory();
    ASSERT_TRUE(onDisk.replaceWithText("RIFF"));
    clip.setProperty("path", onDisk.getFullPathName(), nullptr);
    auto fetch = juce::ValueTree("clip");
    fetch.setProperty("title", "Snare", nullptr);
    fetch.setProperty("preview_link", url("media/Mixed/snare.wav"), nullptr);
    service.setFile("/media/Mixed/snare.wav", "RIFF....");
    for (auto* item : {&preset, &clip, &fetch})
        list.appendChild(*item, nullptr);
    cols->refreshUI();
    pumpFor(20);
    ASSERT_EQ(cols->presetColumn.items.size(), 3);

    // Presets: the copy becomes the processor's library metadata and the preset loads by name.
    client().lastSearch.searchType = SEARCH_PRESETS;
    Mouse::doubleClick(row(0), {30.0f, 10.0f});
    EXPECT_EQ(fx->getCurrentMetadata().getProperty("name").toString(), "Soft");
    EXPECT_EQ((int) fx->getCurrentMetadata().getProperty("id"), 11);
    // Loading carries on after the click returns, so the processor must be idle before the clips
    // are tried.
    ASSERT_TRUE(waitUntilIdle(*fx));

    // Clips: a path on disk loads directly, a missing file is fetched.
    client().lastSearch.searchType = SEARCH_AUDIO;
    Mouse::doubleClick(row(1), {30.0f, 10.0f});
    EXPECT_EQ(fx->loadedAudio, juce::Array<juce::File>(onDisk));
    Mouse::doubleClick(row(2), {30.0f, 10.0f});
    // The size stays at 1 because a clip that is not on disk is only requested by the
    // double-click; nothing is handed to the processor at that moment.
    EXPECT_EQ(fx->loadedAudio.size(), 1);
    EXPECT_TRUE(pumpUntil([&]
                          { return service.countTo("/media/Mixed/snare.wav") == 1; }));
}

TEST_F(SearchColsTest, ADragCarriesTheItemsAddressOnceTenPixelsAway)
{
    auto pack = add(makePack("Drag", 3));
    auto clip = juce::ValueTree("clip");
    clip.setProperty("title", "Loop", nullptr);
    clip.setProperty("preview_link", url("media/Drag/loop_p.mp3"), nullptr);
    pack.getOrCreateChildWithName("presets", nullptr).appendChild(clip, nullptr);
    cols->refreshUI();
    pumpFor(20);
    ASSERT_EQ(cols->presetColumn.items.size(), 1);
    auto& r = row(0);

    // Distances are measured from this press at (30, 10). The first move is 6 away and starts
    // nothing; the second, 12 across and 2 down, is about 12.2 away and passes the limit of ten.
    // The moves carry the left button flag, as without it they would be plain hovering.
    Mouse::press(r, {30.0f, 10.0f});
    Mouse::send(r, {36.0f, 10.0f}, juce::ModifierKeys().withFlags(juce::ModifierKeys::leftButtonModifier));
    EXPECT_FALSE(r.isDragAndDropActive());
    Mouse::send(r, {42.0f, 12.0f}, juce::ModifierKeys().withFlags(juce::ModifierKeys::leftButtonModifier));
    ASSERT_TRUE(r.isDragAndDropActive());
    EXPECT_EQ(r.getCurrentDragDescription().toString(), url("media/Drag/loop_p.mp3"));
    Mouse::release(r, {42.0f, 12.0f});
    // A drag is not over the moment the button is released, so its end is waited for before the
    // row is used no further.
    EXPECT_TRUE(pumpUntil([&]
                          { return !r.isDragAndDropActive(); },
                          3000));

    // The description prefers the path, then the download link.
    PresetItem item(makePreset("P"));
    // The properties are added from the weaker to the stronger, so the second check shows the path
    // winning while the download link is still present.
    item.tree.setProperty("download_link", "https://example.invalid/p.fx", nullptr);
    EXPECT_EQ(item.getDragDescription(), "https://example.invalid/p.fx");
    item.tree.setProperty("path", "/tmp/p.fx", nullptr);
    EXPECT_EQ(item.getDragDescription(), "/tmp/p.fx");
}

TEST_F(SearchColsTest, RowsAddedBelowTheFocusedPackAppearAtOnce)
{
    auto pack = add(makePack("Live", 3));
    addItems(pack, 2);
    cols->refreshUI();
    pumpFor(20);
    ASSERT_EQ(cols->packColumn.focusedPack, pack);
    ASSERT_EQ(cols->presetColumn.items.size(), 2);

    // The row is added from a second thread under the lock that guards the search results. The
    // join makes the addition complete before the messages are pumped, and the test thread must
    // not hold searchLock meanwhile or the two would wait for each other. There is no refreshUI
    // call: the change itself has to bring up the row.
    std::thread([&]
                {
                    const juce::ScopedLock sl(SearchLayout::searchLock);
                    pack.getChildWithName("presets").appendChild(makePreset("Third", 300), nullptr); })
        .join();
    pumpFor(30);
    ASSERT_EQ(cols->presetColumn.items.size(), 3);
    // The row shows the live node, not a copy.
    EXPECT_EQ(row(2).tree, pack.getChildWithName("presets").getChild(2));
}

TEST_F(SearchColsTest, ArtCutShortIsFetchedAgainAndTheTilesPollingStops)
{
    const auto art = pngBytes(pngOf(64, 64, juce::Colours::teal));
    // The service holds the whole picture while the local copy is cut in half, so a valid image
    // can only come from a new fetch.
    service.setFile("/art/deep.png", art);
    auto pack = makePack("Deep", 3);
    pack.setProperty("image_link", url("art/deep.png"), nullptr);
    const auto cached = getLocalFileForDownload(juce::URL(url("art/deep.png")));
    ASSERT_NE(cached, juce::File());
    cached.getParentDirectory().createDirectory();
    // Half a picture: no end chunk.
    ASSERT_TRUE(cached.replaceWithData(art.data(), art.size() / 2));

    add(pack);
    ASSERT_EQ(cols->packColumn.items.size(), 1);
    auto& t = tile(0);
    ASSERT_TRUE(pumpUntil([&]
                          { return t.artImage.isValid(); }));
    // Exactly one request is expected: none would mean the broken copy was accepted, and more
    // would mean it was fetched repeatedly.
    EXPECT_EQ(service.countTo("/art/deep.png"), 1u);
    EXPECT_EQ(t.artFile, cached);
    EXPECT_EQ(t.artImage.getWidth(), 64);
    // Art on disk and no download: the tile stops polling.
    ASSERT_TRUE(pumpUntil([&]
                          { return !t.isTimerRunning(); },
                          3000));
    EXPECT_FALSE(t.artRequested);
}

TEST_F(SearchColsTest, ATilePollsOnlyWhileItsArtIsAwaited)
{
    // The stalled reply keeps the art outstanding for the whole test, so the tile has a lasting
    // reason to poll.
    service.setFault("/art/slow.png", Fault::stall);
    auto waiting = makePack("Slow", 4);
    waiting.setProperty("artwork_link", url("art/slow.png"), nullptr);
    add(waiting);
    add(makePack("Plain", 5));
    auto& awaited = tile(0);
    auto& plain = tile(1);
    ASSERT_TRUE(pumpUntil([&]
                          { return awaited.isTimerRunning(); }));
    EXPECT_EQ(awaited.getTimerInterval(), PackItem::artPollMs);
    EXPECT_TRUE(awaited.artRequested);
    // Neither a link nor a download: nothing to poll for.
    plain.startTimer(PackItem::artPollMs);
    ASSERT_TRUE(pumpUntil([&]
                          { return !plain.isTimerRunning(); },
                          2000));
    // The long wait gives the waiting tile time for further ticks, which must neither end the
    // polling nor send the request again.
    pumpFor(1100);
    EXPECT_TRUE(awaited.isTimerRunning());
    // One request however long the art takes.
    EXPECT_EQ(service.countTo("/art/slow.png"), 1u);
    // The window and columns go before the stalled request is released, so no tile is left for it
    // to report to. From here on the references awaited and plain are dead.
    window.reset();
    cols.reset();
    service.clearFaults();
    service.stop();
}

TEST_F(SearchColsTest, TheRowGlowFadesInFiftyStepsAndStops)
{
    auto pack = add(makePack("Glow", 3));
    addItems(pack, 2);
    cols->refreshUI();
    pumpFor(20);
    auto& r = row(1);
    // A row starts with its count at 100, past the end of the fade, so it has no glow and needs no
    // timer.
    EXPECT_EQ(r.fadeCount, 100);
    EXPECT_FALSE(r.isTimerRunning());

    // Hover is judged by the display's real pointer.
    juce::Desktop::setMousePosition(r.localPointToGlobal(juce::Point<int>(30, 10)));
    Mouse::send(r, {30.0f, 10.0f}, {});
    ASSERT_TRUE(pumpUntil([&]
                          { return r.isMouseOver(); },
                          2000));
    // Painting the row under the pointer is what the checks rely on: afterwards the count is back
    // near its start and the timer runs. A few ticks may already have passed, hence less than 3
    // rather than 0.
    snapshot(r);
    EXPECT_TRUE(r.isTimerRunning());
    EXPECT_LT(r.fadeCount, 3);
    // The real pointer has to move away as well as the leave event being sent, or the row would
    // still count as hovered and the fade would not run out.
    juce::Desktop::setMousePosition({1270, 1010});
    Mouse::leave(r);
    ASSERT_TRUE(pumpUntil([&]
                          { return !r.isTimerRunning(); },
                          3000));
    // The count stops at fadeSteps and does not return to the 100 it began with, so the two
    // resting values differ.
    EXPECT_EQ(r.fadeCount, PresetItem::fadeSteps);
}

TEST_F(SearchColsTest, TheRefreshWaitsForAWindow)
{
    // These columns are not placed in any window. The results hold a pack and refreshUI is called
    // directly, yet no tile may be made.
    SearchCols offscreen(fx.get());
    offscreen.setSize(300, 200);
    juce::ValueTree tree("results");
    offscreen.linkSearchResults(tree);
    tree.getOrCreateChildWithName("packs", nullptr).appendChild(makePack("Hidden"), nullptr);
    offscreen.refreshUI();
    pumpFor(20);
    EXPECT_TRUE(offscreen.packColumn.items.isEmpty());
}

TEST_F(SearchColsTest, AssetAddressTable)
{
    // A null argument leaves the property out altogether instead of setting it to empty text, so
    // each case shows which link is used when others are absent.
    auto make = [](const char* assetDownload, const char* assetPreview, const char* own)
    {
        juce::ValueTree item("preset");
        juce::ValueTree asset("asset");
        if (assetDownload != nullptr)
            asset.setProperty("download_link", assetDownload, nullptr);
        if (assetPreview != nullptr)
            asset.setProperty("preview_link", assetPreview, nullptr);
        item.appendChild(asset, nullptr);
        if (own != nullptr)
            item.setProperty("preview_link", own, nullptr);
        return item;
    };
    const struct
    {
        // The asset's download link is used when its preview link is there too, and the preview
        // link serves alone. With a download link but no preview link in the asset, the item's own
        // preview link is taken. Without any link the address is empty.
        juce::ValueTree item;
        const char* expected;
    } cases[] = {
        {make("https://h.invalid/d", "https://h.invalid/p", nullptr), "https://h.invalid/d"},
        {make(nullptr, "https://h.invalid/p", nullptr), "https://h.invalid/p"},
        {make("https://h.invalid/d", nullptr, "https://h.invalid/own"), "https://h.invalid/own"},
        {make(nullptr, nullptr, nullptr), ""},
    };
    // Taking c by value drops the table's const; the copied ValueTree still refers to the same
    // node.
    for (auto c : cases)
        EXPECT_EQ(SearchCols::getAssetURL(c.item).toString(false), c.expected);
}

TEST_F(SearchColsTest, APackDownloadShowsOnTheTileAndItsButtonStopsIt)
{
    const int id = 61;
    // This record tells the library what the pack contains, listing 40 names under the keys "0" to
    // "39". It is stored before the click, so the download has known work to do.
    juce::ValueTree record("response");
    record.setProperty("id", id, nullptr);
    record.setProperty("name", "Slow Pack", nullptr);
    record.setProperty("plugin", fx->getName(), nullptr);
    juce::ValueTree names("presets");
    for (int i = 0; i < 40; ++i)
        names.setProperty(juce::String(i), "Slow " + juce::String(i), nullptr);
    record.appendChild(names, nullptr);
    library->updatePackMeta(fx->getName(), record);
    // Holding back each reply by 100 ms keeps the download running long enough to be observed and
    // then stopped by the second click.
    service.setFault("/presets/get_preset/", Fault::waitBeforeHeaders, 100);

    auto pack = makePack("Slow Pack", id);
    pack.setProperty("plugin", fx->getName(), nullptr);
    add(pack);
    settleAnimation();
    auto& t = tile(0);
    ASSERT_TRUE(t.downloadButton.isVisible());
    ASSERT_TRUE(t.viewButton.isVisible());

    Mouse::click(t.downloadButton, {5.0f, 5.0f});
    ASSERT_TRUE(library->isDownloadingPack(id));
    EXPECT_TRUE(t.isTimerRunning());
    EXPECT_EQ(t.getTimerInterval(), PackItem::downloadPollMs);
    // The button changes its look on a later tick of the tile's timer, not within the click, so
    // the state is waited for.
    ASSERT_TRUE(pumpUntil([&]
                          { return t.downloadButton.getToggleState(); },
                          2000));
    // The top edge is that of the usual buttons, but the size is a fixed 20 and the button is
    // centred. On a tile 188 square, for example, y is 188 - 30 - 4 = 154 and x is 84.
    const int y = t.getHeight() - juce::jmin(t.getWidth() / 6, 30) - 4;
    EXPECT_EQ(t.downloadButton.getBounds(), juce::Rectangle<int>(t.getWidth() / 2 - 10, y, 20, 20));
    EXPECT_FALSE(t.viewButton.isVisible());
    EXPECT_TRUE(hasMoreThanOneColour(snapshot(t)));

    // The red cross stops it; with no art to wait for, the tile stops polling.
    Mouse::click(t.downloadButton, {5.0f, 5.0f});
    // The download ends within the click, whereas the tile notices on its next tick, which is why
    // only the timer is waited for.
    EXPECT_FALSE(library->isDownloadingPack(id));
    ASSERT_TRUE(pumpUntil([&]
                          { return !t.isTimerRunning(); },
                          2000));
    EXPECT_FALSE(t.downloadButton.getToggleState());
    EXPECT_TRUE(t.viewButton.isVisible());
    service.clearFaults();
}

TEST_F(SearchColsTest, APackNameTheNameRulesRefuseGivesNoArtFolder)
{
    // A picture in the application folder, one level above the samples folder.
    const auto outside = appDir().getChildFile("outside.png");
    // This picture lies where the well-formed name leads, so the first case proves that art is
    // found at all and that the refusals below are not just an empty folder.
    const auto inside = samplesDir().getChildFile("Good Pack").getChildFile("cover.png");
    for (const auto& file : {outside, inside})
    {
        file.getParentDirectory().createDirectory();
        juce::FileOutputStream out(file);
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(pngOf(32, 32, juce::Colours::purple), out));
    }
    const struct
    {
        // The refused names contain parent steps. The last one even ends in the name of the good
        // folder, so it is the form of the name that counts and not only where the path would end.
        const char* name;
        bool art;
    } cases[] = {{"Good Pack", true}, {"..", false}, {"Good Pack/..", false}, {"../Samples/Good Pack", false}};
    // One index gives each pack its own id, from 70 to 73, and finds its tile, since every added
    // pack gets the next tile even when its name is refused for art.
    int index = 0;
    for (const auto& c : cases)
    {
        auto pack = makePack(c.name, 70 + index);
        pack.setProperty("producer", "Somebody", nullptr);
        add(pack);
        auto& t = tile(index++);
        pumpFor(30);
        EXPECT_EQ(t.artImage.isValid(), c.art) << c.name;
        if (c.art)
            EXPECT_EQ(t.artFile, inside);
        else
            EXPECT_EQ(t.artFile, juce::File()) << c.name;
    }
}

TEST_F(SearchColsTest, OnlyAdministratorsUploadArtAndOnlyPictures)
{
    auto pack = add(makePack("Art Pack", 81));
    auto& t = tile(0);
    const auto picture = appDir().getChildFile("new.png");
    picture.getParentDirectory().createDirectory();
    // The content is plain text on purpose: the drop is accepted below, so the file is judged by
    // its name and not by being decoded.
    ASSERT_TRUE(picture.replaceWithText("not really a picture"));
    const auto text = appDir().getChildFile("notes.txt");
    ASSERT_TRUE(text.replaceWithText("notes"));

    EXPECT_FALSE(t.isInterestedInFileDrag({picture.getFullPathName()}));
    // The drop is delivered although the tile declined interest, so filesDropped has to check for
    // an administrator itself.
    t.filesDropped({picture.getFullPathName()}, 5, 5);
    logIn(5, "admin@example.com", 10.0);
    shared->setAdminUserIds({"5"});
    EXPECT_TRUE(t.isInterestedInFileDrag({picture.getFullPathName()}));
    // One file that is not a picture spoils the whole drop, even with a picture beside it. The
    // zero count below covers this drop and the earlier one made without a login.
    t.filesDropped({text.getFullPathName(), picture.getFullPathName()}, 5, 5);
    settleClient();
    EXPECT_EQ(service.countTo("/presets/pack/update/"), 0u);

    t.filesDropped({picture.getFullPathName()}, 5, 5);
    ASSERT_TRUE(pumpUntil([&]
                          { return service.countTo("/presets/pack/update/") == 1; }));
    const auto request = service.requestsTo("/presets/pack/update/")[0];
    EXPECT_EQ(request.field("id"), "81");
    ASSERT_EQ(request.files.size(), 1u);
    EXPECT_EQ(request.files[0].field, "pack_image");
    EXPECT_EQ(request.files[0].contentType, "image");
    // Then the pack's record is asked for again.
    EXPECT_TRUE(pumpUntil([&]
                          { return service.countTo("/presets/get_pack/") >= 1; }));
}

TEST_F(SearchColsTest, AnAdministratorsMenuClickShowsTheNodesProperties)
{
    auto pack = add(makePack("Inspect", 91));
    addItems(pack, 1);
    auto& t = tile(0);
    const auto right = juce::ModifierKeys::rightButtonModifier;

    // Not an administrator: no menu.
    Mouse::click(t, {10.0f, 10.0f}, right);
    pumpFor(50);
    // dismissAllActiveMenus returns whether it closed a menu, so it serves both as the test for an
    // open menu and as the cleanup. The pumping before it gives a menu time to open.
    EXPECT_FALSE(juce::PopupMenu::dismissAllActiveMenus());

    logIn(5, "admin@example.com", 10.0);
    shared->setAdminUserIds({"5"});
    Mouse::click(t, {10.0f, 10.0f}, right);
    pumpFor(50);
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    // The closed menu gets time to go away, so that the next check cannot count it again.
    pumpFor(50);

    // A plain left click shows none either.
    Mouse::click(t, {10.0f, 10.0f});
    pumpFor(50);
    EXPECT_FALSE(juce::PopupMenu::dismissAllActiveMenus());
}
