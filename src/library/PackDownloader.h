#pragma once

#include "online/API_Adaptor.h"
#include "online/ThreadCancellation.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>

class LibraryManager;

// Downloads a whole preset pack, preset by preset, through a web client of its own: for each
// preset name of the pack it asks where the preset lives and queues the preset file and its audio,
// keeping at most about ten transfers outstanding.
//
// What the thread reads of the pack ("plugin", "id" and a deep copy of "presets") is copied on the
// thread that starts it, so the thread never touches a library node and never takes libraryLock.
// Every wait checks the exit flag, and the synchronous call it makes is cancelled when the thread
// is told to stop, so stop() and the destructor end it within one poll.
class PackDownloader : public juce::Thread,
                       public juce::ChangeListener
{
public:
    static constexpr int maxOutstanding = 10;
    static constexpr int pollMs = 100;

    explicit PackDownloader(LibraryManager* manager);
    ~PackDownloader() override;

    // Message thread. Copies what the run needs of `pack` and starts the thread.
    void start(juce::ValueTree pack);
    // Asks the thread to stop (abandoning the call it is making) and waits until it has ended;
    // clears the client's queue and replies.
    void stop();
    // True while the thread runs on the pack with that id.
    bool isRunningPack(int packId) const;

    void run() override;
    // Replies of the own client: a finished "<name>_sample.flac" fetches the preset <name> of the
    // product "SFZ" into its pack "User". Message thread.
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    API_Adaptor apiAdaptor;
    juce::ValueTree packTree;
    // The index of the preset being fetched over the number of presets; read by the UI.
    std::atomic<float> progress{0.0f};

private:
    int outstanding();
    // Polls until `busy` is false (true) or the thread is asked to stop (false, queue cleared).
    template <typename Condition>
    bool waitWhile(Condition busy);

    LibraryManager* manager;
    // The run's copies, written before the thread starts.
    juce::String product;
    int packId = -1;
    juce::ValueTree presets;
    std::atomic<int> runningId{-1};
    ovlin::online::Cancellation callCancellation;
    ovlin::online::CancelWhenThreadStops cancelCallsOnStop{*this, callCancellation};

    JUCE_DECLARE_NON_COPYABLE(PackDownloader)
};
