/*
 * Checks the questions a loaded library answers and the changes it makes to its trees: presets,
 * ownership, assets, clips, lookups and deletion. The fixture starts each test with a fresh
 * library and records its web requests as text, so a test can tell whether something was answered
 * from the trees or had to be asked for. Tests fill the trees by hand with node(), call one method
 * and look at the trees, the disk or the recorded requests. Those that need web links set another
 * service address first and put the offline one back at the end.
 */
#include "common/OfflineGuard.h"
#include "LibraryTestSupport.h"

#include "online/WebServiceAddress.h"

using namespace ovlin::test;

namespace
{
// The properties are set in the order given, without an undo manager. An empty list gives a bare
// node of the type.
juce::ValueTree node(const juce::String& type, std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree t(type);
    for (const auto& [name, value] : properties)
        t.setProperty(name, value, nullptr);
    return t;
}

class LibraryQueriesTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        makeLibrary();
        // The hook is set after the library is made, so requests from before that are not
        // recorded. An entry is the endpoint, a "?" and the described fields, such as
        // "clip/get_audio_info/?id = 7".
        library->onWebRequest = [this](const LibraryManager::WebRequest& r)
        { requests.add(r.endpoint + "?" + r.fields.getDescription()); };
    }
    juce::StringArray requests;
};

// Makes the missing folders too, so a test can name a deep path at once. The content does not
// matter here, only that the file exists.
void touch(const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText("x");
}
} // namespace

// A product's list is made on the first request and kept under presetsTree; a second request
// returns the same node, as ValueTree equality compares nodes and not content. The clip product
// has no list of its own and gets samplesTree itself. An empty product name makes no list.
TEST_F(LibraryQueriesTest, PresetListsArePerProductAndTheClipProductsIsTheSamples)
{
    EXPECT_EQ(library->getPresetsListFor(LibraryManager::clipProduct), library->samplesTree);
    auto first = library->getPresetsListFor("Ovlin EQ");
    EXPECT_TRUE(first.hasType("Ovlin EQ"));
    EXPECT_EQ(first.getNumChildren(), 0);
    EXPECT_EQ(library->getPresetsListFor("Ovlin EQ"), first);
    EXPECT_EQ(first.getParent(), library->presetsTree);
    EXPECT_FALSE(library->getPresetsListFor("").isValid());

    first.appendChild(node("Preset", {{"name", "Warm"}, {"id", 12}}), nullptr);
    // The same preset can be found by number or by name: 12 is looked up as an id, "Warm" as a
    // name.
    EXPECT_EQ(library->getPreset("Ovlin EQ", 12).getProperty("name").toString(), "Warm");
    EXPECT_EQ((int) library->getPreset("Ovlin EQ", "Warm").getProperty("id"), 12);
    EXPECT_FALSE(library->getPreset("Ovlin EQ", 13).isValid());
    EXPECT_FALSE(library->getPreset("Other", "Warm").isValid());
}

// "Shared" and "Bright" exist in both folders but are listed once. Numbers are compared as
// numbers, so "pack 2" comes before "pack 10", and case does not split the order. Names with a
// leading dot are left out, as is notes.txt, which is not a preset.
TEST_F(LibraryQueriesTest, PacksAndPresetsAreListedFromBothPresetFoldersOnceInNaturalOrder)
{
    const auto factory = factoryPresetDir().getChildFile("Ovlin EQ");
    const auto user = presetDir().getChildFile("Ovlin EQ");
    for (const auto& pack : {"pack 10", "Shared", "Vol. 2"})
        factory.getChildFile(pack).createDirectory();
    for (const auto& pack : {"pack 2", "Shared", ".hidden"})
        user.getChildFile(pack).createDirectory();
    touch(factory.getChildFile("Shared/Bright.fx"));
    touch(user.getChildFile("Shared/Bright.fx"));
    touch(user.getChildFile("Shared/preset 10.fx"));
    touch(user.getChildFile("Shared/preset 9.fx"));
    touch(user.getChildFile("Shared/.half written.fx"));
    touch(user.getChildFile("Shared/notes.txt"));
    touch(user.getChildFile("Loose.fx"));

    // A pack is a folder, so its name is kept whole. Cutting it like a file name at the last dot
    // would turn "Vol. 2" into "Vol".
    EXPECT_EQ(library->listPresetPacks("Ovlin EQ").joinIntoString("|"), "pack 2|pack 10|Shared|Vol. 2");
    EXPECT_EQ(library->listPresetsInPack("Ovlin EQ", "Shared").joinIntoString("|"), "Bright|preset 9|preset 10");
    // An empty pack name means the presets lying directly in the product's folder, not all packs.
    EXPECT_EQ(library->listPresetsInPack("Ovlin EQ", "").joinIntoString("|"), "Loose");
    // Names that would lead out of the preset folders list nothing.
    for (const auto& hostile : {"..", "../..", "/etc", "a/b"})
    {
        // Each name is tried as a pack and as a product, since both become part of a folder path.
        EXPECT_TRUE(library->listPresetsInPack("Ovlin EQ", hostile).isEmpty()) << hostile;
        EXPECT_TRUE(library->listPresetPacks(hostile).isEmpty()) << hostile;
    }
}

