// The account and user endpoints as the loopback service receives them, with their replies.

#include "common/OfflineGuard.h"
#include "framework/SharedDefinitions.h"
#include "online/ServiceMessages.h"
#include "support/OnlineTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace ovlin::test;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Runs the account calls of the client against an HTTP service inside the test process and checks
// both ends: the fields the service received, and the trees, files and messages that came out. The
// base address, the user tree and the message function are static state shared by all clients, so
// SetUp points them at this fixture and TearDown puts them back. Replies and faults are set on the
// service before the call that meets them. Messages for the user land in a list under a lock,
// which a test empties after each step it checks.
class Account : public ::testing::Test
{
protected:
    void SetUp() override
    {
        appDir().deleteRecursively();
        API_Adaptor::setApiBase(toJuce(service.base()));
        // A juce::ValueTree is a handle to shared data, so a test can still change the user after
        // this call: the first test sets "email" later and expects it as "user_email" in its
        // requests.
        API_Adaptor::setUserData(user);
        ovlin::online::setMessageFunction([this](const juce::String& text)
                                          {
                                              // The lock lets a message arrive on another thread
                                              // than the one that reads the list.
                                              const std::lock_guard<std::mutex> l(lock);
                                              shown.push_back(text.toStdString()); });
    }
    void TearDown() override
    {
        // The function captures this fixture, so it has to go before the fixture does.
        ovlin::online::setMessageFunction(nullptr);
        API_Adaptor::setUserData({});
        // The service dies with the fixture; a later client must not keep its address.
        API_Adaptor::setApiBase(offlineServiceBase);
        appDir().deleteRecursively();
    }
    // Copies and clears under one lock, so a message is handed out once and the next call returns
    // only what was shown since.
    std::vector<std::string> takeShown()
    {
        const std::lock_guard<std::mutex> l(lock);
        auto copy = shown;
        shown.clear();
        return copy;
    }

    juce::ValueTree user{"userData"};
    LoopbackService service;
    // Declared after the service and so destroyed before it: the client ends while the service
    // still exists.
    API_Adaptor client;
    std::mutex lock;
    std::vector<std::string> shown;
};

// Makes all calls first and compares afterwards, so the order of the calls here has to match the
// index column of the table below.
TEST_F(Account, EachOperationSendsItsFieldsInOrderAndReturnsItsTree)
{
    user.setProperty("email", "ann@example.org", nullptr);
    // Only the login gets a reply of its own; the other calls take what the service answers by
    // default, and of their trees only the type is checked.
    service.setReply("/customer/login/", R"({"id": 42, "email": "ann@example.org"})");
    const auto login = client.customer_Login("ann@example.org", "pw");
    EXPECT_EQ(login.getType().toString(), "response");
    EXPECT_EQ((int) login["id"], 42);
    const auto google = client.loginWithGoogle("4/0A", "http://127.0.0.1:8082");
    EXPECT_EQ(google.getType().toString(), "tree");
    const auto registration = client.customerRegistration("ann@example.org", "Ann", "pw");
    EXPECT_EQ(registration.getType().toString(), "response");
    // A number is sent as "user_id" and a string as "user_email", as rows 3 and 4 expect.
    EXPECT_EQ(client.getUserInfo(42, true).getType().toString(), "userData");
    EXPECT_EQ(client.getUserInfo(juce::String("ann@example.org"), true).getType().toString(), "userData");
    juce::ValueTree fields("tree");
    fields.setProperty("userHeadline", "Hi", nullptr);
    // An empty value is left out of the request: row 5 carries "userHeadline" but no "userURL",
    // and row 6 is left with the address alone.
    fields.setProperty("userURL", "", nullptr);
    client.setUserInfo(fields);
    juce::ValueTree emptyField("tree");
    emptyField.setProperty("userURL", "", nullptr);
    client.setUserInfo(emptyField);
    API_Adaptor::sendEmail("S", "M");

    const struct
    {
        std::size_t index;
        const char* path;
        Fields fields;
    } expected[] = {
        {0, "/customer/login/", {{"email", "ann@example.org"}, {"password", "pw"}}},
        {1, "/customer/google_login/", {{"code", "4/0A"}, {"redirect_uri", "http://127.0.0.1:8082"}}},
        {2, "/customer/register/", {{"email", "ann@example.org"}, {"password", "pw"}, {"user_name", "Ann"}}},
        {3, "/registration/get_user_info/", {{"user_id", "42"}}},
        {4, "/registration/get_user_info/", {{"user_email", "ann@example.org"}}},
        {5, "/registration/set_user_info/", {{"user_email", "ann@example.org"}, {"userHeadline", "Hi"}}},
        {6, "/registration/set_user_info/", {{"user_email", "ann@example.org"}}},
        {7, "/send_error_email/", {{"subject", "S"}, {"message", "M"}}},
    };
    const auto got = service.requests();
    // Stops here on a wrong count, because the loop indexes the requests without a range check.
    ASSERT_EQ(got.size(), std::size(expected));
    for (const auto& e : expected)
    {
        EXPECT_EQ(got[e.index].path, e.path);
        // Fields are ordered pairs, so this also fails when the right fields come in another
        // order.
        EXPECT_EQ(got[e.index].fields, e.fields) << e.path;
    }
    // None of these stores its reply.
    EXPECT_EQ(client.getResponses().size(), 0);
}

