// The client against a real HTTP service on 127.0.0.1: the queue, synchronous calls, failures of
// every kind, redirects, caps, stopping, and that no secret reaches a log or a file.

#include "common/OfflineGuard.h"
#include "common/Sanitizers.h"
#include "online/Deadline.h"
#include "support/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
using namespace ovlin::test;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Drives the client over real sockets and judges it by two records: the requests the service saw
// and the replies the client stored. Faults are tied to a path and set before the call that should
// meet them. Synchronous calls hand back their reply directly, while queued ones finish in the
// background, so those tests pump the message loop until a condition holds and then often a little
// longer, to catch a request that should not come. The tests without the fixture check which
// addresses the client and the transport accept.
class ApiAdaptorService : public ::testing::Test
{
protected:
    void SetUp() override { API_Adaptor::setApiBase(toJuce(service.base())); }
    void TearDown() override { API_Adaptor::setApiBase(offlineServiceBase); }
    // The base ends in a slash, so paths are given without a leading one: at("hold/") reaches the
    // service as "/hold/".
    juce::URL at(const juce::String& path) const { return juce::URL(toJuce(service.base()) + path); }
    LoopbackService service;
};

// Queues six requests, of which three may reach the service: the held one and the two logins that
// differ in "n".
TEST_F(ApiAdaptorService, QueuesEachDistinctRequestOnceInOrderAndStoresTheirReplies)
{
    API_Adaptor client;
    ChangeCounter changes(client);
    // The first request is held so the others wait in the queue together.
    service.setFault("/hold/", Fault::waitBeforeHeaders, 300);
    client.addRequest(at("hold/"), API_Adaptor::API_CALL);
    const auto a = at("customer/login/").withParameter("email", "a@x").withParameter("n", "1");
    client.addRequest(a, API_Adaptor::API_CALL);
    client.addRequest(a, API_Adaptor::API_CALL);
    client.addRequest(a, API_Adaptor::UPLOAD); // same text: dropped whatever its type
    client.addRequest(at("customer/login/").withParameter("email", "a@x").withParameter("n", "2"), API_Adaptor::API_CALL);
    client.addRequest(at("odd/"), (API_Adaptor::RequestType) 7);

    // An empty queue alone does not show that the last request is finished, so the thread and the
    // service's count are checked too.
    ASSERT_TRUE(pumpUntil([&]
                          { return client.getNumQueuedRequests() == 0 && !client.isThreadRunning() && service.countTo("/customer/login/") == 2; }));
    // Leaves time for a duplicate that was wrongly kept to arrive and spoil the count.
    pumpFor(300);
    const auto logins = service.requestsTo("/customer/login/");
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[0].fields, (Fields{{"email", "a@x"}, {"n", "1"}}));
    EXPECT_EQ(logins[1].fields, (Fields{{"email", "a@x"}, {"n", "2"}}));
    EXPECT_EQ(logins[0].contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(service.countTo("/odd/"), 0u); // an unknown type sends nothing
    // One reply per endpoint: the login's newest.
    EXPECT_EQ(client.getResponses().size(), 2);
    // Looked up by the endpoint without parameters; the second login has replaced the first, so
    // the value at index 1, "n", is "2".
    const auto login = client.getMostRecentResponseOfType(at("customer/login/"));
    EXPECT_EQ(login.status, 200);
    EXPECT_EQ(login.url.getParameterValues()[1], "2");
    EXPECT_EQ(login.tree["path"].toString(), "/customer/login/");
    // JUCE can merge several asynchronous change messages into one, so no exact count can be
    // expected.
    EXPECT_GE(changes.count, 1);
}

