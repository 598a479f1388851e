#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstdio>
#include <dlfcn.h>

namespace ovlin::test::detail
{
extern std::atomic<int> expectedAssertionScopes;
extern std::atomic<int> expectedAssertionCount;
} // namespace ovlin::test::detail

namespace
{
// Every JUCE assertion fails the running test, unless a test has said it expects some.
class AssertionsFailTests final : public juce::Logger
{
    void logMessage(const juce::String& message) override
    {
        if (!message.startsWith("JUCE Assertion failure"))
            return;

        if (ovlin::test::detail::expectedAssertionScopes.load() > 0)
        {
            ++ovlin::test::detail::expectedAssertionCount;
            return;
        }
        ADD_FAILURE() << message;
    }
};

// JUCE 7.0.5 looks up the window manager's atoms ("WM_PROTOCOLS", "_NET_WM_STATE", ...) only if
// they already exist. A bare Xvfb has no window manager, so none exists and the first desktop
// window (a menu, a toast, a floating panel) sends atom 0, which the server answers with BadAtom.
// Creating the atoms before JUCE starts avoids that. The connection stays open for the whole
// process: a bare Xvfb resets, and forgets its atoms, when its last client disconnects.
void createWindowManagerAtoms()
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0)
        return;

    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (x11 == nullptr)
        return;

    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*)(void*, const char*, int);
    using Flush = int (*)(void*);
    auto openDisplay = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
    auto flush = reinterpret_cast<Flush>(dlsym(x11, "XFlush"));
    if (openDisplay == nullptr || internAtom == nullptr || flush == nullptr)
        return;

    // Every test program shares one display, so a window of another program can vanish between
    // JUCE seeing it and asking about it (XQueryTree while hovering, focus changes). A plug-in
    // host's JUCE installs a forgiving error handler; a test program is not a JUCE application,
    // so Xlib's default one would end the program on such a BadWindow. Say the error and go on.
    using ErrorHandler = int (*)(void*, void*);
    using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
    if (auto setErrorHandler = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler")))
        setErrorHandler([](void*, void* event) -> int
                        {
                            // XErrorEvent: type, display, resourceid, serial, error_code, request_code...
                            struct Head
                            {
                                int type;
                                void* display;
                                unsigned long resource;
                                unsigned long serial;
                                unsigned char errorCode, requestCode, minorCode;
                            };
                            const auto* e = static_cast<const Head*>(event);
                            std::fprintf(stderr, "X error %d on request %d ignored (shared test display)\n", (int) e->errorCode, (int) e->requestCode);
                            return 0; });

    static void* keptOpen = openDisplay(display);
    if (keptOpen == nullptr)
        return;

    const char* names[] = {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                           "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                           "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO"};
    for (const char* name : names)
        internAtom(keptOpen, name, 0);
    flush(keptOpen);
}

std::string makePrivateHome()
{
    char pattern[] = "/tmp/ovlin-test-home-XXXXXX";
    if (const char* dir = mkdtemp(pattern))
        return dir;
    return {};
}
} // namespace

int main(int argc, char** argv)
{
    // No test leaves this machine (OfflineGuard.cpp points the web client at the loopback), and
    // curl is kept from any proxy.
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "ftp_proxy", "FTP_PROXY"})
        unsetenv(proxy);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);

    // Tests never touch the real user's application data.
    const auto home = makePrivateHome();
    if (!home.empty())
    {
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
    }

    ::testing::InitGoogleTest(&argc, argv);
    createWindowManagerAtoms();

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceRuntime;
        AssertionsFailTests logger;
        juce::Logger::setCurrentLogger(&logger);
        result = RUN_ALL_TESTS();
        juce::Logger::setCurrentLogger(nullptr);
    }

    if (!home.empty())
        juce::File(home).deleteRecursively();
    return result;
}
