// Purchases and the marketing and update endpoints against the loopback service: the fields the
// service receives, the messages shown, the balance kept.

#include "common/OfflineGuard.h"
#include "framework/SharedDefinitions.h"
#include "online/ServiceMessages.h"
#include "support/OnlineTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace ovlin::test;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Buys through one client against a loopback service, with a test-owned account tree that receives
// the balance. Messages meant for the user are collected in a list, so a test can check what was
// sent, what was shown and what was kept.
class Store : public ::testing::Test
{
protected:
    void SetUp() override
    {
        appDir().deleteRecursively();
        API_Adaptor::setApiBase(toJuce(service.base()));
        API_Adaptor::setUserData(user);
        // The lock allows for messages that come from another thread than the test's.
        ovlin::online::setMessageFunction([this](const juce::String& text)
                                          {
                                              const std::lock_guard<std::mutex> l(lock);
                                              shown.push_back(text.toStdString()); });
    }
    void TearDown() override
    {
        // The function holds a pointer to this fixture, so it must be gone before the fixture is.
        ovlin::online::setMessageFunction(nullptr);
        API_Adaptor::setUserData({});
        API_Adaptor::setApiBase(offlineServiceBase);
        appDir().deleteRecursively();
    }
    // Copies and clears under one lock, so no message is lost in between and each check sees only
    // those since the last call.
    std::vector<std::string> takeShown()
    {
        const std::lock_guard<std::mutex> l(lock);
        auto copy = shown;
        shown.clear();
        return copy;
    }
    // Both values are needed: purchases identify the user by id, while the owned-clip and
    // purchase-list requests send the e-mail.
    void logIn()
    {
        user.setProperty("id", 42, nullptr);
        user.setProperty("email", "ann@example.org", nullptr);
    }

    juce::ValueTree user{"userData"};
    LoopbackService service;
    // Declared after the service and therefore destroyed before it, so a request still under way
    // does not outlive its server.
    API_Adaptor client;
    std::mutex lock;
    std::vector<std::string> shown;
};

