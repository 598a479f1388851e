// The browser's search engine: the local pass over a processor's presets and packs, the online
// replies of the library's client merged into the same results (grouped by pack, with "All"),
// paging, owned marking, and replies left for another product.
#include "common/OfflineGuard.h"
#include "common/Sanitizers.h"
#include "framework/StateTestSupport.h"

#include "online/support/LoopbackService.h"
#include "library/LibraryManager.h"
#include "library/ui/SearchLayout.h"
#include "ui/look/kit/SettingsWindow.h"
#include "ui/look/kit/ValueTreeTable.h"
#include "framework/EditorMakers.h"
#include "framework/ThreadStop.h"
#include "online/API_Adaptor.h"
#include "online/ServiceMessages.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace ovlin::test;

namespace
{
juce::String toJuce(const std::string& s) { return juce::String::fromUTF8(s.c_str()); }

class SearchLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clearApplicationFolders();
        API_Adaptor::setApiBase(toJuce(service.base()));
        fx = std::make_unique<SceneEffect>();
        library = fx->getSharedData().getLibrary();
        ASSERT_TRUE(runMessagesUntil([&]
                                     { return library->isLibraryLoaded(); }));
    }
    void TearDown() override
    {
        if (counter != nullptr)
            layout->resultsTree.removeListener(counter.get());
        counter.reset();
        layout.reset();
        fx.reset();
        API_Adaptor::setApiBase(offlineServiceBase);
        clearApplicationFolders();
    }

    void savePresets()
    {
        for (const auto& [name, pack] : {std::pair<const char*, const char*>{"Soft", "Warm Pack"}, {"Loud", ""}})
        {
            fx->setPresetProperty("name", name);
            fx->setPresetProperty("pack", pack);
            ASSERT_TRUE(fx->saveCurrentPreset());
            const auto file = fx->getUserPresetFolder().getChildFile(juce::String(name) + ".fx");
            if (juce::String(pack).isNotEmpty())
                ASSERT_TRUE(fx->addPreset(file));
        }
        ASSERT_TRUE(runMessagesUntil([&]
                                     {
                                         fx->refreshPresetsTree();
                                         return fx->presetsTree.getNumChildren() == 2; }));
    }

    API_Adaptor& client() { return library->getApiAdaptor(); }

    // Every thread idle and every queued request served.
    void settle()
    {
        ASSERT_TRUE(runMessagesUntil([&]
                                     { return !layout->isSearching() && !layout->isParsing() && client().getNumQueuedRequests() == 0 && !client().isThreadRunning(); }));
        juce::MessageManager::getInstance()->runDispatchLoopUntil(150);
        ASSERT_TRUE(runMessagesUntil([&]
                                     { return !layout->isSearching() && !layout->isParsing() && client().getNumQueuedRequests() == 0 && !client().isThreadRunning(); }));
    }

    juce::String packNames()
    {
        const juce::ScopedLock sl(SearchLayout::searchLock);
        juce::StringArray names;
        for (const auto& pack : layout->resultsTree.getChildWithName("packs"))
            names.add(pack.getProperty("name").toString());
        return names.joinIntoString(",");
    }
    juce::ValueTree pack(const juce::String& name)
    {
        const juce::ScopedLock sl(SearchLayout::searchLock);
        return layout->resultsTree.getChildWithName("packs").getChildWithProperty("name", name);
    }
    juce::String presetNames(const juce::String& packName)
    {
        const juce::ScopedLock sl(SearchLayout::searchLock);
        juce::StringArray names;
        for (const auto& p : pack(packName).getChildWithName("presets"))
            names.add(p.getProperty("name").toString());
        names.sort(true);
        return names.joinIntoString(",");
    }
    void type(const juce::String& text)
    {
        juce::Label box;
        box.setText(text, juce::dontSendNotification);
        layout->labelTextChanged(&box);
    }
    void store(const juce::URL& url, const juce::String& json)
    {
        client().saveResponse(url, json);
        client().sendChangeMessage();
    }

    // `count` presets named "alpha NNNN" and as many "beta NNNN", spread over packs "Pack 00" to
    // "Pack 29" (each a folder of the user preset folder), listed in the processor's presets tree.
    juce::StringArray makePresets(int count)
    {
        fx->setPresetProperty("name", "Seed");
        fx->setPresetProperty("pack", "");
        EXPECT_TRUE(fx->saveCurrentPreset());
        const auto folder = fx->getUserPresetFolder();
        const auto seed = folder.getChildFile("Seed.fx");
        EXPECT_TRUE(seed.existsAsFile());
        juce::StringArray names;
        for (int i = 0; i < count; ++i)
            for (const char* word : {"alpha", "beta"})
            {
                const auto name = juce::String(word) + " " + juce::String(i).paddedLeft('0', 4);
                const auto pack = folder.getChildFile("Pack " + juce::String(i % 30).paddedLeft('0', 2));
                pack.createDirectory();
                EXPECT_TRUE(seed.copyFileTo(pack.getChildFile(name + ".fx")));
                names.add(name);
            }
        seed.deleteFile();
        EXPECT_TRUE(runMessagesUntil([&]
                                     {
                                         fx->refreshPresetsTree();
                                         return fx->presetsTree.getNumChildren() == names.size(); },
                                     60000));
        return names;
    }

    // "" when the listed names are the expected ones, else how many entries are extra and missing,
    // with the first of each.
    static std::string difference(const juce::String& listed, const juce::StringArray& expected)
    {
        const auto shown = juce::StringArray::fromTokens(listed, ",", "");
        juce::StringArray extra, missing;
        for (const auto& name : shown)
            if (name.isNotEmpty() && !expected.contains(name))
                extra.add(name);
        for (const auto& name : expected)
            if (!shown.contains(name))
                missing.add(name);
        if (extra.isEmpty() && missing.isEmpty() && shown.size() == expected.size())
            return {};
        return (juce::String(shown.size()) + " listed, " + juce::String(extra.size()) + " extra (" + extra[0] + "), " + juce::String(missing.size()) + " missing (" + missing[0] + ")")
            .toStdString();
    }

    // What the results must be after a pass for `text`: every preset whose name holds it, in
    // "All" and in its own pack, and nothing else.
    void expectExactlyTheHitsOf(const juce::String& text, const juce::StringArray& all)
    {
        juce::StringArray hits;
        std::map<juce::String, juce::StringArray> byPack;
        for (const auto& name : all)
            if (name.containsIgnoreCase(text))
            {
                hits.add(name);
                byPack["Pack " + juce::String(name.getTrailingIntValue() % 30).paddedLeft('0', 2)].add(name);
            }
        hits.sort(true);
        ASSERT_FALSE(hits.isEmpty()) << text;
        EXPECT_EQ(difference(presetNames("All"), hits), "") << "in All, for " << text;

        juce::StringArray expectedPacks{"All"}, wrongPacks;
        std::string firstWrong;
        for (auto& [packName, names] : byPack)
        {
            expectedPacks.add(packName);
            if (const auto d = difference(presetNames(packName), names); !d.empty())
            {
                if (wrongPacks.isEmpty())
                    firstWrong = d;
                wrongPacks.add(packName);
            }
        }
        EXPECT_TRUE(wrongPacks.isEmpty()) << wrongPacks.size() << " packs wrong for " << text << ", " << wrongPacks[0] << ": " << firstWrong;
        auto shown = juce::StringArray::fromTokens(packNames(), ",", "");
        shown.sort(true);
        expectedPacks.sort(true);
        EXPECT_EQ(shown.joinIntoString(",").toStdString(), expectedPacks.joinIntoString(",").toStdString()) << "text " << text;
    }

    // Counts what the passes add to the results, on the thread that adds it, without any lock (a
    // test that took searchLock to look would wait for a pass that holds it throughout).
    // It also lingers a little on each addition, so that a pass lasts long enough for the test to
    // type into it on any machine (the lingering is part of the merge it happens in).
    struct AddedCounter : juce::ValueTree::Listener
    {
        void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override
        {
            ++added;
            std::this_thread::sleep_for(std::chrono::microseconds(lingerUs.load()));
        }
        std::atomic<int> added{0};
        std::atomic<int> lingerUs{0};
    };
    void countAdditions(int lingerUs)
    {
        counter = std::make_unique<AddedCounter>();
        counter->lingerUs = lingerUs;
        layout->resultsTree.addListener(counter.get());
    }
    // Types `first`, waits until its pass has merged some of its hits but not all, and returns.
    void typeAndWaitForThePassToRun(const juce::String& first, int hits)
    {
        const int before = counter->added.load();
        type(first);
        // Without running messages: a message that waits for the pass would hide its middle.
        const auto end = juce::Time::getMillisecondCounter() + 10000;
        while (counter->added.load() - before < 20 && juce::Time::getMillisecondCounter() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(counter->added.load() - before, 20) << "no pass for " << first;
        ASSERT_LT(counter->added.load() - before, 2 * hits) << "the pass ended before the next text came";
    }

    LoopbackService service;
    std::unique_ptr<SceneEffect> fx;
    LibraryManager* library = nullptr;
    std::unique_ptr<SearchLayout> layout;
    std::unique_ptr<AddedCounter> counter;
};

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}
} // namespace

