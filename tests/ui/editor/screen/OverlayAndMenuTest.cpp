// Overlays, the colour shifter, the frame menu and held keys: these take the keyboard focus or
// cover the display, so the suite runs alone on the shared test display.

#include "common/XTestKeys.h"
#include "ui/editor/ColorShifter.h"
#include "ui/editor/Screen.h"
#include "ui/editor/EditorTestSupport.h"
#include "ui/look/kit/QM_ComboBox.h"
#include "ui/look/kit/QM_Slider.h"
#include "ui/look/kit/SettingsWindow.h"

using namespace ovlin::test;

namespace
{
// Collects the overlays now on the desktop that have not begun to close. A Screen still waiting to
// be deleted after its close is left out, so an empty result does not mean its memory or its panel
// is gone. The pointers are not owned, and the array is a copy, so a caller may delete the screens
// while walking it.
juce::Array<Screen*> openScreens()
{
    juce::Array<Screen*> screens;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* s = dynamic_cast<Screen*>(desktop.getComponent(i)); s != nullptr && !s->isClosing())
            screens.add(s);
    return screens;
}

// Content with a size, which a settings window takes for its own.
juce::Component* sizedContent()
{
    auto* c = new juce::Component("content");
    c->setSize(160, 100);
    return c;
}

// Gives the tests here a focused window and takes down what they leave on the desktop, so a failed
// assertion in one test does not change the overlay count of the next. The host is made after the
// base set-up and dropped before the base tear-down.
class OverlayTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        host = std::make_unique<HostWindow>(300, 200);
        // A fatal failure here keeps the test body from running; TearDown still runs.
        ASSERT_TRUE(host->focus());
    }

    void TearDown() override
    {
        // Deleting a Screen takes it off the desktop and shifts the desktop's indices, so the loop
        // walks the copied array instead of the desktop itself.
        for (auto* s : openScreens())
            delete s;
        auto& desktop = juce::Desktop::getInstance();
        // Catches settings windows standing on the desktop by themselves, as after the desktop
        // button. The index counts down because each deletion shortens the list: going up, the
        // component after a deleted one would be skipped.
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* w = dynamic_cast<SettingsWindow*>(desktop.getComponent(i)))
                delete w;
        pump(30);
        host.reset();
        // The wrapper type is static and the user data shared, so values set by a test would
        // outlive it and change the menu rows seen by later tests.
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
        sharedData().setAdminUserIds({});
        sharedData().getUserData().removeProperty("id", nullptr);
        EditorTest::TearDown();
    }

    // Waits up to a second for the overlays to close. A closing Screen already counts as gone,
    // which is why the tests wait separately for the panel to be deleted.
    bool screensGone()
    {
        return pumpUntil([]
                         { return openScreens().isEmpty(); },
                         1000);
    }

    std::unique_ptr<HostWindow> host;
};

//==================================================================================================
TEST_F(OverlayTest, AnEmptyPanelShowsAt300By450AndTheDimmedAreaClosesIt)
{
    // The safe pointer turns null when the component is deleted, which lets the test watch a
    // deletion done by the overlay. The component has no size of its own, so the 300 by 450 below
    // comes from Screen.
    juce::Component::SafePointer<juce::Component> panel(new juce::Component("panel"));
    auto* screen = new Screen(panel.getComponent());
    EXPECT_EQ(panel->getWidth(), 300);
    EXPECT_EQ(panel->getHeight(), 450);
    EXPECT_EQ(panel->getBounds().getCentre(), screen->getLocalBounds().getCentre());
    EXPECT_TRUE(screen->isOnDesktop());
    EXPECT_TRUE(screen->isAlwaysOnTop());
    // The next line dereferences the display, so a machine without one must stop the test here.
    ASSERT_NE(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr);
    EXPECT_EQ(screen->getBounds(), juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea);

    // A press inside the panel leaves both.
    Mouse::click(*screen, panel->getBounds().getCentre().toFloat());
    // Lets a close that arrives by message happen before the overlay is counted; without the wait
    // the check could pass too early.
    pump(50);
    EXPECT_EQ(openScreens().size(), 1);
    EXPECT_NE(panel.getComponent(), nullptr);

    // A press on the dimmed area removes overlay and panel.
    Mouse::click(*screen, {5.0f, 5.0f});
    EXPECT_TRUE(screensGone());
    EXPECT_TRUE(pumpUntil([&]
                          { return panel == nullptr; }));
}

