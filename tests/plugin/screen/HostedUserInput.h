#pragma once

// The display's pointer and keyboard as a user drives them (the X test extension), for the hosted
// editors: the plug-in carries its own copy of JUCE, so its windows are reached only through the
// X server. The X headers come after every JUCE header their macros would break.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace ovlin::test::xinput
{
class Keyboard
{
public:
    Keyboard() : display(XOpenDisplay(nullptr)) {}
    ~Keyboard()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    bool isValid() const noexcept { return display != nullptr; }

    // One press and release of the key that makes `keysym` (an X keysym, e.g. XK_Return).
    bool tap(KeySym keysym)
    {
        const auto code = XKeysymToKeycode(display, keysym);
        if (code == 0)
            return false;
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XFlush(display);
        return true;
    }

    // Digits, '.' and '-' as typed on the main keys.
    bool type(const juce::String& text)
    {
        for (auto ch : text)
        {
            KeySym sym = NoSymbol;
            if (ch >= '0' && ch <= '9')
                sym = XK_0 + (KeySym) (ch - '0');
            else if (ch == '.')
                sym = XK_period;
            else if (ch == '-')
                sym = XK_minus;
            if (sym == NoSymbol || !tap(sym))
                return false;
        }
        return true;
    }

private:
    Display* display;
};
} // namespace ovlin::test::xinput