// A preset is owned if it or its asset says so, or if the asset's producer is the user. Otherwise
// "dirty" must be present and false, and the preset must be free or in the Core pack. A price of 0
// without "dirty" is therefore not enough, and a missing price counts as 1, not as free. The last
// row guards the user number -1: a missing producer must not match it.
TEST_F(LibraryQueriesTest, PresetOwnership)
{
    // The preset comes by value, but a ValueTree is a handle, so the asset is added to the
    // caller's node and the same node is returned.
    auto withAsset = [](juce::ValueTree preset, std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        preset.appendChild(node("asset", properties), nullptr);
        return preset;
    };
    const struct
    {
        juce::ValueTree preset;
        int user;
        bool owned;
        const char* label;
    } cases[] = {
        {node("meta", {{"price", 0}}), 5, false, "free but without dirty"},
        {node("meta", {{"dirty", false}, {"price", 0}}), 5, true, "free and clean"},
        {node("meta", {{"dirty", false}, {"pack", "Core"}}), 5, true, "core pack"},
        {node("meta", {{"dirty", true}, {"pack", "Core"}}), 5, false, "dirty core"},
        {node("meta", {{"dirty", false}}), 5, false, "price missing counts as 1"},
        {node("meta", {{"owned", true}}), 5, true, "owned"},
        {withAsset(node("meta", {}), {{"owned", true}}), 5, true, "asset owned"},
        {withAsset(node("meta", {}), {{"producer_id", 5}}), 5, true, "own upload"},
        {withAsset(node("meta", {}), {{"producer_id", 6}}), 5, false, "someone else's"},
        {node("meta", {}), -1, false, "logged out, no producer"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LibraryManager::isPresetOwned(c.preset, c.user), c.owned) << c.label;
}

// An asset is filed among the samples under its id, and its type changes from "record" to
// "sample". An id of -1 is answered with an invalid tree and asks nothing.
TEST_F(LibraryQueriesTest, AssetsAreKeptUnderTheirIdAndUnknownOnesAreAskedFor)
{
    EXPECT_FALSE(library->getAsset(-1).isValid());
    EXPECT_TRUE(requests.isEmpty());

    auto asset = node("record", {{"id", 42}, {"owned", true}, {"title", "Kick"}});
    asset.appendChild(node("tags", {{"0", "drums"}}), nullptr);
    library->addOrUpdateAsset(asset);
    ASSERT_EQ(library->samplesTree.getNumChildren(), 1);
    EXPECT_TRUE(library->samplesTree.getChild(0).hasType("sample"));
    EXPECT_TRUE(library->isClipOwned(42));

    // The new record replaces the old one completely: "owned" and the tags are gone because this
    // record lacks them. A merge would leave an old ownership mark standing.
    library->addOrUpdateAsset(node("record", {{"id", 42}, {"title", "Kick 2"}}));
    ASSERT_EQ(library->samplesTree.getNumChildren(), 1);
    const auto kept = library->getAsset(42);
    EXPECT_EQ(kept.getProperty("title").toString(), "Kick 2");
    EXPECT_FALSE(kept.hasProperty("owned"));
    EXPECT_EQ(kept.getNumChildren(), 0);
    EXPECT_TRUE(requests.isEmpty());

    // For an unknown id the answer is false at once, and a request goes out for the missing
    // record. Id 42 above caused none, as the samples hold it.
    EXPECT_FALSE(library->isClipOwned(7));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].startsWith("clip/get_audio_info/?id = 7")) << requests[0];

    // Without a number as its id a record cannot be found again, so neither a missing id nor the
    // text "many" is filed.
    library->addOrUpdateAsset(node("record", {{"title", "no id"}}));
    library->addOrUpdateAsset(node("record", {{"id", "many"}}));
    EXPECT_EQ(library->samplesTree.getNumChildren(), 1);
}

