// Our threads are signalled and waited for, never killed: a worker asleep on its event is woken,
// and one that ignores its flag for a while is waited for to the end of its run and counted.
#include "framework/ThreadStop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace
{
class Worker : public juce::Thread
{
public:
    explicit Worker(std::function<void(Worker&)> body) : juce::Thread("Test Worker"), work(std::move(body)) {}
    ~Worker() override { ovlin::threads::stopAndWait(*this); }
    void run() override
    {
        work(*this);
        ranToTheEnd.store(true);
    }
    std::function<void(Worker&)> work;
    std::atomic<bool> ranToTheEnd{false};
};

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }
} // namespace

TEST(ThreadStop, AWorkerAsleepOnItsEventIsWokenAndEndsAtOnce)
{
    Worker worker([](Worker& self)
                  {
                      while (!self.threadShouldExit())
                          self.wait(-1); });
    ASSERT_TRUE(worker.startThread());
    juce::Thread::sleep(20);

    const auto before = ovlin::threads::overstayCount();
    const auto t0 = nowMs();
    ovlin::threads::stopAndWait(worker);
    EXPECT_LT(nowMs() - t0, 200.0);
    EXPECT_FALSE(worker.isThreadRunning());
    EXPECT_TRUE(worker.ranToTheEnd.load());
    EXPECT_EQ(ovlin::threads::overstayCount(), before);
}

TEST(ThreadStop, AWorkerThatOverstaysIsWaitedForToTheEndAndCounted)
{
    constexpr int busyMs = ovlin::threads::overstayMs + 400;
    Worker worker([](Worker&)
                  { juce::Thread::sleep(busyMs); });
    ASSERT_TRUE(worker.startThread());

    const auto before = ovlin::threads::overstayCount();
    const auto t0 = nowMs();
    ovlin::threads::stopAndWait(worker);
    EXPECT_GE(nowMs() - t0, (double) ovlin::threads::overstayMs);
    // Not killed: its run went on to the end, and nothing remains of it.
    EXPECT_TRUE(worker.ranToTheEnd.load());
    EXPECT_FALSE(worker.isThreadRunning());
    EXPECT_EQ(ovlin::threads::overstayCount(), before + 1);
}

TEST(ThreadStop, AThreadStoppingItselfOnlyRaisesItsFlag)
{
    std::atomic<bool> flagRaised{false};
    Worker worker([&](Worker& self)
                  {
                      ovlin::threads::stopAndWait(self);
                      flagRaised.store(self.threadShouldExit()); });
    ASSERT_TRUE(worker.startThread());
    ovlin::threads::waitUntilStopped(worker);
    EXPECT_TRUE(worker.ranToTheEnd.load());
    EXPECT_TRUE(flagRaised.load());
}
