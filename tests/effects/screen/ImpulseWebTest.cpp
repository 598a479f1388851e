// The impulse reverbs against the loopback web service: impulse downloads by preset name (and the
// replies that must change nothing), the finished-download walk through the real client (pruning,
// a deleted newer download), the reverb's impulse upload becoming its asset, and the editor's clip
// information, thumbnail download and administrator uploads.

#include "HollowmereEditorTestSupport.h"

#include "../spectral/ImpulseTestSupport.h"
#include "common/OfflineGuard.h"
#include "online/support/LoopbackService.h"

#include "effects/spectral/ConvolutionProcessor.h"
#include "effects/spectral/HollowmereProcessor.h"
#include "effects/spectral/HollowmereUI.h"
#include "framework/SharedDefinitions.h"
#include "online/API_Adaptor.h"

#include <gtest/gtest.h>

using namespace fxui_test;
using H = HollowmereProcessor;

namespace
{
constexpr double rate = 48000.0;

juce::String toJuce(const std::string& s)
{
    return juce::String::fromUTF8(s.c_str());
}

// Builds the string from pointer and size, because a WAV holds zero bytes that would end a plain C
// string early.
std::string bytesOf(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

class ImpulseWeb : public HollowmereEditorTest
{
protected:
    void SetUp() override
    {
        HollowmereEditorTest::SetUp();
        // Empties the download directory before each test, so a file fetched earlier cannot pass
        // for a new download.
        downloadDirectory().deleteRecursively();
    }

    // A WAV the service serves at `path`.
    void serveImpulse(const std::string& path, int seed)
    {
        // The scratch file is overwritten on each call. That is harmless, since its bytes are read
        // into a string before the service gets them.
        const auto file = irtest::writeWav(irtest::scratchFolder().getChildFile("served.wav"), irtest::decayingNoise(300, seed), rate);
        service.setFile(path, bytesOf(file));
    }

    // Waits until the client has nothing queued, running or downloading.
    static bool settle(API_Adaptor& client, int limitMs = 10000)
    {
        // A queued request, a running thread and an open download are separate states, and all
        // must be over in the same poll. The result is false when limitMs runs out.
        return pumpUntil([&client]
                         { return client.getNumQueuedRequests() == 0 && !client.isThreadRunning() && !client.isDownloading({}); },
                         limitMs);
    }
};
} // namespace

// Each case gives a fresh processor a known impulse, loads a scene and checks two things: which
// file is the impulse afterwards, and whether the service was asked for information. The known
// impulse makes "nothing changed" visible.
TEST_F(ImpulseWeb, SceneLookupsAgainstTheServiceAndBadRepliesChangeNothing)
{
    const auto base = service.base();
    // The two names differ only in the space and the underscore. That tells a finished download,
    // Big Hall.wav, from a file that already lay in the folder, Big_Hall.wav.
    const auto downloaded = ConvolutionProcessor::impulseFolder().getChildFile("Big Hall.wav");
    const auto local = ConvolutionProcessor::impulseFolder().getChildFile("Big_Hall.wav");
    const auto elsewhere = irtest::scratchFolder().getChildFile("Stored Hall.wav");
    // Turns a path such as /tmp/Stored Hall.wav into C:\tmp\Stored Hall.wav. The first case
    // expects the scene to find the original file from it.
    const auto windowsPath = "C:" + elsewhere.getFullPathName().replace("/", "\\");
    // The service base ends in a slash, so the path is joined without one here, while the served
    // path further down starts with one.
    const std::string link = R"({"download_link": ")" + base + R"(API/Media/1/Hollowmere/Big_Hall.wav"})";
    // The values index the expected array in the loop, so both must keep the same order.
    enum Expect
    {
        previousStays,
        download,
        localFile,
        storedFile
    };
    // The defaults describe a case that serves nothing, asks nothing and keeps the previous
    // impulse, so a short row such as the one with an empty file states only its inputs.
    struct Case
    {
        const char* label;
        juce::String file;
        const char* presetName;
        std::string reply;      // of "clip/get_audio_info/"
        bool serveWav = false;  // the link's path serves a WAV
        std::string servedText; // or this text
        bool withLocal = false; // Big_Hall.wav lies in the impulse folder
        bool asks = false;      // an info request is made
        Expect expect = previousStays;
        bool failing = false; // the link's download fails (status 500)
    } cases[] = {
        {"the C: repair finds the stored path", windowsPath, "Big Hall", link, true, "", false, false, storedFile},
        {"Big_Hall.wav from the preset name", "Hall.wav", "Big Hall", link, true, "", true, false, localFile},
        {"the download named Big Hall", "Hall.wav", "Big Hall", link, true, "", false, true, download},
        {"an empty file asks nothing", "", "Big Hall", "{}"},
        {"no preset name asks nothing", "Hall.wav", "", "{}"},
        {"not JSON", "Hall.wav", "Big Hall", "this is no JSON", false, "", false, true},
        {"JSON without links", "Hall.wav", "Big Hall", R"({"title": "Big Hall"})", false, "", false, true},
        {"a body that is not audio", "Hall.wav", "Big Hall", link, false, "RIFF but not really", false, true},
        {"a failing download", "Hall.wav", "Big Hall", link, false, "", false, true, previousStays, true},
        {"a link to another host in clear", "Hall.wav", "Big Hall", R"({"download_link": "http://127.0.0.2:9/API/Media/1/Hollowmere/Big_Hall.wav"})", false, "", false, true},
    };
    // Both files are written once and used by every round, so they must lie outside the download
    // directory, which each round empties.
    const auto previous = irtest::writeWav(irtest::scratchFolder().getChildFile("web-previous.wav"), irtest::decayingNoise(200, 8), rate);
    irtest::writeWav(elsewhere, irtest::decayingNoise(200, 9), rate);
    for (const auto& c : cases)
    {
        // Without this, the Big_Hall.wav written for the second case could answer the third, which
        // expects a request and a download.
        downloadDirectory().deleteRecursively();
        service.clearFaults();
        if (c.failing)
            service.setFault("/API/Media/1/Hollowmere/Big_Hall.wav", ovlin::test::Fault::html500);
        if (c.withLocal)
            irtest::writeWav(local, irtest::decayingNoise(200, 10), rate);
        // The first character picks the content type, so every case needs a reply that is not
        // empty; those that ask nothing still carry "{}".
        service.setReply("/clip/get_audio_info/", c.reply, c.reply.front() == '{' ? "application/json" : "text/plain");
        if (c.serveWav)
            serveImpulse("/API/Media/1/Hollowmere/Big_Hall.wav", 4);
        else if (!c.servedText.empty())
            service.setFile("/API/Media/1/Hollowmere/Big_Hall.wav", c.servedText);
        // The service keeps counting through all the cases, so each one is measured against its
        // own starting value.
        const auto before = service.countTo("/clip/get_audio_info/");

        auto cp = makeInternalPlugin<ConvolutionProcessor>();
        ASSERT_TRUE(cp->loadImpulseFromFile(previous));
        juce::ValueTree scene("scene");
        scene.setProperty("file", c.file, nullptr);
        scene.setProperty("preset_name", c.presetName, nullptr);
        cp->loadScene(scene);
        settle(cp->getApiClient());
        // In the order of Expect: previousStays is 0 and picks previous, storedFile is 3 and picks
        // elsewhere.
        const juce::File expected[] = {previous, downloaded, local, elsewhere};
        // The downloaded file may take over only after the client is idle, so this case polls for
        // it.
        if (c.expect == download)
            EXPECT_TRUE(pumpUntil([&]
                                  { return cp->getImpulseFile() == downloaded; },
                                  10000))
                << c.label;
        else
        {
            // A wrong replacement could also come late, so some time passes before the impulse is
            // compared.
            pump(100);
            EXPECT_EQ(cp->getImpulseFile(), expected[c.expect]) << c.label;
        }

        const auto asked = service.requestsTo("/clip/get_audio_info/");
        // The exact count is asserted first, so that back() below is surely the request of this
        // case.
        ASSERT_EQ(asked.size(), before + (c.asks ? 1 : 0)) << c.label;
        if (c.asks)
        {
            // The request carries the preset name, although the scene's file is Hall.wav.
            EXPECT_EQ(asked.back().field("file"), "Big Hall") << c.label;
            EXPECT_EQ(asked.back().field("pack"), "Hollowmere") << c.label;
        }
    }
}

// Replies are put straight into the client with saveResponse, in place of real downloads, and a
// hand-driven clock sets their age.
TEST_F(ImpulseWeb, StoredDownloadsArePrunedAndADeletedNewerOneStopsTheWalk)
{
    auto cp = makeInternalPlugin<ConvolutionProcessor>();
    auto& client = cp->getApiClient();
    juce::uint32 clock = 1000;
    // The lambda holds a reference to the local clock, so moving that variable changes the
    // client's time at once.
    client.setClockForTests([&clock]
                            { return clock; });

    const auto folder = ConvolutionProcessor::impulseFolder();
    const auto a = irtest::writeWav(folder.getChildFile("A.wav"), irtest::decayingNoise(100, 1), rate);
    const auto gone = irtest::writeWav(folder.getChildFile("Gone.wav"), irtest::decayingNoise(100, 2), rate);
    const auto previous = irtest::writeWav(irtest::scratchFolder().getChildFile("walk-previous.wav"), irtest::decayingNoise(100, 3), rate);

    // Eleven old replies, then a download: twelve stored, the old ones go before the walk.
    for (int i = 0; i < 11; ++i)
        client.saveResponse(juce::URL(API_Adaptor::getApiBase() + "old/" + juce::String(i) + "/"), "{}");
    // The clock goes from 1000 to 7000, so the eleven replies are 6000 old when the download is
    // stored.
    clock += 6000;
    // A finished download is stored as its URL with the local path as the reply. The processor
    // takes up A.wav within this call, since nothing is pumped before the check.
    client.saveResponse(juce::URL(a), a.getFullPathName());
    EXPECT_EQ(cp->getImpulseFile(), a);
    // Of the twelve stored, the eleven old ones are gone and only the entry for A.wav is left.
    EXPECT_EQ(client.getResponses().size(), 1);

    // A newer download whose file is gone stops the walk before the older, existing one.
    ASSERT_TRUE(cp->loadImpulseFromFile(previous));
    gone.deleteFile();
    client.saveResponse(juce::URL(gone), gone.getFullPathName());
    // The entry for A.wav is still stored and its file exists. Going past the missing Gone.wav
    // would load it and replace previous.
    EXPECT_EQ(cp->getImpulseFile(), previous);
    // Locals are destroyed in reverse order, so clock ends before cp and its client. The lambda
    // that refers to it has to be taken out first.
    client.setClockForTests({});
}

TEST_F(ImpulseWeb, TheReverbsUploadBecomesItsAsset)
{
    setUser("42", false);
    auto h = makeInternalPlugin<H>();
    // The default preset is applied first, or its impulse could replace the one loaded here.
    irtest::settle(*h);
    const auto impulse = irtest::writeWav(irtest::scratchFolder().getChildFile("deep_cave.wav"), irtest::decayingNoise(300, 5), rate);
    ASSERT_TRUE(h->loadImpulseFromFile(impulse));
    // The id in this reply is what the reverb must take over as its asset id, so seeing 55 below
    // proves that the reply was used.
    service.setReply("/clip/upload_audio/", R"({"id": 55, "download_link": ")" + service.base() + R"(API/Media/1/Hollowmere/deep_cave.wav"})");

    h->uploadAssets(false);
    ASSERT_TRUE(pumpUntil([&h]
                          { return h->getAssetId() == 55; },
                          10000));
    const auto got = service.requestsTo("/clip/upload_audio/");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].field("user_id"), "42");
    // The title comes from the file name: deep_cave.wav loses its extension, the underscore
    // becomes a space and both words get a capital.
    EXPECT_EQ(got[0].field("title"), "Deep Cave");
    EXPECT_EQ(got[0].field("pack"), "Hollowmere");
    ASSERT_EQ(got[0].files.size(), 1u);
    EXPECT_EQ(got[0].files[0].field, "audio_file");
    // The size sent equals the size on disk, so the whole file went out.
    EXPECT_EQ(got[0].files[0].size, (std::size_t) impulse.getSize());

