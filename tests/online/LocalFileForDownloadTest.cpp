// Where a download address is cached locally, and that hostile addresses name no file at all.

#include "common/OfflineGuard.h"
#include "framework/SharedDefinitions.h"
#include "online/LocalFileForDownload.h"
#include "online/WebServiceAddress.h"

#include <gtest/gtest.h>
#include <cstdlib>

namespace
{
constexpr const char* testBase = "http://127.0.0.1:8123/";

class LocalFileForDownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        appDir().deleteRecursively();
        setWebServiceBase(testBase);
    }
    void TearDown() override
    {
        setWebServiceBase(offlineServiceBase);
        appDir().deleteRecursively();
    }
};

TEST(WebServiceAddress, IsSettableAndEndsWithASeparator)
{
    // The test programs start pointed at a closed loopback port; without an override the
    // address is the product's.
    const auto before = getWebServiceBase();
    EXPECT_EQ(before, "http://127.0.0.1:9/");
    setWebServiceBase("http://127.0.0.1:8");
    EXPECT_EQ(getWebServiceBase(), "http://127.0.0.1:8/");
    setWebServiceBase("  ");
    EXPECT_EQ(getWebServiceBase(), defaultWebServiceBase);
    setWebServiceBase(before);
}

TEST_F(LocalFileForDownloadTest, MapsAddressesBelowTheDownloadsAndPresetsFolders)
{
    const auto downloads = downloadDirectory();
    const auto presets = presetDir();
    const struct
    {
        juce::String url;
        juce::File expected;
    } cases[] = {
        {juce::String(testBase) + "audio/My_Clip+1.wav", downloads.getChildFile("audio/My Clip 1.wav")},
        {"https://cdn.example/packs/5462/a.wav", downloads.getChildFile("packs/1/a.wav")},
        {"https://cdn.example/a%20b/c%2Bd.wav", downloads.getChildFile("a b/c d.wav")},
        {"https://cdn.example/C:\\Users\\me\\x.wav", downloads.getChildFile("Users/me/x.wav")},
        {"https://cdn.example/q.wav?user=1", downloads.getChildFile("q.wav")},
        {juce::String(testBase) + "presets/download_preset/?product_name=Ovlin%20EQ&preset_name=Warm_Air", presets.getChildFile("Ovlin EQ/Warm_Air.fx")},
        // Hostile: climbing out, absolute or not a web address at all, separators in names.
        {"https://cdn.example/../../etc/passwd", {}},
        {"https://cdn.example/a/%2E%2E/%2E%2E/%2E%2E/etc/passwd", {}},
        {"https://cdn.example/a/..%5C..%5C..%5Cetc", {}},
        {"https://cdn.example/D:/secret.wav", {}},
        {"https://cdn.example/", {}},
        {"/etc/passwd", {}},
        {"file:///etc/passwd", {}},
        {"../../etc/passwd", {}},
        {juce::String(testBase) + "presets/download_preset/?product_name=..&preset_name=x", {}},
        {juce::String(testBase) + "presets/download_preset/?product_name=Ovlin%20EQ&preset_name=..%2F..%2F..%2Fetc%2Fpasswd", {}},
        {juce::String(testBase) + "presets/download_preset/?product_name=Ovlin%20EQ", {}},
        {juce::String(testBase) + "presets/download_preset/?product_name=%2Fetc&preset_name=passwd", {}},
    };
    for (const auto& c : cases)
    {
        const auto file = getLocalFileForDownload(juce::URL(c.url), false);
        EXPECT_EQ(file, c.expected) << c.url;
        if (file != juce::File())
            EXPECT_TRUE(file.isAChildOf(downloads) || file.isAChildOf(presets)) << c.url;
    }
}

TEST_F(LocalFileForDownloadTest, APreviewStaysItsOwnFileWhenTheFullItemIsBesideIt)
{
    const auto folder = downloadDirectory().getChildFile("clips");
    ASSERT_TRUE(folder.createDirectory());
    const juce::String url = "https://cdn.example/clips/Kick_1_p.mp3";
    EXPECT_EQ(getLocalFileForDownload(juce::URL(url)), folder.getChildFile("Kick 1 p.mp3"));

    // The full item on disk changes nothing: the browser reads the preview's own file to decide
    // whether to fetch or to buy.
    for (const char* full : {"Kick 1.flac", "Kick 1.wav", "Kick 1.mp3"})
    {
        ASSERT_TRUE(folder.getChildFile(full).replaceWithText("x"));
        EXPECT_EQ(getLocalFileForDownload(juce::URL(url)), folder.getChildFile("Kick 1 p.mp3")) << full;
    }
}

TEST(SafeChildFile, StaysInsideItsFolder)
{
    const auto folder = downloadDirectory();
    EXPECT_EQ(safeChildFile(folder, "/a/b.wav"), folder.getChildFile("a/b.wav"));
    EXPECT_EQ(safeChildFile(folder, "a/./b.wav"), folder.getChildFile("a/b.wav"));
    for (const char* bad : {"", "/", "a/../../b", "..", "~/x", "x/C:/y"})
        EXPECT_EQ(safeChildFile(folder, bad), juce::File()) << bad;
}
} // namespace

// The "Web Service" settings the shared data applies at start: an address (refused unless https
// or on this machine), the OAuth client, and the loopback switch, which a file can only raise.
TEST(WebServiceSettings, AddressClientAndLoopbackComeFromTheSettingsTree)
{
    const auto before = getWebServiceBase();
    const struct
    {
        const char* address;
        const char* expected;
    } cases[] = {
        {"https://staging.quenmoor.example", "https://staging.quenmoor.example/"},
        {"http://127.0.0.1:5000/", "http://127.0.0.1:5000/"},
        {"http://203.0.113.7/", defaultWebServiceBase}, // plain http elsewhere: refused
        {"ftp://127.0.0.1/", defaultWebServiceBase},
    };
    for (const auto& c : cases)
    {
        setWebServiceBase("http://127.0.0.1:9/");
        juce::ValueTree settings("settings");
        settings.setProperty("address", c.address, nullptr);
        ovlin::online::applyWebServiceSettings(settings);
        EXPECT_EQ(getWebServiceBase(), juce::String(c.expected)) << c.address;
    }

    // Absent keys change nothing; an invalid tree is ignored.
    setWebServiceBase("http://127.0.0.1:9/");
    ovlin::online::applyWebServiceSettings(juce::ValueTree("settings"));
    ovlin::online::applyWebServiceSettings({});
    EXPECT_EQ(getWebServiceBase(), "http://127.0.0.1:9/");
    EXPECT_EQ(ovlin::online::googleClientId(), juce::String(ovlin::online::defaultGoogleClientId));

    juce::ValueTree withClient("settings");
    withClient.setProperty("googleClientId", "123-abc.apps.googleusercontent.com", nullptr);
    withClient.setProperty("loopbackOnly", false, nullptr);
    ovlin::online::applyWebServiceSettings(withClient);
    EXPECT_EQ(ovlin::online::googleClientId(), "123-abc.apps.googleusercontent.com");
    EXPECT_TRUE(ovlin::online::loopbackOnly()) << "a settings file cannot lower the guard";

    ovlin::online::setGoogleClientId({});
    setWebServiceBase(before);
}
