/*
 * Exercises presets from end to end against real files. One processor saves its state under a
 * name, and usually a fresh second processor loads, steps to or files that preset, so nothing can
 * pass merely because the value was still in memory. The tests share the application folders on
 * disk, which the fixture empties around every test. Loading finishes in the background with help
 * from the message thread, so a load or step is started, waited for until the processor is idle,
 * and only then checked. The drive parameter serves as a fingerprint: presets in one test get
 * different drive values, and the value read back tells which one was loaded.
 */
#include "StateTestSupport.h"

#include "framework/StateFiles.h"
#include "framework/StateFormat.h"

using namespace ovlin::test;

namespace
{
// Keeps the tests independent of each other: presets are found by scanning folders, so a file left
// by one test would change the lists, positions and default preset seen by the next.
class PresetTest : public ::testing::Test
{
protected:
    // Clearing beforehand as well as afterwards covers leftovers from a run that was aborted
    // before its TearDown.
    void SetUp() override { clearApplicationFolders(); }
    void TearDown() override { clearApplicationFolders(); }

    // Saves the processor's current sound as a preset of that name.
    static void savePreset(SceneEffect& fx, const juce::String& name, float driveValue)
    {
        // The value has to be set before the save, because the save captures the parameters as
        // they are at that moment.
        fx.drive->setParamValue(driveValue);
        fx.setPresetProperty("name", name);
        // A failed ASSERT returns only from this helper, not from the calling test, which then
        // goes on with the failure recorded and possibly without its file.
        ASSERT_TRUE(fx.saveCurrentPreset()) << name;
    }

    // Returns whether the load was started, not whether it succeeded, and waits for idle either
    // way, so callers can read values at once. The wait is checked with EXPECT because ASSERT
    // needs a function returning void.
    static bool loadAndWait(SceneEffect& fx, const juce::String& name, bool force = false)
    {
        const bool started = fx.loadPreset(name, force);
        EXPECT_TRUE(waitUntilIdle(fx));
        return started;
    }
};
} // namespace

TEST_F(PresetTest, SavedPresetLoadsByNameIntoAnotherInstance)
{
    SceneEffect author;
    makeDistinctive(author);
    author.setPresetProperty("tags", "warm bright");
    savePreset(author, "Warm Pad", 4.25f);

    // The file name is the preset name without its space, while the full name "Warm Pad" is kept
    // in the metadata.
    const auto file = author.getUserPresetFolder().getChildFile("WarmPad.fx");
    ASSERT_TRUE(file.existsAsFile());
    EXPECT_EQ(author.getUserPresetFolder(), presetDir().getChildFile("State Test FX"));

    SceneEffect listener;
    // Loads by the reduced file name; the display name checked below can therefore only come from
    // the metadata inside the file.
    ASSERT_TRUE(loadAndWait(listener, "WarmPad"));
    EXPECT_EQ(parameterValues(listener), parameterValues(author));
    EXPECT_EQ(listener.label, author.label);
    EXPECT_EQ(listener.getCurrentPresetName(), "Warm Pad");
    EXPECT_EQ(listener.getPresetProperty("tags", {}).toString(), "warm bright");
    EXPECT_EQ(listener.getCurrentMetadata().getProperty("product_name").toString(), "State Test FX");
    // Applying a preset changes parameters, but that must not count as an edit by the user.
    EXPECT_FALSE(listener.isPresetModified());
}

TEST_F(PresetTest, PresetFileIsXmlOfTheStateWithItsMetadata)
{
    SceneEffect fx;
    savePreset(fx, "Plain", 1.0f);

    const auto xml = juce::parseXML(fx.getUserPresetFolder().getChildFile("Plain.fx"));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "pluginState");
    EXPECT_EQ(xml->getIntAttribute("version"), StateKeys::currentVersion);
    const auto* meta = xml->getChildByName("meta");
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->getStringAttribute("name"), "Plain");
    EXPECT_EQ(meta->getStringAttribute("product_name"), "State Test FX");
    EXPECT_TRUE(meta->hasAttribute("product_version"));
    EXPECT_NE(xml->getChildByName("params"), nullptr);
    EXPECT_NE(xml->getChildByName("scene"), nullptr);
}

