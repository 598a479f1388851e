// The preset chooser on a real equaliser with real preset files: what it shows, the menu it
// builds, what choosing loads, and what it refuses to wait for.

#include "PresetChooserSupport.h"

#include <map>
#include <thread>

namespace
{
using namespace ovlin::test;

class PresetsComboBoxTest : public PresetChooserTest
{
};

// The colour of the most strongly painted text pixel: the one farthest from the background.
juce::Colour strongestTextPixel(const juce::Image& image, juce::Colour background)
{
    juce::Colour best = background;
    // Distances run from 0 to 3, so starting below 0 makes the first pixel count even if it equals
    // the background.
    float bestDistance = -1.0f;
    // Just the left half of the width is scanned, so whatever is painted further right cannot win.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth() / 2; ++x)
        {
            const auto c = image.getPixelAt(x, y);
            // Sum of the differences in red, green and blue: white on black gives 3, an unchanged
            // pixel gives 0.
            const float d = std::abs(c.getFloatRed() - background.getFloatRed()) + std::abs(c.getFloatGreen() - background.getFloatGreen()) + std::abs(c.getFloatBlue() - background.getFloatBlue());
            // The strict comparison keeps the first of several equally distant pixels.
            if (d > bestDistance)
            {
                bestDistance = d;
                best = c;
            }
        }
    return best;
}

// One chooser goes through the cases in order, and they build on each other: the second edits the
// preset loaded before the loop, the third loads it afresh, and the hue of the second is measured
// against the pixel kept from the first.
TEST_F(PresetsComboBoxTest, ShowsTheNameMarkedWhenModifiedAndTheVersionInDebug)
{
    writePreset("Bass", "Deep One");
    writePreset("Bass", "Sub");
    ASSERT_TRUE(eq->loadPreset("Deep One", false));
    ASSERT_TRUE(waitIdle());
    // Read from the loaded preset itself, so the expected debug text follows whatever version is
    // stored there. An empty one would make that check meaningless.
    const auto version = eq->getCurrentMetadata().getProperty("product_version").toString();
    ASSERT_TRUE(version.isNotEmpty());

    HostWindow host(300, 120);
    // A saturated text colour, so a turn of its hue shows in the painted pixels.
    host.setColour(StyleSheet::textColourId, juce::Colour::fromHSV(0.3f, 1.0f, 1.0f, 1.0f));
    auto chooser = makeChooser(host);
    chooser->setColour(StyleSheet::textColourId, juce::Colour::fromHSV(0.3f, 1.0f, 1.0f, 1.0f));

    struct Case
    {
        const char* label;
        std::function<void()> change;
        juce::String shown;
        // Expected just where the shown text is the bare preset name, with neither the stars nor
        // the version added.
        bool anyTicked;
        // Part of a full colour circle, so 0.1 is a turn of 36 degrees. It is measured only when
        // above 0.
        float hueTurn;
    };
    const Case cases[] = {
        {"plain", [] {}, "Deep One", true, 0.0f},
        {"modified", [this]
         { eq->getMidiParam(2)->setParamValue(eq->getMidiParam(2)->getParamValue() * 0.5f + 10.0f); },
         "*Deep One*", false, 0.1f},
        {"debug", [this]
         {
             // Loading again drops the edit made by the case before. The flag is raised once the
             // load is over.
             ASSERT_TRUE(eq->loadPreset("Deep One", true));
             ASSERT_TRUE(waitIdle());
             sharedData().debugUI = true;
         },
         "Deep One - " + version, false, 0.0f},
    };

    juce::Colour plainPixel;
    for (const auto& c : cases)
    {
        c.change();
        chooser->refreshUI();
        EXPECT_EQ(chooser->getDisplayedName(), c.shown) << c.label;

        bool ticked = false;
        for (const auto& e : menuEntries(chooser->getPresetMenu()))
            ticked = ticked || e.ticked;
        EXPECT_EQ(ticked, c.anyTicked) << c.label;

        const auto image = chooser->createComponentSnapshot(chooser->getLocalBounds(), true, 1.0f);
        // The pixel at (1, 1) serves as the background that the text is compared with.
        const auto pixel = strongestTextPixel(image, image.getPixelAt(1, 1));
        // A default colour means that no reference has been stored yet, so the first unturned case
        // supplies it. That case has to stay ahead of the one that measures a turn.
        if (c.hueTurn == 0.0f && plainPixel == juce::Colour())
            plainPixel = pixel;
        if (c.hueTurn > 0.0f)
        {
            float turn = pixel.getHue() - plainPixel.getHue();
            // Hue is circular, and this brings the difference into the range from 0 to 1. A plain
            // hue of 0.95 and a turned one of 0.05 differ by -0.9, which becomes 0.1.
            turn -= std::floor(turn);
            EXPECT_NEAR(turn, c.hueTurn, 0.03f) << c.label << " " << pixel.toString() << " vs " << plainPixel.toString();
        }
    }
    // The flag is shared and would otherwise stay on for the tests that follow.
    sharedData().debugUI = false;
}

TEST_F(PresetsComboBoxTest, MenuHasOneSubmenuPerPackWithNoPackLastInTurnedColours)
{
    // Names with "*", spaces, non-ASCII and a case-only duplicate in another pack.
    writePreset("Bass", "Deep One");
    writePreset("Bass", "sub*2");
    writePreset("Leads", juce::CharPointer_UTF8("\xc3\x89t\xc3\xa9 Lead"));
    writePreset("Leads", "SUB*2");
    writePreset("Pads", juce::String());                                             // a pack folder ...
    // The folder stays behind empty. It gets no submenu, but it still takes a pack number, as the
    // colours expected below show.
    eq->getUserPresetFolder().getChildFile("Pads").getChildFile(".fx").deleteFile(); // ... with no preset
    writePreset({}, "Loose");
    ASSERT_TRUE(eq->loadPreset("Loose", false));
    ASSERT_TRUE(waitIdle());

    HostWindow host(300, 120);
    auto chooser = makeChooser(host);
    const auto& menu = chooser->getPresetMenu();

    EXPECT_EQ(menuPacks(menu), juce::StringArray({"Bass", "Leads", "No Pack"}));
    for (juce::PopupMenu::MenuItemIterator top(menu); top.next();)
    {
        // Packs are submenus and not choices, so they carry the id 0 that a popup menu uses for
        // "nothing chosen".
        EXPECT_EQ(top.getItem().itemID, 0);
        EXPECT_NE(top.getItem().image, nullptr) << "pack icon";
        EXPECT_FALSE(top.getItem().isTicked);
    }

    const auto list = eq->getPresetsList();
    const auto entries = menuEntries(menu);
    ASSERT_EQ(entries.size(), 5u);
    // The number is the pack's place and sets the colour. Bass is 0, Leads 1 and the empty Pads 2,
    // so No Pack gets 3 although it is the third submenu shown. Its hue is turned by 3 / 500, or
    // 0.006.
    const std::map<juce::String, std::pair<juce::String, int>> expected = {
        {"Deep One", {"Bass", 0}}, {"sub*2", {"Bass", 0}}, {juce::CharPointer_UTF8("\xc3\x89t\xc3\xa9 Lead"), {"Leads", 1}}, {"SUB*2", {"Leads", 1}}, {"Loose", {"No Pack", 3}}};
    std::map<juce::String, int> ids;
    for (const auto& e : entries)
    {
        // Checked first because at() throws on a name that is not in the map.
        ASSERT_EQ(expected.count(e.text), 1u) << e.text;
        const auto& [pack, packIndex] = expected.at(e.text);
        EXPECT_EQ(e.pack, pack) << e.text;
        EXPECT_EQ(e.colour, juce::Colours::lightblue.withRotatedHue((float) packIndex / 500.0f)) << e.text;
        // An id is the name's place in the processor's list plus 1, which keeps 0 free. The search
        // ignores case, so names that differ in case alone find the same first entry.
        EXPECT_EQ(e.id, list.indexOf(e.text, true) + 1) << e.text;
        EXPECT_EQ(e.ticked, e.text == "Loose") << e.text;
        ids[e.text] = e.id;
    }
    // Both spellings lead to one id, although they are separate entries in different packs.
    EXPECT_EQ(ids["sub*2"], ids["SUB*2"]);
}

// In the test above a loose preset appears under No Pack because pack folders exist. With none at
// all, that submenu is not made either.
TEST_F(PresetsComboBoxTest, LoosePresetsWithoutAnyPackFolderGiveAnEmptyMenu)
{
    writePreset({}, "Loose A");
    writePreset({}, "Loose B");
    HostWindow host(300, 120);
    auto chooser = makeChooser(host);
    EXPECT_EQ(chooser->getPresetMenu().getNumItems(), 0);
}

TEST_F(PresetsComboBoxTest, APresetListedInAPackButMissingFromTheListIsAdded)
{
    writePreset("Bass", "Alpha");
    writePreset("Bass", "Gamma");
    {
        // The list is cut down under its lock before the chooser exists, so the first menu is
        // built while Alpha is on disk in its pack but absent from the list.
        const juce::ScopedLock sl(eq->presetLock);
        eq->presetsList = juce::StringArray({"Gamma"});
    }
    HostWindow host(300, 120);
    auto chooser = makeChooser(host);
    // Alpha has been put in sorted order and not at the end, which gives it id 1 and moves Gamma
    // from 1 to 2.
    EXPECT_EQ(eq->getPresetsList(), juce::StringArray({"Alpha", "Gamma"}));
    const auto entries = menuEntries(chooser->getPresetMenu());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, 1);
    EXPECT_EQ(entries[1].id, 2);
}