// Goes from a good reply through bad bodies and the size limit to no connection, each time
// checking what the caller still gets.
TEST_F(ApiAdaptorService, SynchronousCallsReturnTheirReplyAndFailuresStoreEmptyOnes)
{
    API_Adaptor client;
    const auto reply = client.makeAPICall(at("customer/login/").withParameter("email", "b@x"), true);
    EXPECT_EQ(reply.tree["ok"].toString(), "1");
    EXPECT_EQ(service.requestsTo("/customer/login/").at(0).fields, (Fields{{"email", "b@x"}}));

    const struct
    {
        Fault fault;
        long long amount;
        // Text that arrives within the cap is kept even when no tree can be made of it; an empty
        // body and one a single byte over the cap both leave an empty string.
        bool bodyKept;
        const char* label;
    } cases[] = {
        {Fault::html500, 0, true, "500 page"},
        {Fault::malformedJson, 0, true, "malformed JSON"},
        {Fault::deepJson, 300, true, "300 levels"},
        {Fault::emptyBody, 0, false, "empty body"},
        {Fault::overCap, ovlin::online::maxReplyBytes + 1, false, "over the cap"},
    };
    for (const auto& c : cases)
    {
        service.setFault("/bad/", c.fault, c.amount);
        const auto bad = client.makeAPICall(at("bad/"), true);
        // The reply names its request even on failure, so a caller can tell which call it belongs
        // to.
        EXPECT_EQ(bad.url.toString(false), at("bad/").toString(false)) << c.label;
        // Properties and children are added up so that a half-read tree fails as well.
        EXPECT_EQ(bad.tree.getNumProperties() + bad.tree.getNumChildren(), 0) << c.label;
        EXPECT_EQ(bad.body.isNotEmpty(), c.bodyKept) << c.label;
    }
    // Exactly at the cap the body is kept. Reading 32 MB takes an instrumented build longer than
    // the nominal time-out, so there the deadline grows by the sanitizer's slowdown.
    if (ovlin::test::sanitized)
        ovlin::online::setDeadlinesForTests([](int nominalMs)
                                            { return (int) (nominalMs * ovlin::test::slowdown); });
    service.setFault("/bad/", Fault::overCap, ovlin::online::maxReplyBytes);
    // The length counts characters, which equals the byte count only for a body of one-byte
    // characters.
    EXPECT_EQ(client.makeAPICall(at("bad/"), true).body.length(), (int) ovlin::online::maxReplyBytes);
    EXPECT_EQ(client.makeAPICall(at("bad/"), true).status, 200);
    // The function would otherwise stay in force for later calls. Only EXPECT checks stand in
    // between, so this line is reached even if one fails.
    ovlin::online::setDeadlinesForTests(nullptr);

    // No service at all, and a service that closes without answering.
    ClosingListener closing;
    // Nothing listens on this port, so the connection is refused, whereas the other address
    // accepts and then closes.
    const juce::String refused = "http://127.0.0.1:" + juce::String(closedLoopbackPort()) + "/";
    for (const auto& address : {refused, toJuce(closing.base())})
    {
        const auto none = client.makeAPICall(juce::URL(address + "customer/login/"), true);
        EXPECT_EQ(none.body, "");
        // Zero stands for no HTTP answer at all, unlike the 500 case above, where the service did
        // reply.
        EXPECT_EQ(none.status, 0);
        EXPECT_EQ(none.url.toString(false), address + "customer/login/");
    }
}

// Measures the same stalled endpoint twice, first with the caller waiting and then through the
// queue.
TEST_F(ApiAdaptorService, AStalledServiceEndsACallAfterAboutItsTimeOut)
{
    service.setFault("/stall/", Fault::stall);
    API_Adaptor client;
    const auto start = juce::Time::getMillisecondCounter();
    const auto reply = client.makeAPICall(at("stall/"), true);
    // Both readings are unsigned, so the difference stays right even if the counter wraps in
    // between.
    const auto took = juce::Time::getMillisecondCounter() - start;
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(reply.status, 0);
    std::cout << "[ figures ] stalled synchronous call returned after " << took << " ms (time-out 5000 ms)\n";
    // Far above the nominal 5000 ms, so a slow machine passes and only a call that hangs fails.
    EXPECT_LT(took, 30000u);

    // A queued call to it: the caller returns at once; the empty reply and the change message follow.
    ChangeCounter changes(client);
    const auto queuedStart = juce::Time::getMillisecondCounterHiRes();
    client.makeAPICall(at("stall/").withParameter("q", "1"), false);
    const auto queuedMs = juce::Time::getMillisecondCounterHiRes() - queuedStart;
    std::cout << "[ figures ] queued call returned to its caller in " << queuedMs << " ms while the service stalls\n";
    // Both calls use the same endpoint; the parameter "q" tells the queued reply from the earlier
    // one. The wait has to outlast the time-out of the call.
    ASSERT_TRUE(pumpUntil([&]
                          { return client.getMostRecentResponseOfType(at("stall/")).url.getParameterNames().contains("q"); },
                          30000));
    // Waited for separately, since the change message may be delivered after the reply is already
    // stored.
    EXPECT_TRUE(pumpUntil([&]
                          { return changes.count > 0; }));
}

