// The audio clip, audio pack and producer endpoints as the loopback service receives them.

#include "common/OfflineGuard.h"
#include "framework/SharedDefinitions.h"
#include "support/OnlineTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace ovlin::test;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Gives each test an empty application folder, its own loopback service and client, and a user
// tree without an id or email, which tests add as they need them.
class Clips : public ::testing::Test
{
protected:
    void SetUp() override
    {
        appDir().deleteRecursively();
        appDir().createDirectory();
        API_Adaptor::setApiBase(toJuce(service.base()));
        // A ValueTree is a shared handle, so properties a test later sets on user reach the
        // adaptor without another call of setUserData.
        API_Adaptor::setUserData(user);
    }
    void TearDown() override
    {
        // User data and service address are static and outlive the client, so they are put back
        // here or the next test would inherit them.
        API_Adaptor::setUserData({});
        API_Adaptor::setApiBase(offlineServiceBase);
        appDir().deleteRecursively();
    }
    bool settle()
    {
        // All three conditions are needed: a clip download starts only after its info reply has
        // arrived, so an empty queue alone doesn't mean the work is over.
        return pumpUntil([&]
                         { return client.getNumQueuedRequests() == 0 && !client.isThreadRunning() && !client.isDownloading({}); });
    }
    juce::File sparseFile(const juce::String& name, juce::int64 size)
    {
        const auto file = appDir().getChildFile(name);
        juce::FileOutputStream out(file);
        // Seeking to the last position and writing one byte gives the file its full length without
        // writing the rest. The size must be at least 1, as size 0 would seek to -1.
        out.setPosition(size - 1);
        out.writeByte(1);
        out.flush();
        return file;
    }
    // Members are destroyed in reverse order, so the client goes before the service it talks to
    // and the user data it reads.
    juce::ValueTree user{"userData"};
    LoopbackService service;
    API_Adaptor client;
};

TEST_F(Clips, OperationsSendTheirFieldsAndEmailForms)
{
    // An "email" that is empty: the operations asking for the property send it empty, the others
    // send none.
    user.setProperty("email", "", nullptr);
    // The file name is sent without the characters # ( and ), as the first expected row shows:
    // "kick 1 hard.wav".
    client.getClipInfoForFilename("kick #1 (hard).wav", true, "Drums");
    client.downloadAudio(9, "Drums", true);
    client.getClipInfo(9, true, true);
    client.getClipInfo(0, true, false); // nothing
    client.getProducerInfo(4, true);
    client.downloadAudio("", "Drums");   // nothing
    client.downloadAudio(-1, "", false); // nothing
    EXPECT_FALSE(client.getClipInfoForFilename("", true, "").isValid());
    // Set before anything is waited for: the requests made above must keep their empty email, and
    // only the later ones carry this address.
    user.setProperty("email", "ann@example.org", nullptr);
    client.downloadAudio("hall.wav", "IRs");
    client.viewPack(6, 2);
    client.getAudioPackInfo(6);
    client.getAudioPackInfo(juce::String("Drums"));
    ASSERT_TRUE(settle());
    // One row per request, in the order of the calls. Of the twelve calls above, four send
    // nothing: id 0, an empty file name in two of them, and id -1 without a pack.
    const struct
    {
        const char* path;
        Fields fields;
    } expected[] = {
        {"/clip/get_audio_info/", {{"pack", "Drums"}, {"email", ""}, {"filename", "kick 1 hard.wav"}}},
        {"/clip/get_audio_info/", {{"id", "9"}, {"email", ""}, {"pack", "Drums"}, {"owned", "1"}}},
        {"/clip/get_audio_info/", {{"id", "9"}, {"owned", "1"}}},
        {"/producer/get_producer_info/", {{"id", "4"}}},
        {"/clip/get_audio_info/", {{"pack", "IRs"}, {"file", "hall.wav"}, {"email", "ann@example.org"}}},
        {"/audioclip/search_audio/", {{"pack", "6"}, {"search", ""}, {"searchPlatform", "Ovlin EQ"}, {"page", "2"}, {"email", "ann@example.org"}}},
        {"/clip/get_pack_info/", {{"id", "6"}}},
        {"/clip/get_pack_info/", {{"name", "Drums"}}},
    };
    const auto got = service.requests();
    // Stops the test on a mismatch, because the loop indexes expected by the number of requests
    // received and could run past its end.
    ASSERT_EQ(got.size(), std::size(expected));
    for (std::size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_EQ(got[i].path, expected[i].path) << i;
        // Fields is a vector of pairs, so the order of the fields has to match as well as their
        // names and values.
        EXPECT_EQ(got[i].fields, expected[i].fields) << i;
    }
    // The search remembers the pack, but not the page asked for: 2 was sent, and page reads 0 with
    // lastPage 1 once the reply is in.
    EXPECT_EQ(client.lastSearch.packId, 6);
    EXPECT_EQ(client.lastSearch.page, 0);
    EXPECT_EQ(client.lastSearch.lastPage, 1);
    EXPECT_EQ(client.getProducerInfo(4, true).getType().toString(), "producerData");
}