TEST_F(PresetTest, SaveNamesTheFileAfterTheReducedPresetName)
{
    struct Case
    {
        const char* name;
        const char* fileName; // empty: refused
    };
    // Spaces, slashes, backslashes, colons and accented letters are dropped, and so are leading
    // dots, while inner dots, hyphens and underscores stay. "../../../etc/passwd" first loses its
    // slashes, leaving "......etcpasswd", and then its leading dots, giving "etcpasswd". A name
    // with nothing left, such as ".." or blanks, is refused.
    const Case cases[] = {
        {"Warm Pad", "WarmPad"},
        {"bass_v2.1-final", "bass_v2.1-final"},
        {"../../../etc/passwd", "etcpasswd"},
        {"..", ""},
        {"/absolute/path", "absolutepath"},
        {"C:\\Windows\\evil", "CWindowsevil"},
        {".hidden", "hidden"},
        {"   ", ""},
        {"Ünïcødé Nämé", "ncdNm"},
        {"", ""},
    };

    for (const auto& c : cases)
    {
        // A new processor for each row, so a refused name cannot be masked by the name or file of
        // the row before.
        SceneEffect fx;
        // The table holds UTF-8 bytes, and the plain juce::String constructor expects ASCII only.
        fx.setPresetProperty("name", juce::String::fromUTF8(c.name));
        const bool saved = fx.saveCurrentPreset();
        EXPECT_EQ(saved, juce::String(c.fileName).isNotEmpty()) << c.name;
        if (saved)
            EXPECT_TRUE(fx.getUserPresetFolder().getChildFile(juce::String(c.fileName) + ".fx").existsAsFile()) << c.name;
    }

    // Nothing was written anywhere but in the product's folder (and the content library's files
    // in its own folder, which the shared data writes whenever it goes).
    for (const auto& file : appDir().findChildFiles(juce::File::findFiles, true))
        if (file.getParentDirectory() != libraryDir())
            EXPECT_TRUE(file.getParentDirectory() == SceneEffect().getUserPresetFolder()) << file.getFullPathName();
}

TEST_F(PresetTest, EachSaveWritesTheReadableDumpToTheDesktop)
{
    const auto desktop = juce::File::getSpecialLocation(juce::File::userDesktopDirectory);
    // The desktop folder may not exist on a build machine; createDirectory also succeeds when it
    // is already there.
    ASSERT_TRUE(desktop.createDirectory().wasOk());

    SceneEffect fx;
    savePreset(fx, "Dumped", 2.0f);
    // loadFileAsString gives an empty string for a missing file, so the startsWith check also
    // fails if no dump was written.
    const auto dump = desktop.getChildFile("vt_debug_recursive.txt").loadFileAsString();
    EXPECT_TRUE(dump.startsWith("pluginState"));
    EXPECT_TRUE(dump.contains("name = Dumped"));
    EXPECT_TRUE(dump.contains("Drive"));
}

TEST_F(PresetTest, LoadingTheCurrentPresetAgainDoesNothingUnlessForced)
{
    SceneEffect fx;
    savePreset(fx, "Same", 2.0f);

    SceneEffect other;
    ASSERT_TRUE(loadAndWait(other, "Same"));
    // Moves the value away from the stored 2.0, so an unwanted reload would show up as a change
    // from 8.0 back to 2.0.
    other.drive->setParamValue(8.0f);

    // The comparison with the current preset ignores case, so these count as the same preset and
    // no load is started.
    EXPECT_FALSE(other.loadPreset("same", false));
    EXPECT_FALSE(other.loadPreset("SAME", false));
    EXPECT_FALSE(other.isLoading());
    EXPECT_FLOAT_EQ(other.drive->getParamValue(), 8.0f);

    // Forcing loads the same preset again and discards the edit, which is how a user's changes are
    // reverted to the file.
    ASSERT_TRUE(loadAndWait(other, "Same", true));
    EXPECT_FLOAT_EQ(other.drive->getParamValue(), 2.0f);
}

