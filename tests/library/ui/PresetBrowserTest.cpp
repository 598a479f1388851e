// The browser window and its search bar: the layout tables, the selection shown in the details
// strip, the strip's loads, the busy and offline indicators' timer, a browser deleted while it
// still searches, and the frame's browse button getting its panel.
#include "BrowserTestSupport.h"
#include "common/PictureChecks.h"

#include "library/ui/LibraryUI.h"
#include "ui/editor/AP_Layout.h"
#include "ui/editor/Screen.h"
#include "modulation/ui/ModRow.h"
#include "ui/look/kit/SettingsWindow.h"

using namespace ovlin::test;

namespace
{
class PresetBrowserTest : public BrowserTest
{
protected:
    void TearDown() override
    {
        window.reset();
        browser.reset();
        BrowserTest::TearDown();
    }

    void openBrowser()
    {
        browser = std::make_unique<PresetBrowserLayout>(fx.get());
        window = std::make_unique<BrowserWindow>(*browser);
        settle();
    }

    SearchLayout& layout() { return browser->searchLayout; }

    // Every search thread idle and every queued request served.
    void settle()
    {
        auto idle = [&]
        { return !layout().isBusy() && client().getNumQueuedRequests() == 0; };
        ASSERT_TRUE(pumpUntil(idle));
        pumpFor(150);
        ASSERT_TRUE(pumpUntil(idle));
    }

    // Puts packs into the results as the merges do (under the search lock) and lets the relay run.
    juce::ValueTree inject(juce::ValueTree pack)
    {
        {
            const juce::ScopedLock sl(SearchLayout::searchLock);
            layout().resultsTree.getOrCreateChildWithName("packs", nullptr).appendChild(pack, nullptr);
        }
        pumpFor(30);
        return pack;
    }

    std::unique_ptr<PresetBrowserLayout> browser;
    std::unique_ptr<BrowserWindow> window;
};
} // namespace

TEST_F(PresetBrowserTest, TheBodyTakesTheStripsRoomWhileNothingIsSelected)
{
    openBrowser();
    EXPECT_EQ(browser->getWidth(), 550);
    EXPECT_EQ(browser->getHeight(), 600);
    const struct
    {
        bool selected;
        juce::Rectangle<int> body, strip;
    } cases[] = {
        {false, {10, 10, 530, 580}, {10, 600, 530, 0}},
        {true, {10, 10, 530, 540}, {10, 550, 530, 40}},
    };
    for (const auto& c : cases)
    {
        browser->selectionChanged(c.selected ? makePreset("Warm") : juce::ValueTree());
        EXPECT_EQ(browser->searchLayout.getBounds(), c.body) << c.selected;
        EXPECT_EQ(browser->propertiesBox.getBounds(), c.strip) << c.selected;
        EXPECT_EQ(browser->propertiesBox.isVisible(), c.selected);
    }
}

TEST_F(PresetBrowserTest, TheSearchBarIsCentredWithItsToggles)
{
    openBrowser();
    auto& bar = layout();
    const struct
    {
        int width;
        bool toggles;
        int boxX, boxWidth;
    } cases[] = {
        {368, true, 184 - 99 + 58, 140}, // 140 wide up to 368 pixels
        {369, true, 184 - 99 + 58, 141},
        {600, true, 300 - 144 + 58, 230},
        {600, false, 300 - 144, 230}, // no toggles: not shifted
    };
    for (const auto& c : cases)
    {
        bar.localButton.setVisible(c.toggles);
        bar.onlineButton.setVisible(c.toggles);
        bar.setSize(c.width, 400);
        bar.resized();
        EXPECT_EQ(bar.searchBox.getWidth(), c.boxWidth) << c.width;
        EXPECT_EQ(bar.searchBox.getX(), c.boxX) << c.width;
        EXPECT_EQ(bar.searchBox.getHeight(), 30);
        EXPECT_EQ(bar.searchCols.getBounds(), juce::Rectangle<int>(0, 38, c.width, 362));
        if (c.toggles)
        {
            const int x = c.width / 2 - (58 + c.boxWidth) / 2;
            EXPECT_EQ(bar.localButton.getBounds(), juce::Rectangle<int>(x, 5, 25, 20));
            EXPECT_EQ(bar.onlineButton.getBounds(), juce::Rectangle<int>(x + 29, 5, 25, 20));
        }
    }
    EXPECT_EQ(bar.localButton.getTooltip(), "Search local");
    EXPECT_EQ(bar.onlineButton.getTooltip(), "Search online");
    EXPECT_TRUE(bar.localButton.getToggleState());
    EXPECT_TRUE(bar.onlineButton.getToggleState());
}

