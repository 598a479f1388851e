/*
 * Chains a stack-writing handler in front of whatever handled five fatal signals before.
 * installCrashHandler() does the work that may allocate, filling static path buffers and saving
 * the previous actions, so that the handler can keep to plain system calls and stack arrays. The
 * handler then writes its log, puts the saved action back and raises the signal again.
 */
#include "framework/CrashHandler.h"

#include "framework/SharedDefinitions.h"

#include <atomic>
#include <csignal>
#include <cstring>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
// The position in this list is also the index into previousActions, so the two must stay in step.
constexpr int handledSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int numHandled = (int) (sizeof(handledSignals) / sizeof(handledSignals[0]));
struct sigaction previousActions[numHandled];
// Fixed storage lets the handler use the path without allocating. An empty path means no log is
// written, though the signal is still passed on.
char crashLogPath[4096];
char crashLogFolder[4096];
std::atomic<bool> installed{false};

int indexOf(int signalNumber)
{
    for (int i = 0; i < numHandled; ++i)
        if (handledSignals[i] == signalNumber)
            return i;
    return -1;
}

void writeText(int fd, const char* text)
{
    if (::write(fd, text, std::strlen(text)) < 0)
        return;
}

void handler(int signalNumber)
{
    myCrashHandlerFunction(signalNumber);
}
#endif
} // namespace

void myCrashHandlerFunction(int signalNumber)
{
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    if (crashLogPath[0] != 0)
    {
        // The folder may have been removed since installation.
        ::mkdir(crashLogFolder, 0700);
        // Truncating keeps just the latest crash; the mode gives access to the owner alone.
        const int fd = ::open(crashLogPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0)
        {
            writeText(fd, "Crash: signal ");
            char number[16];
            // Converted by hand because printf-style formatting is not async-signal-safe. Signal
            // 10 yields '0' then '1', which the loop below turns round to "10".
            int n = signalNumber, len = 0;
            char reversed[16];
            do
            {
                reversed[len++] = (char) ('0' + n % 10);
                n /= 10;
            } while (n > 0 && len < 15);
            for (int i = 0; i < len; ++i)
                number[i] = reversed[len - 1 - i];
            number[len] = 0;
            writeText(fd, number);
            writeText(fd, "\n");
            void* frames[128];
            const int count = backtrace(frames, 128);
            // Writes straight to the descriptor, where backtrace_symbols() would allocate its
            // result.
            backtrace_symbols_fd(frames, count, fd);
            ::close(fd);
        }
    }

    // The previous owner of the signal handles it as if we had not been there.
    const int index = indexOf(signalNumber);
    // The old action must be back before the raise, or the signal would not reach it. Inside the
    // handler this signal is blocked, so the raised one is delivered once the handler returns.
    if (index >= 0)
        sigaction(signalNumber, &previousActions[index], nullptr);
    else
        std::signal(signalNumber, SIG_DFL);
    raise(signalNumber);
#else
    juce::ignoreUnused(signalNumber);
#endif
}

void installCrashHandler()
{
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    // A second installation would save this handler as its own predecessor; the atomic exchange
    // lets one caller through.
    if (installed.exchange(true))
        return;
    appDir().createDirectory();
    const auto path = appDir().getChildFile("crashLog").getFullPathName().toStdString();
    const auto folder = appDir().getFullPathName().toStdString();
    // Strictly smaller leaves room for the terminating zero.
    if (path.size() < sizeof(crashLogPath) && folder.size() < sizeof(crashLogFolder))
    {
        std::memcpy(crashLogFolder, folder.c_str(), folder.size() + 1);
        std::memcpy(crashLogPath, path.c_str(), path.size() + 1);
    }

    // glibc loads its unwinder on the first backtrace, which allocates: done here, so the handler
    // only walks the stack.
    void* warmUp[1];
    backtrace(warmUp, 1);

    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    // Done last, because a signal may arrive as soon as its action is set and the paths must be
    // ready by then.
    for (int i = 0; i < numHandled; ++i)
        sigaction(handledSignals[i], &action, &previousActions[i]);
#endif
}