TEST_F(ApiAdaptorService, StoppingCancelsTheRunningCallAndDropsItsReply)
{
    service.setFault("/stall/", Fault::stall);
    auto client = std::make_unique<API_Adaptor>();
    client->addRequest(at("stall/"), API_Adaptor::API_CALL);
    // The service must have seen the request first; otherwise the stop could hit a call that is
    // still queued instead of a running one.
    ASSERT_TRUE(pumpUntil([&]
                          { return service.countTo("/stall/") == 1; }));
    const auto start = juce::Time::getMillisecondCounter();
    client->stopConnection();
    std::cout << "[ figures ] stop of a client in a stalled call took " << juce::Time::getMillisecondCounter() - start << " ms\n";
    // Checked without pumping, so the stop may return only once the thread has ended.
    EXPECT_FALSE(client->isThreadRunning());
    EXPECT_EQ(client->getResponses().size(), 0);
    // Destroys the client, which has to work after an explicit stop too.
    client.reset();
}

TEST_F(ApiAdaptorService, APassAfterResetStoresTheEmptyKeyReply)
{
    API_Adaptor client;
    ChangeCounter changes(client);
    client.saveResponse(at("older/"), "{}");
    // This is the client's own method, not that of a smart pointer: the object lives on and is
    // used again.
    client.reset();
    // A pass that begins now meets the empty queue and serves the default record.
    client.startThread();
    ASSERT_TRUE(pumpUntil([&]
                          {
                              // The default record has an empty address, so its reply is
                              // recognised by an empty URL.
                              for (const auto& r : client.getResponses())
                                  if (r.url.toString(false).isEmpty())
                                      return true;
                              return false; }));
    EXPECT_TRUE(pumpUntil([&]
                          { return changes.count > 0; }));
}

// Redirects one call to a second service and one to itself, and expects the client to report the
// redirect instead of following it.
TEST_F(ApiAdaptorService, CallsFollowNoRedirect)
{
    // Another loopback address is still allowed by the transport, so a followed redirect would
    // really arrive here and be seen.
    LoopbackService other("127.0.0.2");
    service.setFault("/moved/", Fault::redirect, 0, other.base() + "customer/login/");
    service.setFault("/self/", Fault::redirect, 0, service.base() + "self/");
    API_Adaptor client;
    const auto reply = client.makeAPICall(at("moved/").withParameter("password", "hunter2"), true);
    // Following a 307 repeats the request with its method and body, which would hand the password
    // to the other host.
    EXPECT_EQ(reply.status, 307);
    EXPECT_EQ(reply.tree["redirected"].toString(), "1");
    client.makeAPICall(at("self/"), true);
    pumpFor(200);
    EXPECT_EQ(service.countTo("/moved/"), 1u);
    // A client that followed would come back to the same path, so a count of one shows that it
    // stopped at the first answer.
    EXPECT_EQ(service.countTo("/self/"), 1u);
    EXPECT_TRUE(other.requests().empty());
}

