// The search record, the four searches' fields as the service receives them, and paging.

#include "support/OnlineTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace ovlin::test;

// A new record is page 1 of 1 with no filters: -1 stands for no artist or pack. The searches rely
// on these values to decide which fields to send, so reset has to restore them.
TEST(SearchParameters, FreshResetAndCopiedRecords)
{
    SearchParameters fresh;
    EXPECT_EQ(fresh.page, 1);
    EXPECT_EQ(fresh.lastPage, 1);
    EXPECT_EQ(fresh.artistId, -1);
    EXPECT_EQ(fresh.packId, -1);
    EXPECT_EQ(fresh.bpmLow, 0.0);
    EXPECT_EQ(fresh.bpmHigh, 0.0);
    EXPECT_TRUE(fresh.searchOnline);
    EXPECT_TRUE(fresh.searchLocal);
    EXPECT_FALSE(fresh.ownedOnly);
    EXPECT_EQ(fresh.searchType, SEARCH_AUDIO);

    SearchParameters used;
    used.page = 5;
    used.artistId = 12;
    used.clipType = "loop";
    used.searchText = "kick";
    // Built first and assigned afterwards, so that the assignment operator is tested and not the
    // copy constructor.
    SearchParameters assigned;
    assigned = used;
    EXPECT_EQ(assigned.artistId, 12);
    EXPECT_EQ(assigned.clipType, "loop");
    used.reset();
    EXPECT_EQ(used.page, 1);
    EXPECT_EQ(used.artistId, -1);
    EXPECT_EQ(used.clipType, "");
    EXPECT_EQ(used.searchText, "");
}

// Gives each test its own account tree and loopback service; the clients are made in the tests,
// and what they queued is read back from the service in order of arrival.
class SearchService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        API_Adaptor::setApiBase(toJuce(service.base()));
        // A tree of the test's own: the account tree of MySharedData saves itself on each change.
        API_Adaptor::setUserData(user);
    }
    void TearDown() override
    {
        API_Adaptor::setUserData({});
        API_Adaptor::setApiBase({});
    }
    // Waits for count requests and then pumps a little longer, so a request too many is in the
    // list as well and fails the caller's size check. If too few come, the wait gives up and the
    // shorter list is returned, which is why callers assert the size first.
    std::vector<RecordedRequest> waitFor(std::size_t count)
    {
        pumpUntil([&]
                  { return service.requests().size() >= count; });
        pumpFor(150);
        return service.requests();
    }

    juce::ValueTree user{"userData"};
    LoopbackService service;
};

using Fields = std::vector<std::pair<std::string, std::string>>;

TEST_F(SearchService, EachKindSendsItsSearchesInOrderWithTheirFields)
{
    SearchParameters query;
    query.productName = "Ovlin EQ";
    const struct
    {
        int kind;
        // An empty list means the kind is unknown and must send nothing, as for 4 and -1.
        std::vector<std::string> paths;
    } kinds[] = {
        {SEARCH_AUDIO, {"/audioclip/search_audio/", "/clip/search_packs/"}},
        {SEARCH_AUDIO_PACKS, {"/clip/search_packs/"}},
        {SEARCH_PRESETS, {"/presets/get_presets/", "/presets/search_packs/"}},
        {SEARCH_PRESET_PACKS, {"/presets/search_packs/"}},
        {4, {}},
        {-1, {}},
    };
    // A running total, because the service keeps the requests of all kinds. After audio (2) and
    // audio packs (1) it is 3, and the audio pack request is found at index 3 - 1 + 0 = 2.
    std::size_t expected = 0;
    for (const auto& k : kinds)
    {
        API_Adaptor client;
        query.searchType = k.kind;
        client.refreshSearch(query, true);
        // The query is remembered even for a kind that sends nothing.
        EXPECT_EQ(client.lastSearch.searchType, k.kind);
        expected += k.paths.size();
        // For an unknown kind the total has not grown, so only the extra pumping inside waitFor
        // gives a wrong request the chance to appear.
        const auto got = waitFor(expected);
        ASSERT_EQ(got.size(), expected) << k.kind;
        for (std::size_t i = 0; i < k.paths.size(); ++i)
            EXPECT_EQ(got[expected - k.paths.size() + i].path, k.paths[i]) << k.kind;
    }

    // In order of sending, 0 and 1 come from the audio search, 2 from audio packs, 3 and 4 from
    // presets and 5 from preset packs.
    const auto all = service.requests();
    EXPECT_EQ(all[0].fields, (Fields{{"search", ""}, {"page", "1"}}));
    EXPECT_EQ(all[1].fields, (Fields{{"search", ""}, {"searchPlatform", "Ovlin EQ"}, {"page", "1"}}));
    // Logged out (no e-mail): the preset search still sends "user_email", the pack search no "email".
    EXPECT_EQ(all[3].fields, (Fields{{"product_name", "Ovlin EQ"}, {"user_email", ""}, {"page", "1"}}));
    EXPECT_EQ(all[4].fields, (Fields{{"search", ""}, {"product_name", "Ovlin EQ"}, {"page", "1"}}));
}