TEST_F(PresetTest, StepsThroughThePresetsWithWrapAround)
{
    SceneEffect author;
    // Saved in reverse, so the order seen below must come from sorting and not from the order of
    // creation. Plain text sorting would put "Preset10" before "Preset2".
    savePreset(author, "Preset 10", 10.0f);
    savePreset(author, "Preset 2", 2.0f);
    savePreset(author, "Preset 1", 1.0f);

    // No preset is current yet, so the first step forward must land on the first entry; the fourth
    // step wraps from the last back to it.
    SceneEffect fx;
    // Natural order: 1, 2, 10.
    const float expected[] = {1.0f, 2.0f, 10.0f, 1.0f};
    for (float drive : expected)
    {
        ASSERT_TRUE(fx.nextPreset());
        ASSERT_TRUE(waitUntilIdle(fx));
        EXPECT_FLOAT_EQ(fx.drive->getParamValue(), drive);
    }
    // The list holds the reduced file names, not the display names with their spaces.
    EXPECT_EQ(fx.getPresetsList(), juce::StringArray({"Preset1", "Preset2", "Preset10"}));

    // The forward loop ended on Preset 1, so the first step back wraps at once to Preset 10.
    const float backwards[] = {10.0f, 2.0f, 1.0f, 10.0f};
    for (float drive : backwards)
    {
        ASSERT_TRUE(fx.prevPreset());
        ASSERT_TRUE(waitUntilIdle(fx));
        EXPECT_FLOAT_EQ(fx.drive->getParamValue(), drive);
    }
}

TEST_F(PresetTest, SteppingPassesOverPresetsWhoseFileIsGone)
{
    SceneEffect author;
    savePreset(author, "A", 1.0f);
    savePreset(author, "B", 2.0f);
    savePreset(author, "C", 3.0f);

    SceneEffect fx;
    // The list has to be filled while all three files exist; otherwise B would never be in it and
    // there would be nothing to pass over.
    fx.refreshPresetsTree();
    ASSERT_TRUE(runMessagesUntil([&]
                                 { return fx.getPresetsList().size() == 3; }));
    ASSERT_TRUE(loadAndWait(fx, "A"));
    // Deleted behind the processor's back, so its list still names B.
    ASSERT_TRUE(author.getUserPresetFolder().getChildFile("B.fx").deleteFile());

    // From A the next entry is B, whose drive would be 2.0. Its file is missing, so a single call
    // must go on to C and 3.0 rather than fail.
    ASSERT_TRUE(fx.nextPreset());
    ASSERT_TRUE(waitUntilIdle(fx));
    EXPECT_FLOAT_EQ(fx.drive->getParamValue(), 3.0f);
}

TEST_F(PresetTest, SetPresetLoadsByPosition)
{
    SceneEffect author;
    savePreset(author, "First", 1.0f);
    savePreset(author, "Second", 2.0f);

    SceneEffect fx;
    ASSERT_TRUE(fx.nextPreset()); // fills the list
    ASSERT_TRUE(waitUntilIdle(fx));

    // Positions count from zero, so 1 is the second of the two presets.
    ASSERT_TRUE(fx.setPreset(1));
    ASSERT_TRUE(waitUntilIdle(fx));
    EXPECT_EQ(fx.getCurrentPresetName(), "Second");

    // With two entries, 2 is the first position past the end. Positions out of range are refused
    // without wrapping, unlike steps, and the current preset stays.
    EXPECT_FALSE(fx.setPreset(2));
    EXPECT_FALSE(fx.setPreset(-1));
    EXPECT_EQ(fx.getCurrentPresetName(), "Second");
}

TEST_F(PresetTest, DefaultPresetLoadsOnTheFirstPreparationOnly)
{
    SceneEffect author;
    savePreset(author, "Default", 7.0f);

    SceneEffect fx;
    fx.prepareToPlay(44100.0, 128);
    // The default is loaded through the message thread after prepareToPlay returns, so messages
    // must run until it has both arrived and finished.
    ASSERT_TRUE(runMessagesUntil([&]
                                 { return fx.getCurrentPresetName() == "Default" && !fx.isLoading(); }));
    EXPECT_FLOAT_EQ(fx.drive->getParamValue(), 7.0f);

    // Clears the current preset, and the next line sets a value other than 7.0, so a second
    // default load would show in both the name and the drive.
    fx.newProgram();
    fx.drive->setParamValue(1.0f);
    fx.prepareToPlay(48000.0, 128);
    // The condition is never true, so this simply runs messages until the time limit, giving a
    // wrongly posted load the chance to happen before the checks.
    runMessagesUntil([]
                     { return false; },
                     100);
    EXPECT_FLOAT_EQ(fx.drive->getParamValue(), 1.0f);
    EXPECT_TRUE(fx.getCurrentPresetName().isEmpty());
}

