/*
 * Checks what the library answers from its own trees, without the web service. The tests append
 * hand-made sample and track nodes to a loaded, empty library and then search them, build menus
 * from them or sort them. Search hits are copies that also gather in a result tree shared by
 * successive searches, so their number has to be followed across queries. Menus are flattened into
 * plain records to compare grouping, order and ids. The last test holds the library's lock on a
 * second thread to show that sorting gives way instead of waiting.
 */
#include "LibraryTestSupport.h"

using namespace ovlin::test;

namespace
{
// Properties are set without an undo manager. A property that is not listed stays absent, so a
// search also meets nodes without an artist, album or tempo.
juce::ValueTree item(const juce::String& type, std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree t(type);
    for (const auto& [name, value] : properties)
        t.setProperty(name, value, nullptr);
    return t;
}

struct MenuItemInfo
{
    juce::String submenu;
    int id;
    juce::String text;
};

// Goes exactly one level down and keeps the menu's order. A top entry without a submenu is
// reported as a failure and then skipped, so the loop never follows a null pointer.
std::vector<MenuItemInfo> flatten(const juce::PopupMenu& menu)
{
    std::vector<MenuItemInfo> items;
    for (juce::PopupMenu::MenuItemIterator top(menu); top.next();)
    {
        auto& sub = top.getItem();
        EXPECT_NE(sub.subMenu, nullptr);
        if (sub.subMenu == nullptr)
            continue;
        for (juce::PopupMenu::MenuItemIterator inner(*sub.subMenu); inner.next();)
            items.push_back({sub.text, inner.getItem().itemID, inner.getItem().text});
    }
    return items;
}

// A query record as the browser builds one.
SearchParameters query(const juce::String& text, bool local = true, bool online = true)
{
    SearchParameters q;
    q.searchText = text;
    q.searchLocal = local;
    q.searchOnline = online;
    return q;
}

class LocalSearchTest : public LibraryTest
{
protected:
    // The library is idle before a test adds nodes, so its first scan cannot mix with them.
    void SetUp() override
    {
        LibraryTest::SetUp();
        makeLibrary();
    }
};
} // namespace

TEST_F(LocalSearchTest, SearchesTitlesArtistsAlbumsAndTempo)
{
    library->samplesTree.appendChild(item("Sample", {{"title", "Big Drum Loop"}, {"artist", "X"}}), nullptr);
    library->samplesTree.appendChild(item("Sample", {{"title", "Pad"}, {"tempo", 120}}), nullptr);
    library->tracksTree.appendChild(item("Track", {{"title", "Song"}, {"album", "Drums"}}), nullptr);
    library->tracksTree.appendChild(item("Track", {{"title", "Other"}}), nullptr);

    // Matching ignores case and accepts part of a value: "x" finds the artist "X", "12" finds the
    // tempo 120, and "drum" finds the song through its album "Drums". An empty text matches
    // everything. Samples come before tracks.
    const struct
    {
        const char* text;
        const char* titles;
    } cases[] = {{"drum", "Big Drum Loop,Song"}, {"12", "Pad"}, {"x", "Big Drum Loop"}, {"", "Big Drum Loop,Pad,Song,Other"}, {"nothing", ""}};
    int gathered = 0;
    for (const auto& c : cases)
    {
        // Whether the query also goes to the web service takes no part in the local search.
        const auto results = library->searchAudio(query(c.text, true, false));
        juce::StringArray titles;
        for (const auto& hit : results)
            titles.add(hit.getProperty("title").toString());
        EXPECT_EQ(titles.joinIntoString(","), c.titles) << c.text;
        // The cases add 2, 1, 1, 4 and 0 hits, so the shared result tree must hold 8 after the
        // loop.
        gathered += results.getNumChildren();
        // The hits are copies.
        if (results.getNumChildren() > 0)
            EXPECT_NE(results.getChild(0), library->samplesTree.getChild(0));
    }
    // Local hits gather, never cleared.
    EXPECT_EQ(library->searchResults.getNumChildren(), gathered);
    // With the local search switched off the answer is an invalid tree, not an empty one, and
    // nothing is added to the gathered hits.
    EXPECT_FALSE(library->searchAudio(query("drum", false)).isValid());
    EXPECT_EQ(library->searchResults.getNumChildren(), gathered);
    // Plug-ins are never searched: whatever the query, no result.
    for (const auto& q : {query("drum"), query(""), query("drum", false, false)})
    {
        const auto plugs = library->searchForPlugs(q);
        EXPECT_TRUE(plugs.isValid());
        EXPECT_EQ(plugs.getType().toString(), "results");
        EXPECT_EQ(plugs.getNumChildren(), 0);
    }
}