// A clip with a path goes by its length, with the same limit of 60 seconds as scanned files, and a
// missing length makes it a sample. A clip with only a link is filed only if the link leads to a
// file already in the downloads. The link's "loop_p.mp3" matches "loop p.mp3" on disk, as the
// underscore stands for a space.
TEST_F(LibraryQueriesTest, ClipsAreFiledByLength)
{
    setWebServiceBase("http://127.0.0.1:9/");
    const auto downloaded = downloadDirectory().getChildFile("clips/loop p.mp3");
    touch(downloaded);
    const struct
    {
        juce::ValueTree clip;
        int samples, tracks;
        const char* label;
    } cases[] = {
        {node("clip", {{"path", "/x/short.wav"}, {"length", 59.9}}), 1, 0, "59.9 s"},
        {node("clip", {{"path", "/x/long.wav"}, {"length", 60.0}}), 0, 1, "60 s"},
        {node("clip", {{"path", "/x/none.wav"}}), 1, 0, "no length"},
        {node("clip", {{"preview_link", "http://127.0.0.1:9/clips/loop_p.mp3"}, {"length", 3}}), 1, 0, "downloaded preview"},
        {node("clip", {{"preview_link", "http://127.0.0.1:9/clips/other_p.mp3"}}), 0, 0, "preview not downloaded"},
        {node("clip", {{"download_link", "http://127.0.0.1:9/../../etc/passwd"}}), 0, 0, "link out of the downloads"},
        {node("clip", {{"title", "nothing"}}), 0, 0, "neither path nor link"},
    };
    for (const auto& c : cases)
    {
        // Both trees are emptied before each case, so the counts belong to that clip alone.
        library->samplesTree.removeAllChildren(nullptr);
        library->tracksTree.removeAllChildren(nullptr);
        library->addOrUpdateClip(c.clip);
        EXPECT_EQ(library->samplesTree.getNumChildren(), c.samples) << c.label;
        EXPECT_EQ(library->tracksTree.getNumChildren(), c.tracks) << c.label;
    }
    // The last case filed nothing, so the tree is empty and the next clip will be child 0. That
    // clip carries only a link, and the node must get the path of the local file.
    EXPECT_EQ(library->samplesTree.getNumChildren(), 0);
    library->addOrUpdateClip(node("clip", {{"preview_link", "http://127.0.0.1:9/clips/loop_p.mp3"}}));
    EXPECT_EQ(library->samplesTree.getChild(0).getProperty("path").toString(), downloaded.getFullPathName());

    // The same path again updates the node.
    library->addOrUpdateClip(node("clip", {{"path", downloaded.getFullPathName()}, {"title", "Loop"}}));
    ASSERT_EQ(library->samplesTree.getNumChildren(), 1);
    EXPECT_EQ(library->samplesTree.getChild(0).getProperty("title").toString(), "Loop");
    // The address is set apart from the library object and does not go away with it, so it is put
    // back by hand.
    setWebServiceBase(offlineServiceBase);
}

// A node is tested before its children, and its children before its next sibling. Key 1 is on both
// the parent and its child, and the parent is found. Key 2 is on a child of the first track and on
// the second track itself; the child is found, where a search level by level would return the
// second track.
TEST_F(LibraryQueriesTest, NodeLookupsGoInPreOrder)
{
    auto parent = node("Sample", {{"key", 1}, {"path", "/a"}});
    parent.appendChild(node("child", {{"key", 1}}), nullptr);
    library->samplesTree.appendChild(parent, nullptr);
    auto early = node("Track", {{"other", 2}});
    early.appendChild(node("deep", {{"key", 2}}), nullptr);
    library->tracksTree.appendChild(early, nullptr);
    library->tracksTree.appendChild(node("Track", {{"key", 2}}), nullptr);
    library->tracksTree.appendChild(node("Track", {{"audioFile", "/b"}, {"title", "B"}, {"id", 9}}), nullptr);

    EXPECT_EQ(library->getNodeWithProp("key", 1), parent);
    EXPECT_EQ(library->getNodeWithProp("key", 2), early.getChild(0));
    EXPECT_FALSE(library->getNodeWithProp("key", 3).isValid());
    EXPECT_EQ(library->getItemWithPath("/a"), parent);
    // This node has no "path"; its "audioFile" property counts as the item's path too.
    EXPECT_EQ(library->getItemWithPath("/b").getProperty("title").toString(), "B");

    // The node is found by its id, here 9, and the properties are merged: bpm is added and the
    // title, which the new data lacks, stays.
    library->copyMeta(node("meta", {{"id", 9}, {"bpm", 120}}));
    EXPECT_EQ((int) library->getItemWithPath("/b").getProperty("bpm"), 120);
    EXPECT_EQ(library->getItemWithPath("/b").getProperty("title").toString(), "B");

    EXPECT_TRUE(library->existsInLibrary(juce::String("B")));
    EXPECT_FALSE(library->existsInLibrary(juce::String("C")));
    EXPECT_TRUE(library->existsInLibrary(juce::File("/a")));
    // Remembered scan folders carry a path too.
    EXPECT_TRUE(library->existsInLibrary(samplesDir().getChildFile("Downloads"), "ignored"));
}