// Covers the calls that give no tree at once: ids below 1, which are refused, and a queued call,
// whose reply is stored for a later lookup by its endpoint.
TEST_F(Account, UserIdsBelowOneSendNothingAndQueuedInfoIsStored)
{
    for (const bool wait : {true, false})
    {
        EXPECT_FALSE(client.getUserInfo(0, wait).isValid());
        EXPECT_FALSE(client.getUserInfo(-1, wait).isValid());
    }
    service.setReply("/registration/get_user_info/", R"({"email": "ann@example.org", "balance": 3})");
    // With false the call returns an invalid tree at once; the reply is found in the stored
    // responses only after the message loop has run.
    EXPECT_FALSE(client.getUserInfo(juce::String("ann@example.org"), false).isValid());
    ASSERT_TRUE(pumpUntil([&]
                          { return client.getMostRecentResponseOfType(juce::URL(API_Adaptor::getApiBase() + "registration/get_user_info/")).tree.hasProperty("email"); }));
    // The one request is the queued lookup by address, so the four calls with ids 0 and -1 sent
    // nothing.
    EXPECT_EQ(service.requests().size(), 1u);

    // No connection: a tree of the operation's type without content.
    service.stop();
    EXPECT_EQ(client.customer_Login("a", "b").getNumProperties(), 0);
    EXPECT_EQ(client.getUserInfo(5, true).getType().toString(), "userData");
}

TEST_F(Account, TheProfilePictureIsFetchedOnceIntoItsFolder)
{
    service.setFile("/registration/get_profile_image/", "jpeg-bytes");
    client.getUserImage(42);
    // Written as "profile image": the download step turns "_" into spaces in every file name.
    const auto written = downloadDirectory().getChildFile("API/Users/42/profile image");
    // Waits for both, since the file can exist before the client has finished its download.
    ASSERT_TRUE(pumpUntil([&]
                          { return written.existsAsFile() && !client.isDownloading({}); }));
    EXPECT_EQ(API_Adaptor::profileImageFile(42), downloadDirectory().getChildFile("API/Users/42/profile_image"));
    client.getUserImage(42);
    // Gives a second request time to arrive before the count below rules it out.
    pumpFor(300);
    const auto got = service.requestsTo("/registration/get_profile_image/");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].fields, (Fields{{"user_id", "42"}}));
}

// Runs the same upload against four replies and compares the message shown and the error mail
// sent, then once more without a service.
TEST_F(Account, TheProfilePictureUploadTellsItsOutcome)
{
    const auto picture = appDir().getChildFile("Settings/Profile Image.jpeg");
    picture.getParentDirectory().createDirectory();
    ASSERT_TRUE(picture.replaceWithText("jpeg"));
    const struct
    {
        std::string reply;
        Fault fault;
        std::vector<std::string> shown;
        // Null means that no mail may be sent. A refusal with "Too big" shows that text alone but
        // mails "connection error Too big"; an empty reply counts as success.
        const char* mail;
        const char* label;
    } cases[] = {
        {R"({"ok": 1})", Fault::none, {"Profile Updated"}, nullptr, "accepted"},
        {"", Fault::emptyBody, {"Profile Updated"}, nullptr, "empty reply"},
        {R"({"errorMessage": "Too big"})", Fault::none, {"Too big"}, "connection error Too big", "refused"},
        {"", Fault::html500, {"connection error"}, "connection error trying to upload preset", "not JSON"},
    };
    for (const auto& c : cases)
    {
        // Without this the empty body set for the second row would also answer the third, which
        // sets no fault.
        service.clearFaults();
        service.setReply("/registration/upload_profile_image/", c.reply);
        if (c.fault != Fault::none)
            service.setFault("/registration/upload_profile_image/", c.fault);
        // The service keeps the requests of all rows, so each row compares with the count before
        // its upload.
        const auto mailsBefore = service.countTo("/send_error_email/");
        client.uploadProfileImage(picture);
        // Read without pumping, so the message has to be shown before the upload call returns.
        EXPECT_EQ(takeShown(), c.shown) << c.label;
        const auto mails = service.requestsTo("/send_error_email/");
        if (c.mail == nullptr)
            EXPECT_EQ(mails.size(), mailsBefore) << c.label;
        else
        {
            ASSERT_EQ(mails.size(), mailsBefore + 1) << c.label;
            EXPECT_EQ(mails.back().fields, (Fields{{"subject", "ERROR"}, {"message", c.mail}})) << c.label;
        }
    }
    const auto upload = service.requestsTo("/registration/upload_profile_image/").at(0);
    // No "email" in the user tree: "none".
    EXPECT_EQ(upload.fields, (Fields{{"user_email", "none"}}));
    ASSERT_EQ(upload.files.size(), 1u);
    EXPECT_EQ(upload.files[0].field, "profile_image");
    EXPECT_EQ(upload.files[0].contentType, "image/jpeg");
    EXPECT_EQ(upload.files[0].content, "jpeg");

    // No connection: "connection error", and no mail is attempted.
    const auto sent = service.requests().size();
    service.stop();
    client.uploadProfileImage(picture);
    EXPECT_EQ(takeShown(), std::vector<std::string>{"connection error"});
    EXPECT_EQ(service.requests().size(), sent);
}
} // namespace
