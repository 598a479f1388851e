// Purchases and the marketing and update endpoints against the loopback service: the fields the
// service receives, the messages shown, the balance kept.

#include "framework/SharedDefinitions.h"
#include "online/ServiceMessages.h"
#include "support/OnlineTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace ovlin::test;
using Fields = std::vector<std::pair<std::string, std::string>>;

class Store : public ::testing::Test
{
protected:
    void SetUp() override
    {
        appDir().deleteRecursively();
        API_Adaptor::setApiBase(toJuce(service.base()));
        API_Adaptor::setUserData(user);
        ovlin::online::setMessageFunction([this](const juce::String& text)
                                          {
                                              const std::lock_guard<std::mutex> l(lock);
                                              shown.push_back(text.toStdString()); });
    }
    void TearDown() override
    {
        ovlin::online::setMessageFunction(nullptr);
        API_Adaptor::setUserData({});
        API_Adaptor::setApiBase({});
        appDir().deleteRecursively();
    }
    std::vector<std::string> takeShown()
    {
        const std::lock_guard<std::mutex> l(lock);
        auto copy = shown;
        shown.clear();
        return copy;
    }
    void logIn()
    {
        user.setProperty("id", 42, nullptr);
        user.setProperty("email", "ann@example.org", nullptr);
    }

    juce::ValueTree user{"userData"};
    LoopbackService service;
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
    EXPECT_EQ(takeShown(), std::vector<std::string>(4, "Not Logged In!"));
    logIn();
    client.purchaseAudioClip(-1);
    EXPECT_TRUE(takeShown().empty());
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
        bool (API_Adaptor::*buy)(int);
        bool result;
        std::vector<std::string> messages;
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
        {"/presets/purchase/", R"({"balance": "12.5"})", &API_Adaptor::purchase_preset, false, {"Purchase Failed!"}, 7.0, "balance as text"},
        {"/presets/purchase/", R"({"balance": 1e999})", &API_Adaptor::purchase_preset, false, {"Purchase Failed!"}, 7.0, "not finite"},
        {"/presets/purchase/", R"({"balance": [1]})", &API_Adaptor::purchase_preset, false, {"Purchase Failed!"}, 7.0, "array"},
    };
    for (const auto& c : cases)
    {
        service.setReply(c.path, c.reply);
        EXPECT_EQ((client.*c.buy)(31), c.result) << c.label;
        EXPECT_EQ(takeShown(), c.messages) << c.label;
        EXPECT_EQ((double) user["balance"], c.balance) << c.label;
        // The reply is stored for the other consumers, whatever it said.
        EXPECT_EQ(client.getMostRecentResponseOfType(juce::URL(toJuce(service.base()) + juce::String(c.path).substring(1))).body, juce::String(c.reply)) << c.label;
    }
    const auto got = service.requestsTo("/presets/purchase/");
    EXPECT_EQ(got.at(0).fields, (Fields{{"user_id", "42"}, {"preset_id", "31"}}));
    EXPECT_EQ(service.requestsTo("/presets/purchase_pack/").at(0).fields, (Fields{{"user_id", "42"}, {"pack_id", "31"}}));
}

TEST_F(Store, QueuedPurchaseOperationsAndTheirFields)
{
    logIn();
    client.purchaseAudioClip(8);
    client.setPresetPurchased(9);
    client.setClipPurchased(10);
    client.getCustomerPurchases();
    client.getAllCurrentVersions();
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
    EXPECT_EQ(got[4].fields, (Fields{{"OS", "OSX"}}));
    EXPECT_TRUE(takeShown().empty());
}

TEST_F(Store, TheAdvertFetchesOnlyAWebPictureNotYetCached)
{
    service.setFile("/ads/banner.png", "png-bytes");
    const auto picture = service.base() + "ads/banner.png";
    const struct
    {
        std::string reply;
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
        const auto tree = client.get_PluginAPI_Ad();
        EXPECT_EQ(tree.getType().toString(), "response") << c.label;
        EXPECT_GT(tree.getNumProperties(), 0) << c.label;
        pumpUntil([&]
                  { return !client.isThreadRunning() && !client.isDownloading({}) && client.getNumQueuedRequests() == 0; });
        EXPECT_EQ(service.countTo("/ads/banner.png"), c.pictureRequests) << c.label;
        // The advert's own reply is not stored.
        EXPECT_EQ(client.getMostRecentResponseOfType(juce::URL(toJuce(service.base()) + "marketing/get_plugin_ad/")).body, "") << c.label;
    }
    EXPECT_TRUE(downloadDirectory().getChildFile("ads/banner.png").existsAsFile());

    service.stop();
    EXPECT_EQ(client.get_PluginAPI_Ad().getNumProperties(), 0);
}
} // namespace