TEST_F(SearchLayoutTest, TheLocalPassListsPresetsAndPacksAndFollowsTheText)
{
    savePresets();
    layout = std::make_unique<SearchLayout>(fx.get());
    settle();
    EXPECT_EQ(packNames(), "All,Warm Pack,User");
    EXPECT_EQ(presetNames("All"), "Loud,Soft");
    EXPECT_EQ(presetNames("User"), "Loud");
    EXPECT_EQ((int) pack("All").getProperty("id"), -1);

    type("loud");
    settle();
    EXPECT_EQ(packNames(), "All,User");
    EXPECT_EQ(presetNames("All"), "Loud");

    // The placeholder text clears the search text; typed again on an empty text it does nothing.
    type("SEARCH");
    settle();
    EXPECT_EQ(layout->getSearchParams()->searchText, "");
    EXPECT_EQ(presetNames("All"), "Loud,Soft");
    {
        const juce::ScopedLock sl(SearchLayout::searchLock);
        layout->resultsTree.setProperty("marker", 1, nullptr);
    }
    type("search");
    settle();
    EXPECT_TRUE(layout->resultsTree.hasProperty("marker"));
}

TEST_F(SearchLayoutTest, OnlineHitsMergeWithLocalOnesPageUpToThreeAndPurchasesMarkOwned)
{
    savePresets();
    service.setReplyMaker("/presets/get_presets/", [](const RecordedRequest& r)
                          {
                              const auto page = r.field("page");
                              return "{\"presets\":[{\"id\":3,\"name\":\"soft\",\"pack\":\"Warm Pack\",\"tags\":\"online " + page + "\"}],"
                                     "\"pagination\":{\"page\":" + page + ",\"pages\":5}}"; });
    layout = std::make_unique<SearchLayout>(fx.get());
    settle();

    std::set<std::string> pages;
    for (const auto& r : service.requestsTo("/presets/get_presets/"))
        pages.insert(r.field("page"));
    EXPECT_EQ(pages, (std::set<std::string>{"1", "2", "3"}));
    EXPECT_EQ(layout->getSearchParams()->lastPage, 5);

    // Found locally and online: one entry, the online record's.
    EXPECT_EQ(presetNames("Warm Pack"), "soft");
    EXPECT_EQ(presetNames("All"), "Loud,soft");
    EXPECT_TRUE(pack("All").getChildWithName("presets").getChildWithProperty("id", 3).getProperty("tags").toString().startsWith("online"));

    store(juce::URL(client().getApiBase() + "presets/purchase/"), "{\"preset_id\":3}");
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    for (const auto& name : {"All", "Warm Pack"})
        EXPECT_TRUE((bool) pack(name).getChildWithName("presets").getChildWithProperty("id", 3).getProperty("owned")) << name;
    for (const auto& r : client().getResponses())
        EXPECT_FALSE(r.url.toString(false).endsWith("presets/purchase/"));

    // Another product's reply stays for its own browser.
    store(juce::URL(client().getApiBase() + "presets/get_presets/").withParameter("product_name", "Other Product"),
          "{\"presets\":[{\"id\":9,\"name\":\"Foreign\",\"pack\":\"Elsewhere\"}]}");
    settle();
    EXPECT_FALSE(pack("Elsewhere").isValid());
    bool kept = false;
    for (const auto& r : client().getResponses())
        kept = kept || r.url.toString(true).contains("Other");
    EXPECT_TRUE(kept);
}

