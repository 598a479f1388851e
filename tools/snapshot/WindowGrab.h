#pragma once

// Reading what a window shows on the X display, including the plug-in's own child windows, and
// moving the display's one pointer the way a user does (the X test extension). For the snapshot
// tool and the hosted editor tests, which cannot reach inside the plug-in's copy of JUCE.

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace ovlin::xgrab
{
// JUCE 7.0.5 uses the window manager's atoms only when they already exist; a bare Xvfb has none,
// and its first window then sends atom 0 (BadAtom). Creates them on a connection kept open for the
// process (a bare Xvfb forgets its atoms when its last client leaves). Call before JUCE starts.
inline void createWindowManagerAtoms()
{
    static Display* keptOpen = XOpenDisplay(nullptr);
    if (keptOpen == nullptr)
        return;
    const char* names[] = {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                           "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                           "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO"};
    for (const char* name : names)
        XInternAtom(keptOpen, name, False);
    XFlush(keptOpen);
}

// The window's picture as an RGB image (empty when it cannot be read).
inline juce::Image grabWindow(juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return {};
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return {};
    const auto id = (::Window)(juce::pointer_sized_uint) peer->getNativeHandle();
    XWindowAttributes attributes;
    juce::Image result;
    if (XGetWindowAttributes(display, id, &attributes) != 0)
    {
        if (auto* image = XGetImage(display, id, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap))
        {
            result = juce::Image(juce::Image::RGB, attributes.width, attributes.height, true);
            for (int y = 0; y < attributes.height; ++y)
                for (int x = 0; x < attributes.width; ++x)
                {
                    const auto p = XGetPixel(image, x, y);
                    result.setPixelAt(x, y, juce::Colour((juce::uint8)((p >> 16) & 0xff), (juce::uint8)((p >> 8) & 0xff), (juce::uint8)(p & 0xff)));
                }
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return result;
}

// Presses, moves and releases the left button through the X test extension, at screen pixels.
class Pointer
{
public:
    Pointer() : display(XOpenDisplay(nullptr)) {}
    ~Pointer()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    bool isValid() const noexcept { return display != nullptr; }
    void moveTo(juce::Point<int> screen)
    {
        XTestFakeMotionEvent(display, -1, screen.x, screen.y, CurrentTime);
        XFlush(display);
    }
    void button(bool down)
    {
        XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        XFlush(display);
    }

private:
    Display* display;
};

// Writes the image as a PNG through a temporary file beside it.
inline bool writePngAtomically(const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    juce::TemporaryFile temp(file);
    {
        juce::FileOutputStream out(temp.getFile());
        if (!out.openedOk() || !juce::PNGImageFormat().writeImageToStream(image, out))
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}
} // namespace ovlin::xgrab

// Xlib's macros would clash with names of other headers included after this one.
#undef None
#undef Bool
#undef Status
#undef True
#undef False
#undef Always
#undef Success
#undef CurrentTime
#undef AllPlanes
#undef ZPixmap
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef Expose
