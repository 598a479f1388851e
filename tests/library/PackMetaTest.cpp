/*
 * Checks how pack records are looked up, requested and merged. A lookup files a placeholder and
 * announces a request through the library's hook, which the fixture records as text. Replies are
 * made by hand and given to the merge methods, or to the pass over replies, so no test has to wait
 * for a service. Requests are counted cumulatively within a test, so an unchanged count proves
 * that a lookup was answered from the tree. One test also covers the display form of names, on
 * which the matching of placeholders and replies rests.
 */
#include "common/OfflineGuard.h"
#include "LibraryTestSupport.h"

#include "online/ProperName.h"
#include "online/WebServiceAddress.h"

using namespace ovlin::test;

namespace
{
// Ends with a slash, because reply() appends its endpoint directly.
constexpr const char* base = "http://127.0.0.1:9/";

// Builds a record in the service's form, where preset names are numbered properties of one
// "presets" node. Void or empty arguments leave their property out, which is how the incomplete
// records below are made.
juce::ValueTree record(juce::var id, const juce::String& name, juce::StringArray presets = {}, const juce::String& plugin = {})
{
    juce::ValueTree r("response");
    if (!id.isVoid())
        r.setProperty("id", id, nullptr);
    if (name.isNotEmpty())
        r.setProperty("name", name, nullptr);
    if (plugin.isNotEmpty())
        r.setProperty("plugin", plugin, nullptr);
    if (!presets.isEmpty())
    {
        juce::ValueTree list("presets");
        for (int i = 0; i < presets.size(); ++i)
            list.setProperty(juce::String(i), presets[i], nullptr);
        r.appendChild(list, nullptr);
    }
    return r;
}

// The fields become parameters of the address, because a reply is judged together with the request
// it answers: a pack list, for one, gets its product from there.
LibraryManager::Reply reply(const juce::String& endpoint, juce::ValueTree tree, juce::StringPairArray fields = {})
{
    juce::URL url(juce::String(base) + endpoint);
    for (const auto& key : fields.getAllKeys())
        url = url.withParameter(key, fields[key]);
    return {url, {}, tree};
}

// Reads the merged form, in which each preset is a child node with a "name", unlike the numbered
// properties that record() writes. A pack without presets gives an empty list.
juce::StringArray presetNames(const juce::ValueTree& pack)
{
    juce::StringArray names;
    for (const auto& p : pack.getChildWithName("presets"))
        names.add(p.getProperty("name").toString());
    return names;
}

class PackMetaTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // Set before a test makes its library, so requests are never built on another address.
        setWebServiceBase(base);
    }
    void TearDown() override
    {
        setWebServiceBase(offlineServiceBase);
        LibraryTest::TearDown();
    }
    void recordRequests(LibraryManager& lib)
    {
        // The hook refers to the fixture. That holds because TearDown() destroys the library while
        // the fixture's members still exist. An entry reads like "presets/get_pack/?pack_name =
        // deep_house".
        lib.onWebRequest = [this](const LibraryManager::WebRequest& r)
        { requests.add(r.endpoint + "?" + r.fields.getDescription()); };
    }
    juce::ValueTree product() { return library->packsTree.getChildWithName("Ovlin EQ"); }
    juce::StringArray requests;
};
} // namespace

