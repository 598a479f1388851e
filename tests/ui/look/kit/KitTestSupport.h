#pragma once

#include "common/PeerEvents.h"
#include "common/TestHelpers.h"
#include "framework/InternalPlugin.h"
#include "framework/MySharedData.h"
#include "ui/look/LookTestSupport.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/kit/ColorShiftingComponent.h"

#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace ovlin::test
{
// Runs the message loop for `ms` milliseconds.
inline void pump(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// Runs the message loop until `done` holds or `limitMs` passed; returns whether it holds.
inline bool pumpUntil(const std::function<bool()>& done, int limitMs = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pump(5);
    }
    return true;
}

// Runs the message loop until `count` (a component's paints) has not changed for `quietMs`, or
// `limitMs` passed; returns whether it came to rest. A new window's first pictures can come late on
// a loaded machine: the window system's exposure, or a repaint held off behind a slow first frame.
inline bool pumpUntilPaintsRest(const std::function<int()>& count, int quietMs = 300, int limitMs = 3000)
{
    const auto start = juce::Time::getMillisecondCounter();
    int last = count();
    for (auto lastChange = start; juce::Time::getMillisecondCounter() - lastChange < (juce::uint32) quietMs;)
    {
        if (juce::Time::getMillisecondCounter() - start > (juce::uint32) limitMs)
            return false;
        pump(20);
        if (count() != last)
        {
            last = count();
            lastChange = juce::Time::getMillisecondCounter();
        }
    }
    return true;
}

// The look installed as the framework's default, as the program has it, and the shared object
// kept alive for the whole test.
class KitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        look = std::make_unique<StyleSheet>();
        juce::LookAndFeel::setDefaultLookAndFeel(look.get());
        shared = std::make_unique<juce::SharedResourcePointer<MySharedData>>();
    }

    void TearDown() override
    {
        juce::ModifierKeys::currentModifiers = {};
        pump(20);
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        shared.reset();
        look.reset();
    }

    MySharedData& sharedData() { return shared->get(); }

    std::unique_ptr<StyleSheet> look;
    std::unique_ptr<juce::SharedResourcePointer<MySharedData>> shared;
};

// A normal desktop window (as a host's editor window) holding the component under test. It takes
// the keyboard focus, without which an open menu closes at once and a floating panel floats out.
class HostWindow : public juce::Component
{
public:
    // Suites outside the on-screen lock (see tests/CMakeLists.txt) must not take the focus from the
    // on-screen tests running beside them.
#if OVLIN_TEST_SHARES_DISPLAY
    static constexpr bool suiteSharesDisplay = true;
#else
    static constexpr bool suiteSharesDisplay = false;
#endif

    explicit HostWindow(int width = 400, int height = 300)
    {
        setSize(width, height);
        focusTarget.setWantsKeyboardFocus(true);
        focusTarget.setBounds(0, 0, 1, 1);
        addAndMakeVisible(focusTarget);
        setTopLeftPosition(40, 40);
        setVisible(true);
        addToDesktop(0);
        toFront(!suiteSharesDisplay);
    }

    // The components under test belong to the tests; the window only shows them.
    ~HostWindow() override { removeAllChildren(); }

    // Grabs the keyboard focus and waits until the process counts as the foreground one.
    bool focus()
    {
        toFront(true);
        focusTarget.grabKeyboardFocus();
        return pumpUntil([this]
                         { return juce::Process::isForegroundProcess() && focusTarget.hasKeyboardFocus(false); });
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }

    // A plain component that can hold the focus.
    juce::Component focusTarget;
};

// Mouse events through the window's peer, as the windowing system delivers them. The current
// modifiers follow the buttons, as JUCE's X11 event handling sets them, so code that reads
// juce::ModifierKeys::getCurrentModifiers() sees a right-click for what it is.
class Mouse
{
public:
    static void send(juce::Component& c, juce::Point<float> local, juce::ModifierKeys mods)
    {
        sendPeerMouse(c, local, mods);
    }

    static void move(juce::Component& c, juce::Point<float> p, juce::ModifierKeys keys = {}) { send(c, p, keys.withoutMouseButtons()); }

