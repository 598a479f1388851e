// The library against the loopback web service: its lookups queue real requests on its own client,
// the replies are merged and the consumed ones leave the store, plain downloads and zip packs, and
// whole pack downloads on "Pack Downloader".
#include "common/OfflineGuard.h"
#include "LibraryTestSupport.h"

#include "../online/support/LoopbackService.h"
#include "library/PackDownloader.h"
#include "online/API_Adaptor.h"

#include <algorithm>

using namespace ovlin::test;

namespace
{
// The bytes are decoded as UTF-8. The text ends at the first zero byte, so this is for names and
// fields, not for binary bodies.
juce::String toJuce(const std::string& s) { return juce::String::fromUTF8(s.c_str()); }
// Gives up with false after the default 10 seconds of runMessagesUntil(). The condition is checked
// on the calling thread between short runs of the message loop, so it may read the library's
// trees.
bool pumpUntil(const std::function<bool()>& done) { return runMessagesUntil(done); }
// Runs the loop for the whole time given. Tests use it to show that something does not happen,
// where there is no condition to wait for.
void pumpFor(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

// Joins a fresh library to a service on this machine for each test. The service is a member, so it
// exists before SetUp() and outlives the library, which TearDown() destroys.
class LibraryWebTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // The address is set before the library is made, so no request of the new library can go
        // out under the earlier one.
        API_Adaptor::setApiBase(toJuce(service.base()));
        makeLibrary();
    }
    void TearDown() override
    {
        // The library goes first, so its client is no longer there when the address changes back.
        // The reset in LibraryTest::TearDown() then finds an empty pointer, which does no harm.
        library.reset();
        API_Adaptor::setApiBase(offlineServiceBase);
        LibraryTest::TearDown();
    }
    // Tests append paths such as "clip/purchase/" without a leading slash, so they count on this
    // address ending with one.
    juce::String base() const { return toJuce(service.base()); }
    // Looks the product up afresh at each call. While the library has no pack of the product the
    // result is an invalid tree, whose own lookups give invalid trees too, so a poll may start
    // before the reply has come.
    juce::ValueTree productPacks() { return library->packsTree.getChildWithName("Ovlin EQ"); }
    // A pack record as the service's "presets/get_pack/" gives it.
    static std::string packJson(int id, const std::string& name, const std::vector<std::string>& presets, const std::string& plugin = "Ovlin EQ")
    {
        // Names go in as they are, without escaping, so they must hold no quotes or backslashes.
        // For example, 12, "Deep House" and {"Soft", "Hard"} give {"id":12,"name":"Deep
        // House","plugin":"Ovlin EQ","presets":["Soft","Hard"]}.
        std::string json = "{\"id\":" + std::to_string(id) + ",\"name\":\"" + name + "\"";
        // An empty plugin leaves the field out altogether, which makes the reply that names no
        // product.
        if (!plugin.empty())
            json += ",\"plugin\":\"" + plugin + "\"";
        json += ",\"presets\":[";
        for (size_t i = 0; i < presets.size(); ++i)
            json += (i ? ",\"" : "\"") + presets[i] + "\"";
        return json + "]}";
    }
    void addPack(int id, const juce::String& name, int presetCount)
    {
        addPackRecord(*library, id, name, presetCount);
    }
    LoopbackService service;
};
} // namespace

