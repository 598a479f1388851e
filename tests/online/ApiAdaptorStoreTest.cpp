// The reply store's rules: one reply per endpoint address, lookups, removal, pruning by age
// (across the millisecond counter's wrap), what is never stored.

#include "support/OnlineTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using ovlin::test::ChangeCounter;

// Only forms addresses: replies are handed straight to saveResponse or looked up, so no test here
// connects to this port.
const juce::String base = "http://127.0.0.1:9/";

juce::URL at(const juce::String& path) { return juce::URL(base + path); }

TEST(ApiAdaptorStore, KeepsOneReplyPerEndpointWhateverItsParameters)
{
    API_Adaptor client;
    int stored = 0;
    // Counts stores rather than kept replies: a reply that replaces an earlier one is reported
    // too, hence 3 calls for 2 replies.
    client.onReplyStored = [&]
    { ++stored; };
    client.saveResponse(at("presets/get_preset/").withParameter("id", "1"), R"({"n":1})");
    client.saveResponse(at("presets/get_preset/").withParameter("id", "2"), R"({"n":2})");
    client.saveResponse(at("clip/get_audio_info/"), R"({"n":3})");
    EXPECT_EQ(stored, 3);
    ASSERT_EQ(client.getResponses().size(), 2);

    // The parameter here belongs to neither stored reply, yet the lookup finds the one for id 2,
    // which has replaced the one for id 1.
    const auto newest = client.getMostRecentResponseOfType(at("presets/get_preset/").withParameter("other", "x"));
    EXPECT_EQ((int) newest.tree["n"], 2);
    EXPECT_EQ(newest.body, R"({"n":2})");
    // The address is compared exactly.
    EXPECT_EQ(client.getMostRecentResponseOfType(at("Presets/Get_Preset/")).body, "");
    // A miss may give an invalid tree or a valid one without properties; both pass.
    EXPECT_FALSE(client.getMostRecentResponseOfType(at("Presets/Get_Preset/")).tree.isValid() && client.getMostRecentResponseOfType(at("Presets/Get_Preset/")).tree.getNumProperties() > 0);
}

TEST(ApiAdaptorStore, RemoveResponseMatchesTheWholeAddressIgnoringCase)
{
    // Removal, unlike the lookup above, counts the parameters and ignores case.
    API_Adaptor client;
    client.saveResponse(at("presets/get_preset/").withParameter("id", "7"), "{}");
    client.saveResponse(at("clip/get_audio_info/").withParameter("id", "8"), "{}");

    // Only the address is filled in, as removal goes by it. Id 9 matches neither stored id, so
    // both replies stay.
    API_Adaptor::Response other;
    other.url = at("presets/get_preset/").withParameter("id", "9");
    client.removeResponse(other);
    EXPECT_EQ(client.getResponses().size(), 2);

    API_Adaptor::Response shouted;
    shouted.url = juce::URL(base.toUpperCase() + "PRESETS/GET_PRESET/").withParameter("ID", "7");
    client.removeResponse(shouted);
    ASSERT_EQ(client.getResponses().size(), 1);
    // toString(false) leaves out the parameters, so the text ends with the path although this
    // reply was stored with id 8.
    EXPECT_TRUE(client.getResponses()[0].url.toString(false).endsWith("clip/get_audio_info/"));
}

TEST(ApiAdaptorStore, PrunesRepliesOlderThan5000MsAcrossTheCounterWrap)
{
    // A reply goes once its age exceeds 5000 ms; exactly 5000 stays. The third row stores 101 ms
    // before the counter returns to 0, so pruning at 4899 gives 101 + 4899 = 5000. Without modulo
    // 2^32 arithmetic that age would come out negative.
    const struct
    {
        juce::uint32 storedAt, prunedAt;
        bool stays;
    } cases[] = {
        {1000, 6000, true},
        {1000, 6001, false},
        {0xffffffffu - 100, 4899, true},  // 5000 ms later, after the wrap
        {0xffffffffu - 100, 4900, false}, // 5001 ms later
    };
    for (const auto& c : cases)
    {
        API_Adaptor client;
        juce::uint32 clock = c.storedAt;
        // The clock is captured by reference, so assigning to it later moves the store's time
        // without waiting.
        client.setClockForTests([&]
                                { return clock; });
        client.saveResponse(at("a/"), "{}");
        EXPECT_EQ(client.getResponses()[0].timeStamp, c.storedAt);
        clock = c.prunedAt;
        client.removeOldResponses();
        EXPECT_EQ(client.getResponses().size() == 1, c.stays) << c.storedAt << " -> " << c.prunedAt;
    }
}