TEST_F(PresetsComboBoxTest, ChoosingInTheShownMenuLoadsThatPreset)
{
    writePreset("Bass", "Alpha");
    writePreset("Bass", "Beta");
    writePreset("Leads", "Gamma");

    HostWindow host(300, 160);
    ASSERT_TRUE(host.focus());
    auto chooser = makeChooser(host);

    // The display's real pointer, wherever an earlier test left it, would put the menu's current
    // item under itself and the arrow keys would start from there: keep it clear of the menu.
    juce::Desktop::setMousePosition({1270, 1010});
    pump(30);

    // Second pack, its first item.
    Mouse::click(*chooser, {50.0f, 10.0f});
    ASSERT_TRUE(pumpUntil(anyMenuOpen));
    // On a loaded machine the menu's window, and later the submenu's, can take a while to appear:
    // keys sent before go to nothing or to the outer menu.
    ASSERT_TRUE(pumpUntil([]
                          { return openMenuWindows() >= 1; }));
    // The first Down lands on Bass and the second on Leads, then Right opens the submenu of Leads.
    for (int key : {juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::rightKey})
    {
        pressKeyInTopMenu(key);
        pump(30);
    }
    // Return must go to the submenu, so its window has to be there before the key is sent.
    ASSERT_TRUE(pumpUntil([]
                          { return openMenuWindows() >= 2; }));
    pressKeyInTopMenu(juce::KeyPress::returnKey);
    ASSERT_TRUE(pumpUntil([]
                          { return !anyMenuOpen(); }));
    // The load runs on after the menu has closed, so the name is polled before waiting for the
    // processor to become idle.
    ASSERT_TRUE(pumpUntil([this]
                          { return eq->getCurrentPresetName() == "Gamma"; },
                          10000));
    ASSERT_TRUE(waitIdle());
    pump(50);
    EXPECT_EQ(chooser->getDisplayedName(), "Gamma");

    // Dismissed with Escape, or a result of 0: nothing loads and nothing is repainted.
    pump(50);
    // Counted after a pause, so that repaints still due from the load are not mixed in.
    const int paints = chooser->getPaintCount();
    Mouse::click(*chooser, {50.0f, 10.0f});
    ASSERT_TRUE(pumpUntil(anyMenuOpen));
    pump(30);
    // Opening the menu may itself repaint the chooser, so the count that must hold still is taken
    // while the menu is open.
    const int paintsWithMenu = chooser->getPaintCount();
    pressKeyInTopMenu(juce::KeyPress::escapeKey);
    ASSERT_TRUE(pumpUntil([]
                          { return !anyMenuOpen(); }));
    // Passes 0 by hand as well, so the callback is tested apart from the way the menu was
    // dismissed.
    PresetsComboBox::myPopupCallback(0, chooser.get());
    pump(100);
    EXPECT_EQ(eq->getCurrentPresetName(), "Gamma");
    EXPECT_FALSE(eq->isLoadingOrSaving());
    EXPECT_GE(paintsWithMenu, paints);
    EXPECT_EQ(chooser->getPaintCount(), paintsWithMenu);
}