TEST_F(SearchLayoutTest, MergeRules)
{
    layout = std::make_unique<SearchLayout>(fx.get());
    settle();
    layout->clearSearch();

    auto record = [](juce::var id, const juce::String& name, const juce::String& tags)
    {
        juce::ValueTree r("preset");
        r.setProperty("id", id, nullptr);
        r.setProperty("name", name, nullptr);
        r.setProperty("tags", tags, nullptr);
        return r;
    };
    auto tagsIn = [&](const juce::String& packName)
    {
        const juce::ScopedLock sl(SearchLayout::searchLock);
        juce::StringArray tags;
        for (const auto& p : pack(packName).getChildWithName("presets"))
            tags.add(p.getProperty("tags").toString());
        return tags.joinIntoString(",");
    };

    // Online records with different ids and the same name (any case) are one entry, refreshed.
    layout->addPresetResultToPack("P", record(1, "Pad", "first"), true);
    layout->addPresetResultToPack("P", record(2, "PAD", "second"), true);
    EXPECT_EQ(tagsIn("P"), "second");
    EXPECT_EQ(tagsIn("All"), "second");
    // A local hit never changes an online one.
    layout->addPresetResultToPack("P", record(1, "Pad", "local"), false);
    EXPECT_EQ(tagsIn("P"), "second");

    // Clip replies: "All" made by them has no id, existing clips are never updated.
    layout->clearSearch();
    juce::ValueTree clips("clips");
    for (const auto& [id, title] : {std::pair<int, const char*>{5, "one"}, {5, "changed"}, {6, "two"}})
    {
        juce::ValueTree clip("clip");
        clip.setProperty("id", id, nullptr);
        clip.setProperty("title", title, nullptr);
        clips.appendChild(clip, nullptr);
    }
    juce::ValueTree reply("response");
    reply.appendChild(clips, nullptr);
    layout->addOnlineResults(reply);
    EXPECT_EQ(layout->resultsTree.getProperty("searchtype").toString(), "clips");
    EXPECT_FALSE(pack("All").hasProperty("id"));
    EXPECT_EQ(pack("All").getChildWithName("presets").getNumChildren(), 2);
    EXPECT_EQ(pack("User").getChildWithName("presets").getChild(0).getProperty("title").toString(), "one");

    // Owned marking reaches every node with the id, packs included.
    layout->clearSearch();
    layout->addPresetResultToPack("P", record(7, "Seven", ""), true);
    pack("P").setProperty("id", 7, nullptr);
    layout->setOwned(layout->resultsTree, 7);
    EXPECT_TRUE((bool) pack("P").getProperty("owned"));
    EXPECT_TRUE((bool) pack("P").getChildWithName("presets").getChild(0).getProperty("owned"));
    EXPECT_TRUE((bool) pack("All").getChildWithName("presets").getChild(0).getProperty("owned"));
    EXPECT_FALSE(pack("All").hasProperty("owned"));

    // Pack replies without children change nothing.
    const auto before = layout->resultsTree.createCopy();
    layout->addOnlineResults(juce::ValueTree("response"));
    layout->addOnlineResults({});
    EXPECT_TRUE(layout->resultsTree.isEquivalentTo(before));
}

