#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <vector>

// A processor's "Plug Load-Save Thread": it runs the processor's state work off the message and
// audio threads, one job at a time. Modes 0 and 2 load (a state or preset; the product's settings),
// 1 and 3 save (a preset; the product's settings).
//
// A request replaces a pending request of the same mode (only the newest state matters) and keeps
// its place otherwise. The thread is started by the first request and then waits for more; it is
// stopped by stop() (within 6000 ms) and by the destructor.
//
// It keeps the owner's loading and saving flags: loading is up from a request to load a state
// until none is waiting or running (and while a state is applied on a caller's thread,
// LoadOnCaller), saving while a preset is saved here or on a caller's thread
// (SaveOnCaller). Reading and writing the settings raise neither: the flags pause the processor's
// parameter reactions, and settings work must not make it miss one.
//
// Threads: request/cancel/stop from any thread but the job itself; the job runs on this thread.
class LoadSaveThread : private juce::Thread
{
public:
    enum Mode
    {
        loadState = 0,
        savePreset = 1,
        loadSettings = 2,
        saveSettings = 3
    };
    static bool isLoadMode(int mode) noexcept { return mode == loadState || mode == loadSettings; }
    static bool isSaveMode(int mode) noexcept { return mode == savePreset || mode == saveSettings; }

    // Runs one job on this thread. It should look at shouldExit() while it waits for anything.
    using Job = std::function<void(Mode, const juce::ValueTree& payload)>;

    LoadSaveThread(Job jobToRun, std::atomic<bool>& loadingFlag, std::atomic<bool>& savingFlag);
    ~LoadSaveThread() override;

    void request(Mode mode, const juce::ValueTree& payload = {});
    // Drops the requests not started yet.
    void cancelPending();
    // Drops the pending requests and stops the thread, waiting until a running job has returned
    // (a load still fading gives up at once; a job writing a file finishes it); true when the
    // thread has stopped. A later request starts it again. Called by a job, it only drops the
    // pending requests (false).
    bool stop();

    // A request is waiting or a job is running.
    bool isBusy() const noexcept { return busy.load(); }
    // The mode of the running job, -1 when none runs.
    int getRunningMode() const noexcept { return runningMode.load(); }
    bool hasPending(Mode mode) const;
    // True on this thread (a job must not stop its own thread).
    bool isCurrentThread() const noexcept { return juce::Thread::getCurrentThreadId() == getThreadId(); }
    // For a job: true once the thread is being stopped.
    bool shouldExit() const { return threadShouldExit(); }

    // Drops a waiting request to load a state and ends a running one: a job still waiting for the
    // fade sees shouldExit() and stops, one already applying finishes first. Other waiting
    // requests stay (the thread starts again for them). True when no state load runs any more.
    // Not from the job itself (it returns false there).
    bool abandonLoad();

    // Raises the loading flag for a state applied on the caller's thread, for the object's life.
    class LoadOnCaller
    {
    public:
        explicit LoadOnCaller(LoadSaveThread& t);
        ~LoadOnCaller();

    private:
        LoadSaveThread& thread;
        JUCE_DECLARE_NON_COPYABLE(LoadOnCaller)
    };

    // Raises the saving flag for a save that runs on the caller's thread, for the object's life.
    class SaveOnCaller
    {
    public:
        explicit SaveOnCaller(LoadSaveThread& t);
        ~SaveOnCaller();

    private:
        LoadSaveThread& thread;
        JUCE_DECLARE_NON_COPYABLE(SaveOnCaller)
    };

private:
    struct Request
    {
        Mode mode;
        juce::ValueTree payload;
    };

    void run() override;
    // Sets the owner's flags from what is waiting and running (under requestLock).
    void updateFlags();

    Job job;
    mutable juce::CriticalSection requestLock;
    std::vector<Request> pending;
    std::atomic<bool> busy{false};
    std::atomic<int> runningMode{-1};
    int savesOnCallers = 0;
    int loadsOnCallers = 0;
    std::atomic<bool>& loading;
    std::atomic<bool>& saving;

    JUCE_DECLARE_NON_COPYABLE(LoadSaveThread)
};