    // Nobody logged in: nothing is sent and the asset stays.
    setUser("", false);
    h->uploadAssets(false);
    // Lets any request finish first, or the unchanged count below would prove nothing.
    settle(h->getApiClient());
    EXPECT_EQ(service.countTo("/clip/upload_audio/"), 1u);
    EXPECT_EQ(h->getAssetId(), 55);
}

// The same load runs for an ordinary user and for an administrator. The impulse changes for both,
// but only the second may cause an upload.
TEST_F(ImpulseWeb, OnlyAnAdministratorsNewImpulseIsUploadedAsAPreset)
{
    for (bool admin : {false, true})
    {
        setUser(admin ? "4242" : "7", admin);
        presetDir().getChildFile("Hollowmere").deleteRecursively();
        auto h = makeInternalPlugin<H>();
        irtest::settle(*h);
        HollowmereUI ui(h.get());
        // Taken after the reverb has settled and before the file is loaded, so the difference
        // belongs to this load alone, though both rounds share one service.
        const auto before = service.countTo("/presets/upload_preset/");
        const auto impulse = irtest::writeWav(irtest::scratchFolder().getChildFile("Cathedral.wav"), irtest::decayingNoise(300, 6), rate);
        ui.loadImpulseFile(impulse);
        EXPECT_EQ(h->convolution.getImpulseFile(), impulse);
        settle(h->getApiClient());
        const auto got = service.requestsTo("/presets/upload_preset/");
        // Zero new uploads for the ordinary user, exactly one for the administrator. As an
        // assertion it also protects the back() below.
        ASSERT_EQ(got.size(), before + (admin ? 1 : 0)) << admin;
        if (admin)
        {
            ASSERT_EQ(got.back().files.size(), 1u);
            EXPECT_EQ(got.back().files[0].field, "preset_file");
            // The preset is named after the impulse file: Cathedral.wav is sent as Cathedral.fx.
            EXPECT_EQ(got.back().files[0].filename, "Cathedral.fx");
            EXPECT_GT(got.back().files[0].size, 0u);
        }
    }
}