TEST_F(LibraryWebTest, LookupsQueueTheirRequestsOnTheLibrarysClient)
{
    // Pack lookups come in two overloads: a name goes out as a name field and a number as "id".
    // Preset packs call the name field "pack_name", audio packs call it "name".
    const struct
    {
        std::function<void(LibraryManager&)> lookup;
        const char* path;
        const char* field;
        const char* value;
    } cases[] = {
        {[](LibraryManager& l)
         { l.getPackMeta("Ovlin EQ", "deep_house"); },
         "/presets/get_pack/", "pack_name", "deep_house"},
        {[](LibraryManager& l)
         { l.getPackMeta("Ovlin EQ", 17); },
         "/presets/get_pack/", "id", "17"},
        {[](LibraryManager& l)
         { l.getAudioPackMeta(5); },
         "/clip/get_pack_info/", "id", "5"},
        {[](LibraryManager& l)
         { l.getAudioPackMeta("loops_one"); },
         "/clip/get_pack_info/", "name", "loops_one"},
        {[](LibraryManager& l)
         { l.getAsset(77); },
         "/clip/get_audio_info/", "id", "77"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path + std::string(" ") + c.value);
        c.lookup(*library);
        ASSERT_TRUE(pumpUntil([&]
                              {
                                  // The service's log keeps the requests of earlier cases, and two
                                  // cases share a path, so a request counts only when its field
                                  // has this case's value.
                                  for (const auto& r : service.requestsTo(c.path))
                                      if (r.field(c.field) == c.value)
                                          return true;
                                  return false; }));
    }
    // Nothing is asked twice by name.
    const auto before = service.countTo("/presets/get_pack/");
    library->getPackMeta("Ovlin EQ", "deep_house");
    // A request would arrive from another thread, so the test gives it time to show up before it
    // compares the counts.
    pumpFor(300);
    EXPECT_EQ(service.countTo("/presets/get_pack/"), before);
}

// An audio query goes to the service only when it asks to be searched online, whatever its local
// flag; the library's client remembers the query it sent, and the library hands out a copy of it.
TEST_F(LibraryWebTest, AnOnlineQueryReachesTheServiceAndIsTheLastSearch)
{
    const char* searchPath = "/audioclip/search_audio/";
    const struct
    {
        const char* text;
        bool online, local;
        int artistId, page;
    } cases[] = {
        {"warm pads", true, true, 9, 2},
        {"cold keys", false, true, 4, 3},
        {"dry drums", true, false, 12, 1},
        {"wet vox", false, false, 5, 4},
    };
    // Collects what passes through the library's own request hook, to set beside what the service
    // received.
    juce::StringArray hooked;
    library->onWebRequest = [&](const LibraryManager::WebRequest& request)
    {
        // Other requests may pass through the hook too, such as the lookups used as markers below,
        // so just the audio searches are kept.
        if (request.endpoint.startsWith("audioclip/"))
            hooked.add(request.endpoint + " " + request.fields["search"]);
    };

    juce::String lastSent;
    // These carry the last query sent from case to case. After "cold keys", which is not sent, the
    // expected values are still "warm pads", artist 9 and page 2. The markers run from 101 to 104,
    // so a marker of an earlier case cannot end a later wait.
    int lastArtist = -1, lastPage = 1, sent = 0, marker = 100;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        SearchParameters query;
        query.searchText = c.text;
        query.searchOnline = c.online;
        query.searchLocal = c.local;
        query.artistId = c.artistId;
        query.page = c.page;
        query.lastPage = 5;
        library->searchOnline(query);
        // The library keeps its own copy: the caller's record may change at once.
        query.searchText = "changed";
        query.artistId = -1;
        if (c.online)
        {
            ++sent;
            lastSent = c.text;
            lastArtist = c.artistId;
            lastPage = c.page;
        }

        // The client sends its queue in order: once a lookup queued after the query has arrived,
        // the query has too, when it was sent at all.
        library->getAsset(++marker);
        ASSERT_TRUE(pumpUntil([&]
                              {
                                  for (const auto& r : service.requestsTo("/clip/get_audio_info/"))
                                      if (r.field("id") == std::to_string(marker))
                                          return true;
                                  return false; }));
        // The log is cumulative: after the four cases it must hold 1, 1, 2 and 2 searches. The
        // count is reliable only because the marker has already arrived.
        const auto searches = service.requestsTo(searchPath);
        ASSERT_EQ((int) searches.size(), sent);
        if (sent > 0)
        {
            EXPECT_EQ(toJuce(searches.back().field("search")), lastSent);
            EXPECT_EQ(searches.back().field("artist"), std::to_string(lastArtist));
            EXPECT_EQ(searches.back().field("page"), std::to_string(lastPage));
        }

        // This is checked for unsent queries as well, since a query kept off the service must not
        // replace the remembered one.
        const auto last = library->getLastSearchParams();
        EXPECT_EQ(last.searchText, lastSent);
        EXPECT_EQ(last.artistId, lastArtist);
        EXPECT_EQ(last.page, lastPage);
    }
    EXPECT_EQ(hooked.joinIntoString(","), "audioclip/search_audio/ warm pads,audioclip/search_audio/ dry drums");

    // The record handed out is a copy too.
    auto copy = library->getLastSearchParams();
    copy.searchText = "edited";
    EXPECT_EQ(library->getLastSearchParams().searchText, "dry drums");
    // The hook refers to the local list `hooked`, while the library lives on until TearDown(), so
    // it has to be removed before the test returns.
    library->onWebRequest = nullptr;
}