TEST_F(LocalSearchTest, MenusGroupByArtist)
{
    // The nodes go in out of order on purpose, so that a menu in the right order shows real
    // sorting.
    for (const auto& [artist, title] : {std::pair{"B", "b1"}, std::pair{"A", "a2"}, std::pair{"A", "a1"}})
        library->samplesTree.appendChild(item("Sample", {{"artist", artist}, {"title", title}}), nullptr);
    for (const auto& [artist, title] : {std::pair{"B", "t1"}, std::pair{"A", "t2"}, std::pair{"B", "t3"}})
        library->tracksTree.appendChild(item("Track", {{"artist", artist}, {"title", title}}), nullptr);

    // Each artist appears once, in the order first met, so B stays ahead of A here although the
    // menus sort by artist.
    EXPECT_EQ(library->getArtistList().joinIntoString(","), "B,A");

    const auto samples = flatten(library->getSamplesMenu());
    ASSERT_EQ(samples.size(), 3u);
    // Sample ids start at 100000 and run on across the submenus in sorted order, so "b1" under B
    // follows "a2" under A with 100002.
    const MenuItemInfo expectedSamples[] = {{"A", 100000, "a1"}, {"A", 100001, "a2"}, {"B", 100002, "b1"}};
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(samples[i].submenu, expectedSamples[i].submenu);
        EXPECT_EQ(samples[i].id, expectedSamples[i].id);
        EXPECT_EQ(samples[i].text, expectedSamples[i].text);
    }

    const auto tracks = flatten(library->getTracksMenu());
    ASSERT_EQ(tracks.size(), 3u);
    // Track ids start at 1, well apart from the sample ids. Sorted by artist and then title the
    // tracks are A/t2, B/t1 and B/t3, which get 1, 2 and 3.
    EXPECT_EQ(tracks[0].id, 1);
    EXPECT_EQ(tracks[0].submenu, "A");
    EXPECT_EQ(tracks[2].id, 3);
    EXPECT_EQ(tracks[2].text, "t3");

    library->samplesTree.removeAllChildren(nullptr);
    EXPECT_EQ(library->getSamplesMenu().getNumItems(), 0);
}

TEST_F(LocalSearchTest, SortingSamplesSkipsWhileTheLockIsTaken)
{
    for (const auto& title : {"b", "a"})
        library->samplesTree.appendChild(item("Sample", {{"artist", "A"}, {"title", title}}), nullptr);
    {
        std::atomic<bool> held{false}, release{false};
        // The lock has to be held by another thread, because a JUCE critical section lets its own
        // thread in again and the sort would then go ahead.
        std::thread holder([&]
                           {
                               const juce::ScopedLock sl(library->libraryLock);
                               held = true;
                               while (!release)
                                   std::this_thread::yield(); });
        // Without this wait the sort could run before the other thread has the lock.
        while (!held)
            std::this_thread::yield();
        // The lock is released only further down, so a sort that waited for it would hang the test
        // here.
        library->sortSamples();
        EXPECT_EQ(library->samplesTree.getChild(0).getProperty("title").toString(), "b");
        // The holder uses both flags by reference, so it must end before they go out of scope. The
        // check above is an EXPECT for that reason: an early return would skip the join.
        release = true;
        holder.join();
    }
    library->sortSamples();
    EXPECT_EQ(library->samplesTree.getChild(0).getProperty("title").toString(), "a");
}