// The merges find their entries by key; after entries changed their id or name, and after a list
// changed behind the layout, they still find what a walk through the list finds.
TEST_F(SearchLayoutTest, MergesFindWhatAWalkFindsAfterRenamesAndOutsideChanges)
{
    layout = std::make_unique<SearchLayout>(fx.get());
    settle();
    layout->clearSearch();

    auto entries = [&](const juce::String& packName)
    {
        const juce::ScopedLock sl(SearchLayout::searchLock);
        juce::StringArray listed;
        for (const auto& p : pack(packName).getChildWithName("presets"))
            listed.add(p.getProperty("id").toString() + ":" + p.getProperty("name").toString());
        return listed.joinIntoString(",").toStdString();
    };
    const struct
    {
        int id;
        const char* name;
        bool update;
        const char* expected; // the pack's entries afterwards, id:name in list order
    } steps[] = {
        {1, "Pad", true, "1:Pad"},
        {2, "PAD", true, "2:PAD"},                      // by name; the entry takes id 2
        {1, "Other", true, "2:PAD,1:Other"},            // id 1 has gone with the rename
        {3, "other", true, "2:PAD,3:other"},            // by name again
        {1, "Lead", false, "2:PAD,3:other,1:Lead"},     // new
        {3, "Renamed", true, "2:PAD,3:Renamed,1:Lead"}, // by id; the name changes
        {9, "OTHER", true, "2:PAD,3:Renamed,1:Lead,9:OTHER"},
        {9, "renamed", false, "2:PAD,3:Renamed,1:Lead,9:OTHER"},
    };
    for (const auto& step : steps)
    {
        juce::ValueTree r("preset");
        r.setProperty("id", step.id, nullptr);
        r.setProperty("name", step.name, nullptr);
        layout->addPresetResultToPack("P", r, step.update);
        EXPECT_EQ(entries("P"), step.expected) << step.id << " " << step.name;
        EXPECT_EQ(entries("All"), step.expected) << step.id << " " << step.name;
    }

    // A list changed behind the layout: an entry taken out is merged anew, an entry put in (with
    // an id given as text) is found by its id.
    {
        const juce::ScopedLock sl(SearchLayout::searchLock);
        auto list = pack("P").getChildWithName("presets");
        list.removeChild(0, nullptr);
        juce::ValueTree outside("preset");
        outside.setProperty("id", "12", nullptr);
        outside.setProperty("name", "Outside", nullptr);
        list.appendChild(outside, nullptr);
    }
    for (const auto& [id, name] : {std::pair<int, const char*>{2, "pad"}, {12, "Twelve"}})
    {
        juce::ValueTree r("preset");
        r.setProperty("id", id, nullptr);
        r.setProperty("name", name, nullptr);
        layout->addPresetResultToPack("P", r, true);
    }
    EXPECT_EQ(entries("P"), "3:Renamed,1:Lead,9:OTHER,12:Twelve,2:pad");
}

