#pragma once

#include "parameters/StoppableTimer.h"

#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <map>

// A processor's "Preset Searching" thread: it lists the product's ".fx" presets in the user preset
// folder and the factory one (the product's folder and one folder per pack inside it) and hands the
// result to the processor. 400 ms after scheduleDeepRefresh(), its timer starts a deep refresh (the
// owner schedules it once the processor is complete, as the folders come from it), which reads the
// metadata of every file; a quick refresh reads only the files that are new or changed since the
// last search. Unreadable files are left out (and left alone).
//
// Threads: refresh/stop from any thread; the timer on the message thread; the search and the
// result callback on this thread. Stopped within 3000 ms by stop() and by the destructor; stop() also
// waits for a refresh in progress on another thread (the deep refresh's timer callback included),
// and a stopped searcher starts no search again (it stops only when its processor goes).
class PresetSearcher : private juce::Thread
{
public:
    static constexpr int deepRefreshDelayMs = 400;

    // Where to look: the product's folder in the user presets folder and in the factory one.
    struct Folders
    {
        juce::File user, factory;
        // The product, whose preset list in the content library the result replaces.
        juce::String product;
    };

    struct Result
    {
        // Names without extension, each once (the user's file wins), in natural order.
        juce::StringArray names;
        // Type "presets": one child "Preset" per name with "name", "pack" (the file's, else its
        // pack folder's, "User" for files directly in the product's folder), "path" and the
        // metadata properties of the file.
        juce::ValueTree presets;
        juce::String product; // from Folders
    };

    using FoldersProvider = std::function<Folders()>;
    using Finished = std::function<void(const Result&)>;

    PresetSearcher(FoldersProvider folders, Finished finished);
    ~PresetSearcher() override;

    // Starts a search unless one is running; returns at once. False when one was running already,
    // or once the searcher has stopped.
    bool refresh(bool deep);
    void scheduleDeepRefresh() { deepRefreshTimer.start(deepRefreshDelayMs); }
    void stop();
    bool isSearching() const noexcept { return searching.load(); }

    // One search, on the calling thread. `cache` (path -> modification time and metadata) is used
    // for files that have not changed unless `deep` is set, and is brought up to date.
    struct CachedFile
    {
        juce::Time modified;
        juce::NamedValueSet metadata;
        bool readable = false;
    };
    using Cache = std::map<juce::String, CachedFile>;
    static Result search(const Folders& folders, bool deep, Cache& cache);

private:
    void run() override;
    void deepRefreshTimerFired();

    FoldersProvider getFolders;
    Finished onFinished;
    std::atomic<bool> searching{false};
    std::atomic<bool> deepRequested{false};
    // Held by refresh() while it asks for the folders and starts the thread, and by stop(); it
    // guards `stopped`.
    juce::CriticalSection refreshLock;
    bool stopped = false;
    Folders folders; // set by refresh before the thread starts
    Cache cache;     // this thread only
    StoppableTimer deepRefreshTimer{[this]
                                    { deepRefreshTimerFired(); }};

    JUCE_DECLARE_NON_COPYABLE(PresetSearcher)
};