TEST_F(Clips, ClipDownloadsFollowOnlySafeLinks)
{
    const auto base = service.base();
    service.setFile("/files/hall_1.wav", "wav-bytes");
    service.setFile("/files/prev.mp3", "mp3-bytes");
    // Each row is the info reply the service gives and the file expected below the download
    // folder, or null when the link must not be followed. The first row offers both links and
    // expects the download link to win; its hall_1.wav is saved as "hall 1.wav" in the same
    // subfolder.
    const struct
    {
        std::string reply;
        const char* expectedFile;
        const char* label;
    } cases[] = {
        {R"({"download_link": ")" + base + R"(files/hall_1.wav", "preview_link": ")" + base + R"(files/prev.mp3"})", "files/hall 1.wav", "download link first"},
        {R"({"preview_link": ")" + base + R"(files/prev.mp3"})", "files/prev.mp3", "preview link"},
        {R"({"download_link": ")" + base + R"(files/%2e%2e/%2e%2e/x.wav"})", nullptr, "climbing out"},
        {R"({"download_link": "ftp://127.0.0.1/files/hall_1.wav"})", nullptr, "another scheme"},
        {R"({"download_link": "http://127.0.0.2:1/files/other.wav"})", nullptr, "another host in clear"},
        {R"({})", nullptr, "no link"},
    };
    for (const auto& c : cases)
    {
        appDir().getChildFile("Downloads").deleteRecursively();
        // The service's log grows over all rows, so each row is judged by the difference: a
        // followed link adds two requests, the info call and the file itself.
        const auto before = service.requests().size();
        service.setReply("/clip/get_audio_info/", c.reply);
        client.downloadAudio(3, "", false);
        ASSERT_TRUE(settle()) << c.label;
        const auto after = service.requests().size();
        if (c.expectedFile != nullptr)
        {
            EXPECT_TRUE(downloadDirectory().getChildFile(c.expectedFile).existsAsFile()) << c.label;
            EXPECT_EQ(after, before + 2) << c.label;
        }
        else
            EXPECT_EQ(after, before + 1) << c.label; // the info request only
    }
}

TEST_F(Clips, UploadsRespectTheirLimitsAndNameTheTitle)
{
    const auto clip = appDir().getChildFile("deep_hall.wav");
    ASSERT_TRUE(clip.replaceWithText("RIFF"));
    // Without an id in the user tree the upload is refused before a request is made; the single
    // request counted below comes from the second call.
    EXPECT_FALSE(client.uploadAudio(clip, "IRs", true).isValid()); // nobody logged in
    user.setProperty("id", 42, nullptr);
    const auto tree = client.uploadAudio(clip, "IRs", true);
    EXPECT_TRUE(tree.hasProperty("ok"));
    auto got = service.requestsTo("/clip/upload_audio/");
    ASSERT_EQ(got.size(), 1u);
    // The title is made from the file name: deep_hall.wav loses its extension, the underscore
    // becomes a space and each word gets a capital.
    EXPECT_EQ(got[0].fields, (Fields{{"user_id", "42"}, {"title", "Deep Hall"}, {"pack", "IRs"}}));
    ASSERT_EQ(got[0].files.size(), 1u);
    EXPECT_EQ(got[0].files[0].field, "audio_file");
    EXPECT_EQ(got[0].files[0].contentType, "audio/wav");

    EXPECT_FALSE(client.uploadAudio(sparseFile("big.wav", API_Adaptor::maxAudioUploadBytes + 1), "", true).isValid());
    EXPECT_FALSE(client.uploadAudio(appDir().getChildFile("missing.wav"), "", true).isValid());
    // Still the one upload from before: neither the file one byte too large nor the missing one
    // reached the service.
    EXPECT_EQ(service.countTo("/clip/upload_audio/"), 1u);

    // The limit is inclusive, so of these three calls only this one sends its picture.
    client.uploadAudioThumb(9, sparseFile("thumb.png", API_Adaptor::maxThumbUploadBytes), true);
    client.uploadAudioThumb(9, sparseFile("thumb2.png", API_Adaptor::maxThumbUploadBytes + 1), true);
    client.uploadAudioThumb(9, appDir().getChildFile("missing.png"), false);
    got = service.requestsTo("/clip/set_audio_thumbnail/");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].fields, (Fields{{"id", "9"}}));
    ASSERT_EQ(got[0].files.size(), 1u);
    EXPECT_EQ(got[0].files[0].size, (std::size_t) API_Adaptor::maxThumbUploadBytes);
    EXPECT_EQ(got[0].files[0].contentType, "image/png");
}
// A clip of exactly the largest size is uploaded whole; one byte more is refused on both ways of
// sending. The files are sparse, and the service counts the part's bytes without keeping them.
TEST_F(Clips, AnAudioClipAtTheSizeLimitIsUploadedAndOneByteMoreIsNot)
{
    // Without an id the uploads below would be refused for want of a login, and the size check
    // would go untested.
    user.setProperty("id", 42, nullptr);
    const auto atLimit = sparseFile("at_limit.wav", API_Adaptor::maxAudioUploadBytes);
    const auto overLimit = sparseFile("over_limit.wav", API_Adaptor::maxAudioUploadBytes + 1);
    // Fixes the limit at 200000000 bytes and proves that both files really have their sizes, so a
    // refusal can't come from a file that failed to be written.
    ASSERT_EQ(atLimit.getSize(), (juce::int64) 200000000);
    ASSERT_EQ(overLimit.getSize(), (juce::int64) 200000001);

    EXPECT_FALSE(client.uploadAudio(overLimit, "", true).isValid());
    EXPECT_FALSE(client.uploadAudio(overLimit, "", false).isValid());
    // The second refused call uses the queued way, so anything it had queued must get the time to
    // be sent before the count is read.
    ASSERT_TRUE(settle());
    EXPECT_EQ(service.countTo("/clip/upload_audio/"), 0u);
    EXPECT_EQ(client.getNumQueuedRequests(), 0);

    EXPECT_TRUE(client.uploadAudio(atLimit, "", true).hasProperty("ok"));
    const auto got = service.requestsTo("/clip/upload_audio/");
    ASSERT_EQ(got.size(), 1u);
    // An empty pack name leaves the pack field out, whereas the upload to "IRs" in the test above
    // sends it.
    EXPECT_EQ(got[0].fields, (Fields{{"user_id", "42"}, {"title", "At Limit"}}));
    ASSERT_EQ(got[0].files.size(), 1u);
    EXPECT_EQ(got[0].files[0].filename, "at_limit.wav");
    EXPECT_EQ(got[0].files[0].size, (std::size_t) 200000000);
}
} // namespace