TEST_F(OverlayTest, SettingsWindowCloseRemovesBothAndDesktopKeepsTheWindow)
{
    {
        juce::Component::SafePointer<SettingsWindow> window(new SettingsWindow("Panel", sizedContent(), 1.25f));
        auto* screen = new Screen(window.getComponent());
        // The button's bounds are relative to the window and the click is relative to the overlay,
        // so the window's position is added. A button centred at (150, 10) in a window at (400,
        // 300) is clicked at (550, 310).
        Mouse::click(*screen, (window->getCloseButton().getBounds().getCentre() + window->getPosition()).toFloat());
        EXPECT_TRUE(screensGone());
        EXPECT_TRUE(pumpUntil([&]
                              { return window == nullptr; }));
    }
    {
        juce::Component::SafePointer<SettingsWindow> window(new SettingsWindow("Panel", sizedContent(), 1.25f));
        auto* screen = new Screen(window.getComponent());
        Mouse::click(*screen, (window->getDesktopButton().getBounds().getCentre() + window->getPosition()).toFloat());
        EXPECT_TRUE(screensGone());
        // The overlay counts as gone as soon as it starts closing, so this leaves time for a late
        // deletion of the window to show before the window is looked at.
        pump(100);
        ASSERT_NE(window.getComponent(), nullptr);
        EXPECT_TRUE(window->isOnDesktop());
        // Off the overlay, the window has no other owner in this test.
        delete window.getComponent();
    }
    {
        // A panel hidden by its owner takes the overlay with it; the close callback sees it.
        juce::Component* seen = nullptr;
        auto* panel = new juce::Component();
        // The callback writes to a local by reference, so the wait for it has to end inside this
        // block. Afterwards the panel is compared by address and not dereferenced, so it does not
        // matter whether it still exists.
        new Screen(panel, [&seen](juce::Component* p)
                   { seen = p; });
        panel->setVisible(false);
        EXPECT_TRUE(screensGone());
        EXPECT_TRUE(pumpUntil([&]
                              { return seen == panel; }));
    }
}

TEST_F(OverlayTest, TheFrameRegistersTheOverlayForTheSlidersParameterEditor)
{
    // Building the frame is the step under test: the function read below is reached through
    // QM_Slider, not through the frame, and has to be set by then.
    FrameEffect effect;
    AP_Layout frame(effect.createNativeUI(), &effect);
    auto& overlay = QM_Slider::overlayFunction();
    ASSERT_TRUE((bool) overlay);
    juce::Component::SafePointer<SettingsWindow> window(new SettingsWindow("Parameter", new juce::Component(), 1.25f));
    overlay(window.getComponent(), &frame);
    ASSERT_EQ(openScreens().size(), 1);
    EXPECT_EQ(openScreens()[0]->getPanel(), window.getComponent());
}

TEST_F(OverlayTest, PanelMakersOpenTheSavePanelBrowserAndAccountOnAnOverlay)
{
    FrameEffect effect;
    AP_Layout frame(effect.createNativeUI(), &effect);
    juce::StringArray made;
    // The first entry is spelled as a std::pair to fix the list's element type; the braced ones
    // after it convert to that type.
    for (auto [panel, name] : {std::pair{AP_Layout::Panel::presetSave, "save"}, {AP_Layout::Panel::presetBrowser, "browse"}, {AP_Layout::Panel::account, "account"}})
        AP_Layout::setPanelMaker(panel, [&made, name = juce::String(name)](InternalPlugin* p)
                                 {
                                     // A maker called without a processor adds a longer name, so
                                     // the comparison at the end checks the argument as well as
                                     // the order of the calls.
                                     made.add(name + (p != nullptr ? "" : " without processor"));
                                     return std::make_unique<juce::Component>(name); });
    // Runs one timer pass by hand instead of waiting for the timer; the buttons have to be enabled
    // straight after it.
    frame.timerCallback();
    for (auto* button : {&frame.getSaveButton(), &frame.getBrowseButton()})
    {
        ASSERT_TRUE(button->isEnabled());
        button->triggerClick();
        // triggerClick posts a message, so the overlay appears once the message loop has run.
        pump(30);
        ASSERT_EQ(openScreens().size(), 1);
        auto* window = dynamic_cast<SettingsWindow*>(openScreens()[0]->getPanel());
        ASSERT_NE(window, nullptr);
        // The window's scale includes the desktop's: with a global factor of 2 the expected value
        // is 2.5.
        EXPECT_NEAR(window->getScale(), 1.25f * juce::Desktop::getInstance().getGlobalScaleFactor(), 1e-6);
        // Clears the overlay so that the next count starts from none.
        delete openScreens()[0];
    }
    // Id 1 is "My Account". The callback is called directly and nothing is pumped, so the overlay
    // has to be open when it returns.
    myMenuCallback(1, &frame);
    ASSERT_EQ(openScreens().size(), 1);
    EXPECT_EQ(made, juce::StringArray({"save", "browse", "account"}));
}