TEST_F(LibraryWebTest, APackReplyIsMergedAndOneWithoutItsProductIsIgnored)
{
    // The reply is set before the lookup, since the request may reach the service at any time
    // after it. "deep_house" is filed as "Deep House", the name in the reply, and that match lets
    // the merge replace the placeholder.
    service.setReply("/presets/get_pack/", packJson(12, "Deep House", {"Soft", "Hard"}));
    const auto placeholder = library->getPackMeta("Ovlin EQ", "deep_house");
    ASSERT_TRUE(pumpUntil([&]
                          { return productPacks().getChildWithProperty("id", 12).isValid(); }));
    const auto pack = productPacks().getChildWithProperty("id", 12);
    EXPECT_EQ(pack.getProperty("name").toString(), "Deep House");
    EXPECT_EQ(pack.getChildWithName("presets").getNumChildren(), 2);
    EXPECT_EQ(productPacks().getNumChildren(), 1) << "the placeholder was replaced";

    // Replies stay in the store and meet later passes: the merge gives the same result.
    library->getApiAdaptor().sendChangeMessage();
    // The change message is delivered asynchronously, so the pass over the stored replies happens
    // only while the message loop runs.
    pumpFor(50);
    EXPECT_EQ(pack.getChildWithName("presets").getNumChildren(), 2);

    service.setReply("/presets/get_pack/", packJson(13, "Orphan", {"X"}, ""));
    library->getPackMeta("Ovlin EQ", 13);
    // The count includes the lookup by name above, so the second request is the one for pack 13.
    ASSERT_TRUE(pumpUntil([&]
                          { return service.countTo("/presets/get_pack/") >= 2; }));
    // The request's arrival says nothing of its reply, which still has to travel back and be
    // handled.
    pumpFor(300);
    // Searching by name matters here: the lookup by id has left its own placeholder with id 13, so
    // a search by id would find a node even though the reply was ignored.
    EXPECT_FALSE(productPacks().getChildWithProperty("name", "Orphan").isValid());
}

TEST_F(LibraryWebTest, AClipPurchaseReplyMarksTheClipOwned)
{
    juce::ValueTree asset("sample");
    asset.setProperty("id", 42, nullptr);
    // The clip's record goes in first, so that the reply's "clip_id" has a record to mark.
    library->addOrUpdateAsset(asset);
    service.setReply("/clip/purchase/", "{\"clip_id\":42,\"balance\":3}");
    // The purchase is queued straight on the library's client. The reply is handled like any
    // other, by the address it answers.
    library->getApiAdaptor().addRequest(juce::URL(base() + "clip/purchase/").withParameter("clip_id", "42"), API_Adaptor::API_CALL);
    ASSERT_TRUE(pumpUntil([&]
                          { return library->isClipOwned(42); }));
    EXPECT_EQ((int) library->getAsset(42).getProperty("owned"), 1);
}

