// A worker thread's call on the message thread that the worker's exit signal can cancel safely.

#include "parameters/MessageThreadCall.h"
#include "framework/ThreadStop.h"
#include "parameters/ParameterTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
using namespace ovlin::test;

// Checks that work handed over by a worker runs on the message thread, and that the worker's exit
// signal can withdraw it. Caller makes one such call from its run method and records the outcome
// in atomics, which the test thread reads. The tests differ in what the message thread does
// meanwhile: one pumps until the call has run, the other pumps only after the worker has ended.
class Caller final : public juce::Thread
{
public:
    Caller() : juce::Thread("Test Caller") {}
    void run() override
    {
        // The second argument is the thread whose exit signal ends the wait.
        result.store(callOnMessageThreadAndWait([this]
                                                {
                                                    ranOnMessageThread.store(juce::MessageManager::existsAndIsCurrentThread());
                                                    ++calls; },
                                                this)
                         ? 1
                         : 0);
    }

    // The result stays -1 until the call has returned, then becomes 1 for run or 0 for cancelled,
    // so a value from 0 up means finished.
    std::atomic<int> result{-1}, calls{0};
    std::atomic<bool> ranOnMessageThread{false};
};

TEST(MessageThreadCall, RunsOnTheMessageThreadAndWaitsForIt)
{
    int calls = 0;
    EXPECT_TRUE(callOnMessageThreadAndWait([&]
                                           { ++calls; },
                                           nullptr));
    EXPECT_EQ(calls, 1) << "on the message thread it runs at once";

    Caller caller;
    caller.startThread();
    // This thread is the message thread, so it has to pump: blocking here would leave the call
    // waiting.
    ASSERT_TRUE(pumpMessagesUntil([&]
                                  { return caller.result.load() >= 0; },
                                  10000));
    ovlin::threads::stopAndWait(caller);
    EXPECT_EQ(caller.result.load(), 1);
    EXPECT_EQ(caller.calls.load(), 1);
    EXPECT_TRUE(caller.ranOnMessageThread.load());
}

TEST(MessageThreadCall, TheCallersExitSignalCancelsACallNotYetRun)
{
    Caller caller;
    caller.startThread();
    // The message thread is busy here (this test) while the caller waits; then it is told to stop.
    caller.signalThreadShouldExit();
    // Nothing is pumped here, so the worker can end only because the signal breaks its wait.
    ASSERT_TRUE(caller.waitForThreadToExit(10000));
    EXPECT_EQ(caller.result.load(), 0);

    // A message posted before the cancellation may still be queued; pumping delivers it and shows
    // that the work is skipped.
    pumpPendingMessages();
    EXPECT_EQ(caller.calls.load(), 0) << "a cancelled call never runs";
}
} // namespace