TEST_F(PresetBrowserTest, ASelectionShowsTheStripAndANewSearchHidesIt)
{
    openBrowser();
    auto pack = makePack("Warm Pack", 7);
    addItems(pack, 3);
    inject(pack);
    auto& cols = layout().searchCols;
    ASSERT_EQ(cols.packColumn.items.size(), 1);

    // A press on the tile focuses the pack: the strip shows the pack.
    Mouse::click(*cols.packColumn.items[0], {20.0f, 20.0f});
    EXPECT_TRUE(browser->propertiesBox.isVisible());
    EXPECT_EQ(browser->propertiesBox.item, pack);
    ASSERT_EQ(cols.presetColumn.items.size(), 3);

    // A press on a row selects it: the strip shows the row's item.
    Mouse::click(*cols.presetColumn.items[1], {20.0f, 10.0f});
    EXPECT_EQ(layout().focusedTree, pack.getChildWithName("presets").getChild(1));
    EXPECT_EQ(browser->propertiesBox.item, pack.getChildWithName("presets").getChild(1));
    EXPECT_TRUE(cols.presetColumn.items[1]->selected);
    EXPECT_FALSE(cols.presetColumn.items[0]->selected);
    EXPECT_EQ(browser->searchLayout.getHeight(), 540);

    // A new search clears the selection and gives the strip's room back.
    juce::Label text;
    text.setText("warm", juce::dontSendNotification);
    layout().labelTextChanged(&text);
    EXPECT_FALSE(browser->propertiesBox.isVisible());
    EXPECT_EQ(browser->searchLayout.getHeight(), 580);
    EXPECT_TRUE(cols.packColumn.items.isEmpty());
    EXPECT_TRUE(cols.presetColumn.items.isEmpty());
    EXPECT_FALSE(layout().focusedTree.isValid());
    settle();
}

TEST_F(PresetBrowserTest, ClearingTheTextByTheMarkSearchesForNothing)
{
    openBrowser();
    auto& bar = layout();
    juce::Label text;
    text.setText("warm", juce::dontSendNotification);
    bar.labelTextChanged(&text);
    EXPECT_EQ(bar.getSearchParams()->searchText, "warm");
    settle();

    bar.searchBox.setText("warm", juce::dontSendNotification);
    Mouse::click(bar.searchBox, {(float) bar.searchBox.getWidth() - 5.0f, 15.0f});
    EXPECT_EQ(bar.searchBox.getText(), "search");
    EXPECT_EQ(bar.getSearchParams()->searchText, "");
    settle();
}

TEST_F(PresetBrowserTest, TheIndicatorTimerRunsOnlyWhileBusyOrOffline)
{
    openBrowser();
    auto& bar = layout();
    // No search running and the service reachable: no timer, and the columns stay uncovered.
    ASSERT_TRUE(pumpUntil([&]
                          { return !bar.isTimerRunning(); }));

    // A local pass that cannot take the library yet is a running search: the spinner's timer.
    {
        const juce::ScopedLock held(library->libraryLock);
        bar.searchLocal();
        ASSERT_TRUE(pumpUntil([&]
                              { return bar.isSearching(); }));
        bar.repaint();
        pumpFor(60);
        EXPECT_TRUE(bar.isTimerRunning());
        EXPECT_EQ(bar.getTimerInterval(), SearchLayout::busyTimerMs);
    }
    settle();
    ASSERT_TRUE(pumpUntil([&]
                          { return !bar.isTimerRunning(); }));

    // Offline: the dots animate on a 100 ms timer until the connection is back.
    shared->connected = false;
    bar.repaint();
    pumpFor(60);
    EXPECT_TRUE(bar.isTimerRunning());
    EXPECT_EQ(bar.getTimerInterval(), SearchLayout::offlineTimerMs);
    shared->connected = true;
    ASSERT_TRUE(pumpUntil([&]
                          { return !bar.isTimerRunning(); },
                          2000));
}

