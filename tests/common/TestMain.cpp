#include "TestHelpers.h"
#include "Sanitizers.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ovlin::test::detail
{
extern std::atomic<int> expectedAssertionScopes;
extern std::atomic<int> expectedAssertionCount;
bool wantsOwnDisplay = false;
bool watchesHostedAssertions = false;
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

// An Xvfb of this process's own. It picks a free display number itself (-displayfd), so any number
// of test processes and build folders can start one at once, and it ends with the process: killed
// at exit, and told by the kernel if the process dies first.
class PrivateDisplay
{
public:
    bool start()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        const pid_t parent = getpid();
        pid = fork();
        if (pid < 0)
        {
            close(fds[0]);
            close(fds[1]);
            return false;
        }
        if (pid == 0)
        {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(1);
            const int fd = dup(fds[1]); // without close-on-exec: the server writes its number here
            const int devNull = open("/dev/null", O_RDWR);
            dup2(devNull, STDIN_FILENO);
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
            const auto fdText = std::to_string(fd);
            execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0", "1280x1024x24", (char*) nullptr);
            _exit(127);
        }
        close(fds[1]);

        // The server writes its display number and a newline once it accepts connections.
        std::string number;
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        while (number.empty() || number.back() != '\n')
        {
            const int left = (int) (deadline - juce::Time::getMillisecondCounter());
            pollfd p{fds[0], POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0)
                break;
            char c;
            if (read(fds[0], &c, 1) != 1)
                break;
            number += c;
        }
        close(fds[0]);
        if (number.empty() || number.back() != '\n')
        {
            std::fprintf(stderr, "the test's own X display did not start\n");
            stop();
            return false;
        }
        number.pop_back();
        setenv("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }

    void stop()
    {
        if (pid > 0)
        {
            kill(pid, SIGTERM);
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
            {
            }
            pid = -1;
        }
    }

    ~PrivateDisplay() { stop(); }

private:
    pid_t pid = -1;
};

// Keeps a copy of everything written to this process's standard error (which still reaches the
// real one) so the hosted plug-in's assertions can fail the test that caused them.
class StderrWatch
{
public:
    bool start()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        fflush(stderr);
        original = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (original < 0 || dup2(fds[1], STDERR_FILENO) < 0)
            return false;
        close(fds[1]);
        readEnd = fds[0];
        std::thread([this]
                    { readAll(); })
            .detach();
        return true;
    }

    // Everything written up to now, once the reader has passed it; then forgets it.
    std::string takeWritten()
    {
        if (readEnd < 0)
            return {};
        std::fflush(stderr);
        // The mark goes in unlocked: with the pipe full, the write waits for the reader, which
        // needs the lock.
        const auto wanted = ++marksSent;
        const char mark[] = {markByte, '\n'};
        if (write(STDERR_FILENO, mark, sizeof(mark)) != (ssize_t) sizeof(mark))
            return {};
        std::unique_lock<std::mutex> lock(mutex);
        seen.wait_for(lock, std::chrono::seconds(5), [&]
                      { return marksSeen >= wanted; });
        return std::exchange(text, {});
    }

    // Puts standard error back (the reader stays, for children that still hold the pipe).
    void stop()
    {
        if (original >= 0)
        {
            std::fflush(stderr);
            dup2(original, STDERR_FILENO);
        }
    }

private:
    static constexpr char markByte = '\x01';

    void readAll()
    {
        char buffer[4096];
        for (;;)
        {
            const auto n = read(readEnd, buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            std::string chunk;
            int marks = 0;
            for (ssize_t i = 0; i < n; ++i)
            {
                if (buffer[i] == markByte && i + 1 < n && buffer[i + 1] == '\n')
                {
                    ++marks;
                    ++i;
                    continue;
                }
                chunk += buffer[i];
            }
            if (!chunk.empty() && write(original, chunk.data(), chunk.size()) < 0)
            {
            }
            std::lock_guard<std::mutex> lock(mutex);
            text += chunk;
            marksSeen += marks;
            if (marks > 0)
                seen.notify_all();
        }
    }

    int original = -1, readEnd = -1;
    std::mutex mutex;
    std::condition_variable seen;
    std::string text;
    std::atomic<long> marksSent{0};
    long marksSeen = 0;
};

StderrWatch* stderrWatch = nullptr;

class HostedAssertionsFailTests final : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo&) override { ovlin::test::failOnHostedAssertions(); }
};

