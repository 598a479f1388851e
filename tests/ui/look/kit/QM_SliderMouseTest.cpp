// The slider under real mouse events through its window's peer, with the host's view of the
// parameter: values, gestures, menus and typed entry.

#include "SliderTestSupport.h"
#include "ui/look/kit/ParameterEditor.h"
#include "ui/look/kit/SettingsWindow.h"

namespace
{
using namespace ovlin::test;

class SliderMouse : public SliderTest
{
protected:
    // These settings are shared between tests, so each one starts from a living interface, link
    // mode off and no viewer maker, whatever ran before.
    void SetUp() override
    {
        SliderTest::SetUp();
        sharedData().uiAlive = true;
        sharedData().linkMode = false;
        QM_Slider::linkViewerMaker() = nullptr;
    }

    // Undone again for other fixtures, before the base class tears down.
    void TearDown() override
    {
        QM_Slider::linkViewerMaker() = nullptr;
        sharedData().linkMode = false;
        SliderTest::TearDown();
    }

    // Press at `from`, move by the steps, release at the last point; the modifiers are held
    // throughout (as JUCE tracks them from the keyboard).
    static void drag(QM_Slider& s, juce::Point<float> from, std::initializer_list<juce::Point<float>> moves, juce::ModifierKeys keys = {})
    {
        Mouse::down(s, from, keys);
        // With no moves the release happens at the press point.
        auto last = from;
        for (auto m : moves)
        {
            // Each step is an offset from the press point, not from the step before.
            last = from + m;
            // A move carries the left button flag explicitly, since without it the event would be
            // a hover and not a drag.
            Mouse::send(s, last, keys.withFlags(juce::ModifierKeys::leftButtonModifier));
        }
        Mouse::up(s, last, keys);
    }
};

TEST_F(SliderMouse, DragTableWithOneHostGesturePerPress)
{
    HostWindow host(600, 500);
    SliderProcessor processor;
    auto* p = processor.knob;

    struct Case
    {
        int w, h;
        bool forceKnob;
        int style;
        float start;
        juce::Point<float> press;
        // Offsets from the press point, as in drag(); an empty list is a press and release on the
        // spot.
        std::vector<juce::Point<float>> moves;
        juce::ModifierKeys keys;
        float expected;
        const char* label;
    };
    const juce::ModifierKeys shift(juce::ModifierKeys::shiftModifier);
    // A knob covers its range in 300 pixels, right and up counting as plus, so 150 right and 150
    // down cancel out. Shift takes a tenth of the change after clamping: from 0.5, 300 left would
    // give -0.5, is clamped to 0, and a tenth of -0.5 leaves 0.45. A bar sets the value from the
    // pointer position: x 75 of 100 gives 0.75, and y 75 of 100 gives 0.25 because values grow
    // upwards.
    const Case cases[] = {
        {60, 60, false, 7, 0.0f, {30, 30}, {{100, 0}, {300, 0}}, {}, 1.0f, "knob 300 right"},
        {60, 60, false, 7, 0.0f, {30, 30}, {{0, -150}, {0, -300}}, {}, 1.0f, "knob 300 up"},
        {60, 60, false, 7, 0.4f, {30, 30}, {{150, 0}, {150, 150}}, {}, 0.4f, "knob 150 right 150 down"},
        {60, 60, false, 7, 0.0f, {30, 30}, {{300, 0}}, shift, 0.1f, "knob fine with shift"},
        {60, 60, false, 7, 0.0f, {30, 30}, {{0, -300}}, shift, 0.1f, "knob fine held from the press"},
        {60, 60, false, 7, 0.5f, {30, 30}, {{-300, 0}}, juce::ModifierKeys(juce::ModifierKeys::shiftModifier), 0.45f, "fine down, clamped first"},
        {100, 50, false, 7, 0.0f, {25, 25}, {{50, 0}}, {}, 0.75f, "bar 2:1 absolute"},
        {100, 50, false, 7, 0.0f, {25, 25}, {}, {}, 0.25f, "bar press sets at once"},
        {50, 100, false, 7, 0.0f, {25, 75}, {}, {}, 0.25f, "exactly 1:2 drags absolutely"},
        {40, 100, false, 7, 0.0f, {20, 75}, {}, {}, 0.25f, "vertical bar absolute"},
        {100, 50, true, 7, 0.3f, {25, 25}, {{30, 0}}, {}, 0.4f, "forceKnob drags relatively"},
        {100, 50, false, 1, 0.0f, {25, 10}, {}, {}, 0.8f, "style 1 vertical absolute"},
    };
    for (const auto& c : cases)
    {
        QM_Slider slider(p);
        slider.forceKnob = c.forceKnob;
        slider.style = c.style;
        slider.setBounds(150, 150, c.w, c.h);
        host.addAndMakeVisible(slider);
        p->updateValue(c.start, false);
        // Created after the start value is set, so that only what the mouse does is counted.
        HostView hostView(*p);

        // The events are sent here one by one because drag() takes an initializer list, which
        // cannot be made from the vector in the table.
        Mouse::down(slider, c.press, c.keys);
        for (auto m : c.moves)
            Mouse::send(slider, c.press + m, c.keys.withFlags(juce::ModifierKeys::leftButtonModifier));
        // back() on an empty vector is undefined, hence the zero offset for rows without moves.
        Mouse::up(slider, c.press + (c.moves.empty() ? juce::Point<float>() : c.moves.back()), c.keys);

        EXPECT_NEAR(p->getValue(), c.expected, 0.004f) << c.label;
        // One press is one gesture for the host, however many moves follow, even when there are
        // none.
        EXPECT_EQ(hostView.gestureBegins, 1) << c.label;
        EXPECT_EQ(hostView.gestureEnds, 1) << c.label;
        host.removeChildComponent(&slider);
        // The modifiers are static state in JUCE; a shift left over from one row would make the
        // next drag fine.
        juce::ModifierKeys::currentModifiers = {};
    }
}

TEST_F(SliderMouse, AltResetsASkewedParameterToItsPlainDefaultInItsOwnGesture)
{
    HostWindow host;
    SliderProcessor processor;
    auto* p = processor.skewed;
    p->setDefaultValue(1000.0f, false);
    // Starts far from the default, so that the reset is visible.
    p->setParamValue(15000.0f);
    QM_Slider slider(p);
    slider.setBounds(20, 20, 60, 60);
    host.addAndMakeVisible(slider);
    HostView hostView(*p);

    Mouse::click(slider, {30, 30}, juce::ModifierKeys(juce::ModifierKeys::altModifier));
    // The plain value travels through the skewed 0..1 form, so a small rounding difference is
    // allowed.
    EXPECT_NEAR(p->getParamValue(), 1000.0f, 1.0f);
    EXPECT_EQ(hostView.gestureBegins, 1);
    EXPECT_EQ(hostView.gestureEnds, 1);
    EXPECT_EQ(sharedData().lastTouchedParam.get(), p);
}

TEST_F(SliderMouse, LinkModeBlocksValueChangesAndDeletedParametersLeaveTheSliderInert)
{
    HostWindow host;
    SliderProcessor processor;
    auto* p = processor.knob;
    p->updateValue(0.2f, false);
    QM_Slider slider(p);
    slider.setBounds(20, 20, 100, 50);
    host.addAndMakeVisible(slider);
    HostView hostView(*p);

    sharedData().linkMode = true;
    // A 100 by 50 slider sets the value at the press, here to about 0.8, so an unchanged 0.2 shows
    // that the press itself was blocked.
    drag(slider, {80, 25}, {{10, 0}});
    EXPECT_FLOAT_EQ(p->getValue(), 0.2f);
    EXPECT_EQ(hostView.gestureBegins, 0);
    // A right-click in link mode opens no menu either.
    Mouse::rightClick(slider, {50, 25});
    // The menu would open asynchronously; without this wait the check below could pass too early.
    pump(50);
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
    sharedData().linkMode = false;

    auto loose = std::make_unique<MidiParam>("Loose", juce::NormalisableRange<float>(0.0f, 1.0f));
    QM_Slider orphan(loose.get());
    orphan.setBounds(20, 100, 100, 50);
    host.addAndMakeVisible(orphan);
    // The parameter goes before its slider. The slider must notice and return null, and each way
    // in below then has to do nothing.
    loose.reset();
    EXPECT_EQ(orphan.getMidiParam(), nullptr);
    drag(orphan, {10, 25}, {{50, 0}});
    Mouse::rightClick(orphan, {50, 25});
    orphan.timerCallback();
    QM_Slider::myMenuCallback(12, &orphan);
    QM_Slider::enumMenuCallback(1, &orphan);
    const auto image = paintSlider(orphan);
    EXPECT_GT(image.getPixelAt(50, 25).getAlpha(), 0) << "placeholder fill";
    // Lets pending messages run while the orphaned slider still exists.
    pump(20);
}

TEST_F(SliderMouse, PointerReturnsToThePressPointAfterADrag)
{
    HostWindow host;
    SliderProcessor processor;
    QM_Slider slider(processor.knob);
    slider.setBounds(20, 20, 60, 60);
    host.addAndMakeVisible(slider);
    pump(50);

    // Puts the pointer well away from the press point, so that finding it there later cannot be
    // chance.
    juce::Desktop::setMousePosition({5, 5});
    drag(slider, {30, 30}, {{40, -20}});
    const auto pressOnScreen = slider.localPointToGlobal(juce::Point<int>(30, 30));
    // The pointer moves through the window system, so the test waits for it and accepts one pixel
    // of difference.
    EXPECT_TRUE(pumpUntil([&]
                          { return juce::Desktop::getMousePosition().getDistanceFrom(pressOnScreen) <= 1; }))
        << juce::Desktop::getMousePosition().toString() << " vs " << pressOnScreen.toString();
}

TEST_F(SliderMouse, ClickWithoutDragOpensTheChoiceMenuAndADragDoesNot)
{
    // A menu left open by an earlier test would be mistaken for the one opened here.
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE(pumpUntil([]
                          { return juce::Component::getCurrentlyModalComponent() == nullptr; }))
        << "left open: " << typeid(*juce::Component::getCurrentlyModalComponent()).name();
    HostWindow host;
    ASSERT_TRUE(host.focus());
    SliderProcessor processor;
    auto* p = processor.choice;
    QM_Slider slider(p);
    slider.setBounds(20, 20, 60, 60);
    host.addAndMakeVisible(slider);

    // The drag presses far from the click below, so the two presses never count as a double
    // click (which would open the typed entry instead).
    drag(slider, {5, 5}, {{30, 0}});
    pump(50);
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);

