#pragma once

// Real key presses on the test display through the X server's test extension. JUCE fills the table
// behind juce::KeyPress::isKeyCurrentlyDown only from key events the X server delivers to its
// window, so a key pressed this way reads as down, which keys injected into a peer never do. The
// libraries are opened at run time, so no X header (whose macros clash with JUCE's names) is
// needed and a suite links nothing more; without them available() is false.

#include <cstdlib>
#include <dlfcn.h>

namespace ovlin::test
{
class XTestKeys
{
public:
    XTestKeys()
    {
        x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_GLOBAL);
        if (x11 == nullptr || xtst == nullptr)
            return;
        openDisplay = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
        stringToKeysym = reinterpret_cast<StringToKeysym>(dlsym(x11, "XStringToKeysym"));
        keysymToKeycode = reinterpret_cast<KeysymToKeycode>(dlsym(x11, "XKeysymToKeycode"));
        flush = reinterpret_cast<Flush>(dlsym(x11, "XFlush"));
        fakeKey = reinterpret_cast<FakeKey>(dlsym(xtst, "XTestFakeKeyEvent"));
        const char* name = std::getenv("DISPLAY");
        if (openDisplay != nullptr && closeDisplay != nullptr && stringToKeysym != nullptr && keysymToKeycode != nullptr && flush != nullptr && fakeKey != nullptr && name != nullptr)
            display = openDisplay(name);
    }

    ~XTestKeys()
    {
        if (display != nullptr)
            closeDisplay(display);
    }

    bool available() const { return display != nullptr; }

    // Presses or releases the key of an X keysym name ("k", "Shift_L") on the display.
    void send(const char* keysymName, bool press)
    {
        if (display == nullptr)
            return;
        const auto code = keysymToKeycode(display, stringToKeysym(keysymName));
        fakeKey(display, code, press ? 1 : 0, 0);
        flush(display);
    }

private:
    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*)(void*);
    using StringToKeysym = unsigned long (*)(const char*);
    using KeysymToKeycode = unsigned char (*)(void*, unsigned long);
    using Flush = int (*)(void*);
    using FakeKey = int (*)(void*, unsigned int, int, unsigned long);

    void* x11 = nullptr;
    void* xtst = nullptr;
    void* display = nullptr;
    OpenDisplay openDisplay = nullptr;
    CloseDisplay closeDisplay = nullptr;
    StringToKeysym stringToKeysym = nullptr;
    KeysymToKeycode keysymToKeycode = nullptr;
    Flush flush = nullptr;
    FakeKey fakeKey = nullptr;
};
} // namespace ovlin::test