TEST_F(ImpulseWeb, ClipInformationIsAskedOnceAndItsThumbnailDownloadedAndShown)
{
    auto h = makeInternalPlugin<H>();
    juce::ValueTree asset("asset");
    asset.setProperty("id", 31, nullptr);
    h->addAssetMetaData(asset, false);
    ASSERT_EQ(h->getAssetId(), 31);

    juce::Image image(juce::Image::RGB, 8, 8, false);
    // One flat colour, so a single pixel of the shown picture is enough to recognise it.
    image.clear(image.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream(image, png);
    service.setFile("/media/thumbs/room.png", std::string(static_cast<const char*>(png.getData()), png.getDataSize()));
    service.setReply("/clip/get_audio_info/", R"({"thumb_link": ")" + service.base() + R"(media/thumbs/room.png"})");
    // The content library files the asset too and asks for its record on its own client; count
    // only what the editor asks.
    pumpUntil([&]
              { return service.countTo("/clip/get_audio_info/") > 0; },
              2000);
    const auto askedBefore = service.countTo("/clip/get_audio_info/");

    HollowmereUI ui(h.get());
    EditorWindow window(ui);
    ui.refreshUI();
    // The cached file keeps the path of the link below the download directory, so
    // media/thumbs/room.png is found there under the same folders.
    const auto cached = downloadDirectory().getChildFile("media/thumbs/room.png");
    ASSERT_TRUE(pumpUntil([&]
                          { return ui.getShownPictureFile() == cached; },
                          10000));
    ASSERT_TRUE(ui.getPicture().getSourceImage().isValid());
    // The alpha is forced to full, so only the colour itself is compared.
    EXPECT_EQ(ui.getPicture().getSourceImage().getPixelAt(4, 4).withAlpha(1.0f), juce::Colours::orange);
    EXPECT_EQ(h->getPresetProperty("thumb_fileName", {}).toString(), "room.png");
    // Fetched once, by the picture box's own client.
    EXPECT_EQ(service.countTo("/media/thumbs/room.png"), 1u);
    const auto asked = service.requestsTo("/clip/get_audio_info/");
    ASSERT_EQ(asked.size(), askedBefore + 1u);
    EXPECT_EQ(asked.back().field("id"), "31");

    // Asked once per asset: the kept reply is shown again without a request.
    ui.clearPicture();
    ui.refreshUI();
    // A repeated request would show only once the client is idle, so the wait comes before the
    // counts are compared.
    settle(ui.getWebClient());
    EXPECT_EQ(ui.getShownPictureFile(), cached);
    EXPECT_TRUE(ui.getPicture().getSourceImage().isValid());
    EXPECT_EQ(service.countTo("/clip/get_audio_info/"), askedBefore + 1u);
    EXPECT_EQ(service.countTo("/media/thumbs/room.png"), 1u);

    // A picture chosen for a preset with an id and an asset is uploaded as the asset's thumbnail.
    const auto chosen = irtest::scratchFolder().getChildFile("chosen.png");
    chosen.replaceWithData(png.getData(), png.getDataSize());
    ui.loadImage(chosen);
    settle(ui.getWebClient());
    // The asset id is there but the preset has no id yet, so the chosen picture must not be sent.
    EXPECT_EQ(service.countTo("/clip/set_audio_thumbnail/"), 0u);
    // The id is the only thing that changes between the two calls with the same picture, so it
    // alone decides about the upload.
    h->setPresetProperty("id", 5);
    ui.loadImage(chosen);
    ASSERT_TRUE(pumpUntil([this]
                          { return service.countTo("/clip/set_audio_thumbnail/") == 1u; },
                          10000));
    const auto upload = service.requestsTo("/clip/set_audio_thumbnail/");
    // The upload names the asset, 31, and not the preset, whose id is 5.
    EXPECT_EQ(upload[0].field("id"), "31");
    ASSERT_EQ(upload[0].files.size(), 1u);
    EXPECT_EQ(upload[0].files[0].field, "thumb_file");
}
