// Downloads into the cache from a real service on 127.0.0.1: temporary files, presets replaced
// only by presets, the 32-task bound, cancelling, redirects, failures of disk and service.

#include "common/OfflineGuard.h"
#include "framework/SharedDefinitions.h"
#include "framework/StateFormat.h"
#include "online/LocalFileForDownload.h"
#include "support/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace
{
using namespace ovlin::test;

class Downloads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        appDir().deleteRecursively();
        API_Adaptor::setApiBase(toJuce(service.base()));
    }
    void TearDown() override
    {
        client.reset();
        service.stop();
        API_Adaptor::setApiBase(offlineServiceBase);
        appDir().deleteRecursively();
    }
    juce::URL at(const juce::String& path) const { return juce::URL(toJuce(service.base()) + path); }
    bool hasReplyFor(const juce::File& file) { return client->getMostRecentResponseOfType(juce::URL(file)).body == file.getFullPathName(); }
    // Waits until the client has nothing queued or running.
    bool settle(int ms = 10000)
    {
        return pumpUntil([&]
                         { return client->getNumQueuedRequests() == 0 && !client->isThreadRunning() && !client->isDownloading({}); },
                         ms);
    }

    LoopbackService service;
    std::unique_ptr<API_Adaptor> client = std::make_unique<API_Adaptor>();
};