TEST_F(PresetsComboBoxTest, AnItemLoadsTheNameItShowedAfterTheListWasResorted)
{
    writePreset("Bass", "Beta");
    writePreset("Bass", "Delta");
    writePreset("Bass", "Gamma");
    HostWindow host(300, 120);
    auto chooser = makeChooser(host);
    const auto entries = menuEntries(chooser->getPresetMenu());
    ASSERT_EQ(entries.size(), 3u);
    // Beta, Delta and Gamma have the ids 1, 2 and 3, so this is 3.
    const int gammaId = entries[2].id;
    ASSERT_EQ(entries[2].text, "Gamma");

    // A preset search finishing while the menu is open puts new names in front.
    std::thread searcher([this]
                         {
                             // The change is made under the lock and no change message is sent, so
                             // the chooser keeps the menu it built from the old list.
                             const juce::ScopedLock sl(eq->presetLock);
                             eq->presetsList.addArray(juce::StringArray({"Aa", "Ab"}));
                             eq->presetsList.sortNatural(); });
    searcher.join();
    // The list now begins Aa, Ab, Beta, so id 3 points at Beta. Looking the id up in the current
    // list would load the wrong preset; the names have to be those kept when the menu was built.
    ASSERT_EQ(eq->getPresetsList()[gammaId - 1], "Beta");

    PresetsComboBox::myPopupCallback(gammaId, chooser.get());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(eq->getCurrentPresetName(), "Gamma");

    // The load's broadcast rebuilt the menu. Choosing the preset already loaded does nothing;
    // one whose file went away loads nothing.
    const auto rebuilt = menuEntries(chooser->getPresetMenu());
    // Still three, since Aa and Ab are in the list but have no file in a pack.
    ASSERT_EQ(rebuilt.size(), 3u);
    PresetsComboBox::myPopupCallback(rebuilt[2].id, chooser.get());
    EXPECT_FALSE(eq->isLoadingOrSaving());
    // Deleted after the menu was rebuilt, so Delta is still offered as its second entry.
    ASSERT_TRUE(eq->getUserPresetFolder().getChildFile("Bass").getChildFile("Delta.fx").deleteFile());
    PresetsComboBox::myPopupCallback(rebuilt[1].id, chooser.get());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(eq->getCurrentPresetName(), "Gamma");
}

