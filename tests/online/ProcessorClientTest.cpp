// Every processor owns a web client linked to the account: its replies reach APIAdaptorFinished
// while the processor lives, the usage ping carries the product's name and version, and the
// processor's destruction ends a stalled request promptly.

#include "common/OfflineGuard.h"
#include "framework/FrameworkTestSupport.h"
#include "framework/StateTestSupport.h"
#include "framework/InternalPluginInstance.h"
#include "framework/SharedDefinitions.h"
#include "library/LibraryManager.h"
#include "online/ServiceMessages.h"
#include "support/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <iostream>
#include <thread>

namespace
{
using namespace ovlin::test;

// Counts the replies that reach the processor and then lets the normal handling run, so a test can
// check both that a reply arrived and what it changed. The counter is atomic, which allows the
// call to come from another thread.
class CountingEffect : public GainEffect
{
public:
    void APIAdaptorFinished() override
    {
        ++finishedCalls;
        // Without this call replies would be counted but not handled, and neither preset, asset
        // nor account would change.
        InternalPlugin::APIAdaptorFinished();
    }
    std::atomic<int> finishedCalls{0};
};

class ProcessorClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        API_Adaptor::setApiBase(toJuce(service.base()));
        // The report flags are static and outlive a processor. Left set by an earlier test, they
        // would keep the usage ping from being sent here.
        API_Adaptor::resetReportFlagsForTests();
    }
    // Back to the offline address the test programs use, since the loopback service ends with the
    // fixture.
    void TearDown() override { API_Adaptor::setApiBase(offlineServiceBase); }
    // The processors are locals of the test bodies, so they and their clients are gone before this
    // service ends.
    LoopbackService service;
};

TEST_F(ProcessorClient, RepliesReachTheProcessorUntilItShutsDown)
{
    auto processor = makeInternalPlugin<CountingEffect>();
    auto& client = processor->getApiClient();
    EXPECT_FALSE(processor->isClientDownloading());
    EXPECT_FALSE(processor->isClientUploading());

    client.saveResponse(juce::URL(toJuce(service.base()) + "a/"), "{}");
    // Checked with no pumping in between: saveResponse tells the processor before it returns.
    EXPECT_EQ(processor->finishedCalls.load(), 1);
    // The common part prunes a full store and passes over replies it does not handle.
    juce::uint32 clock = 1000;
    // The clock is captured by reference, so the test can move time on without sleeping.
    client.setClockForTests([&]
                            { return clock; });
    for (int i = 0; i < 10; ++i)
        client.saveResponse(juce::URL(toJuce(service.base()) + "r" + juce::String(i) + "/"), R"({"error_message":"no"})");
    // The ten replies were stored at 1000 and carry an error, so nobody took them out. At 9000
    // they are 8000 old, and saving one more clears them: the size is 1, the fresh reply alone.
    clock = 9000;
    client.saveResponse(juce::URL(toJuce(service.base()) + "fresh/"), "{}");
    EXPECT_EQ(client.getResponses().size(), 1);

    // The account the client reads is the shared one.
    auto user = processor->getSharedData().getUserData();
    // -1 stands for a missing id on both sides, so the comparison also holds when nobody is logged
    // in.
    EXPECT_EQ(API_Adaptor::getUserIdValue(), (int) user.getProperty("id", -1));

    processor->shutdown();
    // Taken after the shutdown, so a call made during the shutdown itself would not be mistaken
    // for the late reply.
    const int before = processor->finishedCalls.load();
    // The client can still store a reply after the shutdown; the processor is just no longer told
    // about it.
    client.saveResponse(juce::URL(toJuce(service.base()) + "late/"), "{}");
    EXPECT_EQ(processor->finishedCalls.load(), before);
}

TEST_F(ProcessorClient, TheUsagePingCarriesNameAndVersionOnce)
{
    auto first = makeInternalPlugin<CountingEffect>();
    // Two processors in one process, to show that the ping is sent once between them and not once
    // each.
    auto second = makeInternalPlugin<CountingEffect>();
    first->sendUsagePing();
    second->sendUsagePing();
    ASSERT_TRUE(pumpUntil([&]
                          { return service.countTo("/usage/start_session/") == 1 && !first->getApiClient().isThreadRunning(); }));
    // The wait above ends with the first ping. This gives a second one time to arrive before the
    // requests are counted.
    pumpFor(300);
    const auto got = service.requestsTo("/usage/start_session/");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].field("product_name"), first->getName().toStdString());
    // The version is sent with two decimals, so 1.5 would arrive as "1.50".
    EXPECT_EQ(got[0].field("version"), juce::String((double) first->getPlugVersion(), 2).toStdString());
}