TEST_F(Downloads, APictureAppearsOnlyWhenCompleteAndIsNotFetchedTwice)
{
    const auto url = at("packs/Big_Room+Kit/5462/img_1.png");
    const auto final = downloadDirectory().getChildFile("packs/Big Room Kit/1/img 1.png");
    ASSERT_EQ(getLocalFileForDownload(url), final);

    // While it is under way only the temporary file exists.
    service.setFault("/packs/Big_Room+Kit/5462/img_1.png", Fault::drip, 20);
    client->download(url);
    ASSERT_TRUE(pumpUntil([&]
                          { return client->isDownloading(final) && final.getSiblingFile("img 1.png.tmp").existsAsFile(); }));
    EXPECT_TRUE(client->isDownloading({}));
    EXPECT_FALSE(client->isDownloading(final.getSiblingFile("other.png")));
    EXPECT_FALSE(final.existsAsFile());
    EXPECT_TRUE(final.getSiblingFile("img 1.png.tmp").existsAsFile());

    // Cancelled: the temporary file goes, nothing is stored.
    client->cancelDownload(final);
    EXPECT_FALSE(client->isDownloading({}));
    EXPECT_FALSE(final.getSiblingFile("img 1.png.tmp").existsAsFile());
    EXPECT_FALSE(hasReplyFor(final));

    service.clearFaults();
    const std::string png = "\x89PNG\r\n\x1a\n-picture-bytes";
    service.setFile("/packs/Big_Room+Kit/5462/img_1.png", png);
    client->download(url);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(final.existsAsFile());
    EXPECT_EQ(final.getSize(), (juce::int64) png.size());
    EXPECT_FALSE(final.getSiblingFile("img 1.png.tmp").exists());
    EXPECT_TRUE(hasReplyFor(final));
    EXPECT_TRUE(client->getMostRecentResponseOfType(juce::URL(final)).url.toString(false).startsWith("file"));

    // The check reads the address's path as it is ("_" kept), so this one is never found...
    EXPECT_FALSE(API_Adaptor::check_image_downloaded(url));
    // ...while one without "_" is found and not fetched again.
    service.setFile("/art/cover.jpg", "jpeg-bytes");
    client->getImage(at("art/cover.jpg"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(API_Adaptor::check_image_downloaded(at("art/cover.jpg")));
    client->getImage(at("art/cover.jpg"));
    settle();
    EXPECT_EQ(service.countTo("/art/cover.jpg"), 1u);
    EXPECT_FALSE(API_Adaptor::check_image_downloaded(juce::URL("not an address")));
}

TEST_F(Downloads, APresetReplacesTheOldOneOnlyWithAPreset)
{
    const auto url = at("presets/download_preset/").withParameter("product_name", "Ovlin EQ").withParameter("preset_name", "Warm");
    const auto preset = presetDir().getChildFile("Ovlin EQ/Warm.fx");
    ASSERT_EQ(getLocalFileForDownload(url), preset);
    preset.getParentDirectory().createDirectory();
    ASSERT_TRUE(preset.replaceWithText("<state version=\"1\"><meta name=\"old\"/></state>"));

    const struct
    {
        std::string served;
        Fault fault;
        const char* expectedName;
        bool replied;
        const char* label;
    } cases[] = {
        {"not a preset at all", Fault::none, "old", false, "not XML"},
        {"", Fault::html500, "old", false, "500 page"},
        {"", Fault::shortBody, "old", false, "cut short"},
        {"<state version=\"1\"><meta name=\"new\"/></state>", Fault::none, "new", true, "a preset"},
    };
    for (const auto& c : cases)
    {
        service.clearFaults();
        service.setFile("/presets/download_preset/", c.served);
        if (c.fault != Fault::none)
            service.setFault("/presets/download_preset/", c.fault, 200000);
        client->clearAllResponses();
        client->download(url);
        ASSERT_TRUE(settle()) << c.label;
        const auto tree = StateFormat::readPreset(preset);
        ASSERT_TRUE(tree.isValid()) << c.label;
        EXPECT_EQ(tree.getChildWithName("meta")["name"].toString(), c.expectedName) << c.label;
        EXPECT_FALSE(preset.getSiblingFile("Warm.fx.tmp").exists()) << c.label;
        EXPECT_EQ(hasReplyFor(preset), c.replied) << c.label;
        EXPECT_EQ(client->downloadPercent.load(), 0) << c.label;
    }
    // The download sent its fields in the query.
    const auto got = service.requestsTo("/presets/download_preset/");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().method, "GET");
    EXPECT_EQ(got.back().field("preset_name"), "Warm");
}

TEST_F(Downloads, HostileAddressesStartNothing)
{
    const juce::String base = toJuce(service.base());
    for (const auto& address : {base + "a/%2e%2e/%2e%2e/%2e%2e/.bashrc", base + "a/..%2f..%2f..%2fx.wav", base + "presets/download_preset/?product_name=..&preset_name=x",
                                base + "presets/download_preset/?product_name=Ovlin%20EQ&preset_name=..%2F..%2Fx", juce::String("file:///etc/passwd"), juce::String()})
        client->download(juce::URL(address));
    settle();
    EXPECT_TRUE(service.requests().empty());
    EXPECT_FALSE(downloadDirectory().exists() && downloadDirectory().findChildFiles(juce::File::findFilesAndDirectories, true).size() > 0);
}

TEST_F(Downloads, RedirectsAreFollowedOnlyToTheSameServiceOrHttps)
{
    LoopbackService other("127.0.0.2");
    other.setFile("/clip.wav", "other-bytes");
    service.setFile("/real.wav", "real-bytes");
    service.setFault("/here.wav", Fault::redirect, 0, service.base() + "real.wav");
    service.setFault("/away.wav", Fault::redirect, 0, other.base() + "clip.wav");
    service.setFault("/loop.wav", Fault::redirect, 0, service.base() + "loop.wav");
    client->download(at("here.wav"));
    client->download(at("away.wav"));
    client->download(at("loop.wav"));
    ASSERT_TRUE(settle(20000));
    EXPECT_EQ(downloadDirectory().getChildFile("here.wav").loadFileAsString(), "real-bytes");
    EXPECT_FALSE(downloadDirectory().getChildFile("away.wav").exists());
    EXPECT_FALSE(downloadDirectory().getChildFile("loop.wav").exists());
    EXPECT_TRUE(other.requests().empty());
    EXPECT_EQ(service.countTo("/loop.wav"), 6u); // the first request and five hops
}

TEST_F(Downloads, TheThirtyThirdRunningDownloadIsAbandonedAndAFreedSlotIsReused)
{
    for (int i = 0; i < 34; ++i)
        service.setFault("/slow/" + std::to_string(i) + ".wav", Fault::drip, 50);
    for (int i = 0; i < 33; ++i)
        client->download(at("slow/" + juce::String(i) + ".wav"));
    ASSERT_TRUE(pumpUntil([&]
                          { return service.requests().size() == 33 && client->getNumQueuedRequests() == 0 && !client->isThreadRunning(); },
                          30000));
    int running = 0;
    for (int i = 0; i < 33; ++i)
        running += client->isDownloading(downloadDirectory().getChildFile("slow/" + juce::String(i) + ".wav")) ? 1 : 0;
    EXPECT_EQ(running, 32);
    EXPECT_FALSE(client->isDownloading(downloadDirectory().getChildFile("slow/32.wav")));
    EXPECT_FALSE(downloadDirectory().getChildFile("slow/32.wav").exists());

    client->cancelDownload(downloadDirectory().getChildFile("slow/0.wav"));
    client->download(at("slow/33.wav"));
    ASSERT_TRUE(pumpUntil([&]
                          { return client->isDownloading(downloadDirectory().getChildFile("slow/33.wav")); }));
}

TEST_F(Downloads, ProgressIsAPercentageAndAnUnknownTotalGives100)
{
    client->progress(nullptr, 50, 200);
    EXPECT_EQ(client->downloadPercent.load(), 25);
    client->progress(nullptr, 5, 0);
    EXPECT_EQ(client->downloadPercent.load(), 100);
}

TEST_F(Downloads, AFullDiskOrAnUnwritableCacheLeavesNothingAndStoresNoReply)
{
    const std::string big(1 << 20, 'a');
    service.setFile("/full.wav", big);
    ChangeCounter changes(*client);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* const previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit low = saved;
    low.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    client->download(at("full.wav"));
    const bool settled = settle();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(settled);
    const auto file = downloadDirectory().getChildFile("full.wav");
    EXPECT_FALSE(file.exists());
    EXPECT_FALSE(hasReplyFor(file));
    EXPECT_EQ(client->downloadPercent.load(), 0);

    // "Downloads" is a plain file: no folder can be made below it.
    appDir().deleteRecursively();
    appDir().createDirectory();
    downloadDirectory().replaceWithText("in the way");
    const int before = changes.count;
    client->download(at("sub/full.wav"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(pumpUntil([&]
                          { return changes.count > before; }));
    EXPECT_TRUE(downloadDirectory().existsAsFile());
    EXPECT_EQ(client->getResponses().size(), 0);
}

TEST_F(Downloads, DestroyingTheClientMidDownloadLeavesNoTemporaryFileAndTheOldPreset)
{
    const auto url = at("presets/download_preset/").withParameter("product_name", "Ovlin EQ").withParameter("preset_name", "Keep");
    const auto preset = presetDir().getChildFile("Ovlin EQ/Keep.fx");
    preset.getParentDirectory().createDirectory();
    ASSERT_TRUE(preset.replaceWithText("<state version=\"1\"/>"));
    service.setFault("/presets/download_preset/", Fault::drip, 20);
    client->download(url);
    ASSERT_TRUE(pumpUntil([&]
                          { return preset.getSiblingFile("Keep.fx.tmp").existsAsFile(); }));
    client.reset();
    EXPECT_FALSE(preset.getSiblingFile("Keep.fx.tmp").exists());
    EXPECT_EQ(preset.loadFileAsString(), "<state version=\"1\"/>");
    client = std::make_unique<API_Adaptor>();
}
} // namespace