TEST_F(SearchLayoutTest, TablesAskTheLibrarysClientForTheNextPage)
{
    auto& query = client().lastSearch;
    query.reset();
    query.productName = fx->getName();
    query.searchType = SEARCH_PRESETS;
    query.page = 1;
    query.lastPage = 5;

    ValueTreeTable table(juce::ValueTree("results"));
    table.getMoreResults();
    ASSERT_TRUE(runMessagesUntil([&]
                                 {
                                     for (const auto& r : service.requestsTo("/presets/get_presets/"))
                                         if (r.field("page") == "2")
                                             return true;
                                     return false; }));
    EXPECT_EQ(client().lastSearch.page, 2);

    // At the last page nothing more is asked.
    ASSERT_TRUE(runMessagesUntil([&]
                                 { return client().getNumQueuedRequests() == 0 && !client().isThreadRunning(); }));
    query.page = 5;
    const auto before = service.countTo("/presets/get_presets/");
    table.getMoreResults();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    EXPECT_EQ(service.countTo("/presets/get_presets/"), before);
}

// The item table's purchases reach the service through the library's client, with the store's
// messages and the balance of the reply.
TEST_F(SearchLayoutTest, TablePurchasesGoThroughTheLibrarysClientWithTheirMessages)
{
    std::mutex lock;
    std::vector<std::string> shown;
    ovlin::online::setMessageFunction([&](const juce::String& text)
                                      {
                                          const std::lock_guard<std::mutex> l(lock);
                                          shown.push_back(text.toStdString()); });
    auto user = fx->getSharedData().getUserData();
    user.removeProperty("id", nullptr);

    ValueTreeTable table(juce::ValueTree("results"));
    EXPECT_FALSE(table.purchase_QM_preset(5));

    user.setProperty("id", 42, nullptr);
    user.setProperty("email", "ann@example.org", nullptr);
    service.setReply("/presets/purchase/", R"({"balance": 12.5})");
    EXPECT_TRUE(table.purchase_QM_preset(5));
    EXPECT_DOUBLE_EQ(fx->getSharedData().getUserBalance(), 12.5);
    service.setReply("/presets/purchase/", "<html>busy</html>", "text/html");
    EXPECT_FALSE(table.purchase_QM_preset(6));

    table.purchase_clip(9);
    EXPECT_TRUE(runMessagesUntil([&]
                                 { return service.countTo("/clip/purchase/") == 1; }));
    const auto bought = service.requestsTo("/presets/purchase/");
    ASSERT_EQ(bought.size(), 2u);
    EXPECT_EQ(bought[0].field("user_id"), "42");
    EXPECT_EQ(bought[0].field("preset_id"), "5");
    EXPECT_EQ(service.requestsTo("/clip/purchase/")[0].field("clip_id"), "9");
    {
        const std::lock_guard<std::mutex> l(lock);
        EXPECT_EQ(shown, (std::vector<std::string>{"Not Logged In!", "Purchase Complete!", "Purchase Failed!"}));
    }

    ovlin::online::setMessageFunction(nullptr);
    fx->getSharedData().logout();
}

