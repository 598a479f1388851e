// Fine dragging while a real modifier key is held on the private display: the slider reads the
// modifiers at each move, which JUCE takes from the X server's key events.

#include "SliderTestSupport.h"

#if OVLIN_HAVE_XTEST
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace
{
using namespace ovlin::test;

// Holds one key down on the display for as long as it lives.
class HeldKey
{
public:
    explicit HeldKey(KeySym sym)
        : display(XOpenDisplay(nullptr))
    {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (display == nullptr || !XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
            return;
        code = XKeysymToKeycode(display, sym);
        if (code == 0)
            return;
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XFlush(display);
        held = true;
    }

    ~HeldKey()
    {
        if (held)
        {
            XTestFakeKeyEvent(display, code, False, CurrentTime);
            XFlush(display);
        }
        if (display != nullptr)
            XCloseDisplay(display);
    }

    bool isHeld() const noexcept { return held; }

private:
    Display* display = nullptr;
    KeyCode code = 0;
    bool held = false;
};

class SliderHeldKeys : public SliderTest
{
};

TEST_F(SliderHeldKeys, ShiftHeldOnTheKeyboardMakesAKnobDragFine)
{
    HostWindow host;
    ASSERT_TRUE(host.focus());
    SliderProcessor processor;
    auto* p = processor.knob;
    QM_Slider slider(p);
    slider.setBounds(20, 20, 60, 60);
    host.addAndMakeVisible(slider);
    p->updateValue(0.0f, false);

    HeldKey shift(XK_Shift_L);
    if (!shift.isHeld())
        GTEST_SKIP() << "no XTest on this display";
    ASSERT_TRUE(pumpUntil([]
                          { return juce::ModifierKeys::currentModifiers.isShiftDown(); }));

    // The events carry what JUCE tracks, as the window system's would.
    const auto keys = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
    Mouse::down(slider, {30, 30}, keys);
    Mouse::send(slider, {330, 30}, keys.withFlags(juce::ModifierKeys::leftButtonModifier));
    Mouse::up(slider, {330, 30}, keys);
    EXPECT_NEAR(p->getValue(), 0.1f, 0.004f);
}
} // namespace
#endif