TEST_F(SearchService, FieldsFollowTheQuery)
{
    user.setProperty("email", "ann@example.org", nullptr);
    SearchParameters query;
    query.productName = "Ovlin EQ";
    query.searchText = "warm";
    query.packId = 4;
    query.ownedOnly = true;
    query.page = 2;
    query.lastPage = 3;
    // The pack search sends this range as "79.5" and "84", without a trailing zero, while the
    // first audio search sends no tempo fields for it. With 80 to 85 the last audio search does
    // send them.
    query.bpmLow = 79.5;
    query.bpmHigh = 84.0;
    query.artistId = 9;
    // The id wins over the name: with artistId 9 the artist field is "9", and this text is sent
    // only once the id is back at -1.
    query.artistName = "ignored";
    query.clipType = "loop";
    query.genre = "house";

    API_Adaptor client;
    client.searchForPresets(query);
    client.searchPresetPacks(query);
    client.searchAudio(query);
    client.searchPacks(query);
    query.bpmLow = 80.0;
    query.bpmHigh = 85.0;
    // With no pack id the pack is named instead, so pack_name takes the place of pack_id.
    query.packId = -1;
    query.packName = "Drums";
    query.artistId = -1;
    // The audio search that follows goes out without a page field, though page is still 2.
    query.lastPage = 0;
    client.searchAudio(query);
    // The requests arrive in the order of the calls, so each index below matches one call above.
    const auto got = waitFor(5);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].fields, (Fields{{"product_name", "Ovlin EQ"}, {"user_email", "ann@example.org"}, {"page", "2"}, {"pack_id", "4"}, {"search", "warm"}, {"owned_only", "1"}}));
    EXPECT_EQ(got[1].fields, (Fields{{"search", "warm"}, {"product_name", "Ovlin EQ"}, {"page", "2"}, {"email", "ann@example.org"}}));
    EXPECT_EQ(got[2].fields, (Fields{{"search", "warm"}, {"pack_id", "4"}, {"page", "2"}, {"artist", "9"}, {"type", "loop"}, {"genre", "house"}, {"email", "ann@example.org"}}));
    EXPECT_EQ(got[3].fields, (Fields{{"search", "warm"}, {"searchPlatform", "Ovlin EQ"}, {"page", "2"}, {"bpm_low", "79.5"}, {"bpm_high", "84"}, {"artist", "9"}, {"type", "loop"}, {"genre", "house"}, {"email", "ann@example.org"}}));
    EXPECT_EQ(got[4].fields, (Fields{{"search", "warm"}, {"pack_name", "Drums"}, {"bpm_low", "80"}, {"bpm_high", "85"}, {"artist", "ignored"}, {"type", "loop"}, {"genre", "house"}, {"email", "ann@example.org"}}));
}

TEST_F(SearchService, NextPageFetchesUntilTheLastPage)
{
    API_Adaptor client;
    // If this did send something, four requests would arrive instead of three and the size check
    // below would fail.
    client.nextPageOfSearchResults(); // page 1 of 1: nothing
    SearchParameters query;
    query.searchType = SEARCH_PRESET_PACKS;
    query.lastPage = 3;
    client.refreshSearch(query, false);
    client.nextPageOfSearchResults();
    client.nextPageOfSearchResults();
    // The two calls before it moved from page 1 to 2 and 3. This one is already at the last page,
    // so it sends nothing and leaves the page at 3.
    client.nextPageOfSearchResults();
    // The page moves on at the call itself; no reply has been waited for yet.
    EXPECT_EQ(client.lastSearch.page, 3);
    const auto got = waitFor(3);
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(got[(std::size_t) i].field("page"), std::to_string(i + 1));
}

TEST_F(SearchService, ResetDropsAnUnhandledReplyAndTheSameSearchQueuedTwiceGoesOnce)
{
    API_Adaptor client;
    // Stored by hand as a reply nobody has handled yet, with no request sent.
    client.saveResponse(juce::URL(API_Adaptor::getApiBase() + "presets/search_packs/"), R"({"old":1})");
    SearchParameters query;
    query.searchType = SEARCH_PRESET_PACKS;
    query.searchText = "same";
    // Held back by a slow first request, both copies wait in the queue together.
    service.setFault("/presets/get_presets/", Fault::waitBeforeHeaders, 400);
    client.addRequest(juce::URL(API_Adaptor::getApiBase() + "presets/get_presets/"), API_Adaptor::API_CALL);
    // With false the stored reply is kept, as the check after the second call shows; true, used at
    // the end, drops it.
    client.refreshSearch(query, false);
    client.refreshSearch(query, false);
    EXPECT_EQ(client.getMostRecentResponseOfType(juce::URL(API_Adaptor::getApiBase() + "presets/search_packs/")).body, R"({"old":1})");
    pumpUntil([&]
              { return service.countTo("/presets/search_packs/") >= 1; });
    // The first copy has arrived; a duplicate would follow within this time.
    pumpFor(400);
    EXPECT_EQ(service.countTo("/presets/search_packs/"), 1u);

    client.saveResponse(juce::URL(API_Adaptor::getApiBase() + "presets/search_packs/"), R"({"old":2})");
    // The delay keeps the new reply away until the check below, so an empty body can only mean
    // that the old one was dropped at the call.
    service.setFault("/presets/search_packs/", Fault::waitBeforeHeaders, 300);
    client.refreshSearch(query, true);
    EXPECT_EQ(client.getMostRecentResponseOfType(juce::URL(API_Adaptor::getApiBase() + "presets/search_packs/")).body, "");
}
} // namespace
