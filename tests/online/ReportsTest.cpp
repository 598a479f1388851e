// The crash report (uploaded once per process, then deleted) and the usage ping (once per
// process), as the service receives them.

#include "common/OfflineGuard.h"
#include "framework/SharedDefinitions.h"
#include "support/OnlineTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace ovlin::test;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Runs each test with an empty application folder, unspent report flags and its own loopback
// service. Making a client is what starts a crash upload, so the tests write the log before they
// construct one.
class Reports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        appDir().deleteRecursively();
        API_Adaptor::setApiBase(toJuce(service.base()));
        API_Adaptor::setUserData(user);
        // The flags belong to the process, not to a client, so a report sent by one test would
        // otherwise silence the tests after it.
        API_Adaptor::resetReportFlagsForTests();
    }
    void TearDown() override
    {
        // User data and address are set on API_Adaptor itself and would outlast this fixture, so
        // both are put back before its tree and service go.
        API_Adaptor::setUserData({});
        API_Adaptor::setApiBase(offlineServiceBase);
        appDir().deleteRecursively();
    }
    // Empty means nobody is logged in. Copies of a ValueTree share their data, so an e-mail set
    // here after SetUp still reaches the clients.
    juce::ValueTree user{"userData"};
    LoopbackService service;
};

TEST_F(Reports, ACrashLogIsUploadedOnceAndDeleted)
{
    const auto log = API_Adaptor::crashLogFile();
    log.getParentDirectory().createDirectory();
    // The explicit "\n" replaces JUCE's default "\r\n" line ends, so the uploaded content can be
    // compared byte for byte below.
    ASSERT_TRUE(log.replaceWithText("Crash: signal 11\nframe 1\n", false, false, "\n"));
    {
        API_Adaptor first;
        API_Adaptor second; // the same process: no second upload
        ASSERT_TRUE(pumpUntil([&]
                              { return !log.exists(); }));
        // The log disappears after the first upload; pumping on gives a second one time to show up
        // in the count.
        pumpFor(200);
    }
    const auto got = service.requestsTo("/crashlogs/report_crash/");
    ASSERT_EQ(got.size(), 1u);
    // Nobody logged in: the placeholder address.
    EXPECT_EQ(got[0].fields, (Fields{{"product_name", "API"}, {"version", "1"}, {"OS", API_Adaptor::systemName().toStdString()}, {"user_email", ovlin::online::notLoggedInEmail}}));
    ASSERT_EQ(got[0].files.size(), 1u);
    EXPECT_EQ(got[0].files[0].field, "crash_file");
    EXPECT_EQ(got[0].files[0].filename, "crashLog");
    EXPECT_EQ(got[0].files[0].contentType, "text/plain");
    EXPECT_EQ(got[0].files[0].content, "Crash: signal 11\nframe 1\n");

    // A later log in the same process stays for the next one.
    ASSERT_TRUE(log.replaceWithText("again"));
    {
        API_Adaptor third;
        pumpFor(300);
    }
    EXPECT_TRUE(log.existsAsFile());
    EXPECT_EQ(service.countTo("/crashlogs/report_crash/"), 1u);
}

TEST_F(Reports, AClientGoneBeforeTheUploadLeavesTheLog)
{
    const auto log = API_Adaptor::crashLogFile();
    log.getParentDirectory().createDirectory();
    ASSERT_TRUE(log.replaceWithText("Crash"));
    user.setProperty("email", "ann@example.org", nullptr);
    // The client is made and destroyed in one statement, before any pumping, so its upload never
    // gets a turn and the log must survive for a later client.
    std::make_unique<API_Adaptor>().reset();
    pumpFor(300);
    EXPECT_TRUE(log.existsAsFile());
    EXPECT_EQ(service.countTo("/crashlogs/report_crash/"), 0u);
}

TEST_F(Reports, TheUsagePingGoesOncePerProcessWithTwoDecimals)
{
    user.setProperty("email", "ann@example.org", nullptr);
    {
        API_Adaptor first, second;
        first.pingUsageStats("Ovlin EQ", 9.37);
        // The other version makes the winner visible: the single ping received carries 9.37, from
        // the first call.
        second.pingUsageStats("Ovlin EQ", 2.0);
        ASSERT_TRUE(pumpUntil([&]
                              { return service.countTo("/usage/start_session/") >= 1 && !first.isThreadRunning(); }));
        pumpFor(300);
    }
    auto got = service.requestsTo("/usage/start_session/");
    ASSERT_EQ(got.size(), 1u);
    // Built from the running machine's own settings, so the check holds in any region or language.
    const auto region = (juce::SystemStats::getUserRegion() + " " + juce::SystemStats::getDisplayLanguage()).toStdString();
    EXPECT_EQ(got[0].fields, (Fields{{"user_email", "ann@example.org"}, {"product_name", "Ovlin EQ"}, {"version", "9.37"}, {"OS", API_Adaptor::systemName().toStdString()}, {"region", region}}));

    // Stands in for a new process, so a further ping may go. It shows the padding, 2.0 sent as
    // "2.00", and a user_email that reads empty where the crash report has a placeholder address.
    API_Adaptor::resetReportFlagsForTests();
    user.removeProperty("email", nullptr);
    {
        API_Adaptor third;
        third.pingUsageStats("Ovlin EQ", 2.0);
        ASSERT_TRUE(pumpUntil([&]
                              { return service.countTo("/usage/start_session/") == 2 && !third.isThreadRunning(); }));
    }
    // The service keeps earlier requests, so the new ping is at index 1.
    got = service.requestsTo("/usage/start_session/");
    EXPECT_EQ(got[1].field("version"), "2.00");
    EXPECT_EQ(got[1].field("user_email"), "");
}
} // namespace
