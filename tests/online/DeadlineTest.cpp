// Every exchange with the web service ends by its wall-clock deadline, whatever the service does:
// each kind of call against a silent and a trickling service returns within its deadline and a
// little, with the result it gives when no connection is made.

#include "common/OfflineGuard.h"
#include "common/Sanitizers.h"
#include "online/Deadline.h"
#include "online/ServiceMessages.h"
#include "support/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>

namespace
{
using namespace ovlin::test;

constexpr int shortDeadlineMs = 1300;
// What an aborted stream may take to return: curl notices the abort at its next wake-up.
constexpr double returnSlackMs = 500.0;
// A call the deadline misses is ended by stopping the service this long after its deadline, so
// the test fails instead of hanging on a service that trickles for ever.
constexpr int failsafeAfterDeadlineMs = 4000;
// Under the thread sanitizer an exchange's own work (thread, handle, connection) and a waking
// caller take up to a second more on a loaded machine: the test of callers on several threads
// stretches its deadlines, their stream time-out and the slack all by this factor. Not by the
// whole slowdown: each of these is wall time the test sits through.
constexpr double deadlineScale = threadSanitized ? 4.0 : 1.0;
constexpr int scaled(int ms)
{
    return (int) (ms * deadlineScale);
}

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// Stops a service after a delay unless dismissed first.
class StopServiceAfter
{
public:
    StopServiceAfter(LoopbackService& service, int ms)
        : thread([this, &service, ms]
                 {
                     std::unique_lock<std::mutex> l(lock);
                     if (!wake.wait_for(l, std::chrono::milliseconds(ms), [this]
                                        { return dismissed; }))
                     {
                         fired = true;
                         l.unlock();
                         service.stop();
                     } })
    {
    }
    ~StopServiceAfter()
    {
        {
            const std::lock_guard<std::mutex> l(lock);
            dismissed = true;
        }
        wake.notify_all();
        thread.join();
    }
    bool hasFired()
    {
        const std::lock_guard<std::mutex> l(lock);
        return fired;
    }

private:
    std::mutex lock;
    std::condition_variable wake;
    bool dismissed = false, fired = false;
    std::thread thread;
};

class Deadlines : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("deadlines", "");
        ASSERT_TRUE(folder.createDirectory());
        user.setProperty("id", 42, nullptr);
        user.setProperty("email", "ann@example.org", nullptr);
        API_Adaptor::setUserData(user);
        ovlin::online::setMessageFunction([this](const juce::String& text)
                                          {
                                              const std::lock_guard<std::mutex> l(lock);
                                              shown.push_back(text.toStdString()); });
        ovlin::online::setDeadlinesForTests([this](int nominalMs)
                                            {
                                                const std::lock_guard<std::mutex> l(lock);
                                                nominals.insert(nominalMs);
                                                return shortDeadlineMs; });
    }
    void TearDown() override
    {
        ovlin::online::setDeadlinesForTests(nullptr);
        ovlin::online::setMessageFunction(nullptr);
        API_Adaptor::setUserData({});
        API_Adaptor::setApiBase(offlineServiceBase);
        folder.deleteRecursively();
    }
    std::vector<std::string> takeShown()
    {
        const std::lock_guard<std::mutex> l(lock);
        auto copy = shown;
        shown.clear();
        return copy;
    }
    std::set<int> takeNominals()
    {
        const std::lock_guard<std::mutex> l(lock);
        auto copy = nominals;
        nominals.clear();
        return copy;
    }

    juce::File folder;
    juce::ValueTree user{"userData"};
    std::mutex lock;
    std::vector<std::string> shown;
    std::set<int> nominals;
};

// What a row of the table works with.
struct Call
{
    API_Adaptor& client;
    LoopbackService& service;
    juce::File folder;
    std::function<std::vector<std::string>()> takeShown;
    // When the call gave its caller back control (or its queued reply was stored): what the
    // deadline bounds, without the checks that follow it.
    double returnedAt = 0.0;
    void returned() { returnedAt = nowMs(); }