// Unlike the test before, the chooser is refreshed while its menu is on screen. The open menu must
// go on using the names it was opened with, although the chooser has already replaced its own.
TEST_F(PresetsComboBoxTest, TheShownMenuLoadsWhatItShowsThoughARefreshResortedTheListMeanwhile)
{
    writePreset("Bass", "Alpha");
    writePreset("Bass", "Beta");
    HostWindow host(300, 160);
    ASSERT_TRUE(host.focus());
    auto chooser = makeChooser(host);
    juce::Desktop::setMousePosition({1270, 1010}); // clear of the menu, as above
    pump(30);
    Mouse::click(*chooser, {50.0f, 10.0f});
    ASSERT_TRUE(pumpUntil(anyMenuOpen));

    std::thread searcher([this]
                         {
                             const juce::ScopedLock sl(eq->presetLock);
                             eq->presetsList.addArray(juce::StringArray({"Aa", "Ab"}));
                             eq->presetsList.sortNatural(); });
    searcher.join();
    // The message is delivered later on the message thread, so the refresh happens during the pump
    // that follows.
    eq->sendChangeMessage();
    pump(50);
    // Shows that the refresh took place: id 1 is now Aa for the chooser, while in the open menu it
    // is still Alpha.
    ASSERT_EQ(chooser->getMenuPresetNames()[0], "Aa");

    // Down lands on Bass and Right enters its submenu, where Alpha is the first item.
    for (int key : {juce::KeyPress::downKey, juce::KeyPress::rightKey})
    {
        pressKeyInTopMenu(key);
        pump(30);
    }
    pressKeyInTopMenu(juce::KeyPress::returnKey);
    ASSERT_TRUE(pumpUntil([]
                          { return !anyMenuOpen(); }));
    EXPECT_TRUE(pumpUntil([this]
                          { return eq->getCurrentPresetName() == "Alpha"; },
                          10000));
    ASSERT_TRUE(waitIdle());
}