//==================================================================================================
// Newest text only.

// A text typed while the pass of the previous one runs: after the passes only its hits are shown.
TEST_F(SearchLayoutTest, ATextTypedDuringAPassLeavesOnlyItsOwnHits)
{
    const auto names = makePresets(1500);
    layout = std::make_unique<SearchLayout>(fx.get());
    settle();
    EXPECT_EQ(pack("All").getChildWithName("presets").getNumChildren(), 3000);

    countAdditions(50);
    typeAndWaitForThePassToRun("beta", 1500);
    type("alpha");
    settle();
    expectExactlyTheHitsOf("alpha", names);
}

// Twenty texts 30 ms apart, each arriving while earlier passes run or are about to: the results
// are exactly those of the last text.
TEST_F(SearchLayoutTest, TwentyTextsTypedQuicklyEndWithTheLastTextsHitsExactly)
{
    const auto names = makePresets(1500);
    layout = std::make_unique<SearchLayout>(fx.get());
    settle();
    countAdditions(20);

    const juce::StringArray texts{"beta", "alpha", "beta 1", "alpha 0", "beta 00", "ALPHA 1", "beta", "a",
                                  "alpha 14", "beta 0", "alpha", "beta 01", "b", "alpha 00", "BETA", "alpha 1",
                                  "beta 1", "alpha", "beta 01", "beta 012"};
    ASSERT_EQ(texts.size(), 20);
    for (const auto& text : texts)
    {
        type(text);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
    }
    settle();
    expectExactlyTheHitsOf("beta 012", names);
}

