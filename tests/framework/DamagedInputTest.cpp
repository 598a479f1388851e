/*
 * Feeds cut, random, foreign and over-promising data to the places where stored bytes come in,
 * which are host state chunks, preset files, and settings and user files, and expects refusal
 * without side effects. Helper functions build labelled cases; a test first records parameter
 * values, the chunk or a snapshot of the files, then offers the cases in a loop and compares again
 * after each. Two further tests put path-like text into preset and pack names and look at which
 * files are reached. The fixture clears the application folders around each test, because the
 * tests write real files there.
 */
#include "StateTestSupport.h"

#include "framework/SettingsStore.h"
#include "framework/StateFormat.h"
#include "framework/TreeStream.h"

using namespace ovlin::test;

namespace
{
class DamagedInputTest : public ::testing::Test
{
protected:
    // Cleared before as well as after, so that files left by a run that broke off do not become
    // presets or settings of the next test.
    void SetUp() override { clearApplicationFolders(); }
    void TearDown() override { clearApplicationFolders(); }
};

juce::MemoryBlock bytesOf(const juce::String& text)
{
    // The byte count leaves out the terminating zero, so a file written from this block holds the
    // text alone.
    return juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// The same seed gives the same bytes on each run, so a failing random case can be repeated from
// its label.
juce::MemoryBlock randomBytes(int seed, int size)
{
    juce::Random random(seed);
    juce::MemoryBlock block((size_t) size);
    for (int i = 0; i < size; ++i)
        static_cast<juce::uint8*>(block.getData())[i] = (juce::uint8) random.nextInt(256);
    return block;
}

juce::MemoryBlock streamOf(const juce::ValueTree& tree)
{
    return TreeStream::write(tree);
}

// Takes ints so that character literals and values such as 0xff can stand in one list without
// narrowing errors; each is cut to its low byte.
juce::MemoryBlock bytes(std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (int v : values)
    {
        const auto b = (juce::uint8) v;
        block.append(&b, 1);
    }
    return block;
}

// A valid state of the SceneEffect, changed by `edit`.
juce::MemoryBlock editedState(const std::function<void(juce::ValueTree&)>& edit)
{
    SceneEffect fx;
    // The state goes from chunk to tree, is edited and encoded again, so the stream itself stays
    // well-formed and only the edited property gives a reason to refuse it.
    auto state = TreeStream::read(chunkOf(fx));
    edit(state);
    return streamOf(state);
}

struct Damaged
{
    // Printed with each expectation, since one loop runs all the cases and a bare failure would
    // not tell which one it was.
    std::string label;
    juce::MemoryBlock data;
};

std::vector<Damaged> damagedChunks()
{
    SceneEffect source;
    makeDistinctive(source);
    const auto valid = chunkOf(source);
    const auto size = (int) valid.getSize();

    std::vector<Damaged> cases;
    cases.push_back({"zero bytes", {}});
    // The lengths grow with the square of the seed: 17, 68, 153 and 272 bytes.
    for (int seed = 1; seed <= 4; ++seed)
        cases.push_back({"random bytes " + std::to_string(seed), randomBytes(seed, 17 * seed * seed)});
    // Cuts near both ends and in the middle. The cut at 11 keeps just the letters of
    // "pluginState", without the zero that ends the type name.
    for (int cut : {1, 2, 11, size / 4, size / 2, size - 2, size - 1})
        cases.push_back({"cut at " + std::to_string(cut), juce::MemoryBlock(valid.getData(), (size_t) cut)});

    // Everything up to the extra zero is a complete state, so only a check that the whole length
    // was used can refuse this one.
    auto padded = valid;
    padded.append("\0", 1);
    cases.push_back({"one byte too many", padded});

    // XOR with 0xff inverts all eight bits, so the byte differs whatever it was.
    auto flipped = valid;
    static_cast<juce::uint8*>(flipped.getData())[size / 3] ^= 0xff;
    cases.push_back({"one byte flipped", flipped});

    cases.push_back({"tree of another type", streamOf(juce::ValueTree("settings").setProperty("width", 3, nullptr))});
    cases.push_back({"newer version", editedState([](juce::ValueTree& s)
                                                  { s.setProperty(StateKeys::version, StateKeys::currentVersion + 1, nullptr); })});
    cases.push_back({"version 0", editedState([](juce::ValueTree& s)
                                              { s.setProperty(StateKeys::version, 0, nullptr); })});
    cases.push_back({"no version", editedState([](juce::ValueTree& s)
                                               { s.removeProperty(StateKeys::version, nullptr); })});
    cases.push_back({"text version", editedState([](juce::ValueTree& s)
                                                 { s.setProperty(StateKeys::version, "one", nullptr); })});
    cases.push_back({"another processor", editedState([](juce::ValueTree& s)
                                                      { s.setProperty(StateKeys::plugType, 97, nullptr); })});
    cases.push_back({"no processor type", editedState([](juce::ValueTree& s)
                                                      { s.removeProperty(StateKeys::plugType, nullptr); })});

    // Streams whose counts or lengths promise more than there is.
    cases.push_back({"huge property count", bytes({'p', 'l', 'u', 'g', 'i', 'n', 'S', 't', 'a', 't', 'e', 0, 4, 0xff, 0xff, 0xff, 0x7f})});
    cases.push_back({"huge child count", bytes({'p', 'l', 'u', 'g', 'i', 'n', 'S', 't', 'a', 't', 'e', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f})});
    cases.push_back({"huge binary value", bytes({'p', 'l', 'u', 'g', 'i', 'n', 'S', 't', 'a', 't', 'e', 0, 1, 1, 'x', 0, 4, 0xff, 0xff, 0xff, 0x7f, 8, 1, 2})});
    cases.push_back({"huge array", bytes({'p', 'l', 'u', 'g', 'i', 'n', 'S', 't', 'a', 't', 'e', 0, 1, 1, 'x', 0, 1, 6, 7, 4, 0xff, 0xff, 0xff, 0x7f, 0})});
    cases.push_back({"negative count", bytes({'p', 'l', 'u', 'g', 'i', 'n', 'S', 't', 'a', 't', 'e', 0, 0x81, 5, 0})});
    cases.push_back({"unterminated type", bytes({'p', 'l', 'u', 'g', 'i', 'n'})});
    cases.push_back({"invalid UTF-8", bytes({'p', 0xc3, 0x28, 0, 0, 0})});
    cases.push_back({"not-a-number", bytes({'p', 'l', 'u', 'g', 'i', 'n', 'S', 't', 'a', 't', 'e', 0, 1, 1, 'x', 0, 1, 9, 4, 0, 0, 0, 0, 0, 0, 0xf8, 0x7f, 0})});

    // A chain of children far deeper than any state nests.
    juce::ValueTree deep("pluginState");
    // A ValueTree is a handle to a shared node: moving leaf down to each new child extends the one
    // chain, while deep keeps pointing at its root.
    auto leaf = deep;
    for (int i = 0; i < 2000; ++i)
    {
        juce::ValueTree child("n");
        leaf.appendChild(child, nullptr);
        leaf = child;
    }
    cases.push_back({"nested 2000 deep", streamOf(deep)});
    return cases;
}
} // namespace

// One processor takes all the cases in turn and is never reset, so whatever a refused chunk left
// behind would also show in the cases after it. It starts from a distinctive state because a fall
// back to the defaults would go unnoticed on a fresh one.
TEST_F(DamagedInputTest, DamagedHostChunksAreRefusedAndChangeNothing)
{
    SceneEffect fx;
    makeDistinctive(fx, 2.0f);
    const auto valuesBefore = parameterValues(fx);
    const auto chunkBefore = chunkOf(fx);
    // A deep copy: assigning the tree would share its node, and the later comparison would hold
    // the metadata against itself.
    const auto metaBefore = fx.getCurrentMetadata().createCopy();

    for (const auto& c : damagedChunks())
    {
        EXPECT_FALSE(fx.applyStateChunk(c.data.getData(), (int) c.data.getSize())) << c.label;
        // The host's entry returns nothing, so here a refusal can be seen only in what follows: no
        // load running, and values, chunk and metadata as before.
        fx.setStateInformation(c.data.getData(), (int) c.data.getSize());
        EXPECT_FALSE(fx.isLoading()) << c.label;
        EXPECT_EQ(parameterValues(fx), valuesBefore) << c.label;
        EXPECT_EQ(chunkOf(fx), chunkBefore) << c.label;
        EXPECT_TRUE(fx.getCurrentMetadata().isEquivalentTo(metaBefore)) << c.label;
    }
    // Pointer and size are damaged separately: no data with a positive size, then good data with a
    // negative one.
    EXPECT_FALSE(fx.applyStateChunk(nullptr, 100));
    EXPECT_FALSE(fx.applyStateChunk(chunkBefore.getData(), -1));
    // Counts over the whole test, so no case may have reached the scene.
    EXPECT_EQ(fx.loadSceneCalls.load(), 0);
}

// Saves a real preset to get a valid text and a file that the name "Victim" leads to, then
// overwrites that same file with each case. The name lookup thus stays good, and the contents
// alone decide.
TEST_F(DamagedInputTest, DamagedPresetFilesAreRefusedAndLeftOnDisk)
{
    SceneEffect author;
    author.setPresetProperty("name", "Victim");
    ASSERT_TRUE(author.saveCurrentPreset());
    const auto file = author.getUserPresetFolder().getChildFile("Victim.fx");
    const auto valid = file.loadFileAsString();

    // 5000 opening tags and no closing one, so the document is unfinished as well as deep.
    juce::String deep;
    for (int i = 0; i < 5000; ++i)
        deep << "<n>";

    // The two cases made with replace() depend on the exact attribute text in the saved file. The
    // closing quote belongs to the pattern, so version="1.0" in an XML declaration is left as it
    // is.
    const std::vector<Damaged> cases = {
        {"zero bytes", {}},
        {"random bytes", randomBytes(7, 400)},
        {"cut at a quarter", bytesOf(valid.substring(0, valid.length() / 4))},
        {"cut at half", bytesOf(valid.substring(0, valid.length() / 2))},
        {"cut before the last \">\"", bytesOf(valid.trimEnd().dropLastCharacters(1))},
        {"not UTF-8", bytes({'<', 'p', ' ', 'a', '=', '"', 0xff, 0xfe, '"', '/', '>'})},
        {"entity expansion", bytesOf("<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><pluginState version=\"1\" plugType=\"98\" x=\"&b;\"/>")},
        {"external entity", bytesOf("<?xml version=\"1.0\"?><!DOCTYPE p SYSTEM \"/etc/passwd\"><pluginState version=\"1\" plugType=\"98\" x=\"&e;\"/>")},
        {"nested 5000 deep", bytesOf("<pluginState version=\"1\" plugType=\"98\">" + deep)},
        {"text content", bytesOf("<pluginState version=\"1\" plugType=\"98\">hello</pluginState>")},
        {"another root type", bytesOf("<settings version=\"1\" plugType=\"98\"/>")},
        {"newer version", bytesOf(valid.replace("version=\"1\"", "version=\"2\""))},
        {"another processor", bytesOf(valid.replace("plugType=\"98\"", "plugType=\"97\""))},
        {"binary zero inside", bytes({'<', 'p', 'l', 'u', 'g', 'i', 'n', 'S', 't', 'a', 't', 'e', 0, '/', '>'})},
    };

    SceneEffect fx;
    makeDistinctive(fx);
    const auto before = parameterValues(fx);
    const auto chunkBefore = chunkOf(fx);

    for (const auto& c : cases)
    {
        ASSERT_TRUE(file.replaceWithData(c.data.getData(), c.data.getSize())) << c.label;
        // Taken after the damaged file is written, so that file is part of what must still be
        // there unchanged at the end of the pass.
        const auto onDisk = snapshotFiles(appDir());

        EXPECT_FALSE(fx.loadPreset("Victim", true)) << c.label;
        EXPECT_FALSE(fx.isLoading()) << c.label;
        EXPECT_EQ(parameterValues(fx), before) << c.label;
        EXPECT_EQ(chunkOf(fx), chunkBefore) << c.label;
        // This processor never loaded a preset successfully, so a name here would come from a
        // refused one.
        EXPECT_TRUE(fx.getCurrentPresetName().isEmpty()) << c.label;

        // Reading, listing and stepping leave every file as it was.
        fx.refreshPresetsTree();
        // The list is refreshed while messages run, hence the wait. It has to end up empty, since
        // the damaged file is the only preset there.
        ASSERT_TRUE(runMessagesUntil([&]
                                     { return fx.getPresetsList().isEmpty() && !fx.isLoading(); }))
            << c.label;
        // With an empty list there is nothing to step to.
        EXPECT_FALSE(fx.nextPreset()) << c.label;
        EXPECT_EQ(snapshotFiles(appDir()), onDisk) << c.label;
    }
}

TEST_F(DamagedInputTest, HostileNamesCannotReachFilesOutsideThePresetFolders)
{
    // A perfectly good preset lying where no name of ours should reach.
    SceneEffect author;
    // The value 9 marks this preset: finding it in the other processor further down would mean
    // that a file from outside was loaded.
    author.drive->setParamValue(9.0f);
    author.setPresetProperty("name", "Escaped");
    ASSERT_TRUE(author.saveCurrentPreset());
    const auto saved = author.getUserPresetFolder().getChildFile("Escaped.fx");
    const auto outside = appDir().getChildFile("Escaped.fx");
    // Moved, not copied, so that no "Escaped" remains in the preset folder for a plain name to
    // find.
    ASSERT_TRUE(saved.moveFileTo(outside));
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    // A second copy for the names that point to the home folder, "~/Escaped" and the absolute
    // path.
    ASSERT_TRUE(outside.copyFileTo(home.getChildFile("Escaped.fx")));

    SceneEffect fx;
    for (const auto* name : {"../../Escaped", "../Escaped", "../../../Escaped", "..", ".", "/etc/passwd", "a/b", "a\\b", "C:evil",
                             "~", "~/Escaped", ".hidden", "line\nbreak", (const char*) nullptr})
    {
        // The null entry stands for the absolute path of the copy in the home folder, which is
        // known only at run time and so cannot be a literal in the list.
        const juce::String hostile(name == nullptr ? juce::String(home.getChildFile("Escaped").getFullPathName()) : juce::String(name));
        EXPECT_FALSE(fx.loadPreset(hostile, true)) << hostile;
        EXPECT_FALSE(fx.isLoading()) << hostile;
    }
    EXPECT_NE(fx.drive->getParamValue(), 9.0f);
    EXPECT_TRUE(fx.getPresetsInPack("../..").isEmpty());
    EXPECT_TRUE(fx.getPresetsInPack("/").isEmpty());
}

// Unlike the damaged chunks, this state is valid and must be accepted. The path-like name is kept
// as text, and only its last part becomes a file name: "../../../../evil" is saved as evil.fx in
// the user preset folder.
TEST_F(DamagedInputTest, HostileNamesInsideAStateStayNames)
{
    SceneEffect source;
    source.setPresetProperty("name", "../../../../evil");
    source.setPresetProperty("pack", "../../outside");
    auto state = TreeStream::read(chunkOf(source));
    state.setProperty(StateKeys::loadedPreset, "../../../evil", nullptr);
    const auto chunk = streamOf(state);

    SceneEffect fx;
    ASSERT_TRUE(fx.applyStateChunk(chunk.getData(), (int) chunk.getSize()));
    // An accepted chunk is applied after the call returns, so the name may be read only once the
    // processor is idle.
    ASSERT_TRUE(waitUntilIdle(fx));
    EXPECT_EQ(fx.getCurrentPresetName(), "../../../../evil");

    // Saving it writes inside the product's folder only, and stepping from it goes nowhere else.
    ASSERT_TRUE(fx.saveCurrentPreset());
    EXPECT_TRUE(fx.getUserPresetFolder().getChildFile("evil.fx").existsAsFile());
    // (The content library keeps its own settings file in its folder from the start.)
    for (const auto& file : appDir().findChildFiles(juce::File::findFiles, true))
        if (file.getParentDirectory() != libraryDir())
            EXPECT_TRUE(file.getParentDirectory() == fx.getUserPresetFolder()) << file.getFullPathName();
    // Places where the relative names could have led if they had been joined to a folder
    // unchanged.
    EXPECT_FALSE(appDir().getSiblingFile("evil.fx").exists());
    EXPECT_FALSE(presetDir().getChildFile("outside").exists());
    EXPECT_FALSE(fx.addPreset(fx.getUserPresetFolder().getChildFile("evil.fx")));
}

TEST_F(DamagedInputTest, DamagedSettingsAndUserFilesGiveEmptyTreesAndStayOnDisk)
{
    // Both newer trees carry an ordinary property besides the version, so loading them in spite of
    // it would show in the property counts.
    juce::ValueTree newer("settings");
    newer.setProperty("formatVersion", SettingsStore::formatVersion + 1, nullptr);
    newer.setProperty("width", 1, nullptr);
    juce::ValueTree newerUser("userData");
    newerUser.setProperty("formatVersion", SettingsStore::formatVersion + 1, nullptr);
    newerUser.setProperty("email", "x@example.invalid", nullptr);
    juce::ValueTree goodSettings("settings");
    goodSettings.setProperty("width", 640, nullptr);
    const auto good = streamOf(goodSettings);

    // Each case is written to both the settings and the user file, so a tree meant for one is at
    // the same time a tree of the wrong type for the other.
    const std::vector<Damaged> cases = {
        {"zero bytes", {}},
        {"random bytes", randomBytes(11, 300)},
        {"cut", juce::MemoryBlock(good.getData(), good.getSize() - 3)},
        {"another type", streamOf(juce::ValueTree("pluginState").setProperty("width", 2, nullptr))},
        {"newer settings", streamOf(newer)},
        {"newer user", streamOf(newerUser)},
    };

    const auto settingsFile = settingsDir().getChildFile("State Test FX.settings");
    const auto userFile = SettingsStore::userFile();
    for (const auto& c : cases)
    {
        ASSERT_TRUE(settingsFile.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE(settingsFile.replaceWithData(c.data.getData(), c.data.getSize()));
        ASSERT_TRUE(userFile.replaceWithData(c.data.getData(), c.data.getSize()));
        const auto onDisk = snapshotFiles(settingsDir());
        {
            // The processor lives in its own scope so that its shutdown, the last moment at which
            // settings could be written, is over before the files are compared.
            SceneEffect fx;
            fx.setAsMasterProcessor();
            ASSERT_TRUE(runMessagesUntil([&]
                                         { return !fx.isLoading(); }))
                << c.label;
            // A failed load must leave a usable tree, empty but of the right type, and not an
            // invalid one.
            EXPECT_EQ(fx.getSettings().getNumProperties(), 0) << c.label;
            EXPECT_TRUE(fx.getSettings().hasType("settings")) << c.label;
            EXPECT_EQ(fx.getSharedData().getUserData().getNumProperties(), 0) << c.label;
        }
        // Shut down without changes: nothing was written over the files that failed to load.
        EXPECT_EQ(snapshotFiles(settingsDir()), onDisk) << c.label;
    }
}