TEST_F(PresetsComboBoxTest, ABusyPresetLockGivesAnEmptyMenuWithoutWaiting)
{
    writePreset("Bass", "Alpha");
    writePreset("Bass", "Beta");
    HostWindow host(300, 120);
    auto chooser = makeChooser(host);
    ASSERT_EQ(menuEntries(chooser->getPresetMenu()).size(), 2u);
    const auto shown = chooser->getDisplayedName();

    std::atomic<bool> held{false}, release{false};
    // The lock has to be held by another thread. A juce::CriticalSection can be entered again by
    // the thread that owns it, so holding it here would not block the chooser.
    std::thread holder([&]
                       {
                           const juce::ScopedLock sl(eq->presetLock);
                           // Set after the lock is taken, so once the test sees it, the refresh is
                           // sure to meet a locked list.
                           held = true;
                           while (!release)
                               std::this_thread::yield(); });
    while (!held)
        std::this_thread::yield();

    // Were it to wait, this would never return while the holder spins.
    chooser->refreshUI();
    // Without the list the menu is emptied, but the name shown before stays.
    EXPECT_EQ(chooser->getPresetMenu().getNumItems(), 0);
    EXPECT_EQ(chooser->getDisplayedName(), shown);
    // The holder spins until this is set, so joining first would never end.
    release = true;
    holder.join();

    // The pending-refresh timer tries again once the lock is free.
    EXPECT_TRUE(pumpUntil([&]
                          { return menuEntries(chooser->getPresetMenu()).size() == 2u; }));
}

// Each case breaks one condition and keeps the other two. A preset is loaded beforehand, so an
// empty name means that the refresh did nothing and not that there was nothing to show.
TEST_F(PresetsComboBoxTest, RefreshDoesNothingOffScreen)
{
    writePreset("Bass", "Alpha");
    writePreset("Bass", "Beta");
    ASSERT_TRUE(eq->loadPreset("Alpha", false));
    ASSERT_TRUE(waitIdle());

    struct Case
    {
        const char* label;
        bool onDesktop;
        juce::Rectangle<int> bounds;
        bool alive;
    };
    const Case cases[] = {
        {"no peer", false, {0, 0, 100, 21}, true},
        {"zero size", true, {0, 0, 0, 0}, true},
        {"ui not alive", true, {0, 0, 100, 21}, false},
    };
    for (const auto& c : cases)
    {
        // Set before the chooser is made, so it holds for the chooser's whole life.
        sharedData().uiAlive = c.alive;
        HostWindow host(300, 120);
        PresetsComboBox chooser(eq.get());
        // A component that is never added to a window has no peer.
        if (c.onDesktop)
            host.addAndMakeVisible(chooser);
        chooser.setBounds(c.bounds);
        chooser.refreshUI();
        EXPECT_TRUE(chooser.getDisplayedName().isEmpty()) << c.label;
        EXPECT_EQ(chooser.getPresetMenu().getNumItems(), 0) << c.label;
    }
    // Shared state again, so it is put back for later tests.
    sharedData().uiAlive = true;
}

TEST_F(PresetsComboBoxTest, KeepsHalfItsWidthAtMostAndSizesItsMenuItems)
{
    HostWindow host(300, 200);
    auto chooser = makeChooser(host);
    struct Case
    {
        int w, h, expectedH, itemHeight;
    };
    // The height is cut to half the width: 100 x 80 becomes 50 high, while 200 x 60 stays at 60
    // because the limit there is 100. The menu's item height follows the resulting height but
    // stays between 12 and 24, so 50 gives 24, 21 stays 21 and 8 gives 12.
    const Case cases[] = {{100, 80, 50, 24}, {100, 21, 21, 21}, {100, 8, 8, 12}, {200, 60, 60, 24}};
    for (const auto& c : cases)
    {
        chooser->setSize(c.w, c.h);
        EXPECT_EQ(chooser->getWidth(), c.w);
        EXPECT_EQ(chooser->getHeight(), c.expectedH) << c.w << "x" << c.h;
        const auto options = chooser->getPopupOptions();
        EXPECT_EQ(options.getStandardItemHeight(), c.itemHeight) << c.w << "x" << c.h;
        EXPECT_EQ(options.getMinimumWidth(), c.w);
        EXPECT_EQ(options.getMaximumNumColumns(), 1);
        EXPECT_EQ(options.getTargetComponent(), chooser.get());
    }
}