TEST(ProperName, DisplayFormOfNames)
{
    // Underscores and runs of spaces become one space, and a capital after a small letter starts a
    // new word. Hyphens and dots do not split, so "lo-fi" becomes "Lo-fi". Existing capitals stay,
    // and a leading underscore leaves a leading space.
    const struct
    {
        const char* raw;
        const char* proper;
    } cases[] = {
        {"deep_house", "Deep House"},
        {"deepHouse", "Deep House"},
        {"DEEP house", "DEEP House"},
        {"lo-fi beats", "Lo-fi Beats"},
        {"a__b", "A B"},
        {"_x", " X"},
        {"", ""},
        {"vol.2 pads", "Vol.2 Pads"},
        {"Already Fine", "Already Fine"},
        {"x  y", "X Y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toProperName(c.raw), juce::String(c.proper)) << c.raw;
}

TEST_F(PackMetaTest, NamedLookupsBeforeAndAfterLoading)
{
    // The flag must be set before the library exists, since loading begins with it. makeLibrary()
    // cannot be used here: it waits for the loading that is being held back.
    LibraryReader::holdBeforeReading = true;
    library = std::make_unique<LibraryManager>();
    recordRequests(*library);
    const auto early = library->getPackMeta("Ovlin EQ", "deep_house");
    EXPECT_EQ(early.getProperty("name").toString(), "Deep House");
    // Before loading has finished the placeholder stands alone and belongs to no tree, so it is
    // not found again later.
    EXPECT_FALSE(early.getParent().isValid());
    EXPECT_EQ(requests.size(), 1);
    // The request carries the name as the caller gave it, while the node shows the display form.
    EXPECT_TRUE(requests[0].contains("pack_name = deep_house")) << requests[0];

    LibraryReader::holdBeforeReading = false;
    waitUntilIdle();
    requests.clear();
    // Because the early placeholder was not kept, the same name is asked for again, and this time
    // the node joins the product.
    const auto added = library->getPackMeta("Ovlin EQ", "deep_house");
    EXPECT_EQ(added.getParent(), product());
    EXPECT_EQ(requests.size(), 1);
    // The raw and the display form lead to the same node, and neither lookup sends another
    // request.
    EXPECT_EQ(library->getPackMeta("Ovlin EQ", "Deep House"), added);
    EXPECT_EQ(library->getPackMeta("Ovlin EQ", "deep_house"), added);
    EXPECT_EQ(product().getNumChildren(), 1);
    EXPECT_EQ(requests.size(), 1);

    // A node filed under the raw name is found by it and takes the display form.
    juce::ValueTree raw("pack");
    raw.setProperty("name", "lo_fi", nullptr);
    raw.setProperty("id", 3, nullptr);
    product().appendChild(raw, nullptr);
    EXPECT_EQ(library->getPackMeta("Ovlin EQ", "lo_fi"), raw);
    EXPECT_EQ(raw.getProperty("name").toString(), "Lo Fi");
    EXPECT_EQ(requests.size(), 1);

    // Audio packs the same way, without a product level.
    const auto audio = library->getPackMeta(LibraryManager::clipProduct, "big_drums");
    EXPECT_EQ(audio.getParent(), library->audioPacksTree);
    EXPECT_TRUE(requests[1].startsWith("clip/get_pack_info/?name = big_drums")) << requests[1];
    // An empty product gives an invalid node rather than a pack filed under no name.
    EXPECT_FALSE(library->getPackMeta("", "x").isValid());
}

TEST_F(PackMetaTest, LookupsById)
{
    makeLibrary();
    recordRequests(*library);
    // A negative id is refused before a node is made or a request sent.
    EXPECT_FALSE(library->getPackMeta("Ovlin EQ", -1).isValid());
    EXPECT_TRUE(requests.isEmpty());

    // An unknown id files a placeholder that already carries it, so the repeated lookup below
    // finds the same node and the count stays at 1.
    const auto pack = library->getPackMeta("Ovlin EQ", 12);
    EXPECT_EQ((int) pack.getProperty("id"), 12);
    EXPECT_EQ(pack.getParent(), product());
    EXPECT_EQ(library->getPackMeta("Ovlin EQ", 12), pack);
    EXPECT_EQ(requests.size(), 1);

    // A merge drops the mark, so the next id lookup asks again.
    library->updatePackMeta("Ovlin EQ", record(12, "Twelve"));
    // The merged record is returned at once while the new request goes out, so callers need not
    // wait for the answer.
    EXPECT_EQ(library->getPackMeta("Ovlin EQ", 12).getProperty("name").toString(), "Twelve");
    EXPECT_EQ(requests.size(), 2);

    // An existing audio pack never asks again.
    const auto audio = library->getAudioPackMeta(5);
    EXPECT_EQ(audio.getParent(), library->audioPacksTree);
    library->updateAudioPackMeta(record(5, "Five"));
    library->getAudioPackMeta(5);
    // The third request comes from the first audio lookup. The one after the merge adds none,
    // unlike the preset pack above.
    EXPECT_EQ(requests.size(), 3);
}

TEST_F(PackMetaTest, Merges)
{
    makeLibrary();
    recordRequests(*library);
    // These placeholders have names but no ids. "warm_pads" is filed as "Warm Pads", the name that
    // the record below brings.
    library->getPackMeta("Ovlin EQ", "warm_pads");
    library->getPackMeta("Ovlin EQ", "Other");
    ASSERT_EQ(product().getNumChildren(), 2);

    // A new id whose name matches a placeholder replaces it at the end of the list.
    library->updatePackMeta("Ovlin EQ", record(30, "Warm Pads", {"A", "B"}));
    ASSERT_EQ(product().getNumChildren(), 2);
    // Replacing removes the first placeholder and appends the record, so "Other" moves to index 0
    // and the merged pack stands at index 1.
    const auto merged = product().getChild(1);
    EXPECT_EQ((int) merged.getProperty("id"), 30);
    EXPECT_FALSE(merged.hasProperty("checkedServer"));
    EXPECT_EQ(presetNames(merged).joinIntoString(","), "A,B");

    library->updatePackMeta("Ovlin EQ", record(30, "Warm Pads", {"B", "C"}));
    ASSERT_EQ(product().getNumChildren(), 2);
    // Merging is a union: B is not doubled, and A stays although the second record no longer lists
    // it.
    EXPECT_EQ(presetNames(product().getChild(1)).joinIntoString(","), "A,B,C");

    // Records that are not pack records leave everything as it was.
    const struct
    {
        juce::ValueTree record;
        const char* label;
    } ignored[] = {
        {record({}, "No Id"), "no id"},
        {record(31, ""), "no name"},
        {record("thirty", "Text Id"), "id as words"},
        {record(1.5, "Fraction"), "fractional id"},
        {juce::ValueTree(), "invalid"},
    };
    // The records share one tree, so a record accepted by mistake would also show in the cases
    // after it.
    for (const auto& c : ignored)
    {
        library->updatePackMeta("Ovlin EQ", c.record);
        EXPECT_EQ(product().getNumChildren(), 2) << c.label;
    }
    // An id given as digits is a number.
    library->updatePackMeta("Ovlin EQ", record("31", "Digits"));
    EXPECT_EQ((int) product().getChild(2).getProperty("id"), 31);
    // The id is stored as an integer even though it came as text, so ids have one type in the tree
    // whatever form the service used.
    EXPECT_TRUE(product().getChild(2).getProperty("id").isInt());

    // Thousands of preset names in one record.
    juce::StringArray many;
    for (int i = 0; i < 3000; ++i)
        many.add("p" + juce::String(i));
    library->updatePackMeta("Ovlin EQ", record(40, "Big", many));
    EXPECT_EQ(presetNames(product().getChild(3)).size(), 3000);
}

TEST_F(PackMetaTest, ThePassOverRepliesStopsAtAPackListWithoutProduct)
{
    makeLibrary();
    recordRequests(*library);
    // The clip is known beforehand, so the purchase in the middle of the replies has a record to
    // mark.
    juce::ValueTree asset("record");
    asset.setProperty("id", 77, nullptr);
    library->addOrUpdateAsset(asset);

    juce::ValueTree bought("response");
    bought.setProperty("clip_id", 77, nullptr);
    juce::ValueTree lists("response");
    auto packs = lists.getOrCreateChildWithName("packs", nullptr);
    packs.appendChild(record(50, "Listed"), nullptr);
    juce::StringPairArray withProduct;
    withProduct.set("product", "Ovlin EQ");

    // Oldest first: the product-less list is the third newest.
    const juce::Array<LibraryManager::Reply> replies{
        reply("clip/get_pack_info/", record(60, "Too Old")),
        reply("presets/list_packs/", lists),
        reply("presets/list_packs/", lists, withProduct),
        reply("clip/purchase/", bought),
        reply("presets/get_pack/", record(51, "From Get", {"P"}, "Ovlin EQ")),
    };
    ChangeCounter changes(*library);
    // The pass runs from the newest reply to the oldest: pack 51, the purchase and the list with a
    // product are handled. The list without a product then ends it with false, and the audio pack
    // 60 behind it is never reached.
    EXPECT_FALSE(library->handleReplies(replies));
    // Change messages arrive through the message loop, so it has to run before a count of 0 means
    // anything.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(changes.count, 0);
    EXPECT_EQ((int) library->getAsset(77).getProperty("owned"), 1);
    EXPECT_EQ(product().getNumChildren(), 2);
    // The order shows the direction of the pass: "From Get" was last in the array but was merged
    // first.
    EXPECT_EQ(product().getChild(0).getProperty("name").toString(), "From Get");
    EXPECT_EQ(product().getChild(1).getProperty("name").toString(), "Listed");
    EXPECT_EQ(library->audioPacksTree.getNumChildren(), 0);

    // Repeating the pass gives the same trees; without the stop it goes on and broadcasts.
    const juce::Array<LibraryManager::Reply> later{
        reply("clip/get_pack_info/", record(60, "Audio")),
        reply("presets/get_pack/", record(52, "No Plugin")),
        reply("presets/get_pack/", record(51, "From Get", {"P"}, "Ovlin EQ")),
    };
    // Pack 51 is merged again without a change, pack 52 is skipped for want of a product, and the
    // pass goes on to the audio pack 60, so it reports true.
    EXPECT_TRUE(library->handleReplies(later));
    EXPECT_TRUE(runMessagesUntil([&]
                                 { return changes.count > 0; },
                                 2000));
    EXPECT_EQ(product().getNumChildren(), 2);
    EXPECT_EQ(library->audioPacksTree.getNumChildren(), 1);
    // The preset is still there once, so meeting a stored reply again does no harm.
    EXPECT_EQ(presetNames(product().getChild(0)).joinIntoString(","), "P");
}
