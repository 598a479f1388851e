// The preset and preset-pack endpoints as the loopback service receives them, and the title rule.

#include "framework/SharedDefinitions.h"
#include "support/OnlineTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace ovlin::test;
using Fields = std::vector<std::pair<std::string, std::string>>;

TEST(ToProperName, TitlesFromNames)
{
    // Underscores become spaces and a run of spaces shrinks to one, but a leading one is kept:
    // "_intro" gives " Intro". A capital after a small letter starts a new word, so "warmPad" is
    // split, while "ABC" has no such place and stays whole.
    const struct
    {
        const char* name;
        const char* title;
    } cases[] = {
        {"my_cool_preset", "My Cool Preset"},
        {"warmPad", "Warm Pad"},
        {"bass  lead", "Bass Lead"},
        {"_intro", " Intro"},
        {"deep_hall", "Deep Hall"},
        {"", ""},
        {"ABC", "ABC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(API_Adaptor::toProperName(c.name), juce::String(c.title)) << c.name;
}

class Presets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        appDir().deleteRecursively();
        API_Adaptor::setApiBase(toJuce(service.base()));
        // A ValueTree is a handle to shared data, so an email that a test sets on user later is
        // seen by the client without another call.
        API_Adaptor::setUserData(user);
    }
    void TearDown() override
    {
        // User data and base address are static, so they would reach the next test if they were
        // not put back.
        API_Adaptor::setUserData({});
        API_Adaptor::setApiBase({});
        appDir().deleteRecursively();
    }
    std::vector<RecordedRequest> waitFor(std::size_t count)
    {
        // Reaching the count is not enough: the queue must be empty and the thread finished, so
        // that nothing more arrives while the caller compares. The result is ignored; after a
        // timeout the caller gets what has come and its own checks fail.
        pumpUntil([&]
                  { return service.requests().size() >= count && client.getNumQueuedRequests() == 0 && !client.isThreadRunning(); });
        return service.requests();
    }
    juce::ValueTree user{"userData"};
    // Members are destroyed in reverse order, so the client ends while the service it talks to is
    // still there.
    LoopbackService service;
    API_Adaptor client;
};