    // The drag above may have moved the value; a known 0 is needed for the check after the
    // dismissal.
    p->updateValue(0.0f, false);
    Mouse::click(slider, {50, 50});
    ASSERT_TRUE(pumpUntil([]
                          { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    // A modal component could also be the label's typed entry, which must not be what the click
    // opened.
    EXPECT_EQ(dynamic_cast<NameAndValueLabel*>(juce::Component::getCurrentlyModalComponent()), nullptr);
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE(pumpUntil([]
                          { return juce::Component::getCurrentlyModalComponent() == nullptr; }))
        << typeid(*juce::Component::getCurrentlyModalComponent()).name();
    EXPECT_FLOAT_EQ(p->getValue(), 0.0f) << "dismissed";

    // Items 1..3 are the three choices.
    const float expected[] = {0.0f, 0.5f, 1.0f};
    // Menu ids start at 1 because 0 means dismissed. Item id maps to (id - 1) / 2 with three
    // choices, so item 2 gives 0.5.
    for (int id = 1; id <= 3; ++id)
    {
        QM_Slider::enumMenuCallback(id, &slider);
        EXPECT_FLOAT_EQ(p->getValue(), expected[id - 1]) << id;
    }
    // The value from item 3 has to survive a dismissal.
    QM_Slider::enumMenuCallback(0, &slider);
    EXPECT_FLOAT_EQ(p->getValue(), 1.0f);
}

TEST_F(SliderMouse, ValueKindChoicesSetTheirValues)
{
    MidiParam p("Rate", {0.0f, 1.0f});
    // With true the text of a name is its value: "1/4" sets 0.25 and "off" sets 0.
    p.setChoiceNames({"off", "1/4", "1/8"}, true);
    QM_Slider slider(&p);
    const float expected[] = {0.0f, 0.25f, 0.125f};
    for (int id = 1; id <= 3; ++id)
    {
        // Moved away first, so that each item has to write its value, including the one that
        // expects 0.
        p.setParamValue(0.9f);
        QM_Slider::enumMenuCallback(id, &slider);
        EXPECT_FLOAT_EQ(p.getParamValue(), expected[id - 1]) << id;
    }
    MidiParam single("Single", {0.0f, 1.0f});
    single.setChoiceNames({"only"}, false);
    single.updateValue(0.7f);
    QM_Slider one(&single);
    // With a single choice the step count, names - 1, is zero; the result has to be position 0 and
    // not a division by zero.
    QM_Slider::enumMenuCallback(1, &one);
    EXPECT_FLOAT_EQ(single.getValue(), 0.0f);
}

TEST_F(SliderMouse, TypedEntryFiltersTextAndReadsRatios)
{
    HostWindow host(600, 300);
    ASSERT_TRUE(host.focus());
    SliderProcessor processor;

    struct Case
    {
        MidiParam* param;
        const char* text;
        float expectedPlain;
    };
    const juce::String longText = juce::String::repeatedString("1", 10000);
    // On the ratio parameter "4" is read as 4:1, which is 1 - 1/4 = 0.75. The texts expected at
    // 0.5 are refused whole and leave the start value alone: "12a" is not read as 12. "0" is a
    // valid entry, unlike the empty text.
    const Case cases[] = {
        {processor.ratio, "4", 0.75f},
        {processor.ratio, "12a", 0.5f},
        {processor.ratio, "", 0.5f},
        {processor.ratio, "--1", 0.5f},
        {processor.ratio, "-", 0.5f},
        {processor.ratio, ".", 0.5f},
        {processor.knob, "0.25", 0.25f},
        {processor.knob, "0", 0.0f},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        c.param->setParamValue(0.5f);
        QM_Slider slider(c.param);
        // Each case presses elsewhere, or the clicks would count on as one multiple click.
        slider.setBounds(20 + 65 * index++, 120, 60, 60);
        host.addAndMakeVisible(slider);
        Mouse::click(slider, {30, 30});
        // The second press at the same place makes a double click, which opens the typed entry.
        Mouse::send(slider, {30, 30}, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
        Mouse::up(slider, {30, 30});
        auto* editor = slider.getLabel().getCurrentTextEditor();
        ASSERT_NE(editor, nullptr) << c.text;
        editor->setText(c.text);
        // With false the editor's text is kept and applied; true would discard it.
        slider.getLabel().hideEditor(false);
        EXPECT_NEAR(c.param->getParamValue(), c.expectedPlain, 0.0001f) << c.text;
        host.removeChildComponent(&slider);
    }

    // A 10 000-character number goes through the filter and clamps to the range.
    processor.knob->setParamValue(0.5f);
    QM_Slider slider(processor.knob);
    juce::TextEditor editor;
    editor.setText(longText);
    // Calls the handler directly with a free-standing editor, so no window or focus is involved.
    slider.editorHidden(&slider.getLabel(), editor);
    EXPECT_FLOAT_EQ(processor.knob->getParamValue(), 1.0f);
}

TEST_F(SliderMouse, CtrlClickOpensTheRegisteredViewerCentredUnderTheSlider)
{
    HostWindow host;
    SliderProcessor processor;
    QM_Slider slider(processor.knob);
    slider.setBounds(100, 40, 60, 60);
    host.addAndMakeVisible(slider);

    std::unique_ptr<juce::Component> viewer;
    juce::Component* origin = nullptr;
    MidiParam* asked = nullptr;
    // Records who asked and for which parameter, and keeps ownership of the viewer in the test.
    QM_Slider::linkViewerMaker() = [&](juce::Component* from, MidiParam* param)
    {
        origin = from;
        asked = param;
        viewer = std::make_unique<juce::Component>();
        viewer->setSize(120, 40);
        return viewer.get();
    };

    // Without a maker nothing opens; with one, Ctrl-click and menu item 11 open it.
    for (int route = 0; route < 2; ++route)
    {
        // Without this the second route could pass on the viewer left by the first.
        viewer.reset();
        if (route == 0)
            Mouse::click(slider, {30, 30}, juce::ModifierKeys(juce::ModifierKeys::ctrlModifier));
        else
            QM_Slider::myMenuCallback(11, &slider);
        ASSERT_NE(viewer, nullptr) << route;
        EXPECT_EQ(origin, &slider);
        EXPECT_EQ(asked, processor.knob);
        const auto s = slider.getScreenBounds();
        const auto v = viewer->getScreenBounds();
        EXPECT_EQ(v.getCentreX(), s.getCentreX()) << route;
        // The viewer is centred on the slider with a gap of two pixels below it.
        EXPECT_EQ(v.getY(), s.getBottom() + 2) << route;
        EXPECT_TRUE(viewer->isOnDesktop());
        // The viewer is a desktop window of its own, not a child of the host, and is flagged as
        // temporary.
        EXPECT_TRUE((viewer->getPeer()->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0);
    }
    viewer.reset();
}
} // namespace

namespace
{
using namespace ovlin::test;

class SliderWindows : public SliderTest
{
protected:
    // The makers are shared and capture locals of the test, so they must not outlive it.
    void TearDown() override
    {
        QM_Slider::linkViewerMaker() = nullptr;
        QM_Slider::overlayFunction() = nullptr;
        SliderTest::TearDown();
    }
};

TEST_F(SliderWindows, ViewerStaysOnTheDisplayAndTheEditorWindowIsCentredOnIt)
{
    HostWindow host;
    SliderProcessor processor;
    QM_Slider slider(processor.knob);
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE(display, nullptr);
    const auto area = display->userArea;
    // A slider at the bottom right corner of the display.
    host.setTopLeftPosition(area.getRight() - host.getWidth(), area.getBottom() - host.getHeight());
    // Centred under this slider, a viewer 300 wide would stick out 130 pixels on the right (150
    // less the 20 from the slider's centre to the edge) and lie wholly below the display, so it
    // has to be shifted in both directions.
    slider.setBounds(host.getWidth() - 40, host.getHeight() - 40, 40, 40);
    host.addAndMakeVisible(slider);

    std::unique_ptr<juce::Component> viewer;
    QM_Slider::linkViewerMaker() = [&](juce::Component*, MidiParam*)
    {
        viewer = std::make_unique<juce::Component>();
        viewer->setSize(300, 200);
        return viewer.get();
    };
    ASSERT_NE(QM_Slider::openLinkViewer(&slider, processor.knob), nullptr);
    EXPECT_TRUE(area.contains(viewer->getScreenBounds())) << viewer->getScreenBounds().toString() << " in " << area.toString();
    viewer.reset();

    // Without an editor frame, the parameter editor's window goes onto the desktop.
    QM_Slider::myMenuCallback(QM_Slider::parameterEditorId, &slider);
    SettingsWindow* window = nullptr;
    auto& desktop = juce::Desktop::getInstance();
    // The menu callback returns nothing, so the window is looked up among the desktop's
    // components.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* w = dynamic_cast<SettingsWindow*>(desktop.getComponent(i)))
            window = w;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getScreenBounds().getCentre(), area.getCentre());
    EXPECT_NE(dynamic_cast<ParameterEditor*>(window->getContent()), nullptr);
    // Hiding the content closes the window.
    juce::Component::SafePointer<SettingsWindow> safe(window);
    window->getContent()->setVisible(false);
    // The window may be deleted only after the call has returned, so the test waits for it.
    EXPECT_TRUE(pumpUntil([&]
                          { return safe == nullptr; }));
}
} // namespace

namespace
{
using namespace ovlin::test;

class SliderNaming : public SliderTest
{
};

TEST_F(SliderNaming, FollowsTheParameterNameOnlyOnScreenOnceTheInterfaceIsAlive)
{
    HostWindow host;
    MidiParam p("Cutoff", {0.0f, 1.0f});
    // Both sliders share one parameter; keeper leaves followParamName at its default and serves as
    // the comparison.
    QM_Slider follower(&p), keeper(&p);
    follower.followParamName = true;
    follower.setBounds(10, 10, 60, 60);
    keeper.setBounds(80, 10, 60, 60);
    host.addAndMakeVisible(follower);
    host.addAndMakeVisible(keeper);

    sharedData().uiAlive = false;
    p.setName("Early");
    // Gives a wrong rename time to arrive before its absence is checked.
    pump(50);
    EXPECT_EQ(follower.getName(), "Cutoff");

    sharedData().uiAlive = true;
    p.setName("Tone");
    EXPECT_TRUE(pumpUntil([&]
                          { return follower.getName() == "Tone"; }));
    EXPECT_EQ(follower.getLabel().getNameText(), "Tone");
    // Checked after the follower has changed, so the new name had already gone round when keeper
    // is seen to ignore it.
    EXPECT_EQ(keeper.getName(), "Cutoff");
}
} // namespace
