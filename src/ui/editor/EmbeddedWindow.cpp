/*
 * Asks the X server how an embedded window sits in its parent and nudges its border, over a
 * display connection that lasts for one call. Each public function turns the native handle into an
 * X window id and opens a Connection, which takes its function table from Xlib::get and closes the
 * display on return. A missing library, symbol or display leaves the display null, which both
 * functions test through isOpen before making a request. On other platforms nothing is clipped and
 * nothing is sent.
 */
#include "ui/editor/EmbeddedWindow.h"

#if JUCE_LINUX || JUCE_BSD
#include <X11/Xlib.h>
#include <dlfcn.h>
#endif

namespace ovlin::embedding
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
// The few Xlib calls needed, looked up in the library JUCE has already loaded.
struct Xlib
{
    Display* (*openDisplay)(const char*) = nullptr;
    int (*closeDisplay)(Display*) = nullptr;
    int (*queryTree)(Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
    int (*getWindowAttributes)(Display*, Window, XWindowAttributes*) = nullptr;
    int (*setWindowBorderWidth)(Display*, Window, unsigned int) = nullptr;
    int (*freeMemory)(void*) = nullptr;
    int (*flush)(Display*) = nullptr;

    static const Xlib* get()
    {
        // The static makes the lookup run once, even with several threads arriving together, and a
        // failed lookup is remembered as well. The library handle is never closed, so the pointers
        // stay valid for the life of the process.
        static const Xlib lib = []
        {
            Xlib l;
            // RTLD_NOLOAD gives a handle only if the library is already in the process; the second
            // dlopen loads it when it is not.
            void* handle = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
            if (handle == nullptr)
                handle = dlopen("libX11.so.6", RTLD_LAZY);
            if (handle == nullptr)
                return l;
            l.openDisplay = reinterpret_cast<decltype(l.openDisplay)>(dlsym(handle, "XOpenDisplay"));
            l.closeDisplay = reinterpret_cast<decltype(l.closeDisplay)>(dlsym(handle, "XCloseDisplay"));
            l.queryTree = reinterpret_cast<decltype(l.queryTree)>(dlsym(handle, "XQueryTree"));
            l.getWindowAttributes = reinterpret_cast<decltype(l.getWindowAttributes)>(dlsym(handle, "XGetWindowAttributes"));
            l.setWindowBorderWidth = reinterpret_cast<decltype(l.setWindowBorderWidth)>(dlsym(handle, "XSetWindowBorderWidth"));
            l.freeMemory = reinterpret_cast<decltype(l.freeMemory)>(dlsym(handle, "XFree"));
            l.flush = reinterpret_cast<decltype(l.flush)>(dlsym(handle, "XFlush"));
            return l;
        }();
        // A single missing symbol rejects the whole table, so whoever holds a non-null Xlib can
        // call each entry without testing it.
        const bool complete = lib.openDisplay != nullptr && lib.closeDisplay != nullptr && lib.queryTree != nullptr && lib.getWindowAttributes != nullptr && lib.setWindowBorderWidth != nullptr && lib.freeMemory != nullptr && lib.flush != nullptr;
        return complete ? &lib : nullptr;
    }
};

// A connection of our own for the length of one question.
class Connection
{
public:
    // lib is declared before display and is therefore initialised first, which the display's
    // initialiser relies on.
    Connection() : lib(Xlib::get()), display(lib != nullptr ? lib->openDisplay(nullptr) : nullptr) {}
    ~Connection()
    {
        if (display != nullptr)
            lib->closeDisplay(display);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool isOpen() const noexcept { return display != nullptr; }

    // Needs an open connection. A window directly under the root counts as having no parent, since
    // nothing embeds it; parent is then still written, so the result must be checked.
    bool parentOf(Window w, Window& parent) const
    {
        Window root = 0, found = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (lib->queryTree(display, w, &root, &found, &children, &count) == 0)
            return false;
        // Xlib allocates the child list even though only the parent is wanted, and the caller has
        // to free it.
        if (children != nullptr)
            lib->freeMemory(children);
        parent = found;
        return found != 0 && found != root;
    }

    bool sizeOf(Window w, int& width, int& height) const
    {
        XWindowAttributes a{};
        if (lib->getWindowAttributes(display, w, &a) == 0)
            return false;
        width = a.width;
        height = a.height;
        return true;
    }

    void toggleBorder(Window w) const
    {
        // Setting a width the window already has would cause no event, hence the detour over 1.
        // The flush pushes both requests out of the client's buffer.
        lib->setWindowBorderWidth(display, w, 1);
        lib->setWindowBorderWidth(display, w, 0);
        lib->flush(display);
    }

private:
    const Xlib* lib;
    Display* display;
};
} // namespace

bool isClippedByParent(void* nativeHandle)
{
    const auto window = (Window) reinterpret_cast<juce::pointer_sized_uint>(nativeHandle);
    Connection x;
    if (window == 0 || !x.isOpen())
        return false;
    Window parent = 0;
    int w = 0, h = 0, pw = 0, ph = 0;
    if (!x.parentOf(window, parent) || !x.sizeOf(window, w, h) || !x.sizeOf(parent, pw, ph))
        return false;
    // One dimension that is too small is enough: an 800 x 600 window in a 1 x 1 parent is clipped,
    // one in a parent of equal size is not.
    return pw < w || ph < h;
}

void resendConfiguration(void* nativeHandle)
{
    const auto window = (Window) reinterpret_cast<juce::pointer_sized_uint>(nativeHandle);
    Connection x;
    if (window != 0 && x.isOpen())
        x.toggleBorder(window);
}
#else
bool isClippedByParent(void*)
{
    return false;
}
void resendConfiguration(void*) {}
#endif
} // namespace ovlin::embedding