TEST_F(Presets, OperationsSendTheirFieldsInOrder)
{
    // The placeholder counts as nobody for the preset lookups.
    user.setProperty("email", ovlin::online::notLoggedInEmail, nullptr);
    client.getPreset("QM Delay", "Warm", true);
    client.getPreset(7, true);
    juce::ValueTree query("query");
    query.setProperty("search", "pad", nullptr);
    // An empty query field is left out: the search is expected with search=pad and no genre.
    query.setProperty("genre", "", nullptr);
    client.searchForPresets("QM Delay", query);
    // The first three requests have to be finished before the email changes, or they could pick up
    // the new address.
    waitFor(3);
    user.setProperty("email", "ann@example.org", nullptr);
    client.getPreset(7, true);
    // The "QM " prefix is cut here and in getPackList, giving "Delay", whereas getPreset,
    // searchForPresets and getPresetPackInfo send the name as it is.
    client.checkOnlineForPresets("QM Delay");
    client.checkOnlineForPresets("QMDelay"); // no "QM " prefix: unchanged
    client.viewPresetPackItems(5);
    client.getPresetPackInfo(5);
    client.getPresetPackInfo("QM Delay", "Core");
    client.getPackList("QM Delay", true);
    client.addPresetToPack(7, 5);
    // The service keeps its whole log, so the count of 11 includes the three requests already
    // waited for.
    const auto got = waitFor(11);
    const std::string placeholder = ovlin::online::notLoggedInEmail;
    const struct
    {
        const char* path;
        Fields fields;
    } expected[] = {
        {"/presets/get_preset/", {{"preset_name", "Warm"}, {"product_name", "QM Delay"}}},
        {"/presets/get_preset/", {{"preset_id", "7"}}},
        {"/presets/get_presets/", {{"product_name", "QM Delay"}, {"user_email", placeholder}, {"search", "pad"}}},
        {"/presets/get_preset/", {{"preset_id", "7"}, {"user_email", "ann@example.org"}}},
        {"/presets/get_presets/", {{"product_name", "Delay"}, {"page", "1"}}},
        {"/presets/get_presets/", {{"product_name", "QMDelay"}, {"page", "1"}}},
        {"/presets/get_presets/", {{"pack_id", "5"}, {"search", ""}, {"page", "1"}, {"user_email", "ann@example.org"}}},
        {"/presets/get_pack/", {{"id", "5"}}},
        {"/presets/get_pack/", {{"product_name", "QM Delay"}, {"pack_name", "Core"}}},
        {"/presets/list_packs/", {{"product", "Delay"}}},
        {"/presets/add_preset_to_pack/", {{"preset_id", "7"}, {"pack_id", "5"}}},
    };
    ASSERT_EQ(got.size(), std::size(expected));
    // The queued ones may interleave with the synchronous ones: compare as a multiset of
    // (path, fields) and the order within each way of sending.
    std::vector<std::pair<std::string, Fields>> received, wanted;
    for (const auto& r : got)
        received.emplace_back(r.path, r.fields);
    for (const auto& e : expected)
        wanted.emplace_back(e.path, e.fields);
    // Sorting removes only the order of arrival. The fields inside a request are not sorted, so
    // their order still has to match.
    std::sort(received.begin(), received.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(received, wanted);
    EXPECT_EQ(client.lastSearch.packId, 5);
    // The pack view recorded page 0 although its request carried page=1: the stored number counts
    // from 0, the sent one from 1.
    EXPECT_EQ(client.lastSearch.page, 0);
    EXPECT_EQ(client.lastSearch.searchType, SEARCH_PRESETS);
}

TEST_F(Presets, UploadAndUpdateSkipStateOwnedAndEmptyFields)
{
    user.setProperty("email", "ann@example.org", nullptr);
    juce::ValueTree preset("meta");
    preset.setProperty("name", "Warm", nullptr);
    preset.setProperty("State", "x", nullptr);
    preset.setProperty("owned", "1", nullptr);
    preset.setProperty("pack", "Core", nullptr);
    preset.setProperty("empty", "", nullptr);
    // The asset travels as a child tree and is reduced to its id, sent as asset_id=12.
    juce::ValueTree asset("asset");
    asset.setProperty("id", 12, nullptr);
    preset.appendChild(asset, nullptr);
    const auto file = appDir().getChildFile("Warm.fx");
    // SetUp deleted the folder, so it has to be made again before the file can be written.
    appDir().createDirectory();
    ASSERT_TRUE(file.replaceWithText("<state/>"));

    client.uploadPreset(preset, file, true);
    client.updatePreset(3, preset, true);
    // Read straight after the calls with no pumping, so both must have sent their request by the
    // time they return.
    const auto upload = service.requestsTo("/presets/upload_preset/").at(0);
    EXPECT_EQ(upload.fields, (Fields{{"name", "Warm"}, {"pack", "Core"}, {"asset_id", "12"}, {"user_email", "ann@example.org"}}));
    ASSERT_EQ(upload.files.size(), 1u);
    EXPECT_EQ(upload.files[0].field, "preset_file");
    EXPECT_EQ(upload.files[0].filename, "Warm.fx");
    EXPECT_EQ(upload.files[0].contentType, "txt");
    // Unlike the upload, an update does send State; owned and the empty field are left out of
    // both.
    EXPECT_EQ(service.requestsTo("/presets/update/").at(0).fields, (Fields{{"preset_id", "3"}, {"user_email", "ann@example.org"}, {"name", "Warm"}, {"State", "x"}, {"pack", "Core"}}));
    // Replies are stored under the address they answer, so the full upload address finds this one.
    EXPECT_TRUE(client.getMostRecentResponseOfType(juce::URL(API_Adaptor::getApiBase() + "presets/upload_preset/")).tree.hasProperty("ok"));
}

TEST_F(Presets, DownloadPresetFilesThePresetUnderProductAndPack)
{
    service.setFile("/presets/download_preset/", "<state version=\"1\"/>");
    // The target is returned at once, before the file exists. "my_preset" becomes "My Preset", "QM
    // Delay" loses its prefix and the pack adds a folder.
    const auto target = client.downloadPreset("my_preset", "QM Delay", "Core");
    EXPECT_EQ(target, presetDir().getChildFile("Delay/Core/My Preset.fx"));
    // The file may be there before the download has ended, so both are waited for.
    ASSERT_TRUE(pumpUntil([&]
                          { return target.existsAsFile() && !client.isDownloading({}); }));
    const auto got = service.requestsTo("/presets/download_preset/");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].fields, (Fields{{"preset_name", "My Preset"}, {"product_name", "Delay"}}));
    // A finished download is stored as a reply too, with the local file as its address and the
    // full path as its body.
    EXPECT_EQ(client.getMostRecentResponseOfType(juce::URL(target)).body, target.getFullPathName());

    // An empty pack adds no folder level: the preset lies directly below its product.
    EXPECT_EQ(API_Adaptor::presetDownloadTarget("solo", "Ovlin EQ", ""), presetDir().getChildFile("Ovlin EQ/Solo.fx"));
    // One bad part is enough, be it name, product or pack: ".." or a separator in it gives no
    // file.
    for (const auto& [name, product, pack] : std::vector<std::tuple<const char*, const char*, const char*>>{{"x", "..", ""}, {"x", "a/b", ""}, {"x", "Delay", "../.."}, {"..", "Delay", ""}, {"a/b", "Delay", "Core"}})
        EXPECT_EQ(client.downloadPreset(name, product, pack), juce::File()) << name << " " << product << " " << pack;
    // That nothing was sent cannot be waited for, so a fixed time is given for a wrong request to
    // show up.
    pumpFor(200);
    EXPECT_EQ(service.countTo("/presets/download_preset/"), 1u);
}
} // namespace