    juce::URL at(const std::string& path) const { return juce::URL(toJuce(service.base() + path)); }
    bool storedEmptyReplyFor(const juce::URL& url) const
    {
        const auto reply = client.getMostRecentResponseOfType(url);
        return reply.url.toString(false) == url.toString(false) && reply.body.isEmpty() && reply.status == 0 && reply.tree.getNumProperties() + reply.tree.getNumChildren() == 0;
    }
    // Pumps until the queued request's reply is stored (or the failsafe has long ended it).
    bool waitForStoredReply(const juce::URL& url) const
    {
        return pumpUntil([&]
                         { return client.getMostRecentResponseOfType(url).url.toString(false) == url.toString(false); },
                         shortDeadlineMs + failsafeAfterDeadlineMs + 2000);
    }
};

struct Kind
{
    const char* label;
    std::string path;
    int nominalMs;
    // Makes the call and returns when its caller would go on; true when the outcome is the one
    // the call gives without a connection.
    std::function<bool(Call&)> callGivesNoConnectionResult;
};

struct Service
{
    const char* label;
    Fault fault;
    long long amount;
};

TEST_F(Deadlines, EveryKindOfCallEndsByItsDeadlineWithTheResultOfNoConnection)
{
    const Kind kinds[] = {
        {"synchronous call", "sync/", ovlin::online::callTimeoutMs, [](Call& c)
         {
             const auto reply = c.client.makeAPICall(c.at("sync/"), true);
             c.returned();
             return reply.body.isEmpty() && reply.status == 0 && c.storedEmptyReplyFor(c.at("sync/"));
         }},
        {"queued call", "queued/", ovlin::online::queuedCallTimeoutMs, [](Call& c)
         {
             c.client.addRequest(c.at("queued/"), API_Adaptor::API_CALL);
             const bool stored = c.waitForStoredReply(c.at("queued/"));
             c.returned();
             return stored && c.storedEmptyReplyFor(c.at("queued/"));
         }},
        {"queued upload", "upload/", ovlin::online::uploadTimeoutMs, [](Call& c)
         {
             const auto file = c.folder.getChildFile("upload.bin");
             file.replaceWithText(juce::String::repeatedString("x", 50000));
             const auto request = c.at("upload/").withFileToUpload("file", file, "application/octet-stream");
             c.client.addRequest(request, API_Adaptor::UPLOAD);
             const bool stored = c.waitForStoredReply(request);
             c.returned();
             return stored && c.storedEmptyReplyFor(request) && !c.client.uploading;
         }},
        {"download start", "files/take.bin", ovlin::online::downloadTimeoutMs, [](Call& c)
         {
             const auto target = c.folder.getChildFile("take.bin");
             c.client.startDownload(c.at("files/take.bin"), target);
             c.returned();
             return c.client.getNumActiveDownloads() == 0 && !target.exists();
         }},
        {"login", "customer/login/", 8000, [](Call& c)
         {
             const auto tree = c.client.customer_Login("ann@example.org", "secret");
             c.returned();
             return tree.hasType("response") && tree.getNumProperties() + tree.getNumChildren() == 0;
         }},
        {"purchase", "presets/purchase/", 20000, [](Call& c)
         {
             const bool bought = c.client.purchase_preset(5);
             c.returned();
             return !bought && c.takeShown() == std::vector<std::string>{"Purchase Failed!"};
         }},
        {"advert", "marketing/get_plugin_ad/", 4000, [](Call& c)
         {
             const auto tree = c.client.get_PluginAPI_Ad();
             c.returned();
             return tree.getNumProperties() + tree.getNumChildren() == 0;
         }},
        {"picture upload", "registration/upload_profile_image/", 10000, [](Call& c)
         {
             const auto picture = c.folder.getChildFile("me.jpg");
             picture.replaceWithText(juce::String::repeatedString("j", 20000));
             c.client.uploadProfileImage(picture);
             c.returned();
             return c.takeShown() == std::vector<std::string>{"connection error"} && c.service.countTo("/send_error_email/") == 0;
         }},
    };
    const Service services[] = {
        {"silent after accepting", Fault::stall, 0},
        {"headers, then silence", Fault::drip, 600000},
        {"trickling 250 bytes/s", Fault::drip, 4},
    };

    for (const auto& service : services)
        for (const auto& kind : kinds)
        {
            const auto row = std::string(kind.label) + " / " + service.label;
            LoopbackService loopback;
            API_Adaptor::setApiBase(toJuce(loopback.base()));
            loopback.setFault("/" + kind.path, service.fault, service.amount);
            takeNominals();
            takeShown();

            // A download whose headers come at once is the caller's to read (its body has limits
            // of its own); every other exchange has nothing but its deadline to end it.
            const bool headersFirst = service.fault == Fault::drip && service.amount < shortDeadlineMs;
            const bool downloadStarts = kind.path == "files/take.bin" && headersFirst;

            bool asWithoutConnection = false;
            double took = 0;
            bool failsafeFired = false;
            {
                API_Adaptor client;
                Call call{client, loopback, folder, [this]
                          { return takeShown(); }};
                StopServiceAfter failsafe(loopback, shortDeadlineMs + failsafeAfterDeadlineMs);
                const auto start = nowMs();
                asWithoutConnection = kind.callGivesNoConnectionResult(call);
                took = (call.returnedAt > 0.0 ? call.returnedAt : nowMs()) - start;
                failsafeFired = failsafe.hasFired();
                if (downloadStarts)
                    EXPECT_EQ(client.getNumActiveDownloads(), 1) << row;
            }

            EXPECT_FALSE(failsafeFired) << row << ": ended only when the service was stopped";
            EXPECT_LE(took, shortDeadlineMs + returnSlackMs) << row;
            EXPECT_EQ(asWithoutConnection, !downloadStarts) << row;
            if (!downloadStarts)
                EXPECT_GE(took, shortDeadlineMs - 50.0) << row << ": ended before its deadline";
            EXPECT_EQ(loopback.countTo("/" + kind.path), 1u) << row;
            EXPECT_EQ(takeNominals().count(kind.nominalMs), 1u) << row << ": the deadline was not chosen from the call's own time-out";
        }
}