TEST_F(PresetBrowserTest, TheStripTable)
{
    PropertiesBox box(fx.get());
    box.setSize(400, 40);
    auto list = makePack("Warm Pack").getOrCreateChildWithName("presets", nullptr);
    auto inList = makePreset("Soft");
    list.appendChild(inList, nullptr);
    auto named = makePack("Deep");
    auto belowNamed = juce::ValueTree("item");
    belowNamed.setProperty("name", "Pad", nullptr);
    named.appendChild(belowNamed, nullptr);
    auto clip = juce::ValueTree("clip");
    clip.setProperty("title", "Kick", nullptr);
    clip.setProperty("pack", "Drums", nullptr);
    clip.setProperty("artist", "Ana", nullptr);
    auto audioPack = makePack("Loops");
    audioPack.setProperty("producer", "Rui", nullptr);

    const struct
    {
        juce::ValueTree node;
        bool button;
        const char* text;
    } cases[] = {
        {clip, true, "Kick     Pack: Drums     By: Ana"},
        {audioPack, false, "Loops     By: Rui"},
        {inList, true, "Soft"}, // its parent is the list, which has no name
        {belowNamed, false, "Pad     Pack: Deep"},
    };
    for (const auto& c : cases)
    {
        box.setItem(c.node);
        EXPECT_EQ(box.loadButton.isVisible(), c.button) << c.text;
        EXPECT_EQ(box.getText(), c.text);
    }
    EXPECT_EQ(box.loadButton.getBounds(), juce::Rectangle<int>(290, 5, 100, 30));
    EXPECT_EQ(box.loadButton.getButtonText(), "Load");
}

TEST_F(PresetBrowserTest, TheStripLoadsPresetsAndClips)
{
    // Two saved presets; "B" is the current one.
    for (const char* name : {"A", "B"})
    {
        fx->setPresetProperty("name", name);
        ASSERT_TRUE(fx->saveCurrentPreset());
    }
    ASSERT_TRUE(waitUntilIdle(*fx));
    openBrowser();
    auto& box = browser->propertiesBox;
    client().lastSearch.searchType = SEARCH_PRESETS;

    // The name comes from "presetName" when "preset_name" is empty.
    auto item = juce::ValueTree("preset");
    item.setProperty("preset_name", "", nullptr);
    item.setProperty("presetName", "A", nullptr);
    browser->selectionChanged(item);
    box.loadButton.triggerClick();
    pumpFor(20);
    ASSERT_TRUE(waitUntilIdle(*fx));
    EXPECT_EQ(fx->getCurrentPresetName(), "A");
    EXPECT_FALSE(browser->isVisible());

    // The current preset again: nothing reloads, the browser still goes.
    browser->setVisible(true);
    const int loadsBefore = fx->loadSceneCalls.load();
    browser->selectionChanged(item);
    box.loadButton.triggerClick();
    pumpFor(20);
    ASSERT_TRUE(waitUntilIdle(*fx));
    EXPECT_EQ(fx->loadSceneCalls.load(), loadsBefore);
    EXPECT_FALSE(browser->isVisible());

    // Clips: an owned one loads its full file, one not owned its preview; a missing file is fetched.
    client().lastSearch.searchType = SEARCH_AUDIO;
    auto clip = juce::ValueTree("clip");
    clip.setProperty("title", "Kick", nullptr);
    clip.setProperty("download_link", url("media/Drums/kick.wav"), nullptr);
    clip.setProperty("preview_link", url("media/Drums/hat_p.mp3"), nullptr);
    const auto full = getLocalFileForDownload(juce::URL(url("media/Drums/kick.wav")));
    ASSERT_NE(full, juce::File());
    full.getParentDirectory().createDirectory();
    ASSERT_TRUE(full.replaceWithText("RIFF"));
    for (const bool owned : {true, false})
    {
        clip.setProperty("owned", owned, nullptr);
        browser->setVisible(true);
        fx->loadedAudio.clear();
        browser->selectionChanged(clip);
        box.loadButton.triggerClick();
        pumpFor(20);
        if (owned)
        {
            EXPECT_EQ(fx->loadedAudio, juce::Array<juce::File>(full));
            EXPECT_FALSE(browser->isVisible());
        }
        else
        {
            EXPECT_TRUE(fx->loadedAudio.isEmpty());
            EXPECT_TRUE(browser->isVisible());
            EXPECT_TRUE(pumpUntil([&]
                                  { return service.countTo("/media/Drums/hat_p.mp3") == 1; }));
        }
    }
    settle();
}