TEST_F(PresetTest, DefaultPresetNeverReplacesAStateTheHostRestored)
{
    SceneEffect author;
    savePreset(author, "Default", 7.0f);

    // The session's 3.0 differs from the default's 7.0, so the final value shows which of the two
    // won.
    SceneEffect session;
    session.drive->setParamValue(3.0f);
    const auto chunk = chunkOf(session);

    // The host restores its project right after the first preparation, before the message
    // thread runs the posted default.
    SceneEffect fx;
    fx.prepareToPlay(44100.0, 128);
    ASSERT_TRUE(fx.applyStateChunk(chunk.getData(), (int) chunk.getSize()));
    ASSERT_TRUE(waitUntilIdle(fx));
    // The default posted by prepareToPlay may still be queued after the state is applied. Running
    // messages lets it be delivered, and the second wait covers any load it might start.
    runMessagesUntil([]
                     { return false; },
                     100);
    ASSERT_TRUE(waitUntilIdle(fx));
    EXPECT_FLOAT_EQ(fx.drive->getParamValue(), 3.0f);

    // Second way to keep the default out: with the flag off, preparation loads nothing even though
    // a Default preset exists and no state was restored.
    SceneEffect embedded;
    embedded.loadDefaultPresetOnPrepare = false;
    embedded.prepareToPlay(44100.0, 128);
    runMessagesUntil([]
                     { return false; },
                     100);
    EXPECT_FALSE(embedded.isLoading());
    EXPECT_TRUE(embedded.getCurrentPresetName().isEmpty());
}

TEST_F(PresetTest, CurrentPresetNameFallsBackToTheLoadedName)
{
    SceneEffect fx;
    EXPECT_TRUE(fx.getCurrentPresetName().isEmpty());

    savePreset(fx, "My Preset!", 1.0f);
    EXPECT_EQ(fx.getCurrentPresetName(), "My Preset!");

    // Blanking the metadata name uncovers the fallback, the reduced file name the preset was saved
    // under.
    fx.setPresetProperty("name", "");
    EXPECT_EQ(fx.getCurrentPresetName(), "MyPreset");

    // Starting a new program must clear the metadata and the fallback name together, or the old
    // name would reappear.
    fx.newProgram();
    EXPECT_TRUE(fx.getCurrentPresetName().isEmpty());
    EXPECT_EQ(fx.getCurrentMetadata().getNumProperties(), 0);
}

TEST_F(PresetTest, LibraryMetadataIsNormalised)
{
    SceneEffect fx;
    juce::ValueTree meta("meta");
    // The library's field names and types differ from the preset's own: "preset_name" has to
    // arrive as "name", the text id as a 64-bit integer and the number 1 in "owned" as a bool.
    // Product and pack are absent here and get filled in.
    meta.setProperty("preset_name", "From Library", nullptr);
    meta.setProperty("id", "1234", nullptr);
    meta.setProperty("owned", 1, nullptr);
    meta.setProperty("download_link", "https://example.invalid/p.fx", nullptr);
    juce::ValueTree asset("asset");
    asset.setProperty("id", 5, nullptr);
    meta.appendChild(asset, nullptr);

    fx.updateLibraryMeta(meta, true);
    const auto current = fx.getCurrentMetadata();
    EXPECT_EQ(current.getProperty("name").toString(), "From Library");
    EXPECT_EQ(current.getProperty("product_name").toString(), "State Test FX");
    EXPECT_EQ(current.getProperty("pack").toString(), "User");
    EXPECT_EQ((juce::int64) current.getProperty("id"), 1234);
    EXPECT_TRUE(current.getProperty("owned").isBool());
    EXPECT_TRUE(current.getChildWithName("asset").isValid());

    // Applying the same metadata again must not add a second asset child.
    fx.updateLibraryMeta(meta, true);
    EXPECT_EQ(current.getNumChildren(), 1);
}