//==================================================================================================
TEST_F(OverlayTest, ColourShifterStartsClampedReSeedsTheLookAndClosesOnFocusLoss)
{
    {
        // It deletes itself, so it lives on the heap like the menu's.
        std::unique_ptr<ColorShifter> clamped(new ColorShifter(juce::Colour::fromHSV(0.3f, 0.9f, 0.99f, 1.0f)));
        // Saturation 0.9 is cut to 0.66 and brightness 0.99 to 0.95. The hue is in range and
        // stays, but a juce::Colour holds eight bits per channel, so 0.3 comes back slightly off
        // and needs a tolerance.
        EXPECT_DOUBLE_EQ(clamped->getSaturationSlider().getValue(), 0.66);
        EXPECT_DOUBLE_EQ(clamped->getBrightnessSlider().getValue(), 0.95);
        EXPECT_NEAR(clamped->getHueSlider().getValue(), 0.3, 1e-3);
    }

    FrameEffect effect;
    auto editor = openEditor(effect);
    // Editor and focus target share one window, so the focus can later move from the shifter to
    // the target without another window taking part.
    host->addAndMakeVisible(*editor);
    host->setSize(editor->getWidth(), editor->getHeight());
    auto& frame = editor->getFrame();
    myMenuCallback(3, &frame);
    ColorShifter* shifter = nullptr;
    // The callback returns nothing, so the shifter is found among the frame's direct children.
    for (auto* c : frame.getChildren())
        if (auto* s = dynamic_cast<ColorShifter*>(c))
            shifter = s;
    ASSERT_NE(shifter, nullptr);
    // A 150-pixel square centred on the top edge: in a frame 800 wide it starts at x = 325.
    EXPECT_EQ(shifter->getBounds(), juce::Rectangle<int>(frame.getWidth() / 2 - 75, 0, 150, 150));
    EXPECT_TRUE(shifter->hasKeyboardFocus(true));
    juce::Component::SafePointer<ColorShifter> safe(shifter);

    // Every step of the hue slider re-seeds the look.
    juce::Array<juce::Colour> mains;
    for (double h : {0.0, 0.25, 0.5, 0.75, 1.0})
    {
        // The synchronous notification runs the listeners before setValue returns, so the look can
        // be read on the next line.
        shifter->getHueSlider().setValue(h, juce::sendNotificationSync);
        mains.addIfNotAlreadyThere(look->findColour(StyleSheet::mainColourId));
        EXPECT_LE(shifter->getCurrentColour().getSaturation(), 0.661f);
    }
    // Hues 0.0 and 1.0 are the same colour, so five steps give four different ones. The saturation
    // limit above has a little room for rounding to eight bits.
    EXPECT_GE(mains.size(), 4);
    const auto chosen = look->findColour(StyleSheet::mainColourId);
    // As long as the time allowed for closing after the focus is lost, so a shifter that closed by
    // time alone would be noticed.
    pump(250);
    ASSERT_NE(safe.getComponent(), nullptr) << "it stays while it has the focus";

    host->focusTarget.grabKeyboardFocus();
    const auto lost = juce::Time::getMillisecondCounter();
    ASSERT_TRUE(pumpUntil([&]
                          { return safe == nullptr; },
                          1000));
    // The wait above allows a second, this bound a quarter of it: a shifter gone after 400 ms
    // passes the wait and fails here with the time it took.
    EXPECT_LE(juce::Time::getMillisecondCounter() - lost, 250u);
    EXPECT_EQ(look->findColour(StyleSheet::mainColourId), chosen) << "the chosen colour stays";
    host->removeChildComponent(editor.get());
}

//==================================================================================================
struct Row
{
    juce::String submenu, text;
    int id;
    bool enabled, ticked;
};