TEST_F(Deadlines, ExchangesWithinTheirDeadlineKeepTheirRepliesAndAnExpiredOneSpoilsNoLaterOne)
{
    LoopbackService loopback;
    API_Adaptor::setApiBase(toJuce(loopback.base()));
    const auto at = [&](const std::string& path)
    { return juce::URL(toJuce(loopback.base() + path)); };
    loopback.setFault("/stall/", Fault::stall);
    // Instrumented, the deadline doubles and the reply's wait stays: the exchange's own work gets
    // the room it needs there, and the deadline stays below the queued call's 3 s stream time-out,
    // so it is still the deadline that ends the stall.
    const int deadlineMs = threadSanitized ? 2 * shortDeadlineMs : shortDeadlineMs;
    if constexpr (threadSanitized)
        ovlin::online::setDeadlinesForTests([deadlineMs](int)
                                            { return deadlineMs; });
    loopback.setFault("/slow/", Fault::waitBeforeHeaders, shortDeadlineMs / 2);

    API_Adaptor client;
    // The client's thread serves both with one cancellation: the first one's expiry must lapse.
    client.addRequest(at("stall/"), API_Adaptor::API_CALL);
    client.addRequest(at("slow/"), API_Adaptor::API_CALL);
    ASSERT_TRUE(pumpUntil([&]
                          { return client.getMostRecentResponseOfType(at("slow/")).url.toString(false).isNotEmpty(); },
                          deadlineMs * 4 + scaled(2000)));
    EXPECT_EQ(client.getMostRecentResponseOfType(at("stall/")).body, "");
    const auto slow = client.getMostRecentResponseOfType(at("slow/"));
    EXPECT_EQ(slow.status, 200);
    EXPECT_EQ(slow.tree["path"].toString(), "/slow/");

    // On the caller's thread, right after an expired call.
    EXPECT_EQ(client.makeAPICall(at("stall/").withParameter("n", "2"), true).status, 0);
    const auto direct = client.makeAPICall(at("slow/").withParameter("n", "2"), true);
    EXPECT_EQ(direct.status, 200);
    EXPECT_EQ(direct.tree["path"].toString(), "/slow/");
}