// Library ids come from outside: one that is no 64-bit whole number becomes 0 instead of reaching
// an overflowing conversion.
TEST_F(PresetTest, LibraryIdsThatAreNoWholeNumbersBecomeZero)
{
    struct Case
    {
        // A var, so that each row reaches the conversion with its own type: text, integer or
        // floating point.
        juce::var id;
        juce::int64 expected;
        const char* label;
    };
    // Fractions are rounded, not cut off, so "12.6" gives 13. The shift by 40 exceeds 32 bits and
    // must survive whole. The int64 minimum given as text ends as 0 although it would fit the
    // type.
    const Case cases[] = {
        {"1234", 1234, "text"},
        {(juce::int64) 1 << 40, (juce::int64) 1 << 40, "int64"},
        {"12.6", 13, "fraction"},
        {"-9223372036854775808", 0, "text at the int64 minimum"},
        {"99999999999999999999", 0, "long digits"},
        {1.0e20, 0, "1e20"},
        {"1e20", 0, "text 1e20"},
        {"id-7", 0, "no number"},
    };
    for (const auto& c : cases)
    {
        SceneEffect fx;
        juce::ValueTree meta("meta");
        meta.setProperty("id", c.id, nullptr);
        fx.updateLibraryMeta(meta, true);
        EXPECT_EQ((juce::int64) fx.getCurrentMetadata().getProperty("id"), c.expected) << c.label;
    }
}

TEST_F(PresetTest, AddPresetFilesItIntoItsPackFolder)
{
    SceneEffect author;
    // The pack is only a property at this point: saving still writes the file directly into the
    // product's folder, and addPreset later moves it by reading that property.
    author.setPresetProperty("pack", "Lush Pack");
    savePreset(author, "Lush", 5.0f);
    const auto saved = author.getUserPresetFolder().getChildFile("Lush.fx");

    SceneEffect fx;
    ASSERT_TRUE(fx.addPreset(saved));
    const auto moved = fx.getUserPresetFolder().getChildFile("Lush Pack").getChildFile("Lush.fx");
    EXPECT_TRUE(moved.existsAsFile());
    EXPECT_FALSE(saved.existsAsFile());

    // The tree is updated by addPreset itself, so the entry can be checked without running
    // messages.
    const auto entry = fx.presetsTree.getChildWithProperty("name", "Lush");
    ASSERT_TRUE(entry.isValid());
    EXPECT_EQ(entry.getType().toString(), "Preset");
    EXPECT_EQ(entry.getProperty("pack").toString(), "Lush Pack");
    EXPECT_EQ(entry.getProperty("path").toString(), moved.getFullPathName());

    EXPECT_EQ(fx.getPresetPacks(), juce::StringArray({"Lush Pack"}));
    EXPECT_EQ(fx.getPresetsInPack("Lush Pack"), juce::StringArray({"Lush"}));
    // An empty pack name or one that climbs out of the folder yields an empty list, not the
    // presets found elsewhere.
    EXPECT_TRUE(fx.getPresetsInPack("").isEmpty());
    EXPECT_TRUE(fx.getPresetsInPack("../..").isEmpty());

    const auto packs = fx.getPackTree(true);
    ASSERT_EQ(packs.getNumChildren(), 1);
    EXPECT_EQ(packs.getChild(0).getProperty("name").toString(), "Lush Pack");
    EXPECT_TRUE(packs.getChild(0).getChildWithName("presets").isValid());

    // The name alone is enough to find the preset inside its pack's subfolder.
    ASSERT_TRUE(loadAndWait(fx, "Lush"));
    EXPECT_FLOAT_EQ(fx.drive->getParamValue(), 5.0f);
}