TEST_F(Store, NobodyLoggedInSendsNothing)
{
    EXPECT_FALSE(client.purchase_preset(5));
    EXPECT_FALSE(client.purchasePresetPack(5));
    EXPECT_FALSE(client.purchaseAudioPack(5));
    client.purchaseAudioClip(5);
    client.purchaseAudioClip(-1);
    // Five calls but four messages: the clip id -1 is dropped without a word, as the logged-in
    // call below confirms.
    EXPECT_EQ(takeShown(), std::vector<std::string>(4, "Not Logged In!"));
    logIn();
    client.purchaseAudioClip(-1);
    EXPECT_TRUE(takeShown().empty());
    // Clip purchases are queued and not sent at the call, so a wrong one needs time to reach the
    // service.
    pumpFor(200);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(Store, SynchronousPurchasesTableOfReplies)
{
    logIn();
    const std::string longText(500, 'x');
    const struct
    {
        const char* path;
        std::string reply;
        // A pointer to the method, so one loop can run all three kinds of purchase with the same
        // checks.
        bool (API_Adaptor::*buy)(int);
        // True means the user has the item, not that it was just paid for. "Already Owned"
        // therefore succeeds silently for presets and audio packs; for a preset pack it is a
        // failure and is shown.
        bool result;
        std::vector<std::string> messages;
        // The rows share one account. The first sets 12.5 and the second 7, and every later row
        // must leave that 7 alone.
        double balance;
        const char* label;
    } cases[] = {
        {"/presets/purchase/", R"({"balance": 12.5})", &API_Adaptor::purchase_preset, true, {"Purchase Complete!"}, 12.5, "preset bought"},
        {"/presets/purchase_pack/", R"({"balance": 7})", &API_Adaptor::purchasePresetPack, true, {"Purchase Complete!"}, 7.0, "preset pack bought"},
        {"/presets/purchase/", R"({"error_message": "Already Owned"})", &API_Adaptor::purchase_preset, true, {}, 7.0, "preset owned"},
        {"/clip/purchase_pack/", R"({"error_message": "Already Owned"})", &API_Adaptor::purchaseAudioPack, true, {}, 7.0, "audio pack owned"},
        {"/presets/purchase_pack/", R"({"error_message": "Already Owned"})", &API_Adaptor::purchasePresetPack, false, {"Already Owned"}, 7.0, "preset pack owned"},
        {"/clip/purchase_pack/", R"({"error_message": "Low\u0007 balance\n"})", &API_Adaptor::purchaseAudioPack, false, {"Low balance"}, 7.0, "other error"},
        {"/presets/purchase/", R"({"error_message": ")" + longText + R"("})", &API_Adaptor::purchase_preset, false, {std::string(200, 'x')}, 7.0, "long error"},
        {"/presets/purchase/", "", &API_Adaptor::purchase_preset, false, {"Purchase Failed!"}, 7.0, "empty body"},
        {"/presets/purchase/", "<html>500</html>", &API_Adaptor::purchase_preset, false, {"Purchase Failed!"}, 7.0, "not JSON"},
        {"/presets/purchase/", R"({"balance": "12.5 left"})", &API_Adaptor::purchase_preset, false, {"Purchase Failed!"}, 7.0, "text that is more than a number"},
        {"/presets/purchase/", R"({"balance": 1e999})", &API_Adaptor::purchase_preset, false, {"Purchase Failed!"}, 7.0, "not finite"},
        {"/presets/purchase/", R"({"balance": [1]})", &API_Adaptor::purchase_preset, false, {"Purchase Failed!"}, 7.0, "array"},
    };
    for (const auto& c : cases)
    {
        // The reply has to be in place first, because the purchase waits for it and returns the
        // outcome.
        service.setReply(c.path, c.reply);
        EXPECT_EQ((client.*c.buy)(31), c.result) << c.label;
        EXPECT_EQ(takeShown(), c.messages) << c.label;
        EXPECT_EQ((double) user["balance"], c.balance) << c.label;
        // The reply is stored for the other consumers, whatever it said.
        EXPECT_EQ(client.getMostRecentResponseOfType(juce::URL(toJuce(service.base()) + juce::String(c.path).substring(1))).body, juce::String(c.reply)) << c.label;
    }
    const auto got = service.requestsTo("/presets/purchase/");
    // The same 31 is sent as preset_id for a preset and as pack_id for a pack. Using at(0) turns a
    // missing request into an exception instead of a read past the end.
    EXPECT_EQ(got.at(0).fields, (Fields{{"user_id", "42"}, {"preset_id", "31"}}));
    EXPECT_EQ(service.requestsTo("/presets/purchase_pack/").at(0).fields, (Fields{{"user_id", "42"}, {"pack_id", "31"}}));
}

TEST_F(Store, ABalanceSentAsTextCountsAsThatNumber)
{
    logIn();
    user.setProperty("balance", 7.0, nullptr);
    const struct
    {
        // Raw JSON placed after "balance":, so the inner quotes are what make a value text.
        const char* balance;
        bool bought;
        // Read only when bought is true; the 0.0 in the refused rows is a filler, and those rows
        // expect the old 7.
        double kept;
        const char* label;
    } cases[] = {
        {"\"12.50\"", true, 12.5, "text with a decimal point"},
        {"\"3\"", true, 3.0, "text of digits"},
        {"\" 4.25 \"", true, 4.25, "text with spaces around"},
        {"\"1e2\"", true, 100.0, "text with an exponent"},
        {"\"-0.5\"", true, -0.5, "a negative text"},
        {"\"0\"", true, 0.0, "zero as text"},
        {"\"\"", false, 0.0, "empty text"},
        {"\"abc\"", false, 0.0, "a word"},
        {"\"12,50\"", false, 0.0, "a decimal comma"},
        {"\"12.5.0\"", false, 0.0, "two points"},
        {"\"0x10\"", false, 0.0, "hexadecimal"},
        {"\"inf\"", false, 0.0, "infinity as text"},
        {"\"nan\"", false, 0.0, "NaN as text"},
        {"\"1e999\"", false, 0.0, "too large for a number"},
        {"true", false, 0.0, "true"},
        {"null", false, 0.0, "null"},
        {"{\"amount\": 5}", false, 0.0, "a record"},
    };
    for (const auto& c : cases)
    {
        // Starting each row from 7 makes a wrong reading visible. After the "0" row the account
        // holds 0, and empty text misread as 0 would otherwise look like an unchanged balance.
        user.setProperty("balance", 7.0, nullptr);
        service.setReply("/presets/purchase/", std::string(R"({"balance": )") + c.balance + "}");
        EXPECT_EQ(client.purchase_preset(31), c.bought) << c.label;
        EXPECT_EQ(takeShown(), std::vector<std::string>{c.bought ? "Purchase Complete!" : "Purchase Failed!"}) << c.label;
        EXPECT_EQ((double) user["balance"], c.bought ? c.kept : 7.0) << c.label;
    }
}

TEST_F(Store, QueuedPurchaseOperationsAndTheirFields)
{
    logIn();
    // These five calls only queue their requests. The queue is sent in order, so the index in the
    // list below is the order of the calls.
    client.purchaseAudioClip(8);
    client.setPresetPurchased(9);
    client.setClipPurchased(10);
    client.getCustomerPurchases();
    client.getAllCurrentVersions();
    // Five arrivals are not enough: the client's thread must also have ended, so nothing is still
    // being sent when the fields are compared.
    ASSERT_TRUE(pumpUntil([&]
                          { return service.requests().size() == 5 && !client.isThreadRunning(); }));
    const auto got = service.requests();
    EXPECT_EQ(got[0].path, "/clip/purchase/");
    EXPECT_EQ(got[0].fields, (Fields{{"user_id", "42"}, {"clip_id", "8"}}));
    EXPECT_EQ(got[1].path, "/presets/WF_asset_purchased/");
    EXPECT_EQ(got[1].fields, (Fields{{"user_id", "42"}, {"id", "9"}}));
    EXPECT_EQ(got[2].path, "/audioclip/set_audio_owned/");
    EXPECT_EQ(got[2].fields, (Fields{{"email", "ann@example.org"}, {"clip_id", "10"}}));
    EXPECT_EQ(got[3].path, "/customer/get_purchases/");
    EXPECT_EQ(got[3].fields, (Fields{{"email", "ann@example.org"}}));
    EXPECT_EQ(got[4].path, "/updates/get_all_current_versions/");
    // The expected value is a fixed text, whatever platform the test runs on.
    EXPECT_EQ(got[4].fields, (Fields{{"OS", "OSX"}}));
    EXPECT_TRUE(takeShown().empty());
}

TEST_F(Store, TheAdvertFetchesOnlyAWebPictureNotYetCached)
{
    service.setFile("/ads/banner.png", "png-bytes");
    // The base already ends in a slash, so the path is added without one, while the service's own
    // file table uses a leading slash.
    const auto picture = service.base() + "ads/banner.png";
    const struct
    {
        std::string reply;
        // Counted from the start of the test, not per row: the last row's 1 is still the fetch of
        // the row before, so the cached picture caused no new request.
        std::size_t pictureRequests;
        const char* label;
    } cases[] = {
        {R"({"title": "Try it"})", 0, "no image_url"},
        {R"({"image_url": "cdn.example/ads/banner.png"})", 0, "not a web address"},
        {R"({"image_url": "ftp://127.0.0.1/ads/banner.png"})", 0, "another scheme"},
        {R"({"image_url": ")" + picture + R"("})", 1, "fetched"},
        {R"({"image_url": ")" + picture + R"("})", 1, "cached: not fetched again"},
    };
    for (const auto& c : cases)
    {
        service.setReply("/marketing/get_plugin_ad/", c.reply);
        // The advert comes back as the return value, while its picture is fetched in the
        // background afterwards.
        const auto tree = client.get_PluginAPI_Ad();
        EXPECT_EQ(tree.getType().toString(), "response") << c.label;
        EXPECT_GT(tree.getNumProperties(), 0) << c.label;
        // A count taken while a request is queued or a download runs could miss a fetch, so all
        // three must be idle.
        pumpUntil([&]
                  { return !client.isThreadRunning() && !client.isDownloading({}) && client.getNumQueuedRequests() == 0; });
        EXPECT_EQ(service.countTo("/ads/banner.png"), c.pictureRequests) << c.label;
        // The advert's own reply is not stored.
        EXPECT_EQ(client.getMostRecentResponseOfType(juce::URL(toJuce(service.base()) + "marketing/get_plugin_ad/")).body, "") << c.label;
    }
    // The file keeps the path of its address below the download folder, which is where the last
    // row found it.
    EXPECT_TRUE(downloadDirectory().getChildFile("ads/banner.png").existsAsFile());

    // With nothing listening, the call still returns a tree, but one without properties.
    service.stop();
    EXPECT_EQ(client.get_PluginAPI_Ad().getNumProperties(), 0);
}
} // namespace