TEST_F(Deadlines, CallsOnSeveralThreadsEachEndAtTheirOwnDeadline)
{
    ovlin::online::setDeadlinesForTests(nullptr);
    LoopbackService loopback;
    loopback.setFault("/stall/", Fault::stall);
    StopServiceAfter failsafe(loopback, scaled(8000));

    // The longest first: a later, earlier deadline must wake the watchdog.
    const int deadlinesMs[] = {scaled(2100), scaled(1500), scaled(900), scaled(300)};
    std::vector<double> took(std::size(deadlinesMs), 0.0);
    std::vector<char> connected(std::size(deadlinesMs), 1);
    std::vector<std::thread> callers;
    for (std::size_t i = 0; i < std::size(deadlinesMs); ++i)
    {
        callers.emplace_back([&, i]
                             {
                                 const auto start = nowMs();
                                 ovlin::online::HttpRequest request{juce::URL(toJuce(loopback.base() + "stall/")).withParameter("i", juce::String((int) i)), true, scaled(5000), 0, ovlin::online::maxReplyBytes, deadlinesMs[i]};
                                 connected[i] = ovlin::online::send(request).connected ? 1 : 0;
                                 took[i] = nowMs() - start; });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (auto& t : callers)
        t.join();

    EXPECT_FALSE(failsafe.hasFired());
    for (std::size_t i = 0; i < std::size(deadlinesMs); ++i)
    {
        EXPECT_EQ(connected[i], 0) << deadlinesMs[i];
        EXPECT_GE(took[i], deadlinesMs[i] - scaled(50)) << deadlinesMs[i];
        EXPECT_LE(took[i], deadlinesMs[i] + returnSlackMs * deadlineScale) << deadlinesMs[i];
        std::cout << "[ figures ] deadline " << deadlinesMs[i] << " ms: returned after " << took[i] << " ms\n";
    }
}
TEST_F(Deadlines, ACancelledCallerReturnsAtOnceWhateverItsDeadline)
{
    ovlin::online::setDeadlinesForTests(nullptr);
    LoopbackService loopback;
    loopback.setFault("/stall/", Fault::stall);
    StopServiceAfter failsafe(loopback, 8000);

    ovlin::online::Cancellation cancellation;
    double took = 0;
    bool connected = true;
    const auto start = nowMs();
    std::thread caller([&]
                       {
                           connected = ovlin::online::send({juce::URL(toJuce(loopback.base() + "stall/")), true, 5000, 0, ovlin::online::maxReplyBytes}, &cancellation).connected;
                           took = nowMs() - start; });
    ASSERT_TRUE(pumpUntil([&]
                          { return loopback.countTo("/stall/") == 1; }));
    const auto cancelledAt = nowMs() - start;
    cancellation.cancel();
    caller.join();

    EXPECT_FALSE(failsafe.hasFired());
    EXPECT_FALSE(connected);
    // Not the second the aborted stream may still wait.
    EXPECT_LE(took - cancelledAt, 100.0);
    // A cancelled caller starts nothing more until reset.
    EXPECT_FALSE(ovlin::online::send({juce::URL(toJuce(loopback.base() + "next/")), true, 5000, 0, ovlin::online::maxReplyBytes}, &cancellation).connected);
    EXPECT_EQ(loopback.countTo("/next/"), 0u);
}
} // namespace
