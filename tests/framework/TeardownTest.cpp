// Tearing a processor down while its timers and workers are busy: a preset search already under
// way on the message thread is waited for, no search starts after the stop, and nothing reaches a
// processor's virtuals once its own members start to go.

#include "StateTestSupport.h"
#include "framework/MySharedData.h"
#include "framework/PresetSearcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
using namespace ovlin::test;

// How long a held call waits for the other thread to get ahead of it. The fault shows within it;
// a correct stop simply waits it out.
constexpr int holdMs = 200;
constexpr int boundMs = 5000;

// The searcher's refresh is held inside its folder provider on the message thread while another
// thread stops the searcher.
TEST(Teardown, StoppingTheSearcherWaitsForARefreshInProgressAndStartsNoSearchAfterIt)
{
    struct Case
    {
        const char* label;
        bool fromDeepRefreshTimer; // else a quick refresh asked for on the message thread
    };
    for (const auto& c : {Case{"the deep refresh's timer", true}, Case{"a quick refresh", false}})
    {
        SCOPED_TRACE(c.label);
        juce::WaitableEvent providerEntered, stopReturnedEvent;
        std::atomic<int> providersInFlight{0};
        std::atomic<bool> stopReturned{false}, providerBusyAtStop{false};
        std::atomic<int> searchesFinished{0}, searchesFinishedAfterStop{0};

        auto searcher = std::make_unique<PresetSearcher>(
            [&]
            {
                ++providersInFlight;
                providerEntered.signal();
                // Gives a stop that does not wait for this refresh the time to return.
                stopReturnedEvent.wait(holdMs);
                --providersInFlight;
                return PresetSearcher::Folders{};
            },
            [&](const PresetSearcher::Result&)
            {
                ++searchesFinished;
                if (stopReturned.load())
                    ++searchesFinishedAfterStop;
            });

        std::atomic<bool> stopperDone{false};
        std::thread stopper([&]
                            {
                                if (providerEntered.wait(boundMs))
                                {
                                    searcher->stop();
                                    providerBusyAtStop.store(providersInFlight.load() > 0);
                                    stopReturned.store(true);
                                    stopReturnedEvent.signal();
                                }
                                stopperDone.store(true); });

        if (c.fromDeepRefreshTimer)
            searcher->scheduleDeepRefresh();
        else
            searcher->refresh(false);

        const bool stopped = runMessagesUntil([&]
                                              { return stopperDone.load(); },
                                              boundMs);
        stopper.join();
        ASSERT_TRUE(stopped);
        ASSERT_TRUE(stopReturned.load()) << "the refresh never reached the folder provider";

        // The searcher goes with its processor: nothing starts it again.
        EXPECT_FALSE(searcher->refresh(false)) << "a stopped searcher started a search";
        // A search wrongly started after the stop would finish within this.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(holdMs);
        EXPECT_FALSE(searcher->isSearching());
        searcher.reset();

        EXPECT_FALSE(providerBusyAtStop.load()) << "stop() returned while a refresh was still asking for the folders";
        EXPECT_EQ(searchesFinishedAfterStop.load(), 0) << "a search ran after stop() had returned";
        EXPECT_LE(searchesFinished.load(), 1);
    }
}

// What a probe saw across threads; it outlives the probe.
struct ProbeRecord
{
    std::atomic<bool> armed{false};
    std::atomic<bool> held{false};
    std::atomic<int> namesInFlight{0};
    // Calls into the probe's virtuals once its members had begun to go, or still running then.
    std::atomic<int> callsIntoGoingMembers{0};
    std::atomic<int> namesAskedOnMessageThread{0};
    juce::WaitableEvent heldOnMessageThread, destroying, membersGoing;
};

// A processor built as a plain object (as effects embed one another), whose getName() needs its
// own member and tells when it is reached after that member has begun to go. The first call on the
// message thread (the deep refresh asking for the preset folders) is held until the processor is
// being destroyed on another thread.
class TeardownProbe : public InternalPlugin
{
public:
    explicit TeardownProbe(ProbeRecord& r)
        : InternalPlugin(BusesProperties()
                             .withInput("In", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
          record(r)
    {
        INTERNAL_PLUGIN_TYPE = 95;
        loadDefaultPresetOnPrepare = false;
        initParams();
    }

    ~TeardownProbe() override
    {
        record.destroying.signal();
        shutdown();

        // From here on the probe's members go.
        membersAlive.store(false);
        if (record.namesInFlight.load() > 0)
            ++record.callsIntoGoingMembers;
        record.membersGoing.signal();

        // Should a refresh still run (the fault), let it leave before the members are really gone,
        // so that the test fails rather than crashes: it ends on the message thread, and the search
        // it may start ends on the searcher's thread.
        juce::WaitableEvent messageThreadPassed;
        juce::MessageManager::callAsync([&]
                                        { messageThreadPassed.signal(); });
        messageThreadPassed.wait(boundMs);
        stopStateThreads();
    }

    const juce::String getName() const override
    {
        ++record.namesInFlight;
        if (!membersAlive.load())
            ++record.callsIntoGoingMembers;

        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            ++record.namesAskedOnMessageThread;
            if (record.armed.load() && !record.held.exchange(true))
            {
                record.heldOnMessageThread.signal();
                if (record.destroying.wait(boundMs))
                    record.membersGoing.wait(holdMs);
                if (!membersAlive.load())
                    ++record.callsIntoGoingMembers;
            }
        }

        const auto copy = name;
        --record.namesInFlight;
        return copy;
    }

private:
    ProbeRecord& record;
    std::atomic<bool> membersAlive{true};
    const juce::String name{"Teardown Probe"};
};

// As an LV2 host does: the processor is deleted on a host thread of its own while the message
// thread runs its timers, here just as its deep refresh has started to ask for the preset folders.
TEST(Teardown, APlainProcessorDeletedWhileItsDeepRefreshRunsIsNotReachedAsItsMembersGo)
{
    const juce::SharedResourcePointer<MySharedData> shared; // not released on the host thread
    ProbeRecord record;
    auto probe = std::make_unique<TeardownProbe>(record);
    record.armed.store(true);
    // A plain processor completes when its owner says so (or at its first preparation): its deep
    // refresh becomes due.
    probe->completeConstruction();

    std::atomic<bool> deleted{false};
    std::atomic<bool> refreshReachedIt{false};
    std::thread host([&]
                     {
                         refreshReachedIt.store(record.heldOnMessageThread.wait(boundMs));
                         probe.reset();
                         deleted.store(true); });

    const bool finished = runMessagesUntil([&]
                                           { return deleted.load(); },
                                           2 * boundMs);
    host.join();
    ASSERT_TRUE(finished);
    ASSERT_TRUE(refreshReachedIt.load()) << "the deep refresh never asked for the name";
    EXPECT_GE(record.namesAskedOnMessageThread.load(), 1);
    EXPECT_EQ(record.callsIntoGoingMembers.load(), 0) << "the deep refresh reached the processor while its members went";
}
} // namespace