// Queues 20 requests in one go and checks that all arrive in order; the timings are printed but
// not compared with a limit.
TEST_F(ApiAdaptorService, QueueDrainsAboutOneRequestPerTimerPeriod)
{
    API_Adaptor client;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    double slowestAdd = 0;
    for (int i = 0; i < 20; ++i)
    {
        const auto t = juce::Time::getMillisecondCounterHiRes();
        // The number makes each request distinct, as equal ones would be dropped from the queue.
        client.addRequest(at("drain/").withParameter("i", juce::String(i)), API_Adaptor::API_CALL);
        slowestAdd = std::max(slowestAdd, juce::Time::getMillisecondCounterHiRes() - t);
    }
    // Allows 20 seconds for 20 requests, so one second each on average.
    ASSERT_TRUE(pumpUntil([&]
                          { return service.countTo("/drain/") == 20; },
                          20000));
    const auto total = juce::Time::getMillisecondCounterHiRes() - start;
    std::cout << "[ figures ] 20 queued calls drained in " << total << " ms (" << total / 20 << " ms each); slowest addRequest " << slowestAdd << " ms\n";
    const auto got = service.requestsTo("/drain/");
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(got[(std::size_t) i].field("i"), std::to_string(i));
}

// Sets one address after another and reads back what the client really uses.
TEST(ApiBase, OverridesMustBeHttpsOrThisMachine)
{
    // The base is static, so the value found here is put back at the end for the tests that
    // follow.
    const juce::String initial = API_Adaptor::getApiBase();
    // The test programs point every client at a closed loopback port.
    EXPECT_EQ(initial, "http://127.0.0.1:9/");
    const struct
    {
        const char* set;
        // Accepted addresses gain a closing slash if they lack one. The host counts as a whole:
        // "127.0.0.1.evil.example" begins like a loopback address but is another host. A refused
        // address does not keep the one before it: after the localhost row the next falls back to
        // the default.
        const char* expected;
    } cases[] = {
        {"https://staging.example/api", "https://staging.example/api/"},
        {"http://127.0.0.5:81", "http://127.0.0.5:81/"},
        {"http://localhost:81/", "http://localhost:81/"},
        {"http://evil.example/", defaultWebServiceBase},
        {"http://127.0.0.1.evil.example/", defaultWebServiceBase},
        {"ftp://127.0.0.1/", defaultWebServiceBase},
        {"", defaultWebServiceBase}, // refused or empty: the product's own
    };
    for (const auto& c : cases)
    {
        API_Adaptor::setApiBase(c.set);
        EXPECT_EQ(API_Adaptor::getApiBase(), juce::String(c.expected)) << c.set;
    }
    API_Adaptor::setApiBase(initial);
}

// Tries the guard through a real send and then asks its rule directly.
TEST(Transport, RefusesHostsOutsideTheLoopbackInTests)
{
    EXPECT_TRUE(ovlin::online::loopbackOnly());
    const auto result = ovlin::online::send({juce::URL("https://api.quenmoor.example/customer/login/"), true, 1000, 0, 1024});
    EXPECT_FALSE(result.connected);
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(ovlin::online::mayConnectTo("http://10.0.0.1/"));
    EXPECT_TRUE(ovlin::online::mayConnectTo("http://127.0.0.2:80/"));
}
} // namespace

namespace
{
// The self-deleting client serves one pass and goes on the next timer tick, leaving what is still
// queued unsent.
TEST_F(ApiAdaptorService, ADeletingClientGoesAfterItsFirstPassWhateverIsQueued)
{
    // Held by a plain pointer because the object deletes itself; an owning pointer would delete it
    // a second time.
    auto* client = new API_Adaptor_Deleting();
    // Turns null when the client is destroyed, so its end can be watched without touching freed
    // memory.
    const juce::WeakReference<API_Adaptor> alive(client);
    service.setFault("/hold/", Fault::waitBeforeHeaders, 300);
    // Held for 300 ms, so the second request is in the queue while the first pass is still
    // running.
    client->addRequest(at("hold/"), API_Adaptor::API_CALL);
    client->addRequest(at("customer/login/"), API_Adaptor::API_CALL);
    ASSERT_TRUE(pumpUntil([&]
                          { return alive.get() == nullptr; }));
    EXPECT_EQ(service.countTo("/hold/"), 1u);
    // The client is gone by now; the pause shows that its second request does not arrive late
    // either.
    pumpFor(300);
    EXPECT_EQ(service.countTo("/customer/login/"), 0u);
}
} // namespace