// Flattens a menu in display order. A row with a submenu gives a row with id 0, followed by the
// submenu's rows under its text: "Admin" gives {"", "Admin", 0}, then {"Admin", "Show Debug", 6}.
// With deeper nesting a row names its nearest parent, not the whole path.
std::vector<Row> rowsOf(const juce::PopupMenu& menu, const juce::String& submenu = {})
{
    std::vector<Row> rows;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
        {
            rows.push_back({submenu, item.text, 0, item.isEnabled, false});
            for (auto& r : rowsOf(*item.subMenu, item.text))
                rows.push_back(r);
            continue;
        }
        juce::String text = item.text;
        // Rows drawn by a custom component have their text read from that component, in place of
        // the item's own.
        if (auto* custom = dynamic_cast<CustomMenuItem*>(item.customComponent.get()))
            text = custom->getText();
        rows.push_back({submenu, text, item.itemID, item.isEnabled, item.isTicked});
    }
    return rows;
}

// Writes rows as "submenu/text#id", with "-" for a disabled row and "+" for a ticked one. A ticked
// row 12 reads "Admin/No Graph Painting#12+", a disabled account row "My Account#1-".
juce::String describe(const std::vector<Row>& rows)
{
    juce::StringArray out;
    for (const auto& r : rows)
        out.add((r.submenu.isEmpty() ? "" : r.submenu + "/") + r.text + "#" + juce::String(r.id) + (r.enabled ? "" : "-") + (r.ticked ? "+" : ""));
    return out.joinIntoString(", ");
}

TEST_F(OverlayTest, FrameMenuRowsFollowTheHostAndTheUser)
{
    FrameEffect effect;
    AP_Layout frame(effect.createNativeUI(), &effect);
    // The program registers the account window when the shared object is made; these rows are
    // those of a frame without one.
    AP_Layout::setPanelMaker(AP_Layout::Panel::account, {});
    // A null `rows` stands for the plug-in host's rows followed by the admin rows, which is why
    // `adminRows` starts with a comma.
    struct Case
    {
        juce::AudioProcessor::WrapperType wrapper;
        bool admin;
        const char* rows;
    };
    const char* adminRows = ", Admin#0, Admin/Show Debug#6, Admin/Refresh Current Preset#7, Admin/Refresh All Presets#8, "
                            "Admin/Download All Pack Presets#9, Admin/Export Current#10, Admin/Export All Packs#11, "
                            "Admin/No Graph Painting#12, Admin/No Audio Processing#13";
    const Case cases[] = {
        {juce::AudioProcessor::wrapperType_Undefined, false, "My Account#1-, Audio & Midi#2, Colors#3, Mix Mods#4"},
        {juce::AudioProcessor::wrapperType_Standalone, false, "My Account#1-, Audio & Midi#2, Colors#3, Mix Mods#4"},
        {juce::AudioProcessor::wrapperType_VST3, false, "My Account#1-, Colors#3, Mix Mods#4"},
        {juce::AudioProcessor::wrapperType_LV2, true, nullptr},
    };
    // The admin case has to come last: nothing in the loop takes the user's rights back, and the
    // menus built after it count on the admin rows and the plug-in wrapper still being in force.
    for (const auto& c : cases)
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = c.wrapper;
        if (c.admin)
        {
            // The list holds the id as text and the user data holds it as a number; the admin rows
            // depend on the two being matched.
            sharedData().setAdminUserIds({"4242"});
            sharedData().getUserData().setProperty("id", 4242, nullptr);
        }
        const auto expected = c.rows != nullptr ? juce::String(c.rows) : juce::String("My Account#1-, Colors#3, Mix Mods#4") + adminRows;
        EXPECT_EQ(describe(rowsOf(buildFrameMenu(frame))), expected);
    }

    // Admin row colours: the text colour, then 0.02 more hue per scanner row; the two switches orange.
    const auto menu = buildFrameMenu(frame);
    // Collects the colours of the submenu's rows without its header. Index 0 is id 6, indices 1 to
    // 5 are ids 7 to 11, and 6 and 7 are ids 12 and 13.
    juce::Array<juce::Colour> colours;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (auto* sub = it.getItem().subMenu.get())
            for (juce::PopupMenu::MenuItemIterator s(*sub); s.next();)
                colours.add(s.getItem().colour);
    ASSERT_EQ(colours.size(), 8);
    auto expectedColour = frame.findColour(StyleSheet::textColourId);
    EXPECT_EQ(colours[0], expectedColour);
    for (int i = 1; i <= 5; ++i)
    {
        // The hue is turned step by step, since each colour is rounded to eight bits: five turns
        // of 0.02 need not equal one turn of 0.1.
        expectedColour = expectedColour.withRotatedHue(0.02f);
        EXPECT_EQ(colours[i], expectedColour) << i;
    }
    EXPECT_EQ(colours[6], juce::Colours::orange);

    // A registered account window enables "My Account"; the ticks follow the switches.
    AP_Layout::setPanelMaker(AP_Layout::Panel::account, [](InternalPlugin*)
                             { return std::make_unique<juce::Component>(); });
    sharedData().noGraphPainting = true;
    const auto rows = rowsOf(buildFrameMenu(frame));
    EXPECT_TRUE(rows.front().enabled);
    // The admin rows end the list, so the last two are ids 12 and 13, the switches for graph
    // painting and audio processing.
    EXPECT_TRUE(rows[rows.size() - 2].ticked);
    EXPECT_FALSE(rows.back().ticked);

    // In a plug-in host the launcher does nothing either.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_VST3;
    frame.launchAudioSettings();
    pump(30);
    EXPECT_TRUE(openScreens().isEmpty());
}

