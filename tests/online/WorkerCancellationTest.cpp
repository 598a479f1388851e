// A worker's synchronous call to a service that never answers, or one that trickles, is
// abandoned as soon as the worker is told to stop: the stop does not wait for the call's time-out.
#include "common/OfflineGuard.h"
#include "support/OnlineTestSupport.h"
#include "framework/ThreadStop.h"
#include "online/ThreadCancellation.h"

#include <gtest/gtest.h>

namespace
{
using namespace ovlin::test;

// The client is held by reference, so it must outlive the worker. The test reads reply only after
// stopAndWait, when run() is no longer writing it.
class CallingWorker : public juce::Thread
{
public:
    CallingWorker(API_Adaptor& c, juce::URL u) : juce::Thread("Calling Worker"), client(c), url(std::move(u))
    {
        client.setSynchronousCancellation(&cancellation);
    }
    ~CallingWorker() override
    {
        // The thread has to end first, because run() uses the client, url and reply. Only then is
        // the client's pointer to cancellation cleared, before that member is destroyed.
        ovlin::threads::stopAndWait(*this);
        client.setSynchronousCancellation(nullptr);
    }
    void run() override
    {
        reply = client.makeAPICall(url, true);
        // Set after reply is assigned, so a true value means the reply is complete.
        returned.store(true);
    }
    API_Adaptor& client;
    juce::URL url;
    ovlin::online::Cancellation cancellation;
    // Built from cancellation, so it is declared after it and destroyed before it.
    ovlin::online::CancelWhenThreadStops cancelOnStop{*this, cancellation};
    API_Adaptor::Response reply;
    std::atomic<bool> returned{false};
};

struct Case
{
    const char* name;
    Fault fault;
    long long amount;
};

class WorkerCancellation : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override { API_Adaptor::setApiBase(toJuce(service.base())); }
    void TearDown() override
    {
        service.stop();
        API_Adaptor::setApiBase(offlineServiceBase);
    }
    LoopbackService service;
};

TEST_P(WorkerCancellation, StoppingTheWorkerAbandonsItsSynchronousCall)
{
    service.setFault("/slow/", GetParam().fault, GetParam().amount);
    API_Adaptor client;
    CallingWorker worker(client, juce::URL(toJuce(service.base()) + "slow/"));
    ASSERT_TRUE(worker.startThread());
    // The service records a request before it starts the fault, so a count of 1 means the call has
    // reached it.
    ASSERT_TRUE(pumpUntil([&]
                          { return service.countTo("/slow/") == 1; }));
    // Still not having returned after 200 ms shows that the call is really blocked, so the stop
    // below is what ends it.
    juce::Thread::sleep(200);
    ASSERT_FALSE(worker.returned.load());

    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    ovlin::threads::stopAndWait(worker);
    const auto took = juce::Time::getMillisecondCounterHiRes() - t0;
    EXPECT_LT(took, 300.0) << GetParam().name;
    EXPECT_TRUE(worker.returned.load());
    EXPECT_EQ(worker.reply.status, 0) << "an abandoned call has no reply";
    EXPECT_TRUE(worker.reply.body.isEmpty());
}

// The case name becomes the test's suffix, so it must be alphanumeric and unique. The drip case
// sends a byte every 100 ms; stall ignores its amount.
INSTANTIATE_TEST_SUITE_P(Services, WorkerCancellation,
                         ::testing::Values(Case{"silent", Fault::stall, 0}, Case{"trickling", Fault::drip, 100}),
                         [](const auto& info)
                         { return std::string(info.param.name); });
} // namespace