TEST_F(PresetBrowserTest, ABrowserDeletedWhileItSearchesDoesNothingAfterwards)
{
    service.setFault("/presets/get_presets/", Fault::waitBeforeHeaders, 300);
    service.setReply("/presets/get_presets/", R"({"presets":[{"name":"Late","pack":"Late Pack","id":5}]})");
    openBrowser();
    const int before = (int) service.countTo("/presets/get_presets/");

    // A search whose reply is on its way, a local pass started and a change posted by a thread.
    juce::Label text;
    text.setText("late", juce::dontSendNotification);
    layout().labelTextChanged(&text);
    ASSERT_TRUE(pumpUntil([&]
                          { return (int) service.countTo("/presets/get_presets/") > before || client().isThreadRunning(); }));
    std::thread([&]
                {
                    const juce::ScopedLock sl(SearchLayout::searchLock);
                    layout().resultsTree.getOrCreateChildWithName("packs", nullptr).appendChild(makePack("Posted"), nullptr); })
        .join();
    window.reset();
    browser.reset();

    // The reply arrives and the posted calls run with nobody left to serve: the reply stays in the
    // client's store, untaken.
    auto replyStored = [&]
    {
        for (const auto& r : client().getResponses())
            if (r.url.toString(false).endsWith("presets/get_presets/"))
                return true;
        return false;
    };
    EXPECT_TRUE(pumpUntil(replyStored, 3000));
    settleClient();
    pumpFor(50);
    EXPECT_TRUE(replyStored());
    EXPECT_TRUE(takeShown().isEmpty());
    service.clearFaults();
}

TEST_F(PresetBrowserTest, ADoubleClickedPresetLoadsAndTheBrowserGoes)
{
    fx->setPresetProperty("name", "Keep");
    ASSERT_TRUE(fx->saveCurrentPreset());
    fx->setPresetProperty("name", "Other");
    ASSERT_TRUE(fx->saveCurrentPreset());
    ASSERT_TRUE(waitUntilIdle(*fx));
    openBrowser();
    auto pack = makePack("Mine", 4);
    auto list = pack.getOrCreateChildWithName("presets", nullptr);
    auto untitled = juce::ValueTree("preset");
    untitled.setProperty("title", "", nullptr);
    list.appendChild(untitled, nullptr);
    list.appendChild(makePreset("Keep", 12), nullptr);
    inject(pack);
    auto& cols = layout().searchCols;
    cols.refreshUI();
    pumpFor(20);
    // The local pass has put the saved presets in packs of their own: focus this one.
    SearchCols::PackColumn::PackItem* tile = nullptr;
    for (auto* t : cols.packColumn.items)
        if (t->tree == pack)
            tile = t;
    ASSERT_NE(tile, nullptr);
    cols.packView.setViewPosition(0, tile->getY());
    Mouse::click(*tile, {10.0f, 10.0f});
    settle();
    ASSERT_EQ(cols.presetColumn.items.size(), 2);
    client().lastSearch.searchType = SEARCH_PRESETS;

    // A row without a name does nothing.
    Mouse::doubleClick(*cols.presetColumn.items[0], {30.0f, 10.0f});
    EXPECT_TRUE(browser->isVisible());
    Mouse::doubleClick(*cols.presetColumn.items[1], {30.0f, 10.0f});
    EXPECT_FALSE(browser->isVisible());
    ASSERT_TRUE(waitUntilIdle(*fx));
    EXPECT_EQ(fx->getCurrentPresetName(), "Keep");
    settle();
}

