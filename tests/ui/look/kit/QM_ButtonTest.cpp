/*
 * Plays the kit's button the way a user and a host meet it: mouse presses and menu keys go in, and
 * parameter values, host gestures, toasts and painted pixels are read back. The fixture supplies a
 * processor with a switch parameter and a window to hold buttons; several tests bring their own
 * MidiParam, so that it can be deleted early or set up differently. Press results are read
 * straight after the mouse call, while menus and change messages need the message loop pumped
 * first.
 */
#include "KitTestSupport.h"
#include "LateMenuSupport.h"
#include "ui/look/kit/QM_Button.h"
#include "ui/look/kit/SettingsWindow.h"

#include <thread>

namespace
{
using namespace ovlin::test;

// Paints a component and its children into a cleared ARGB image, so alpha 0 in the result means
// nothing was drawn there. A component of size 0 x 0 still gets a 1 x 1 image to paint into.
juce::Image snapshot(juce::Component& c)
{
    juce::Image image(juce::Image::ARGB, juce::jmax(1, c.getWidth()), juce::jmax(1, c.getHeight()), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, false);
    return image;
}

int paintedPixels(const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += image.getPixelAt(x, y).getAlpha() > 0 ? 1 : 0;
    return n;
}

class Button : public KitTest
{
protected:
    void SetUp() override
    {
        // The base sets up before the processor and window are made, and TearDown undoes it in
        // reverse: window, processor, base.
        KitTest::SetUp();
        processor = std::make_unique<KitProcessor>();
        host = std::make_unique<HostWindow>(300, 200);
    }

    void TearDown() override
    {
        host.reset();
        processor.reset();
        KitTest::TearDown();
    }