TEST_F(ProcessorClient, DestructionEndsAStalledRequestPromptly)
{
    // The service receives the request but withholds its answer, which leaves the client's thread
    // waiting in the call.
    service.setFault("/stall/", Fault::stall);
    auto processor = makeInternalPlugin<CountingEffect>();
    processor->getApiClient().addRequest(juce::URL(toJuce(service.base()) + "stall/"), API_Adaptor::API_CALL);
    // The request has to have arrived first; otherwise the processor might be destroyed with the
    // call still in the queue and no stall to end.
    ASSERT_TRUE(pumpUntil([&]
                          { return service.countTo("/stall/") == 1; }));
    const auto start = juce::Time::getMillisecondCounter();
    processor.reset();
    // The counter is unsigned, so the difference stays right even if it wraps around between the
    // two readings.
    const auto took = juce::Time::getMillisecondCounter() - start;
    std::cout << "[ figures ] a processor whose client was in a stalled call was destroyed in " << took << " ms\n";
    // A wide limit, so that a slow machine passes while a destructor that waits on the stalled
    // call for longer than ten seconds fails.
    EXPECT_LT(took, 10000u);
}
} // namespace

namespace
{
TEST_F(ProcessorClient, TheProcessorTakesTheRepliesAboutItsPresetAssetAndAccount)
{
    auto processor = makeInternalPlugin<CountingEffect>();
    auto& client = processor->getApiClient();
    // The loaded preset gets id 5 and the asset below id 12. The table sends replies for 6 and 13
    // as well, which must be left alone.
    processor->setPresetProperty("id", 5);
    juce::ValueTree asset("asset");
    asset.setProperty("id", 12, nullptr);
    processor->addAssetMetaData(asset, false);
    EXPECT_EQ(processor->getAssetId(), 12);
    // The asset has no download link yet, so there is no file to name.
    EXPECT_EQ(processor->getAssetFile(), juce::File());

    const juce::String base = toJuce(service.base());
    // handled says whether the processor takes the reply. A reply about another item, an update
    // and an error stay in the store, even where the error also carries an email.
    const struct
    {
        const char* path;
        const char* body;
        bool handled;
        const char* label;
    } cases[] = {
        {"presets/get_preset/", R"({"presets": [{"id": 6, "name": "Other"}]})", false, "another preset"},
        {"presets/get_preset/", R"({"presets": [{"id": 5, "name": "Mine", "pack": "Core"}]})", true, "the current preset"},
        {"clip/get_audio_info/", R"({"id": 13})", false, "another asset"},
        {"clip/get_audio_info/", R"({"id": 12, "download_link": "https://cdn.example/a/b.wav"})", true, "the current asset"},
        {"presets/purchase/", R"({"balance": 12.5})", true, "a purchase"},
        {"presets/update/", R"({"ok": 1})", false, "an update"},
        {"registration/get_user_info/", R"({"error_message": "no", "email": "x@example.org"})", false, "an error"},
        {"registration/get_user_info/", R"({"email": "ann@example.org", "id": 42, "sso_token": "secret"})", true, "the account"},
    };
    for (const auto& c : cases)
    {
        // The label goes into the address as a parameter, so the cases that share a path still
        // have different addresses.
        const auto url = juce::URL(base + c.path).withParameter("case", c.label);
        client.saveResponse(url, c.body);
        // A handled reply is removed from the store, so finding its body again means that the
        // processor passed it over.
        const bool left = client.getMostRecentResponseOfType(url).body == juce::String(c.body);
        EXPECT_EQ(!left, c.handled) << c.label;
        // Replies that were passed over would otherwise stay and could be found by the next case
        // with the same path.
        client.clearAllResponses();
    }
    pumpFor(100);
    const auto meta = processor->getCurrentMetadata();
    EXPECT_EQ(meta["pack"].toString(), "Core");
    EXPECT_TRUE((bool) meta["owned"]);
    EXPECT_EQ(meta.getChildWithName("asset")["download_link"].toString(), "https://cdn.example/a/b.wav");
    EXPECT_EQ(processor->getAssetFile(), downloadDirectory().getChildFile("a/b.wav"));
    auto& shared = processor->getSharedData();
    // The balance comes from the purchase reply; the account reply that followed had none and left
    // it as it was.
    EXPECT_EQ(shared.getUserBalance(), 12.5);
    EXPECT_EQ(shared.getEmail(), "ann@example.org");
    // The token came with the account reply but is not kept in the shared user data.
    EXPECT_FALSE(shared.getUserData().hasProperty("sso_token"));

    // Refreshing asks by id, and never waits for a busy preset lock.
    processor->refreshUserMeta(false);
    EXPECT_TRUE(processor->refreshPresetMeta(false));
    pumpUntil([&]
              { return service.countTo("/presets/get_preset/") == 1 && service.countTo("/registration/get_user_info/") == 1; });
    EXPECT_EQ(service.requestsTo("/presets/get_preset/").at(0).field("preset_id"), "5");
    EXPECT_EQ(service.requestsTo("/registration/get_user_info/").at(0).field("user_email"), "ann@example.org");
    std::atomic<bool> held{false}, release{false};
    // The lock has to be held by another thread: a juce::CriticalSection lets its own thread in
    // again, so taking it here would not make the preset busy for the call below.
    std::thread holder([&]
                       {
                           const juce::ScopedLock sl(processor->presetLock);
                           held = true;
                           while (!release)
                               juce::Thread::sleep(1); });
    // Waits until the thread really has the lock, or the refresh could get there first and
    // succeed.
    while (!held)
        juce::Thread::sleep(1);
    // It has to give up at once. The lock is released only after this call returns, so a refresh
    // that waited for it would hang the test.
    EXPECT_FALSE(processor->refreshPresetMeta(true));
    release = true;
    holder.join();

    // The purchase of the loaded preset.
    processor->setPresetProperty("owned", false);
    service.setReply("/presets/purchase/", R"({"balance": 3})");
    // The purchase may show a message; an empty function keeps it silent, and nullptr afterwards
    // restores the normal way.
    ovlin::online::setMessageFunction([](const juce::String&) {});
    EXPECT_TRUE(processor->purchaseCurrentPreset());
    ovlin::online::setMessageFunction(nullptr);
    EXPECT_TRUE((bool) processor->getCurrentMetadata()["owned"]);
    // The account is shared, so without the logout a later test would find this user still logged
    // in.
    shared.logout();
}

TEST_F(ProcessorClient, AnOnlineOnlyPresetArrivesInItsPackFolder)
{
    auto processor = makeInternalPlugin<CountingEffect>();
    service.setFile("/presets/download_preset/", "<state version=\"1\"><meta name=\"Fetched\"/></state>");
    // The name is put in title form, "fetched_one" becoming "Fetched One", for the file and for
    // the request alike. The path is returned before the file has arrived.
    const auto target = processor->downloadPreset("fetched_one", "Core");
    EXPECT_EQ(target, presetDir().getChildFile(processor->getName()).getChildFile("Core/Fetched One.fx"));
    ASSERT_TRUE(pumpUntil([&]
                          { return target.existsAsFile() && !processor->getApiClient().isDownloading({}); }));
    pumpFor(200);
    EXPECT_EQ(service.requestsTo("/presets/download_preset/").at(0).field("preset_name"), "Fetched One");
    // The fixture does not clear the preset folder, so each test that fills it has to remove it.
    presetDir().deleteRecursively();
}
} // namespace

namespace
{
TEST_F(ProcessorClient, LoadingAnOwnedOnlineOnlyPresetDownloadsAndLoadsIt)
{
    auto processor = makeInternalPlugin<SceneEffect>();
    // An entry in the tree with no file on disk: owned, so loading it may fetch it from the
    // service.
    juce::ValueTree entry("Preset");
    entry.setProperty("name", "Remote", nullptr);
    entry.setProperty("pack", "Core", nullptr);
    entry.setProperty("owned", true, nullptr);
    processor->presetsTree.appendChild(entry, nullptr);

    // The file the service serves is another processor's saved preset, every parameter and scene
    // key away from the defaults the loading processor starts with.
    auto source = makeInternalPlugin<SceneEffect>();
    makeDistinctive(*source, 1.5f);
    source->setPresetProperty("name", "Remote");
    ASSERT_TRUE(source->saveCurrentPreset());
    // The save may still be running when saveCurrentPreset returns, so the file is looked for only
    // once the processor is idle.
    ASSERT_TRUE(waitUntilIdle(*source));
    const auto saved = source->getUserPresetFolder().getChildFile("Remote.fx");
    ASSERT_TRUE(saved.existsAsFile());
    const auto served = saved.loadFileAsString();
    service.setFile("/presets/download_preset/", served.toStdString());
    // With the local copy gone, the preset can only come from the service.
    saved.deleteFile();
    const auto expectedParameters = parameterValues(*source);
    // Proves that the two processors differ before the load; otherwise the comparisons at the end
    // would pass with nothing loaded.
    ASSERT_NE(parameterValues(*processor), expectedParameters);
    ASSERT_NE(processor->label, source->label);

    // False because there is no file to load yet. The download is started all the same, and the
    // preset is loaded when it arrives, which the wait below watches for.
    EXPECT_FALSE(processor->loadPreset("Remote", true));
    ASSERT_TRUE(pumpUntil([&]
                          { return processor->getCurrentPresetName() == "Remote"; }));
    ASSERT_TRUE(waitUntilIdle(*processor));
    // Filed by addPreset (which may move it into the folder of the pack its metadata names), with
    // the bytes the service sent.
    const auto found = presetDir().findChildFiles(juce::File::findFiles, true, "Remote.fx");
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].loadFileAsString(), served);
    // One request for the whole load: the file that arrived is loaded without being asked for
    // again.
    EXPECT_EQ(service.countTo("/presets/download_preset/"), 1u);
    EXPECT_EQ(service.requestsTo("/presets/download_preset/").at(0).field("product_name"), processor->getName().toStdString());