TEST(ApiAdaptorStore, GetLastTreePrunesAndGivesTheNewestTreeItself)
{
    API_Adaptor client;
    juce::uint32 clock = 100;
    client.setClockForTests([&]
                            { return clock; });
    EXPECT_FALSE(client.getLastTree().isValid());
    client.saveResponse(at("a/"), R"({"v":1})");
    clock = 200;
    client.saveResponse(at("b/"), R"({"v":2})");
    auto tree = client.getLastTree();
    EXPECT_EQ((int) tree["v"], 2);
    // A ValueTree is a handle to shared data, so the mark shows in the stored reply only if
    // getLastTree returned that same tree and not a deep copy.
    tree.setProperty("mark", 1, nullptr);
    EXPECT_TRUE(client.getResponses()[1].tree.hasProperty("mark"));
    // The first reply is now 5150 - 100 = 5050 ms old and goes; the second is 4950 ms old and
    // stays.
    clock = 5150;
    // The left side of && runs first, so getLastTree has pruned before the size is read.
    EXPECT_FALSE(client.getLastTree().isValid() && client.getResponses().size() == 2);
    EXPECT_EQ(client.getResponses().size(), 1);
}

TEST(ApiAdaptorStore, NeverStoresFileBodiesOrWhileAStopIsRequested)
{
    API_Adaptor client;
    client.saveResponse(at("a/"), "file:///etc/passwd");
    EXPECT_EQ(client.getResponses().size(), 0);

    // The stop flag alone blocks storing, even for a call made from the test's own thread.
    client.signalThreadShouldExit();
    client.saveResponse(at("b/"), "{}");
    EXPECT_EQ(client.getResponses().size(), 0);
}

TEST(ApiAdaptorStore, ResetEmptiesStoreAndQueue)
{
    using namespace ovlin::test;
    // The service holds the first request's reply, so the client's thread waits in it and the
    // other requests stay in the queue.
    LoopbackService service;
    service.holdReplies("/held/");
    const auto on = [&](const std::string& path)
    { return juce::URL(toJuce(service.base()) + path); };
    const char* queued[] = {"queued/one/", "queued/two/", "queued/three/"};
    API_Adaptor client;
    client.addRequest(on("held/"), API_Adaptor::API_CALL);
    // Without this wait the first request might still be in the queue, and the count below would
    // be 4 instead of 3.
    ASSERT_TRUE(pumpUntil([&]
                          { return service.heldAt("/held/") == 1; }));
    for (const auto* path : queued)
        client.addRequest(on(path), API_Adaptor::API_CALL);
    client.saveResponse(at("a/"), "{}");
    ASSERT_EQ(client.getNumQueuedRequests(), (int) std::size(queued));
    ASSERT_EQ(client.getResponses().size(), 1);

    client.reset();
    EXPECT_EQ(client.getResponses().size(), 0);
    EXPECT_EQ(client.getNumQueuedRequests(), 0);

    // The held request is answered and the client's passes go on: none of the dropped requests is
    // ever sent, and no reply of theirs is stored.
    service.releaseReplies("/held/");
    ASSERT_TRUE(pumpUntil([&]
                          { return service.servedCountTo("/held/") == 1 && !client.isThreadRunning(); }));
    // Covers three timer periods and a margin, so that a request left in the queue would have had
    // its chance to go out.
    pumpFor(3 * API_Adaptor::timerPeriodMs + 100);
    EXPECT_EQ(service.requests().size(), 1u);
    for (const auto* path : queued)
    {
        EXPECT_EQ(service.countTo("/" + std::string(path)), 0u) << path;
        for (const auto& reply : client.getResponses())
            EXPECT_FALSE(reply.url.toString(false).endsWith(path)) << path;
    }

    client.saveResponse(at("a/"), "{}");
    client.clearAllResponses();
    EXPECT_EQ(client.getResponses().size(), 0);
}
} // namespace