TEST_F(LibraryWebTest, ADownloadedZipPackIsInstalledOnceAndLeavesTheStore)
{
    juce::ZipFile::Builder builder;
    const juce::String preset = "<preset/>";
    // The archive is built in memory. The builder takes over the stream, and level 0 stores the
    // text uncompressed. The entry's path decides where the preset lands: "Presets/Ovlin
    // EQ/Warm/Soft.fx" becomes "Ovlin EQ/Warm/Soft.fx" in the preset folder.
    builder.addEntry(new juce::MemoryInputStream(preset.toRawUTF8(), preset.getNumBytesAsUTF8(), true), 0, "Presets/Ovlin EQ/Warm/Soft.fx", juce::Time::getCurrentTime());
    juce::MemoryOutputStream zip;
    ASSERT_TRUE(builder.writeToStream(zip, nullptr));
    // The size is passed along because zip data holds zero bytes, at which a plain C string would
    // end.
    service.setFile("/packs/Warm_Pack.zip", std::string((const char*) zip.getData(), zip.getDataSize()));

    library->downloadFile(juce::URL(base() + "packs/Warm_Pack.zip"));
    const auto installed = presetDir().getChildFile("Ovlin EQ/Warm/Soft.fx");
    ASSERT_TRUE(pumpUntil([&]
                          { return installed.existsAsFile(); }));
    EXPECT_EQ(installed.loadFileAsString(), preset);
    // toastTexts() lets posted messages run first. The exact match also shows that the pack was
    // installed once, as a second pass would add a second text.
    EXPECT_EQ(toastTexts().joinIntoString(","), "New Presets Installed");
    EXPECT_FALSE(downloadDirectory().getChildFile("packs/Warm Pack.zip").exists());
    // A finished download stands in the store under the address of its local file. One left behind
    // would be met again by the next pass over the replies.
    for (const auto& r : library->getApiAdaptor().getResponses())
        EXPECT_FALSE(r.url.toString(false).startsWith("file")) << r.url.toString(false);
}

TEST_F(LibraryWebTest, DownloadFileIgnoresWhatIsNoWebAddressOfOurs)
{
    const juce::String cases[] = {
        "file:///etc/passwd",
        "ftp://127.0.0.1/x.zip",
        "javascript:alert(1)",
        "no address at all",
        "",
    };
    for (const auto& text : cases)
    {
        SCOPED_TRACE(text.toStdString());
        library->downloadFile(juce::URL(text));
        // The queue is read right after the call, before the message loop runs again, so an
        // address that was refused must not have been queued even for a moment.
        EXPECT_EQ(library->getApiAdaptor().getNumQueuedRequests(), 0);
    }
    // A web address whose path climbs out of the downloads folder names no file: nothing is fetched.
    library->downloadFile(juce::URL(base() + "a/%2E%2E/%2E%2E/%2E%2E/escape.zip"));
    // "%2E%2E" is the encoded form of "..", so the path enters "a" and climbs three times, which
    // ends two levels above its start. A fetch would run on another thread, hence the wait before
    // the log is read.
    pumpFor(300);
    EXPECT_TRUE(service.requests().empty());
    EXPECT_FALSE(appDir().getSiblingFile("escape.zip").exists());
    EXPECT_FALSE(testHome().getChildFile("escape.zip").exists());
}

//==================================================================================================
// Pack downloads.
TEST_F(LibraryWebTest, AnEmptyProductDoesNothingAndAnUnknownPackEndsAtOnce)
{
    library->downloadPack({}, 5);
    EXPECT_FALSE(library->isDownloadingPack(5));
    // The refused call must not leave even an empty product node in the tree.
    EXPECT_FALSE(productPacks().isValid());

    // The counter is attached before the download starts, so that a broadcast sent at once is not
    // missed.
    ChangeCounter changes(*library);
    library->downloadPack("Ovlin EQ", 33);
    // The download looks the pack up by id, which files a placeholder. That placeholder has no
    // preset names, so there is nothing to ask the service for.
    EXPECT_TRUE(productPacks().getChildWithProperty("id", 33).isValid());
    // Both conditions are needed: the pack must count as finished, and listeners must have been
    // told of it.
    ASSERT_TRUE(pumpUntil([&]
                          { return !library->isDownloadingPack(33) && changes.count > 0; }));
    EXPECT_EQ(service.countTo("/presets/get_preset/"), 0u);
}