TEST_F(OverlayTest, MenuActionsSwitchFlagsStripDebugScannerAndAudioSettings)
{
    AP_Layout::setModStripMaker([](InternalPlugin*)
                                { return std::make_unique<PlainStrip>(); });
    FrameEffect effect;
    auto editor = openEditor(effect);
    auto& frame = editor->getFrame();

    // Ids without a row in the menu, among them 0, which JUCE gives for a menu dismissed without a
    // choice, have to be ignored, and so does a real id without a frame.
    for (int id : {0, -1, 5, 14, 99})
        myMenuCallback(id, &frame);
    myMenuCallback(3, nullptr);
    EXPECT_FALSE(sharedData().debugUI.load());

    for (auto [id, flag] : {std::pair{12, &sharedData().noGraphPainting}, {13, &sharedData().noAudioProcessing}})
    {
        // The flag is compared with its own earlier value, so the check holds whichever way it was
        // set before.
        const bool before = flag->load();
        myMenuCallback(id, &frame);
        EXPECT_NE(flag->load(), before);
        myMenuCallback(id, &frame);
        EXPECT_EQ(flag->load(), before) << "twice leaves it as it was";
    }

    const int heightBefore = frame.getHeight();
    myMenuCallback(4, &frame);
    EXPECT_TRUE(frame.getAutomationToggle().getToggleState());
    // The frame grows by the strip's height: from 400 to 554, for example.
    EXPECT_EQ(frame.getHeight(), heightBefore + 154);

    // "Show Debug" without a debug view: the flag, "DEBUG" and "D2D" all the same.
    myMenuCallback(6, &frame);
    EXPECT_TRUE(sharedData().debugUI.load());
    EXPECT_TRUE(frame.getDebugButton().isVisible());
    // 35 pixels wide, starting 40 from the right edge, which leaves a margin of 5: in a frame 800
    // wide it spans 760 to 795.
    EXPECT_EQ(frame.getDebugButton().getBounds(), juce::Rectangle<int>(frame.getWidth() - 40, 30, 35, 21));
    editor->resized();
    EXPECT_TRUE(editor->getD2DToggle().isVisible());
    EXPECT_TRUE(openScreens().isEmpty());
    // With a debug view it opens on an overlay, and the flag goes back.
    effect.debugViews = true;
    myMenuCallback(6, &frame);
    EXPECT_FALSE(sharedData().debugUI.load());
    EXPECT_FALSE(frame.getDebugButton().isVisible());
    ASSERT_EQ(openScreens().size(), 1);
    // The device selector's check below expects a single overlay, so this one has to go first.
    delete openScreens()[0];

    for (int id = 7; id <= 11; ++id)
        myMenuCallback(id, &frame);
    // The scanner mode is the id less 7, so id 9 starts mode 2. Comparing the whole array also
    // shows that the ids chosen earlier started no scan.
    EXPECT_EQ(effect.scannerModes, juce::Array<int>({0, 1, 2, 3, 4}));

    // "Audio & Midi" opens the device selector on whatever devices the machine has.
    myMenuCallback(2, &frame);
    ASSERT_EQ(openScreens().size(), 1);
    auto* window = dynamic_cast<SettingsWindow*>(openScreens()[0]->getPanel());
    ASSERT_NE(window, nullptr);
    auto* layout = dynamic_cast<AudioSettingsLayout*>(window->getContent());
    ASSERT_NE(layout, nullptr);
    // The selector picks its own height for the rows it shows.
    EXPECT_EQ(layout->getSelector().getPosition(), juce::Point<int>(10, 10));
    EXPECT_EQ(layout->getSelector().getWidth(), layout->getWidth() - 20);
    // True when the colour is set on the selector itself; one supplied by the look would not
    // count.
    EXPECT_TRUE(layout->getSelector().isColourSpecified(juce::Label::backgroundColourId));
}

