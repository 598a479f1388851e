#include "framework/LoadSaveThread.h"

LoadSaveThread::LoadSaveThread(Job jobToRun, std::atomic<bool>& loadingFlag, std::atomic<bool>& savingFlag)
    : juce::Thread("Plug Load-Save Thread"), job(std::move(jobToRun)), loading(loadingFlag), saving(savingFlag)
{
}

LoadSaveThread::~LoadSaveThread()
{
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

bool LoadSaveThread::stop(int timeoutMs)
{
    cancelPending();
    if (isCurrentThread())
        return false;

    const bool stopped = stopThread(timeoutMs);
    if (stopped)
    {
        const juce::ScopedLock sl(requestLock);
        runningMode.store(-1);
        updateFlags();
    }
    return stopped;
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
    bool loads = running == loadState;
    bool saves = running == savePreset || savesOnCallers > 0;
    for (const auto& waiting : pending)
    {
        loads = loads || waiting.mode == loadState;
        saves = saves || waiting.mode == savePreset;
    }
    loading.store(loads);
    saving.store(saves);
    busy.store(!pending.empty() || runningMode.load() >= 0);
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