    static void down(juce::Component& c, juce::Point<float> p, juce::ModifierKeys keys = {}, int button = juce::ModifierKeys::leftButtonModifier)
    {
        move(c, p, keys);
        send(c, p, keys.withoutMouseButtons().withFlags(button));
    }

    static void up(juce::Component& c, juce::Point<float> p, juce::ModifierKeys keys = {}) { send(c, p, keys.withoutMouseButtons()); }

    static void click(juce::Component& c, juce::Point<float> p, juce::ModifierKeys keys = {}, int button = juce::ModifierKeys::leftButtonModifier)
    {
        down(c, p, keys, button);
        up(c, p, keys);
    }

    static void rightClick(juce::Component& c, juce::Point<float> p) { click(c, p, {}, juce::ModifierKeys::rightButtonModifier); }

    static void doubleClick(juce::Component& c, juce::Point<float> p, juce::ModifierKeys keys = {}) { sendPeerDoubleClick(c, p, keys); }

    // Moves the pointer away so no component counts as hovered.
    static void leave(juce::Component& c) { move(c, {-50.0f, -50.0f}); }
};

// Presses a key in the window of the open menu (the current modal component); false when none
// is open.
inline bool pressKeyInMenu(int keyCode)
{
    auto* modal = juce::Component::getCurrentlyModalComponent();
    if (modal == nullptr || modal->getPeer() == nullptr)
        return false;
    modal->getPeer()->handleKeyPress(juce::KeyPress(keyCode));
    return true;
}

// What the host sees of one parameter.
class HostView : public juce::AudioProcessorParameter::Listener
{
public:
    explicit HostView(juce::AudioProcessorParameter& p) : param(p) { param.addListener(this); }
    ~HostView() override { param.removeListener(this); }

    void parameterValueChanged(int, float newValue) override
    {
        ++valueChanges;
        lastValue = newValue;
    }

    void parameterGestureChanged(int, bool starting) override
    {
        (starting ? gestureBegins : gestureEnds)++;
        gestureOpen = starting;
    }

    juce::AudioProcessorParameter& param;
    int valueChanges = 0, gestureBegins = 0, gestureEnds = 0;
    float lastValue = -1.0f;
    bool gestureOpen = false;
};

// A real processor with one published switch parameter "Switch" and a pass-through effect.
class KitProcessor : public InternalPlugin
{
public:
    KitProcessor()
        : InternalPlugin(BusesProperties()
                             .withInput("In", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Out", juce::AudioChannelSet::stereo(), true))
    {
        INTERNAL_PLUGIN_TYPE = 98;
        switchParam = addMidiParam(std::make_unique<MidiParam>("Switch", juce::NormalisableRange<float>(0.0f, 1.0f)));
        initParams();
        MidiParam::setAsynchronousHostGestures(false);
    }

    void prepareToPlay_internal(double, int) override {}
    void processBlock_internal(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

    MidiParam* switchParam = nullptr;
};
} // namespace ovlin::test

namespace ovlin::test
{
// Compares the colour channels of a painted (premultiplied, so unpremultiplied here) pixel.
inline ::testing::AssertionResult coloursNearRgb(juce::Colour actual, juce::Colour expected, int tolerance)
{
    const auto a = actual.withAlpha(1.0f);
    const auto e = expected.withAlpha(1.0f);
    const int diffs[] = {a.getRed() - e.getRed(), a.getGreen() - e.getGreen(), a.getBlue() - e.getBlue()};
    for (int d : diffs)
        if (std::abs(d) > tolerance)
            return ::testing::AssertionFailure() << "got " << actual.toString() << ", expected " << expected.toString();
    return ::testing::AssertionSuccess();
}
} // namespace ovlin::test

namespace ovlin::test
{
// The background of a picture sheet: the look's background colour, following colour changes.
struct PictureSheet : ColorShiftingComponent
{
    void paint(juce::Graphics& g) override
    {
        refreshColors();
        g.fillAll(findColour(StyleSheet::backgroundColourId));
    }
};
} // namespace ovlin::test
