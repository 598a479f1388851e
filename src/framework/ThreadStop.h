#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// Stopping our worker threads. JUCE's stopThread(timeout) kills a thread that overstays its
// time-out; on Linux the forced unwind is swallowed by the thread's entry point and glibc aborts
// the process, so a slow worker would take the host down with it. Our threads are signalled and
// then waited for until they have ended, however long that takes: every worker checks its exit
// flag (and cancels its network calls) often enough to end within a fraction of a second, and a
// wait past `overstayMs` is counted so that tests can see a worker that does not.
//
// Header-only on purpose: the clip loader (dsp) and the editors' render threads use it as well as
// the engine.
namespace ovlin::threads
{
// Long enough that only a worker that ignores its exit flag reaches it.
constexpr int overstayMs = 2000;

namespace detail
{
inline std::atomic<int> overstays{0};
} // namespace detail

// Raises the exit flag (calling the thread's exit listeners, which cancel its network calls) and
// wakes the thread if it waits on its own event.
inline void signalStop(juce::Thread& thread)
{
    thread.signalThreadShouldExit();
    thread.notify();
}

// Waits until `thread` has ended; a wait longer than `overstayMs` is counted. A thread asked to
// wait for itself returns at once (its exit flag is raised, so it ends when it returns).
inline void waitUntilStopped(juce::Thread& thread)
{
    if (juce::Thread::getCurrentThreadId() == thread.getThreadId() && thread.getThreadId() != juce::Thread::ThreadID())
        return;
    if (!thread.waitForThreadToExit(overstayMs))
    {
        detail::overstays.fetch_add(1);
        juce::Logger::writeToLog("Thread \"" + thread.getThreadName() + "\" is slow to stop");
        thread.waitForThreadToExit(-1);
    }
}

inline void stopAndWait(juce::Thread& thread)
{
    signalStop(thread);
    waitUntilStopped(thread);
}

// How many stops have waited past `overstayMs` in this process.
inline int overstayCount()
{
    return detail::overstays.load();
}
} // namespace ovlin::threads