TEST_F(PresetBrowserTest, TheBrowseButtonOpensTheBrowser)
{
    registerLibraryUI();
    ASSERT_TRUE(AP_Layout::hasPanelMaker(AP_Layout::Panel::presetBrowser));
    const auto openBrowsers = []
    {
        std::vector<Screen*> screens;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* s = dynamic_cast<Screen*>(desktop.getComponent(i)); s != nullptr && !s->isClosing())
                screens.push_back(s);
        return screens;
    };
    ASSERT_TRUE(openBrowsers().empty());

    // The frame in a window of its own, its browse button pressed and released by the mouse.
    AP_Layout frame(new juce::Component("effect"), fx.get());
    frame.setSize(600, 300);
    frame.timerCallback();
    BrowserWindow frameWindow(frame);
    pumpFor(20);
    auto& button = frame.getBrowseButton();
    ASSERT_TRUE(button.isEnabled());
    ASSERT_TRUE(button.isShowing());
    Mouse::click(button, button.getLocalBounds().getCentre().toFloat());
    pumpFor(30);

    const auto screens = openBrowsers();
    ASSERT_EQ(screens.size(), 1u);
    auto* panelWindow = dynamic_cast<SettingsWindow*>(screens[0]->getPanel());
    ASSERT_NE(panelWindow, nullptr);
    auto* opened = dynamic_cast<PresetBrowserLayout*>(panelWindow->getContent());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->plugin, fx.get());
    EXPECT_TRUE(opened->isShowing());
    EXPECT_GT(opened->getWidth(), 0);
    delete screens[0];
    pumpFor(20);
    settleClient();
}

// The service cannot be reached: the browser, opened from the frame's browse button, says so in
// its dotted "Offline" box over the columns, and the box goes once the service answers again.
TEST_F(PresetBrowserTest, AnUnreachableServiceShowsTheOfflineBoxUntilItAnswers)
{
    const auto reachable = toJuce(service.base());
    API_Adaptor::setApiBase("http://127.0.0.1:" + juce::String(closedLoopbackPort()) + "/");
    openBrowser();
    auto& bar = layout();
    // A search typed and sent as the user does reaches for the service, which does not answer.
    bar.searchBox.setText("pads", juce::sendNotificationSync);
    ASSERT_TRUE(pumpUntil([&]
                          { return !shared->connected.load(); },
                          5000))
        << "a search that found no service left the browser believing it is online";
    bar.repaint();
    pumpFor(150);
    EXPECT_TRUE(bar.isTimerRunning());

    auto offlineBoxShown = [&]
    {
        const auto picture = snapshot(*browser);
        const auto centre = bar.getBoundsInParent().getCentre();
        const auto box = juce::Rectangle<int>(110, 30).withCentre(centre);
        const auto text = bar.findColour(StyleSheet::textColourId);
        return pictures::showsColour(picture, box, bar.findColour(StyleSheet::backgroundColourId), 12, 200) && pictures::showsColour(picture, box, text, 40, 20);
    };
    // Once nothing is busy any more (the spinner is drawn instead of the box while it is).
    EXPECT_TRUE(pumpUntil(offlineBoxShown, 5000));
    EXPECT_FALSE(bar.isBusy());

    // The service back: the next answered search clears the box.
    API_Adaptor::setApiBase(reachable);
    bar.searchBox.setText("keys", juce::sendNotificationSync);
    ASSERT_TRUE(pumpUntil([&]
                          { return shared->connected.load(); },
                          5000));
    settle();
    EXPECT_TRUE(pumpUntil([&]
                          { return !bar.isTimerRunning(); },
                          2000));
    EXPECT_FALSE(offlineBoxShown());
}