    std::unique_ptr<KitProcessor> processor;
    std::unique_ptr<HostWindow> host;
};

// The value is read between press and release: the press does the switching, and the gesture stays
// open until the release. A momentary press from 0 changes the value twice, to 1 and back, yet the
// host must see one begin and one end.
TEST_F(Button, PressesSwitchTheParameterInOneHostGestureEach)
{
    struct Case
    {
        const char* label;
        bool momentary;
        float start, afterDown, afterUp;
    };
    // A press flips the value from wherever it starts. On release a toggle keeps the new value,
    // while a momentary button goes to 0, so one that starts at 1 is at 0 after the press and
    // remains there.
    const Case cases[] = {
        {"toggle on", false, 0.0f, 1.0f, 1.0f},
        {"toggle off", false, 1.0f, 0.0f, 0.0f},
        {"momentary", true, 0.0f, 1.0f, 0.0f},
        {"momentary already on", true, 1.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        auto* p = processor->switchParam;
        QM_Button button(p);
        button.setAsButton(c.momentary);
        button.setBounds(10, 10, 60, 30);
        host->addAndMakeVisible(button);
        // The rounds share one parameter, so each sets its own start value, and does so before the
        // HostView exists, which keeps this change out of what the view records.
        p->updateValue(c.start, false);
        int presses = 0;
        button.onPress = [&presses]
        { ++presses; };

        HostView view(*p);
        Mouse::down(button, {20.0f, 15.0f});
        EXPECT_FLOAT_EQ(p->getParamValue(), c.afterDown);
        EXPECT_TRUE(view.gestureOpen);
        EXPECT_EQ(sharedData().lastTouchedParam.get(), p);
        Mouse::up(button, {20.0f, 15.0f});
        EXPECT_FLOAT_EQ(p->getParamValue(), c.afterUp);
        EXPECT_FLOAT_EQ(view.lastValue, c.afterUp);
        EXPECT_EQ(view.gestureBegins, 1);
        EXPECT_EQ(view.gestureEnds, 1);
        EXPECT_EQ(presses, 1);
        host->removeChildComponent(&button);
    }
}

TEST_F(Button, RightClickShowsTheLearnMenuWhichIsAnsweredWithoutAValueChange)
{
    ASSERT_TRUE(host->focus());
    auto* p = processor->switchParam;
    QM_Button button(p);
    button.setAsButton(false);
    button.setBounds(10, 10, 60, 30);
    host->addAndMakeVisible(button);
    int presses = 0;
    button.onPress = [&presses]
    { ++presses; };
    HostView view(*p);

    Mouse::rightClick(button, {20.0f, 15.0f});
    ASSERT_TRUE(pumpUntil([]
                          { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    // A menu that opens and closes again at once would pass the wait above, so it must still be
    // there a little later.
    pump(100);
    ASSERT_NE(juce::Component::getCurrentlyModalComponent(), nullptr) << "the menu closed by itself";
    ASSERT_TRUE(pressKeyInMenu(juce::KeyPress::downKey)); // "Add Midi Trigger"
    ASSERT_TRUE(pressKeyInMenu(juce::KeyPress::returnKey));
    EXPECT_TRUE(pumpUntil([p]
                          { return p->isMidiLearnEnabled(); }));

    EXPECT_FLOAT_EQ(p->getParamValue(), 0.0f);
    EXPECT_EQ(view.valueChanges, 0);
    EXPECT_EQ(view.gestureBegins, 0);
    EXPECT_EQ(presses, 0);

    // The learn state shows as the glow once the change message arrives.
    sharedData().uiAlive = true;
    p->sendChangeMessage();
    EXPECT_TRUE(pumpUntil([&button]
                          { return button.getComponentEffect() != nullptr; }));
}

// The kept round comes first and proves that these keys do arm learning; without it the deleted
// round would also pass if the menu had ignored them.
TEST_F(Button, AMenuAnsweredAfterItsButtonWentIsHarmless)
{
    ASSERT_TRUE(host->focus());
    ToastMessages toast;
    // Both rounds answer the learn menu with "Add Midi Trigger". With the button kept that arms the
    // parameter's learning and says so in the toast; with the button and its parameter deleted
    // while the menu is open, the same answer must reach the menu's callback and change nothing.
    for (const bool deleteFirst : {false, true})
    {
        SCOPED_TRACE(deleteFirst ? "button deleted before the answer" : "button kept");
        toast.shown.clear();
        auto param = std::make_unique<MidiParam>("Gone", juce::NormalisableRange<float>(0.0f, 1.0f));
        auto button = std::make_unique<QM_Button>(param.get());
        button->setBounds(10, 10, 60, 30);
        host->addAndMakeVisible(*button);
        Mouse::rightClick(*button, {20.0f, 15.0f});
        ASSERT_TRUE(pumpUntil([]
                              { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
        // Watched while the menu is open and before anything is deleted. The result stays -1 until
        // the menu is answered.
        const auto result = watchMenuResult();
        if (deleteFirst)
        {
            button.reset();
            param.reset();
        }
        ASSERT_TRUE(pressKeyInMenu(juce::KeyPress::downKey));
        ASSERT_TRUE(pressKeyInMenu(juce::KeyPress::returnKey));
        ASSERT_TRUE(pumpUntil([&result]
                              { return *result != -1 && juce::Component::getCurrentlyModalComponent() == nullptr; }));
        pump(50);

        // The menu was answered with the item, not closed empty because its button went.
        EXPECT_EQ(*result, MidiLearner::addMidiTriggerId);
        if (deleteFirst)
        {
            EXPECT_TRUE(toast.shown.isEmpty()) << toast.shown.joinIntoString("|");
        }
        else
        {
            EXPECT_TRUE(param->isMidiLearnEnabled());
            EXPECT_EQ(toast.shown, juce::StringArray(MidiLearner::waitingForMidiText));
        }
        // No other parameter took the answer.
        EXPECT_FALSE(processor->switchParam->isMidiLearnEnabled());
        EXPECT_FLOAT_EQ(processor->switchParam->getParamValue(), 0.0f);
    }
}

// A button whose parameter is gone takes clicks without reporting a press, paints no pixel and
// accepts refreshUI. One that had no parameter to begin with gets its own on demand.
TEST_F(Button, ADeletedParameterLeavesTheButtonInertAndBlank)
{
    auto param = std::make_unique<MidiParam>("Temp", juce::NormalisableRange<float>(0.0f, 1.0f));
    QM_Button button(param.get());
    button.setBounds(10, 10, 60, 30);
    host->addAndMakeVisible(button);
    param.reset();

    int presses = 0;
    button.onPress = [&presses]
    { ++presses; };
    Mouse::click(button, {20.0f, 15.0f});
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(paintedPixels(snapshot(button), button.getLocalBounds()), 0);
    button.refreshUI();

    // Without any parameter, getMidiParam makes one the button owns.
    QM_Button unbound(nullptr);
    auto* made = unbound.getMidiParam();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getName(100), "button");
    EXPECT_EQ(unbound.getMidiParam(), made);
    unbound.setAsButton(true);
    // Mode 2 is the momentary one, which setAsButton(true) asks for.
    EXPECT_EQ(made->getButtonMode(), 2);
    EXPECT_TRUE(made->getParam()->isBoolean());
}

// Binding takes over the parameter's name and colour. Beta already has mode 2 and keeps it, while
// Alpha, given no mode here, ends with 1. Alpha's range starts out ending at 5, so the last check
// shows it cut down to 1.
TEST_F(Button, SetMidiParamBindsAndMakesItAButton)
{
    MidiParam a("Alpha", {0.0f, 5.0f}), b("Beta", {0.0f, 1.0f});
    b.getParam()->setColor(juce::Colours::red, true);
    b.setButtonMode(2);
    QM_Button button(&a);
    EXPECT_EQ(button.getName(), "Alpha");
    EXPECT_EQ(button.getTooltip(), "Alpha");
    button.setMidiParam(&b);
    EXPECT_EQ(button.getName(), "Beta");
    EXPECT_EQ(b.getButtonMode(), 2);
    EXPECT_TRUE(b.getParam()->isBoolean());
    EXPECT_EQ(button.findColour(StyleSheet::outlineColourId), juce::Colours::red);
    button.setMidiParam(&a);
    EXPECT_EQ(a.getButtonMode(), 1);
    EXPECT_EQ(a.getMaxRange().end, 1.0f);
}

// The hue depends on the button's place in its parent, although the snapshot draws the button at
// (0, 0). That is why it needs a parent and an offset with nothing shown on screen.
TEST_F(Button, FaceHueTurnsWithThePositionAndFadesDownwards)
{
    MidiParam p("Face", {0.0f, 1.0f});
    juce::Component parent;
    parent.setSize(300, 300);
    QM_Button button(&p);
    parent.addAndMakeVisible(button);
    button.setBounds(100, 50, 40, 60);
    button.setConnectedEdges(1); // square face: fills from (1, 1)
    const auto face = juce::Colour::fromHSV(0.0f, 0.3f, 0.8f, 1.0f);
    button.setColour(juce::TextButton::buttonColourId, face);

    const auto image = snapshot(button);
    // Hue turned by (100 + 50) / 15000 = 0.01; alpha limited to 0.45 at the top, 0 at the bottom.
    const auto expected = face.withRotatedHue(0.01f).withAlpha(0.45f);
    const float gradientLength = 60.0f;
    // Row 1 lies one pixel down a gradient of 60, so the expected alpha is 0.45 x 59 / 60 =
    // 0.4425. At row 58 it is 0.45 x 2 / 60 = 0.015, about 4 of 255.
    const auto top = image.getPixelAt(3, 1);
    EXPECT_NEAR(top.getFloatAlpha(), 0.45f * (1.0f - 1.0f / gradientLength), 0.02f);
    EXPECT_TRUE(coloursNearRgb(top, expected, 4));
    EXPECT_LT(image.getPixelAt(3, 58).getAlpha(), 5);
}

// Calls the colour rule directly, without a button. The three flags are, in order: switched on,
// has an icon, uses the alternative off colour.
TEST_F(Button, IconColourKeepsContrastWithTheLook)
{
    const auto dim = juce::Colour::fromHSV(0.6f, 0.8f, 0.2f, 1.0f);
    const auto bright = juce::Colour::fromHSV(0.6f, 0.8f, 0.9f, 1.0f);
    struct Case
    {
        const char* label;
        juce::Colour colour;
        float lookBrightness;
        float expectedBrightness;
    };
    // A dark look lifts the brightness to at least 0.75: 0.2 becomes 0.75 and 0.9 stays. A light
    // look holds it to at most 0.25: 0.9 becomes 0.25 and 0.2 stays.
    const Case cases[] = {
        {"dark look, dim colour", dim, 0.1f, 0.75f},
        {"dark look, bright colour", bright, 0.1f, 0.9f},
        {"light look, dim colour", dim, 0.9f, 0.2f},
        {"light look, bright colour", bright, 0.9f, 0.25f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(QM_Button::iconColourFor(c.colour, c.lookBrightness, true, true, false).getBrightness(), c.expectedBrightness, 0.01f) << c.label;

    // Off: a third of the saturation; the alternative off colour turns and brightens.
    EXPECT_NEAR(QM_Button::iconColourFor(bright, 0.1f, false, true, false).getSaturation(), 0.24f, 0.01f);
    const auto alt = QM_Button::iconColourFor(bright, 0.1f, false, true, true);
    EXPECT_NEAR(alt.getBrightness(), 0.8f, 0.01f);
    EXPECT_NEAR(alt.getHue(), 0.7f, 0.01f);
    // Without an icon the name's colour is greyer.
    EXPECT_NEAR(QM_Button::iconColourFor(bright, 0.1f, true, false, false).getSaturation(), 0.33f, 0.01f);
}

TEST_F(Button, IconOrNameAndTheSmallestSize)
{
    MidiParam named("Bypass", {0.0f, 1.0f});
    MidiParam unnamed("", {0.0f, 1.0f});
    MidiParam iconic("Power", {0.0f, 1.0f}), plain("Power", {0.0f, 1.0f});
    plain.getParam()->setColor(juce::Colours::orange, true);
    juce::Path disc;
    disc.addEllipse(0.0f, 0.0f, 10.0f, 10.0f);
    iconic.getParam()->setIconPath(disc);
    iconic.getParam()->setColor(juce::Colours::orange, true);

    QM_Button withName(&named), withIcon(&iconic), withoutIcon(&plain), blank(&unnamed);
    withName.setSize(80, 16);
    withIcon.setSize(40, 40);
    withoutIcon.setSize(40, 40);
    blank.setSize(80, 16);

    // The name is drawn over the face: the two differ only where the text is.
    const auto nameImage = snapshot(withName), blankImage = snapshot(blank);
    int textPixels = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 80; ++x)
            textPixels += nameImage.getPixelAt(x, y) != blankImage.getPixelAt(x, y) ? 1 : 0;
    EXPECT_GT(textPixels, 30);
    // The icon is drawn within the face inset by a fifth of the size: (8, 8, 24, 24).
    const auto iconImage = snapshot(withIcon), plainImage = snapshot(withoutIcon);
    int differing = 0, outsideDiffering = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
        {
            const bool differs = iconImage.getPixelAt(x, y) != plainImage.getPixelAt(x, y);
            // One pixel more than the icon area on each side, so rows and columns 7 to 32, which
            // leaves room for softened edges.
            const bool inIconArea = x >= 7 && x <= 32 && y >= 7 && y <= 32;
            (inIconArea ? differing : outsideDiffering) += differs ? 1 : 0;
        }
    EXPECT_GT(differing, 40);
    EXPECT_EQ(outsideDiffering, 0);

    QM_Button tiny(&named);
    tiny.setSize(9, 30);
    EXPECT_EQ(paintedPixels(snapshot(tiny), tiny.getLocalBounds()), 0);
    tiny.setSize(0, 0);
    EXPECT_NO_THROW(snapshot(tiny));
}

// The pixel at (1, 1) tells the shapes apart: a square face starts there, a rounded one leaves it
// out. With a white face the square corner has an alpha of about 0.45 x 29 / 30 x 255 = 111, well
// over 80.
TEST_F(Button, ConnectedEdgesChooseSquareOrRoundCorners)
{
    MidiParam p("Edge", {0.0f, 1.0f});
    QM_Button button(&p);
    button.setSize(60, 30);
    button.setColour(juce::TextButton::buttonColourId, juce::Colours::white);

    button.setConnectedEdges(0);
    EXPECT_FALSE((bool) button.getProperties()["square"]);
    EXPECT_EQ(snapshot(button).getPixelAt(1, 1).getAlpha(), 0);

    button.setConnectedEdges(3);
    EXPECT_TRUE((bool) button.getProperties()["square"]);
    EXPECT_GT(snapshot(button).getPixelAt(1, 1).getAlpha(), 80);
    EXPECT_EQ(snapshot(button).getPixelAt(0, 0).getAlpha(), 0);
}

// Of the three added keys one is kept: the repeated 'a' is dropped, and so is the default
// KeyPress, which is no valid key. The button does not consume the stored key either: keyPressed
// returns false, which leaves it to other handlers.
TEST_F(Button, ShortcutsAreStoredOnceAndActOnNothing)
{
    MidiParam p("Keys", {0.0f, 1.0f});
    QM_Button button(&p);
    host->addAndMakeVisible(button);
    button.addShortcut(juce::KeyPress('a'));
    button.addShortcut(juce::KeyPress('a'));
    button.addShortcut(juce::KeyPress());
    EXPECT_EQ(button.getShortcuts().size(), 1);
    EXPECT_FALSE(button.keyPressed(juce::KeyPress('a'), host.get()));
    EXPECT_FALSE(button.isShortcutPressed());
}

// The worker is joined before any pumping, so the call has to hand its message over and return. If
// it waited for the message thread, the join would hang.
TEST_F(Button, WaitForKeyPressShowsItsMessageFromAnyThread)
{
    std::thread worker([]
                       { QM_Button::waitForKeyPress(); });
    worker.join();
    const auto shown = [](const juce::String& text)
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* t = dynamic_cast<DisplayWindow*>(desktop.getComponent(i)); t != nullptr && t->getText() == text)
                return true;
        return false;
    };
    EXPECT_TRUE(pumpUntil([&]
                          { return shown("Please Press a Key"); }));
    // The result is left unchecked: this wait, limited to 5000, just lets the message go away
    // before the next test.
    pumpUntil([&]
              { return !shown("Please Press a Key"); },
              5000);
}
} // namespace
