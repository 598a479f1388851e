// The processor framework's side of the library: packs and presets listed through it, the pack
// tree built from its pack records, and the preset searcher keeping its preset list.
#include "framework/StateTestSupport.h"

#include "library/LibraryManager.h"

using namespace ovlin::test;

namespace
{
// Folders are cleared on both sides of a test: the tests compare exact preset and pack lists, so a
// preset left by a stopped run, which never reached TearDown, would make them fail.
class ProcessorLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override { clearApplicationFolders(); }
    void TearDown() override { clearApplicationFolders(); }

    // Names the current preset, saves it as a user preset and, when a pack is given, files it with
    // the effect as well. A failed ASSERT here returns from this helper but not from the calling
    // test, which goes on with its own checks.
    static void savePreset(SceneEffect& fx, const juce::String& name, const juce::String& pack)
    {
        fx.setPresetProperty("name", name);
        fx.setPresetProperty("pack", pack);
        ASSERT_TRUE(fx.saveCurrentPreset()) << name;
        const auto file = fx.getUserPresetFolder().getChildFile(name + ".fx");
        // With an empty pack the file just lies on disk. The searcher test relies on this: its
        // presets have to be found by refreshPresetsTree, not filed by hand.
        if (pack.isNotEmpty())
            ASSERT_TRUE(fx.addPreset(file)) << name;
    }
};
} // namespace

TEST_F(ProcessorLibraryTest, TheSharedDataHoldsOneLibraryForItsWholeLife)
{
    SceneEffect a, b;
    // Checked before the comparison, because two null pointers would compare equal too.
    ASSERT_NE(a.getSharedData().getLibrary(), nullptr);
    EXPECT_EQ(a.getSharedData().getLibrary(), b.getSharedData().getLibrary());
}

TEST_F(ProcessorLibraryTest, PacksAndPresetsAreListedThroughTheLibrary)
{
    SceneEffect fx;
    savePreset(fx, "Soft", "Warm Pack");
    savePreset(fx, "Loud", "pack 10");
    savePreset(fx, "Calm", "pack 2");
    auto* library = fx.getSharedData().getLibrary();
    EXPECT_EQ(fx.getPresetPacks(), library->listPresetPacks("State Test FX"));
    // Natural order that ignores case: 2 comes before 10, though plain text order puts "pack 10"
    // first, and "Warm Pack" comes last, though a capital W sorts before a small p by character
    // code.
    EXPECT_EQ(fx.getPresetPacks().joinIntoString(","), "pack 2,pack 10,Warm Pack");
    EXPECT_EQ(fx.getPresetsInPack("Warm Pack").joinIntoString(","), "Soft");
}

TEST_F(ProcessorLibraryTest, ThePackTreeTakesTheLibrarysPackRecords)
{
    SceneEffect fx;
    auto* library = fx.getSharedData().getLibrary();
    ASSERT_TRUE(runMessagesUntil([&]
                                 { return library->isLibraryLoaded(); }));
    savePreset(fx, "Soft", "Warm Pack");

    juce::ValueTree record("response");
    record.setProperty("id", 71, nullptr);
    // The name has to equal the pack given to savePreset, since the node is looked up by that name
    // below.
    record.setProperty("name", "Warm Pack", nullptr);
    record.setProperty("producer", "Someone", nullptr);
    library->updatePackMeta("State Test FX", record);

    const auto packs = fx.getPackTree(true);
    const auto node = packs.getChildWithProperty("name", "Warm Pack");
    ASSERT_TRUE(node.isValid());
    EXPECT_EQ((int) node.getProperty("id"), 71);
    EXPECT_EQ(node.getProperty("producer").toString(), "Someone");
    EXPECT_TRUE(node.getChildWithName("presets").isValid());
    const auto meta = library->getPackMeta("State Test FX", "Warm Pack");
    EXPECT_TRUE(meta.getChildWithName("presets").isValid());
    // Called again: no second node anywhere.
    fx.getPackTree(true);
    // A ValueTree is a handle to shared data, so a node that the second call added to this same
    // tree would be counted here.
    EXPECT_EQ(packs.getNumChildren(), 1);
    EXPECT_EQ(library->packsTree.getChildWithName("State Test FX").getNumChildren(), 1);
}

TEST_F(ProcessorLibraryTest, ThePresetSearcherKeepsTheLibrarysPresetList)
{
    SceneEffect fx;
    savePreset(fx, "One", "");
    savePreset(fx, "Two", "");
    auto* library = fx.getSharedData().getLibrary();
    auto names = [&]
    {
        // The list is walked under the library's lock, because other threads work on the library
        // too. The names are then sorted, so the order in which files were found does not matter.
        const juce::ScopedLock sl(library->libraryLock);
        juce::StringArray found;
        for (const auto& preset : library->getPresetsListFor("State Test FX"))
            found.add(preset.getProperty("name").toString());
        found.sortNatural();
        return found.joinIntoString(",");
    };

    fx.refreshPresetsTree();
    // The search does its work while messages run, so the result is polled rather than read
    // straight after the call.
    EXPECT_TRUE(runMessagesUntil([&]
                                 { return names() == "One,Two"; }));
    // The file is deleted behind the library's back: "Two" can leave the list only through a new
    // search of the folder.
    ASSERT_TRUE(fx.getUserPresetFolder().getChildFile("Two.fx").deleteFile());
    // A refresh asked while the last one is still leaving is refused, so ask until one runs.
    EXPECT_TRUE(runMessagesUntil([&]
                                 {
                                     fx.refreshPresetsTree();
                                     return names() == "One"; }));
}

TEST_F(ProcessorLibraryTest, AssetRecordsGoToTheLibraryWhichSaysWhetherTheyAreOwned)
{
    SceneEffect fx;
    auto* library = fx.getSharedData().getLibrary();
    ASSERT_TRUE(runMessagesUntil([&]
                                 { return library->isLibraryLoaded(); }));
    // Leaves out the "owned" property. An absent property converts to false, so ownership seen
    // later has to come from the library.
    auto asset = [](int id, const juce::String& title)
    {
        juce::ValueTree a("asset");
        a.setProperty("id", id, nullptr);
        a.setProperty("title", title, nullptr);
        return a;
    };

    // A clip the library knows as owned makes the preset's asset owned.
    auto owned = asset(42, "bought");
    owned.setProperty("owned", true, nullptr);
    library->addOrUpdateAsset(owned);
    // The incoming record has the same id, another title and no owned flag. The title must change
    // from "bought" to "record" while ownership stays.
    fx.addAssetMetaData(asset(42, "record"), false);
    EXPECT_TRUE((bool) fx.getCurrentMetadata().getChildWithName("asset").getProperty("owned"));
    EXPECT_EQ(library->getAsset(42).getProperty("title").toString(), "record");
    EXPECT_TRUE(library->isClipOwned(42));

    // A new record is filed, not owned.
    fx.addAssetMetaData(asset(43, "new"), false);
    // getChildWithName gives the first child of that name, so this also shows that the owned asset
    // 42 no longer stands first in the preset's metadata.
    EXPECT_FALSE((bool) fx.getCurrentMetadata().getChildWithName("asset").getProperty("owned"));
    EXPECT_EQ(library->getAsset(43).getProperty("title").toString(), "new");
    EXPECT_FALSE(library->isClipOwned(43));
}