    // The processor ends with the served preset's state: every parameter and every scene key.
    EXPECT_EQ(parameterValues(*processor), expectedParameters);
    EXPECT_EQ(processor->colour.load(), source->colour.load());
    EXPECT_EQ(processor->label, source->label);
    EXPECT_EQ(processor->level.load(), source->level.load());
    // At least one call, as the exact number is not part of what is promised here.
    EXPECT_GE(processor->loadSceneCalls.load(), 1);
    presetDir().deleteRecursively();
}
} // namespace

namespace
{
TEST_F(ProcessorClient, AnOwnedAssetIsFetchedWhenMissingAndOnlyFromASafeLink)
{
    auto processor = makeInternalPlugin<CountingEffect>();
    const std::string base = service.base();
    service.setFile("/files/clip_a.wav", "a-bytes");
    service.setFile("/files/clip_b.wav", "b-bytes");
    service.setFile("/files/clip_c.wav", "c-bytes");
    ASSERT_TRUE(downloadDirectory().getChildFile("files").createDirectory());
    // The link's clip_c.wav maps to "clip c.wav", underscores becoming spaces. Its text differs
    // from the bytes served, so an overwrite would show.
    ASSERT_TRUE(downloadDirectory().getChildFile("files/clip c.wav").replaceWithText("already here"));
    const struct
    {
        int id;
        std::string link;
        bool owned;
        const char* fetchedPath; // the service path asked for, or none
        const char* label;
    } cases[] = {
        {201, base + "files/clip_a.wav", true, "/files/clip_a.wav", "owned and missing"},
        {202, base + "files/clip_b.wav", false, nullptr, "not owned"},
        {203, base + "files/clip_c.wav", true, nullptr, "already on disk"},
        {204, "http://127.0.0.2:" + std::to_string(service.port()) + "/files/clip_a.wav", true, nullptr, "another host in clear"},
        {205, "ftp://127.0.0.1/files/clip_a.wav", true, nullptr, "another scheme"},
        {206, base + "files/%2e%2e/%2e%2e/clip_a.wav", true, nullptr, "climbing out"},
    };
    // The library may look a new clip up on its own client: only the file fetches count here.
    const auto fetches = [&]
    {
        std::vector<std::string> paths;
        for (const auto& r : service.requests())
            if (r.path.rfind("/files/", 0) == 0)
                paths.push_back(r.path);
        return paths;
    };
    for (const auto& c : cases)
    {
        // The service's log grows over all cases, so each one is judged by how much it adds.
        const auto before = fetches().size();
        juce::ValueTree asset("asset");
        asset.setProperty("id", c.id, nullptr);
        asset.setProperty("download_link", toJuce(c.link), nullptr);
        processor->addAssetMetaData(asset, c.owned);
        // Id and ownership are recorded in each case, even when the link is refused: only the
        // fetch depends on it.
        EXPECT_EQ(processor->getAssetId(), c.id) << c.label;
        EXPECT_EQ((bool) processor->getCurrentMetadata().getChildWithName("asset")["owned"], c.owned) << c.label;
        auto& client = processor->getApiClient();
        ASSERT_TRUE(pumpUntil([&]
                              { return client.getNumQueuedRequests() == 0 && !client.isThreadRunning() && !client.isDownloading({}); }))
            << c.label;
        // When nothing was queued the wait above ends at once, so a fetch that starts late is
        // given time to appear.
        pumpFor(50);
        const auto got = fetches();
        if (c.fetchedPath != nullptr)
        {
            ASSERT_EQ(got.size(), before + 1) << c.label;
            EXPECT_EQ(got.back(), c.fetchedPath) << c.label;
            EXPECT_EQ(processor->getAssetFile().loadFileAsString(), "a-bytes") << c.label;
        }
        else
            EXPECT_EQ(got.size(), before) << c.label;
    }
    EXPECT_EQ(downloadDirectory().getChildFile("files/clip c.wav").loadFileAsString(), "already here");
    // The pattern's ? matches both the underscore and the space, and the search covers the whole
    // home folder. A second copy of the clip, under either spelling or outside the downloads,
    // would raise the count above 1.
    EXPECT_EQ(juce::File::getSpecialLocation(juce::File::userHomeDirectory).findChildFiles(juce::File::findFiles, true, "clip?a.wav").size(), 1);
    downloadDirectory().getChildFile("files").deleteRecursively();
}

TEST_F(ProcessorClient, TheAssetIsRefreshedByIdElseByItsFileName)
{
    auto processor = makeInternalPlugin<CountingEffect>();
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // The id wins when both are known, so the first case sends no file name. -1 is set but counts
    // as no id, and the name is then sent with # and the brackets removed. An owned preset adds
    // owned=1.
    const struct
    {
        int id;
        const char* fileName;
        bool presetOwned;
        Fields expected; // empty: nothing asked
        const char* label;
    } cases[] = {
        {12, "kick.wav", false, {{"id", "12"}}, "by id"},
        {12, nullptr, true, {{"id", "12"}, {"owned", "1"}}, "by id, owned"},
        {-1, "deep #1 (hall).wav", false, {{"filename", "deep 1 hall.wav"}}, "by file name"},
        {0, nullptr, false, {}, "neither"},
    };
    for (const auto& c : cases)
    {
        juce::ValueTree asset("asset");
        // 0 in the table means that the property is not set at all, unlike -1, which is stored.
        if (c.id != 0)
            asset.setProperty("id", c.id, nullptr);
        if (c.fileName != nullptr)
            asset.setProperty("filename", c.fileName, nullptr);
        processor->addAssetMetaData(asset, false);
        // The library looks a clip it does not know up on its own client: that lookup ends first.
        auto& libraryClient = processor->getSharedData().getLibrary()->getApiAdaptor();
        ASSERT_TRUE(pumpUntil([&]
                              { return libraryClient.getNumQueuedRequests() == 0 && !libraryClient.isThreadRunning(); }))
            << c.label;
        const auto before = service.countTo("/clip/get_audio_info/");
        processor->setPresetProperty("owned", c.presetOwned);
        // The requests are read directly afterwards, so with true the call has to return after its
        // request has gone out.
        processor->refreshAssetMeta(true);
        const auto got = service.requestsTo("/clip/get_audio_info/");
        // Nothing to ask by: no request is sent, not even an empty one.
        if (c.expected.empty())
            EXPECT_EQ(got.size(), before) << c.label << " " << got.back().path;
        else
        {
            ASSERT_EQ(got.size(), before + 1) << c.label;
            EXPECT_EQ(got.back().fields, c.expected) << c.label;
        }
    }
}

TEST_F(ProcessorClient, AFailedPurchaseLeavesTheLoadedPresetUnowned)
{
    auto processor = makeInternalPlugin<CountingEffect>();
    ovlin::online::setMessageFunction([](const juce::String&) {});
    processor->setPresetProperty("id", 31);
    // Set beforehand, so that the last check can tell a purchase that failed from one that marked
    // the preset as owned.
    processor->setPresetProperty("owned", false);
    // Nobody logged in: nothing sent.
    EXPECT_FALSE(processor->purchaseCurrentPreset());
    // The refusal happens before the network: without a login no request leaves the client.
    EXPECT_EQ(service.countTo("/presets/purchase/"), 0u);

    auto& shared = processor->getSharedData();
    juce::ValueTree user("userData");
    user.setProperty("email", "ann@example.org", nullptr);
    user.setProperty("id", 42, nullptr);
    // The login is written to the shared data, from which the processor's purchase takes the user.
    shared.update_QM_UserData(user);
    service.setReply("/presets/purchase/", R"({"error_message": "Low balance"})");
    EXPECT_FALSE(processor->purchaseCurrentPreset());
    // One request in all, so the error reply does not lead to a second attempt.
    EXPECT_EQ(service.countTo("/presets/purchase/"), 1u);
    // Gives a late effect of the reply time to arrive, so that the check below would notice it.
    pumpFor(100);
    EXPECT_FALSE((bool) processor->getCurrentMetadata()["owned"]);
    ovlin::online::setMessageFunction(nullptr);
    shared.logout();
}
} // namespace