TEST_F(PresetsComboBoxTest, AResultForAProcessorThatIsGoneIsIgnored)
{
    writePreset("Bass", "Alpha");
    writePreset("Bass", "Beta");
    HostWindow host(300, 120);
    auto chooser = makeChooser(host);
    ASSERT_EQ(menuEntries(chooser->getPresetMenu()).size(), 2u);
    // From here on the chooser outlives its processor, and the calls below must each notice that
    // it is gone.
    eq.reset();
    // An id the old menu really offered, so it is the missing processor that stops the load and
    // not an unknown id.
    PresetsComboBox::myPopupCallback(2, chooser.get());
    chooser->refreshUI();
    // The chooser itself may be gone too when a result arrives.
    PresetsComboBox::myPopupCallback(1, nullptr);
    chooser.reset(); // leaves the processor it no longer has alone
}

TEST_F(PresetsComboBoxTest, ProcessorNoticesFromOtherThreadsRefreshOnTheMessageThread)
{
    writePreset("Bass", "Alpha");
    writePreset("Bass", "Beta");
    HostWindow host(300, 120);
    auto chooser = makeChooser(host);
    ASSERT_TRUE(eq->loadPreset("Alpha", false));
    ASSERT_TRUE(waitIdle());
    // Lets the notices from the load arrive first, so that none of them can later pass for the one
    // under test.
    pump(100);
    chooser->refreshUI();
    ASSERT_TRUE(chooser->getDisplayedName().contains("Alpha"));
    // Renamed behind the chooser's back: nothing refreshes it until a notice comes.
    {
        const juce::ScopedLock sl(eq->presetLock);
        // Changes the metadata without telling any listener.
        eq->getCurrentMetadata().setProperty("name", "Renamed", nullptr);
    }
    // A pause in which a stray refresh would reveal itself by showing the new name.
    pump(150);
    ASSERT_TRUE(chooser->getDisplayedName().contains("Alpha"));

    // The notice is given on a thread of its own, which has ended before the wait begins. The new
    // name can therefore appear later, once the message thread runs.
    std::thread audio([&]
                      { chooser->audioProcessorChanged(eq.get(), juce::AudioProcessorListener::ChangeDetails().withProgramChanged(true)); });
    audio.join();
    EXPECT_TRUE(pumpUntil([&]
                          { return chooser->getDisplayedName().contains("Renamed"); }));

    // On the message thread the refresh is posted; a chooser deleted before it runs ignores it.
    eq->getCurrentMetadata().setProperty("name", "Again", nullptr);
    chooser->audioProcessorChanged(eq.get(), juce::AudioProcessorListener::ChangeDetails());
    // Still the old name straight after the call, so the refresh was not done inside it.
    EXPECT_TRUE(chooser->getDisplayedName().contains("Renamed"));
    EXPECT_TRUE(pumpUntil([&]
                          { return chooser->getDisplayedName().contains("Again"); }));
    // Leaves a refresh in the queue, which the last pump delivers after the chooser has been
    // deleted.
    chooser->audioProcessorChanged(eq.get(), juce::AudioProcessorListener::ChangeDetails());
    chooser.reset();
    pump(50);
}

//==================================================================================================
// An outside plug-in with named programs.
class ProgramsPlugin : public juce::AudioPluginInstance
{
public:
    explicit ProgramsPlugin(juce::StringArray programNames) : names(std::move(programNames)) {}

    const juce::String getName() const override { return "Programs"; }
    void fillInPluginDescription(juce::PluginDescription& d) const override { d.name = getName(); }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override
    {
        // Counts the queries. The tests take a changed count as the sign that the menu was built
        // again.
        ++numProgramsAsked;
        return names.size();
    }
    int getCurrentProgram() override { return current; }
    void setCurrentProgram(int index) override
    {
        current = index;
        ++programsSet;
    }
    // An index outside the list gives an empty string.
    const juce::String getProgramName(int index) override { return names[index]; }
    void changeProgramName(int index, const juce::String& name) override { names.set(index, name); }
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    juce::StringArray names;
    int current = 0;
    int numProgramsAsked = 0;
    int programsSet = 0;
};