// An item always leaves its tree, but its file is deleted only when it really lies in the
// downloads, samples or presets. A folder the user had scanned is not among these, even though the
// library knows it. The link case has a path that starts with the downloads folder but leads
// elsewhere, so comparing path text alone would delete the wrong file.
TEST_F(LibraryQueriesTest, DeleteItemDeletesOnlyFilesOfOurFolders)
{
    const auto scanned = testHome().getChildFile("my music");
    auto scannedCopy = scanned;
    scanned.createDirectory();
    library->scanDirectory(scannedCopy);
    waitUntilIdle();
    const auto outside = testHome().getChildFile("elsewhere");
    outside.createDirectory();
    const auto linkInDownloads = downloadDirectory().getChildFile("link");
    downloadDirectory().createDirectory();
    ASSERT_TRUE(outside.createSymbolicLink(linkInDownloads, true));

    const struct
    {
        juce::File file;
        bool deleted;
        const char* label;
    } cases[] = {
        {downloadDirectory().getChildFile("a.wav"), true, "downloads"},
        {samplesDir().getChildFile("b.wav"), true, "samples"},
        {presetDir().getChildFile("Ovlin EQ/c.fx"), true, "presets"},
        {scanned.getChildFile("sub/d.wav"), false, "the user's scanned folder"},
        {outside.getChildFile("e.wav"), false, "anywhere else"},
        {linkInDownloads.getChildFile("f.wav"), false, "through a link out of the downloads"},
        {downloadDirectory().getChildFile("../g.wav"), false, "climbing out"},
    };
    for (const auto& c : cases)
    {
        touch(c.file);
        // Needed because a file that was never written would look just like a deleted one below.
        ASSERT_TRUE(c.file.existsAsFile()) << c.label;
        auto item = node("Sample", {{"path", c.file.getFullPathName()}});
        library->samplesTree.appendChild(item, nullptr);
        ChangeCounter changes(*library);
        library->deleteItem(item);
        // The double negation turns "the file is gone" into a bool that can be compared with the
        // expected value.
        EXPECT_EQ(!c.file.existsAsFile(), c.deleted) << c.label;
        EXPECT_FALSE(item.getParent().isValid()) << c.label;
        // The change notice arrives through the message loop, so messages must run before it can
        // be counted. The wait ends at the first notice or after 2000 ms.
        runMessagesUntil([&]
                         { return changes.count > 0; },
                         2000);
        EXPECT_GE(changes.count, 1) << c.label;
    }

    // A preview's local file goes; an item with an id but no preview asks about it.
    setWebServiceBase("http://127.0.0.1:9/");
    const auto preview = downloadDirectory().getChildFile("x/loop p.mp3");
    touch(preview);
    // The node has no "path", so the file to delete is worked out from the link: "x/loop_p.mp3"
    // under the service address becomes "x/loop p.mp3" in the downloads.
    auto withPreview = node("sample", {{"preview_link", "http://127.0.0.1:9/x/loop_p.mp3"}, {"id", 3}});
    library->samplesTree.appendChild(withPreview, nullptr);
    library->deleteItem(withPreview);
    EXPECT_FALSE(preview.existsAsFile());
    EXPECT_TRUE(requests.isEmpty());
    // (An id the samples hold needs no question.)
    // A preview address that climbs out of the downloads has no local file: nothing goes.
    const auto aboveDownloads = appDir().getChildFile("x.wav");
    touch(aboveDownloads);
    // The second link hides the dots as %2E, so the address has to be checked in its decoded form
    // as well. The third is no web address of the service at all. These nodes have no id, so they
    // add no requests to the count below.
    for (const auto& link : {"http://127.0.0.1:9/../x.wav", "http://127.0.0.1:9/%2E%2E/x.wav", "file:///etc/hostname"})
    {
        auto hostile = node("sample", {{"preview_link", link}});
        library->samplesTree.appendChild(hostile, nullptr);
        library->deleteItem(hostile);
        EXPECT_TRUE(aboveDownloads.existsAsFile()) << link;
    }
    auto withId = node("Track", {{"id", 4}});
    library->tracksTree.appendChild(withId, nullptr);
    library->deleteItem(withId);
    // Exactly one request in the whole test: the list was empty after the preview case, and only
    // this track has an id but no preview.
    EXPECT_EQ(requests.size(), 1);
    setWebServiceBase(offlineServiceBase);
    outside.deleteRecursively();
    scanned.deleteRecursively();
}