TEST_F(PresetTest, AddPresetDeletesAFileWithoutAttributesAndLeavesOthersAlone)
{
    SceneEffect fx;
    const auto folder = fx.getUserPresetFolder();
    ASSERT_TRUE(folder.createDirectory().wasOk());

    const auto empty = folder.getChildFile("Empty.fx");
    // Valid XML, but the root has no attributes. Such a file holds no usable preset and is
    // deleted, in contrast to the one below that cannot be parsed.
    ASSERT_TRUE(empty.replaceWithText("<pluginState/>"));
    // A stale entry planted by hand, to show that deleting the file also removes its entry from
    // the tree.
    fx.presetsTree.appendChild(juce::ValueTree("Preset").setProperty("name", "Empty", nullptr), nullptr);
    EXPECT_FALSE(fx.addPreset(empty));
    EXPECT_FALSE(empty.existsAsFile());
    EXPECT_FALSE(fx.presetsTree.getChildWithProperty("name", "Empty").isValid());

    // Unreadable: refused and kept.
    const auto broken = folder.getChildFile("Broken.fx");
    // The closing bracket is missing, so parsing fails. A file that cannot be read may still
    // matter to the user, so it stays.
    ASSERT_TRUE(broken.replaceWithText("<pluginState version=\"1\""));
    EXPECT_FALSE(fx.addPreset(broken));
    EXPECT_TRUE(broken.existsAsFile());

    // Outside our folders: never touched.
    const auto outside = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("Elsewhere.fx");
    ASSERT_TRUE(outside.replaceWithText("<x/>"));
    EXPECT_FALSE(fx.addPreset(outside));
    EXPECT_TRUE(outside.existsAsFile());
    outside.deleteFile();
}

TEST_F(PresetTest, AddPresetRefusesAPackNameThatWouldLeaveTheFolder)
{
    // "a/b" would stay inside the product's folder, yet it is refused too: a pack must be one
    // plain folder name, not a path.
    for (const auto* pack : {"../../Escape", "/tmp", "a/b", "..", "C:\\x"})
    {
        SceneEffect author;
        author.setPresetProperty("pack", pack);
        savePreset(author, "Hostile", 1.0f);
        const auto file = author.getUserPresetFolder().getChildFile("Hostile.fx");

        SceneEffect fx;
        EXPECT_FALSE(fx.addPreset(file)) << pack;
        // A refusal leaves the preset where it was saved, so nothing is lost.
        EXPECT_TRUE(file.existsAsFile()) << pack;
    }
    EXPECT_FALSE(appDir().getSiblingFile("Escape").exists());
    for (const auto& folder : presetDir().findChildFiles(juce::File::findDirectories, true))
        EXPECT_TRUE(StateFiles::isInside(folder, presetDir())) << folder.getFullPathName();
}

TEST_F(PresetTest, SearcherFillsTheListAndTheTreeInTheBackground)
{
    SceneEffect author;
    savePreset(author, "One", 1.0f);
    // Set only after "One" was saved, so "One" has no pack and is expected under "User" below.
    author.setPresetProperty("pack", "Pack A");
    savePreset(author, "Two", 2.0f);
    // Moves "Two" into the Pack A subfolder, so the search has to look below the product's folder
    // to find it.
    ASSERT_TRUE(author.addPreset(author.getUserPresetFolder().getChildFile("Two.fx")));
    // A damaged file is left out of the list, and left alone.
    const auto damaged = author.getUserPresetFolder().getChildFile("Damaged.fx");
    ASSERT_TRUE(damaged.replaceWithText("not xml"));

    SceneEffect fx;
    fx.refreshPresetsTree();
    // Three files are on disk but two entries are expected, since the damaged one gets none.
    ASSERT_TRUE(runMessagesUntil([&]
                                 { return fx.presetsTree.getNumChildren() == 2; }));
    EXPECT_EQ(fx.getPresetsList(), juce::StringArray({"One", "Two"}));

    const auto two = fx.presetsTree.getChildWithProperty("name", "Two");
    EXPECT_EQ(two.getProperty("pack").toString(), "Pack A");
    EXPECT_EQ(fx.presetsTree.getChildWithProperty("name", "One").getProperty("pack").toString(), "User");
    EXPECT_EQ(two.getProperty("product_name").toString(), "State Test FX");
    EXPECT_TRUE(damaged.existsAsFile());
}

TEST_F(PresetTest, PresetOfAnotherProcessorIsRefused)
{
    OtherEffect other;
    other.setPresetProperty("name", "Foreign");
    ASSERT_TRUE(other.saveCurrentPreset()); // same product folder, another type

    SceneEffect fx;
    fx.drive->setParamValue(4.0f);
    // The refusal comes from the call itself, before any background work starts, so no wait is
    // needed before checking that the drive is still 4.0.
    EXPECT_FALSE(fx.loadPreset("Foreign", false));
    EXPECT_FALSE(fx.isLoading());
    EXPECT_FLOAT_EQ(fx.drive->getParamValue(), 4.0f);
}