TEST_F(PresetsComboBoxTest, AnOutsidePluginListsItsProgramsAndRebuildsOnlyOnAChangedName)
{
    // The empty fourth name tests how a nameless program is shown and listed.
    ProgramsPlugin plugin({"One", "Two", "Three", "", "Five"});
    // Written directly, so that the start at "Two" does not count as a program change.
    plugin.current = 1;
    HostWindow host(300, 120);
    PresetsComboBox chooser(&plugin);
    host.addAndMakeVisible(chooser);
    chooser.setBounds(20, 20, 100, 21);
    chooser.refreshUI();

    EXPECT_EQ(chooser.getDisplayedName(), "Two");
    const auto entries = menuEntries(chooser.getPresetMenu());
    ASSERT_EQ(entries.size(), 5u);
    for (int i = 0; i < 5; ++i)
    {
        // A program's id is its index plus 1.
        EXPECT_EQ(entries[(size_t) i].id, i + 1);
        EXPECT_EQ(entries[(size_t) i].ticked, i == 1);
        // Programs have no packs, so the colour turns with each item: the fifth is turned by 4 /
        // 500, or 0.008.
        EXPECT_EQ(entries[(size_t) i].colour, juce::Colours::lightblue.withRotatedHue((float) i / 500.0f));
    }
    // The menu needs some text for the nameless program and uses this word.
    EXPECT_EQ(entries[3].text, "program");

    // Same current name: nothing rebuilt.
    const int asked = plugin.numProgramsAsked;
    chooser.refreshUI();
    chooser.refreshUI();
    // Two refreshes with "Two" still current have not asked for the program count again.
    EXPECT_EQ(plugin.numProgramsAsked, asked);

    // Id 4 selects index 3, the nameless program.
    PresetsComboBox::myPopupCallback(4, &chooser);
    EXPECT_EQ(plugin.current, 3);
    chooser.refreshUI();
    // The current name went from "Two" to an empty one, and that change is what makes the refresh
    // rebuild the menu.
    EXPECT_GT(plugin.numProgramsAsked, asked);
    // The chooser shows the empty name as it is, while the menu lists the same program as
    // "program".
    EXPECT_EQ(chooser.getDisplayedName(), "");
    EXPECT_TRUE(menuEntries(chooser.getPresetMenu())[3].ticked);

    // No programs: an empty menu; names of 10 000 characters are shown and listed as they are.
    ProgramsPlugin none({});
    PresetsComboBox empty(&none);
    host.addAndMakeVisible(empty);
    empty.setBounds(20, 50, 100, 21);
    empty.refreshUI();
    EXPECT_EQ(empty.getPresetMenu().getNumItems(), 0);

    ProgramsPlugin longNames({juce::String::repeatedString("x", 10000), "b"});
    PresetsComboBox longChooser(&longNames);
    host.addAndMakeVisible(longChooser);
    longChooser.setBounds(20, 80, 100, 21);
    longChooser.refreshUI();
    EXPECT_EQ(longChooser.getDisplayedName().length(), 10000);
    EXPECT_EQ(menuEntries(longChooser.getPresetMenu()).size(), 2u);
    // Paints the long name once. The picture is not examined; the painting just has to finish.
    longChooser.createComponentSnapshot(longChooser.getLocalBounds());
}

TEST_F(PresetsComboBoxTest, AReferencerOnlyChooserShowsThePlaceholderButItsResultReachesTheInstance)
{
    ProgramsPlugin plugin({"One", "Two"});
    PluginReferencer::Ptr ref = new PluginReferencer();
    ref->setInstance(&plugin);
    HostWindow host(300, 120);
    PresetsComboBox chooser(ref.get());
    host.addAndMakeVisible(chooser);
    chooser.setBounds(20, 20, 100, 21);
    chooser.refreshUI();
    // The instance is reached through the referencer, although the refresh has listed none of its
    // programs.
    EXPECT_EQ(chooser.getPluginInstance(), &plugin);
    EXPECT_EQ(chooser.getPresetMenu().getNumItems(), 0);
    // The menu is empty, so this id cannot have come from it. It is still passed on to the
    // instance as index 1.
    PresetsComboBox::myPopupCallback(2, &chooser);
    EXPECT_EQ(plugin.current, 1);

    // Replacing the referencer releases the old one.
    PluginReferencer::Ptr other = new PluginReferencer();
    chooser.setPlugRef(other.get());
    // Just the test's own pointer is left, so the chooser has given up its reference.
    EXPECT_EQ(ref->getReferenceCount(), 1);
    // The new referencer was never given an instance.
    EXPECT_EQ(chooser.getPluginInstance(), nullptr);
}
} // namespace