TEST_F(OverlayTest, TheMenuButtonShowsTheMenuForReal)
{
    FrameEffect effect;
    auto editor = openEditor(effect);
    host->addAndMakeVisible(*editor);
    host->setSize(editor->getWidth(), editor->getHeight());
    ASSERT_TRUE(host->focus());
    auto& frame = editor->getFrame();
    // The button's bounds are used as host coordinates, which holds while editor and frame both
    // sit at the host's origin.
    Mouse::click(*host, frame.getMenuButton().getBounds().getCentre().toFloat());
    ASSERT_TRUE(pumpUntil([]
                          { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    // Escape closes the menu without choosing a row, so no action follows.
    EXPECT_TRUE(pressKeyInMenu(juce::KeyPress::escapeKey));
    EXPECT_TRUE(pumpUntil([]
                          { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    host->removeChildComponent(editor.get());
}

//==================================================================================================
TEST_F(OverlayTest, ReleasedMappedKeysReachTheirParametersUnlessTextIsBeingTyped)
{
    FrameEffect effect;
    auto* param = effect.switchParam;
    // With learning on, this first press becomes the mapping; later presses of the same key set
    // the value to 1.
    param->enableKeyLearn(true);
    param->handleKeyPress(juce::KeyPress('k'), true);
    ASSERT_EQ(param->getMappedKey(), juce::KeyPress('k'));
    auto editor = openEditor(effect);
    host->addAndMakeVisible(*editor);
    host->setSize(editor->getWidth(), editor->getHeight());
    ASSERT_TRUE(host->focus());
    auto& frame = editor->getFrame();

    // Presses the key at the parameter alone, so the keyboard still reports it as up. An ASSERT
    // inside a lambda leaves the lambda, not the test.
    auto press = [&]
    {
        param->handleKeyPress(juce::KeyPress('k'), true);
        ASSERT_EQ(param->getParamValue(), 1.0f);
    };

    // A key that reads as up is released.
    press();
    // The result false leaves the key event unconsumed, although the parameter was released.
    EXPECT_FALSE(editor->keyStateChanged(false));
    EXPECT_EQ(param->getParamValue(), 0.0f);

    // While a text editor has the focus nothing is released.
    press();
    juce::TextEditor text;
    host->addAndMakeVisible(text);
    text.setBounds(0, 0, 50, 20);
    text.grabKeyboardFocus();
    ASSERT_TRUE(text.hasKeyboardFocus(false));
    EXPECT_FALSE(frame.keyStateChanged(false));
    EXPECT_EQ(param->getParamValue(), 1.0f);
    host->removeChildComponent(&text);
    // With the text editor gone, the focus is put back so that typing no longer holds off a
    // release.
    ASSERT_TRUE(host->focus());

    // Held on the real keyboard, it stays; released, it reaches the parameter through the window.
    XTestKeys keys;
    if (!keys.available())
        GTEST_SKIP() << "no XTest on this display";
    // The keys go to the focused component and up its parents: the editor must hold the focus.
    editor->grabKeyboardFocus();
    ASSERT_TRUE(pumpUntil([&]
                          { return editor->hasKeyboardFocus(true); }));
    keys.send("k", true);
    // The key event goes through the window system, so the test waits until JUCE sees the key as
    // down.
    ASSERT_TRUE(pumpUntil([]
                          { return juce::KeyPress::isKeyCurrentlyDown('k'); }));
    param->handleKeyPress(juce::KeyPress('k'), true);
    // The call reports a release of some key, but 'k' still reads as down, so its parameter has to
    // stay at 1.
    frame.keyStateChanged(false);
    EXPECT_EQ(param->getParamValue(), 1.0f);
    keys.send("k", false);
    ASSERT_TRUE(pumpUntil([]
                          { return !juce::KeyPress::isKeyCurrentlyDown('k'); }));
    // Nothing calls keyStateChanged by hand this time: the value falls to 0 when the window
    // delivers the real release to the editor.
    EXPECT_TRUE(pumpUntil([&]
                          { return param->getParamValue() == 0.0f; }));
    host->removeChildComponent(editor.get());
}
} // namespace
