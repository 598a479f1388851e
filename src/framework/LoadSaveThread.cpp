/*
 * Runs queued load and save jobs one after another on a background thread. request() puts work in
 * a small queue, run() takes the front entry and calls the job, and updateFlags() recomputes the
 * owner's flags from the queue, the running mode and the counts of work on callers' threads. Those
 * inputs change under requestLock, which is released while a job runs or a caller waits for the
 * thread to end.
 */
#include "framework/LoadSaveThread.h"

#include "framework/ThreadStop.h"

#include <algorithm>

LoadSaveThread::LoadSaveThread(Job jobToRun, std::atomic<bool>& loadingFlag, std::atomic<bool>& savingFlag)
    : juce::Thread("Plug Load-Save Thread"), job(std::move(jobToRun)), loading(loadingFlag), saving(savingFlag)
{
}

LoadSaveThread::~LoadSaveThread()
{
    // The thread must end before the members are destroyed, because run() uses the queue, the lock
    // and the job.
    stop();
}

void LoadSaveThread::request(Mode mode, const juce::ValueTree& payload)
{
    {
        const juce::ScopedLock sl(requestLock);
        bool replaced = false;
        for (auto& waiting : pending)
        {
            if (waiting.mode == mode)
            {
                // Overwriting in place keeps the order: with loadState A and saveSettings B
                // waiting, a new loadState C gives C, B.
                waiting.payload = payload;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            pending.push_back({mode, payload});
        updateFlags();
    }

    if (!isThreadRunning())
        startThread();
    notify();
}

void LoadSaveThread::cancelPending()
{
    const juce::ScopedLock sl(requestLock);
    pending.clear();
    updateFlags();
}

bool LoadSaveThread::stop()
{
    cancelPending();
    if (isCurrentThread())
        return false;

    // Wait without requestLock: run() needs it after its job to clear runningMode, so holding it
    // here would deadlock.
    ovlin::threads::stopAndWait(*this);
    const juce::ScopedLock sl(requestLock);
    runningMode.store(-1);
    updateFlags();
    return true;
}

bool LoadSaveThread::abandonLoad()
{
    {
        const juce::ScopedLock sl(requestLock);
        pending.erase(std::remove_if(pending.begin(), pending.end(), [](const Request& r)
                                     { return r.mode == loadState; }),
                      pending.end());
        updateFlags();
    }
    if (isCurrentThread())
        return false;
    // run() moves a request from the queue to runningMode under one lock, so a load cannot slip
    // between the erase above and this check.
    if (runningMode.load() != loadState)
        return true;

    ovlin::threads::stopAndWait(*this);

    bool more = false;
    {
        const juce::ScopedLock sl(requestLock);
        runningMode.store(-1);
        updateFlags();
        more = !pending.empty();
    }
    if (more)
        startThread();
    return true;
}

bool LoadSaveThread::hasPending(Mode mode) const
{
    const juce::ScopedLock sl(requestLock);
    for (const auto& waiting : pending)
        if (waiting.mode == mode)
            return true;
    return false;
}

// Only a state or preset counts: while the flags are up, the processor's parameter reactions
// pause, and reading or writing the settings must not make it miss one.
void LoadSaveThread::updateFlags()
{
    const int running = runningMode.load();
    bool loads = running == loadState || loadsOnCallers > 0;
    bool saves = running == savePreset || savesOnCallers > 0;
    for (const auto& waiting : pending)
    {
        loads = loads || waiting.mode == loadState;
        saves = saves || waiting.mode == savePreset;
    }
    loading.store(loads);
    saving.store(saves);
    // Mode 0 is a real job, hence >= 0; settings jobs count as busy although they raise neither
    // flag.
    busy.store(!pending.empty() || runningMode.load() >= 0);
}

LoadSaveThread::LoadOnCaller::LoadOnCaller(LoadSaveThread& t) : thread(t)
{
    const juce::ScopedLock sl(thread.requestLock);
    // A count, not a bool: when two of these overlap, the first to end leaves 1 and loading stays
    // up.
    ++thread.loadsOnCallers;
    thread.updateFlags();
}

LoadSaveThread::LoadOnCaller::~LoadOnCaller()
{
    const juce::ScopedLock sl(thread.requestLock);
    --thread.loadsOnCallers;
    thread.updateFlags();
}

LoadSaveThread::SaveOnCaller::SaveOnCaller(LoadSaveThread& t) : thread(t)
{
    const juce::ScopedLock sl(thread.requestLock);
    ++thread.savesOnCallers;
    thread.updateFlags();
}

LoadSaveThread::SaveOnCaller::~SaveOnCaller()
{
    const juce::ScopedLock sl(thread.requestLock);
    --thread.savesOnCallers;
    thread.updateFlags();
}

void LoadSaveThread::run()
{
    while (!threadShouldExit())
    {
        Request next{loadState, {}};
        bool got = false;
        {
            const juce::ScopedLock sl(requestLock);
            if (!pending.empty())
            {
                next = pending.front();
                pending.erase(pending.begin());
                // Set under the same lock as the erase, so loading does not drop briefly as a load
                // goes from waiting to running.
                runningMode.store((int) next.mode);
                updateFlags();
                got = true;
            }
        }

        if (!got)
        {
            wait(-1);
            continue;
        }

        job(next.mode, next.payload);

        const juce::ScopedLock sl(requestLock);
        runningMode.store(-1);
        updateFlags();
    }
}
