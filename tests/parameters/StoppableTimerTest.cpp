// The timer that plug-in objects built and destroyed on a host's own thread use for their
// message-thread work.

#include "parameters/ParameterTestSupport.h"
#include "parameters/StoppableTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace ovlin::test;

TEST(StoppableTimer, RunsOnlyBetweenStartAndStop)
{
    std::atomic<int> calls{0};
    StoppableTimer timer([&]
                         { ++calls; });
    EXPECT_FALSE(timer.isRunning());
    pumpPendingMessages();
    EXPECT_EQ(calls.load(), 0) << "it does not run before start()";

    timer.start(1);
    EXPECT_TRUE(timer.isRunning());
    ASSERT_TRUE(pumpMessagesUntil([&]
                                  { return calls.load() >= 3; }));

    timer.stop();
    EXPECT_FALSE(timer.isRunning());
    const int atStop = calls.load();
    pumpPendingMessages();
    EXPECT_EQ(calls.load(), atStop) << "no call after stop()";

    // It can start again, and stop from inside its own callback.
    timer.start(1);
    ASSERT_TRUE(pumpMessagesUntil([&]
                                  { return calls.load() > atStop; }));
    timer.stop();
}

TEST(StoppableTimer, StopFromItsOwnCallbackEndsIt)
{
    int calls = 0;
    std::unique_ptr<StoppableTimer> timer;
    timer = std::make_unique<StoppableTimer>([&]
                                             {
                                                 ++calls;
                                                 timer->stop(); });
    timer->start(1);
    ASSERT_TRUE(pumpMessagesUntil([&]
                                  { return !timer->isRunning(); }));
    pumpPendingMessages();
    EXPECT_EQ(calls, 1);
    timer.reset();
    pumpPendingMessages();
}

// A host deleting an instance on its own thread while the message thread is in the instance's
// timer callback: stop() must not return before the callback has, and no callback may follow.
TEST(StoppableTimer, StopOnAnotherThreadWaitsForTheCallbackInProgress)
{
    juce::WaitableEvent inside, stopping;
    std::atomic<bool> finished{false}, finishedWhenStopReturned{false}, stopReturned{false};
    std::atomic<int> callsAfterStop{0};

    StoppableTimer timer([&]
                         {
                             if (stopReturned.load())
                                 ++callsAfterStop;
                             if (finished.load())
                                 return;
                             inside.signal();
                             stopping.wait(10000);
                             // The rest of a delivery: long enough that a stop() that did not wait
                             // would return first.
                             juce::Thread::sleep(50);
                             finished.store(true); });

    std::thread host([&]
                     {
                         inside.wait(10000);
                         stopping.signal();
                         timer.stop();
                         finishedWhenStopReturned.store(finished.load());
                         stopReturned.store(true); });

    timer.start(1);
    const bool returned = pumpMessagesUntil([&]
                                            { return stopReturned.load(); },
                                            10000);
    host.join();
    ASSERT_TRUE(returned);
    EXPECT_TRUE(finishedWhenStopReturned.load());
    pumpPendingMessages();
    EXPECT_EQ(callsAfterStop.load(), 0);
}
} // namespace