TEST_F(LibraryWebTest, EveryPresetOfThePackIsFetchedWhenItBelongsToIt)
{
    addPack(5, "Pads", 3);
    // The service places the first two presets in this pack and the third elsewhere.
    service.setReplyMaker("/presets/get_preset/", [](const RecordedRequest& r)
                          {
                              // The reply depends on the preset asked for: "Pads 0" and "Pads 1"
                              // are placed in pack 5, the one being downloaded, and "Pads 2" in
                              // pack 9.
                              const int pack = r.field("preset_name") == "Pads 2" ? 9 : 5;
                              return "{\"presets\":[{\"pack_id\":" + std::to_string(pack) + ",\"pack\":\"Pads\",\"asset_id\":-1}]}"; });
    library->downloadPack("Ovlin EQ", 5);
    EXPECT_TRUE(library->isDownloadingPack(5));
    ASSERT_TRUE(pumpUntil([&]
                          { return !library->isDownloadingPack(5); }));
    // The download may count as ended while its last fetches are still on their way, so their
    // arrival has a wait of its own.
    ASSERT_TRUE(pumpUntil([&]
                          { return service.countTo("/presets/download_preset/") >= 2; }));
    // Gives an unwanted third fetch time to arrive, as the wait above already ends at two.
    pumpFor(200);
    std::vector<std::string> fetched;
    for (const auto& r : service.requestsTo("/presets/download_preset/"))
    {
        fetched.push_back(r.field("preset_name"));
        EXPECT_EQ(r.field("product_name"), "Ovlin EQ");
    }
    // Sorted because the order of arrival is not part of what is tested.
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched, (std::vector<std::string>{"Pads 0", "Pads 1"}));
    EXPECT_EQ(service.countTo("/presets/get_preset/"), 3u);
    // After the end the progress stands at 2/3, not at 1. Whether a pack is done has to be read
    // from isDownloadingPack(), not from a full progress value.
    EXPECT_FLOAT_EQ(library->getPackDLProgress(), 2.0f / 3.0f);
}

TEST_F(LibraryWebTest, ANewDownloadStopsTheRunningOneAndCancelStopsWithinItsWait)
{
    addPack(5, "Slow A", 40);
    addPack(6, "Slow B", 40);
    // Slow replies and forty presets to a pack keep the first download busy when the second one
    // starts. With quick replies it could end by itself and the test would show nothing.
    service.setFault("/presets/get_preset/", Fault::waitBeforeHeaders, 50);

    library->downloadPack("Ovlin EQ", 5);
    // Waits for a first request, so that the download being replaced has really begun.
    ASSERT_TRUE(pumpUntil([&]
                          { return service.countTo("/presets/get_preset/") >= 1; }));
    library->downloadPack("Ovlin EQ", 6);
    EXPECT_TRUE(library->isDownloadingPack(6));
    EXPECT_FALSE(library->isDownloadingPack(5));
    // The preset names begin with their pack's name, so "Slow B" in the log proves that the second
    // download is running before it is cancelled.
    ASSERT_TRUE(pumpUntil([&]
                          {
                              for (const auto& r : service.requestsTo("/presets/get_preset/"))
                                  if (juce::String(r.field("preset_name")).startsWith("Slow B"))
                                      return true;
                              return false; }));

    library->cancelPackDownload();
    // No messages run between the cancel and these checks, so the state and the queue must be
    // right as soon as the call returns.
    EXPECT_FALSE(library->isDownloadingPack(6));
    EXPECT_EQ(library->getPackDownloader().apiAdaptor.getNumQueuedRequests(), 0);
    // Two complete downloads would make 40 + 40 = 80 requests, so a smaller number shows that
    // presets were left unasked.
    EXPECT_LT(service.countTo("/presets/get_preset/"), 80u);
}

TEST_F(LibraryWebTest, AFinishedSampleFlacFetchesTheSfzPresetOfThatName)
{
    auto& downloader = library->getPackDownloader();
    const auto file = downloadDirectory().getChildFile("bank_sample.flac");
    ASSERT_TRUE(file.getParentDirectory().createDirectory().wasOk());
    // The content is no FLAC data, so the fetch can depend only on the file's name.
    ASSERT_TRUE(file.replaceWithText("x"));
    // Puts a finished download into the downloader's own client by hand, as a local file address,
    // and then announces a change, so no real transfer is needed. From "bank_sample.flac" the part
    // before "_sample" is taken and shown as "Bank".
    downloader.apiAdaptor.saveResponse(juce::URL(file), file.getFullPathName());
    downloader.apiAdaptor.sendChangeMessage();
    ASSERT_TRUE(pumpUntil([&]
                          { return service.countTo("/presets/download_preset/") >= 1; }));
    const auto request = service.requestsTo("/presets/download_preset/").front();
    EXPECT_EQ(request.field("preset_name"), "Bank");
    EXPECT_EQ(request.field("product_name"), "SFZ");
}