// JUCE's ChildProcess allocates between fork and exec (the desktop asks gsettings for the theme
// and the scale). Under a sanitizer, whose allocator takes a lock another thread may have held at
// the fork, such a child can wait for good and never reach exec; nothing reaps it, and it outlives
// the test. Every child still a copy of this program when the tests end is one of those: it is
// ended and reaped.
void endForkedChildrenThatNeverExeced()
{
    if constexpr (ovlin::test::sanitized)
    {
        char self[4096];
        const auto selfLength = readlink("/proc/self/exe", self, sizeof(self));
        if (selfLength <= 0)
            return;
        const std::string selfExe(self, (size_t) selfLength);
        const pid_t me = getpid();

        DIR* proc = opendir("/proc");
        if (proc == nullptr)
            return;
        std::vector<pid_t> stuck;
        while (const dirent* entry = readdir(proc))
        {
            const pid_t pid = (pid_t) std::atoi(entry->d_name);
            if (pid <= 0 || pid == me)
                continue;
            // /proc/<pid>/stat: "pid (name) state ppid ..."; the name may hold spaces and brackets.
            std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
            if (stat == nullptr)
                continue;
            char line[1024] = {};
            const bool read = std::fgets(line, sizeof(line), stat) != nullptr;
            std::fclose(stat);
            const char* close = read ? std::strrchr(line, ')') : nullptr;
            char state = 0;
            int parent = 0;
            if (close == nullptr || std::sscanf(close + 1, " %c %d", &state, &parent) != 2 || parent != me || state == 'Z')
                continue;
            char exe[4096];
            const auto exeLength = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof(exe));
            if (exeLength > 0 && std::string(exe, (size_t) exeLength) == selfExe)
                stuck.push_back(pid);
        }
        closedir(proc);

        for (const pid_t pid : stuck)
        {
            kill(pid, SIGKILL);
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
            {
            }
        }
        if (!stuck.empty())
            std::fprintf(stderr, "ended %d forked child process(es) that never started their program\n", (int) stuck.size());
    }
}

std::string makePrivateHome()
{
    char pattern[] = "/tmp/ovlin-test-home-XXXXXX";
    if (const char* dir = mkdtemp(pattern))
        return dir;
    return {};
}
} // namespace

void ovlin::test::failOnHostedAssertions()
{
    if (stderrWatch == nullptr)
        return;
    const auto text = stderrWatch->takeWritten();
    for (size_t at = text.find("JUCE Assertion failure"); at != std::string::npos; at = text.find("JUCE Assertion failure", at + 1))
        ADD_FAILURE() << "the hosted plug-in reported: " << text.substr(at, text.find('\n', at) - at);
}

int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;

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

    PrivateDisplay display;
    if (ovlin::test::detail::wantsOwnDisplay && !listing && !display.start())
        return 1;

    ::testing::InitGoogleTest(&argc, argv);
    createWindowManagerAtoms();

    StderrWatch watch;
    if (ovlin::test::detail::watchesHostedAssertions && !listing && watch.start())
    {
        stderrWatch = &watch;
        ::testing::UnitTest::GetInstance()->listeners().Append(new HostedAssertionsFailTests);
    }

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceRuntime;
        AssertionsFailTests logger;
        juce::Logger::setCurrentLogger(&logger);
        result = RUN_ALL_TESTS();
        juce::Logger::setCurrentLogger(nullptr);
    }

    if (stderrWatch != nullptr)
    {
        stderrWatch->stop();
        stderrWatch = nullptr;
    }
    endForkedChildrenThatNeverExeced();
    if (!home.empty())
        juce::File(home).deleteRecursively();
    return result;
}