// The message thread's longest wait while a new text arrives during a pass over 6000 presets:
// the handler itself, and then, while the new pass runs, each take of the two locks that the
// message thread's own work takes (the columns read the results under searchLock, the library's
// queries hold libraryLock). Each may wait for one merge, never for the pass.
TEST_F(SearchLayoutTest, ANewTextDuringALargePassKeepsTheMessageThreadResponsive)
{
    // Instrumented, one merge takes longer, and a whole pass longer still.
    constexpr double boundMs = 50.0 * slowdown;
    const auto names = makePresets(3000);
    layout = std::make_unique<SearchLayout>(fx.get());
    settle();
    countAdditions(20);

    for (const auto& [first, next] : {std::pair<const char*, const char*>{"beta", "alpha"}, {"alpha", "beta 1"}})
    {
        typeAndWaitForThePassToRun(first, 3000);
        const auto start = Clock::now();
        type(next);
        const double handlerMs = msSince(start);

        double searchLockMs = 0.0, libraryLockMs = 0.0;
        int samples = 0;
        const auto end = Clock::now() + std::chrono::milliseconds((int) (20000 * slowdown));
        while (layout->isSearching() && Clock::now() < end)
        {
            auto before = Clock::now();
            {
                const juce::ScopedLock sl(SearchLayout::searchLock);
                searchLockMs = std::max(searchLockMs, msSince(before));
            }
            before = Clock::now();
            {
                const juce::ScopedLock sl(library->libraryLock);
                libraryLockMs = std::max(libraryLockMs, msSince(before));
            }
            ++samples;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_LT(handlerMs, boundMs) << "typing " << next;
        EXPECT_LT(searchLockMs, boundMs) << "searchLock after typing " << next;
        EXPECT_LT(libraryLockMs, boundMs) << "libraryLock after typing " << next;
        EXPECT_GE(samples, 10) << "the pass for " << next << " ended before it was watched";
        settle();
        expectExactlyTheHitsOf(next, names);
    }
}

// Closing a browser while its pass runs over a large library and an online reply waits to be
// merged: both threads are told first and then waited for, each looks at its flag before every
// record, and neither is ever killed (a kill aborts the whole process, so the case runs in a
// child process of its own, which must end normally).
TEST_F(SearchLayoutTest, ClosingABrowserDuringALargePassEndsBothThreadsPromptly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            makePresets(3000);
            layout = std::make_unique<SearchLayout>(fx.get());
            settle();
            // Long enough a pass (about 6000 additions) that the parser would wait behind it for
            // over a second.
            countAdditions(400);
            typeAndWaitForThePassToRun("beta", 3000);
            // Handed to the parser straight from the client's side (the message thread may be
            // busy with the pass's changes).
            API_Adaptor::Response reply;
            reply.url = juce::URL(client().getApiBase() + "presets/get_presets/").withParameter("page", "1");
            reply.body = "{\"presets\":[{\"id\":3,\"name\":\"online one\",\"pack\":\"Warm Pack\"}]}";
            reply.status = 200;
            layout->resultsParser.addResponseToParse(reply);
            juce::Thread::sleep(50);
            const bool runningBoth = layout->isSearching() && counter->added.load() < 3000;

            const auto overstays = ovlin::threads::overstayCount();
            const auto start = Clock::now();
            layout.reset();
            const double closeMs = msSince(start);
            counter.reset();
            std::fprintf(stderr, "pass and parser running at the close: %d, close took %.0f ms\n", (int) runningBoth, closeMs);
            const bool held = runningBoth && closeMs < 1000.0 && ovlin::threads::overstayCount() == overstays && !::testing::Test::HasFailure();
            std::fprintf(stderr, held ? "case held\n" : "case failed\n");
            std::fflush(stderr);
            std::_Exit(held ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "case held");
}

//==================================================================================================
// Downloads the library installs.

// A finished zip download is the library's to install, with or without browsers open: it is
// unpacked once, its archive leaves the downloads folder and its reply leaves the store.
TEST_F(SearchLayoutTest, AFinishedZipDownloadIsInstalledOnceWhateverTheBrowsersOpen)
{
    std::mutex shownLock;
    juce::StringArray shown;
    EditorMakers::setToastFunction([&](const juce::String& text)
                                   {
                                       const std::lock_guard<std::mutex> l(shownLock);
                                       shown.add(text); });
    // The editors' message window comes back however the test ends.
    struct RestoreToasts
    {
        ~RestoreToasts()
        {
            EditorMakers::setToastFunction([](const juce::String& text)
                                           { displayMessageWindow(text); });
        }
    } restore;

    juce::MemoryOutputStream zipBytes;
    {
        juce::ZipFile::Builder builder;
        const juce::String text = "<zipped/>";
        builder.addEntry(new juce::MemoryInputStream(text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 0,
                         "Presets/State Test FX/Zipped/Zipped One.fx", juce::Time::getCurrentTime());
        ASSERT_TRUE(builder.writeToStream(zipBytes, nullptr));
    }
    service.setFile("/packs/zipped.zip", std::string(static_cast<const char*>(zipBytes.getData()), zipBytes.getDataSize()));
    const auto installed = presetDir().getChildFile("State Test FX/Zipped/Zipped One.fx");
    const auto archive = downloadDirectory().getChildFile("packs/zipped.zip");

    for (const int browsers : {0, 1, 2})
    {
        SCOPED_TRACE(juce::String(browsers) + " browsers open");
        installed.deleteFile();
        {
            const std::lock_guard<std::mutex> l(shownLock);
            shown.clear();
        }
        std::vector<std::unique_ptr<SearchLayout>> open;
        for (int i = 0; i < browsers; ++i)
            open.push_back(std::make_unique<SearchLayout>(fx.get()));

        library->downloadFile(juce::URL(client().getApiBase() + "packs/zipped.zip"));
        EXPECT_TRUE(runMessagesUntil([&]
                                     { return installed.existsAsFile(); },
                                     5000));
        juce::MessageManager::getInstance()->runDispatchLoopUntil(200);

        EXPECT_EQ(installed.loadFileAsString(), "<zipped/>");
        EXPECT_FALSE(archive.existsAsFile());
        {
            const std::lock_guard<std::mutex> l(shownLock);
            EXPECT_EQ(shown.joinIntoString("|").toStdString(), "New Presets Installed");
        }
        for (const auto& r : client().getResponses())
            EXPECT_FALSE(r.url.toString(false).startsWith("file") && r.body.endsWith(".zip")) << r.body;
        open.clear();
    }
}

// A pack's tile reads the pack's properties on the message thread without a lock (its name, its
// product, its art link): a search thread that wrote them into a pack already in the results could
// reallocate the property list under that read. Whichever thread finds what a shown pack takes,
// the pack changes on the message thread only, and it does take it.
TEST_F(SearchLayoutTest, ShownPacksTakeNewPropertiesOnTheMessageThreadOnly)
{
    savePresets();
    layout = std::make_unique<SearchLayout>(fx.get());
    settle();
    ASSERT_TRUE(pack("Warm Pack").isValid());
    // A pack only the web knows, shown before the cases run (made here, on the message thread).
    juce::ValueTree far("pack");
    far.setProperty("name", "Far Pack", nullptr);
    layout->addPackResult(far);
    settle();
    ASSERT_TRUE(pack("Far Pack").isValid());

    struct WritingThreads : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override
        {
            ++changes;
            if (!juce::MessageManager::existsAndIsCurrentThread())
                ++offMessageThread;
        }
        std::atomic<int> changes{0}, offMessageThread{0};
    };

    auto response = [](const char* path, juce::ValueTree tree)
    {
        API_Adaptor::Response r;
        r.url = juce::URL(API_Adaptor::getApiBase() + path);
        r.tree = tree;
        return r;
    };
    // The web's record of a pack (the library keeps only records with an id).
    auto packRecord = [](const char* name, int count)
    {
        juce::ValueTree record("pack");
        record.setProperty("id", juce::String(name) == "Far Pack" ? 8 : 7, nullptr);
        record.setProperty("name", name, nullptr);
        record.setProperty("preset_count", count, nullptr);
        return record;
    };
    const struct
    {
        const char* label;
        const char* packName;
        std::function<void(int count)> deliver;
    } cases[] = {
        {"the local pass finds the library's newer record", "Warm Pack", [&](int count)
         {
             library->updatePackMeta(fx->getName(), packRecord("Warm Pack", count));
             layout->searchLocal();
         }},
        {"the parser merges the pack's own record", "Warm Pack", [&](int count)
         { layout->resultsParser.addResponseToParse(response("presets/get_pack/", packRecord("Warm Pack", count))); }},
        {"the parser merges a pack search's hit", "Far Pack", [&](int count)
         {
             // The hit takes the library's record of the pack, as the library has one.
             library->updatePackMeta(fx->getName(), packRecord("Far Pack", count));
             juce::ValueTree reply("response"), packs("packs");
             packs.appendChild(packRecord("Far Pack", count), nullptr);
             reply.appendChild(packs, nullptr);
             layout->resultsParser.addResponseToParse(response("presets/search_packs/", reply));
         }},
    };

    int count = 40;
    for (const auto& c : cases)
    {
        ++count;
        auto shown = pack(c.packName);
        ASSERT_TRUE(shown.isValid()) << c.label;
        // Added while every thread is idle: the list of listeners is not the threads' to share.
        WritingThreads threads;
        shown.addListener(&threads);
        c.deliver(count);
        EXPECT_TRUE(runMessagesUntil([&]
                                     { return (int) pack(c.packName).getProperty("preset_count", 0) == count; }))
            << c.label;
        settle();
        shown.removeListener(&threads);
        EXPECT_GT(threads.changes.load(), 0) << c.label;
        EXPECT_EQ(threads.offMessageThread.load(), 0) << c.label << ": changed on another thread";
        EXPECT_EQ(pack(c.packName), shown) << c.label << ": the shown pack was replaced";
    }
}
