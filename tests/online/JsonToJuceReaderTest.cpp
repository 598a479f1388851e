// How JSON replies become trees: the mapping every consumer of a reply relies on.

#include "framework/SharedDefinitions.h"
#include "online/JsonToJuceReader.h"
#include "support/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// Feeds JSON text to JsonToJuceReader and checks the ValueTree it fills and the track record it
// saves. read() parses into a fresh "response" tree and hands back the verdict only when asked,
// which serves the tests of mapping and refusal. The saving tests keep their reader, because
// saveToFile() takes no argument and works from what ReadJsonSynchronous read before it. They
// compare the files under the application folder and count change messages, which need the message
// loop to be pumped.
juce::ValueTree read(const juce::String& json, bool* ok = nullptr)
{
    juce::ValueTree tree("response");
    JsonToJuceReader reader;
    const bool result = reader.ReadJsonSynchronous(json, tree);
    if (ok != nullptr)
        *ok = result;
    return tree;
}

TEST(JsonToJuceReader, MapsMembersInReverseAndArraysInOrder)
{
    bool ok = false;
    const auto tree = read(R"({"a": 3, "b": {"c": 4}, "d": [1, {"e": 5}]})", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(tree.getType().toString(), "response");
    // Only "b" and "d" become children, the last member first; the plain member "a" becomes a
    // property of the tree.
    ASSERT_EQ(tree.getNumChildren(), 2);
    const auto d = tree.getChild(0);
    EXPECT_EQ(d.getType().toString(), "d");
    // A plain array element becomes a property named by its index and is turned into text, while a
    // record in the array becomes a child of type "object".
    EXPECT_EQ(d["0"].toString(), "1");
    EXPECT_TRUE(d["0"].isString());
    ASSERT_EQ(d.getNumChildren(), 1);
    EXPECT_EQ(d.getChild(0).getType().toString(), "object");
    EXPECT_EQ((int) d.getChild(0)["e"], 5);
    EXPECT_FALSE(d.hasProperty("1")); // the record's index is not a property
    EXPECT_EQ(tree.getChild(1).getType().toString(), "b");
    EXPECT_EQ((int) tree.getChild(1)["c"], 4);
    // A number that is a member keeps its numeric type, unlike the array element above.
    EXPECT_TRUE(tree["a"].isInt() || tree["a"].isInt64());
    EXPECT_EQ((int) tree["a"], 3);
}

TEST(JsonToJuceReader, TableOfTopLevelAndElementCases)
{
    // Here ok means that the text was accepted, not that it held anything: empty text and white
    // space are accepted and leave an empty tree.
    const struct
    {
        const char* json;
        bool ok;
        int children;
        int properties;
        const char* label;
    } cases[] = {
        {R"([{"x":1},{"x":2}])", true, 2, 0, "top-level array of records"},
        {R"("text")", false, 0, 0, "top-level string"},
        {"42", false, 0, 0, "top-level number"},
        {"", true, 0, 0, "empty text"},
        {"   \n", true, 0, 0, "white space"},
        {"<html>500</html>", false, 0, 0, "error page"},
        {R"({"a": [1, 2)", false, 0, 0, "malformed"},
        {R"({"n": null})", true, 0, 1, "null member"},
        {R"([null, 1.5, true])", true, 0, 3, "plain elements"},
        // An empty member name is refused, anywhere, before JUCE's parser meets it (with assertions
        // live, reaching the parser would fail the test); empty strings elsewhere are fine.
        {R"({"": 1, "k": 2})", false, 0, 0, "empty member name"},
        {R"({"a": {"b": [{ "" : 1}]}})", false, 0, 0, "nested empty member name"},
        {R"({"a": "", "b": ["", ":"], "c": "\"\":"})", true, 1, 2, "empty strings as values and in strings"},
    };
    for (const auto& c : cases)
    {
        // Starts as the opposite of what is expected, so a verdict that was never written fails
        // the check.
        bool ok = !c.ok;
        const auto tree = read(c.json, &ok);
        EXPECT_EQ(ok, c.ok) << c.label;
        // Counts are for the top level only. In the last row "a" and "c" are the two properties
        // and the array "b" is the one child; its elements are not counted.
        EXPECT_EQ(tree.getNumChildren(), c.children) << c.label;
        EXPECT_EQ(tree.getNumProperties(), c.properties) << c.label;
        EXPECT_EQ(tree.getType().toString(), "response") << c.label;
    }

    const auto records = read(R"([{"x":1},{"x":2}])");
    EXPECT_EQ((int) records.getChild(0)["x"], 1);
    EXPECT_EQ((int) records.getChild(1)["x"], 2);

    // A null member is kept as a void property. Reading its value alone could not tell it from a
    // missing one, hence hasProperty.
    const auto nullMember = read(R"({"n": null})");
    EXPECT_TRUE(nullMember.hasProperty("n"));
    EXPECT_TRUE(nullMember["n"].isVoid());

    // Inside an array the same null becomes empty text, and true becomes "1".
    const auto plain = read(R"([null, 1.5, true])");
    EXPECT_EQ(plain["0"].toString(), "");
    EXPECT_TRUE(plain["0"].isString());
    EXPECT_EQ(plain["2"].toString(), "1");
}

TEST(JsonToJuceReader, NestedArraysBecomeObjectChildrenWithTextProperties)
{
    const auto tree = read(R"({"m": [[1, 2], [3]]})");
    const auto m = tree.getChildWithName("m");
    // Each inner array is a child of its own, and its elements are numbered from 0 again.
    ASSERT_EQ(m.getNumChildren(), 2);
    EXPECT_EQ(m.getChild(0).getType().toString(), "object");
    EXPECT_EQ(m.getChild(0)["0"].toString(), "1");
    EXPECT_EQ(m.getChild(0)["1"].toString(), "2");
    EXPECT_EQ(m.getChild(1)["0"].toString(), "3");
}

TEST(JsonToJuceReader, RefusesNestingDeeperThanItsLimitBeforeParsing)
{
    // The brackets are balanced, so the text is valid JSON at any depth and only the depth limit
    // can refuse it.
    const auto deep = [](int levels)
    { return juce::String::repeatedString("[", levels) + juce::String::repeatedString("]", levels); };
    bool ok = true;
    // The limit is inclusive: exactly maxNestingDepth levels are still read.
    read(deep(JsonToJuceReader::maxNestingDepth), &ok);
    EXPECT_TRUE(ok);
    const auto refused = read(deep(100000), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(refused.getNumChildren(), 0);
    // Brackets inside strings do not count.
    read("{\"s\": \"" + juce::String::repeatedString("[", 1000) + "\"}", &ok);
    EXPECT_TRUE(ok);
}

juce::File trackFolder() { return appDir().getChildFile("TrackData"); }

// Tells whether a path still names the same file: writing in place keeps the inode, while renaming
// another file over the path changes it. Gives 0 when the file cannot be examined.
ino_t inodeOf(const juce::File& file)
{
    struct stat info
    {
    };
    return ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : 0;
}

// The files below the application folder, by path, with their bytes.
std::map<juce::String, juce::String> appFiles()
{
    // Comparing two of these maps shows a file that was added, removed or changed. Links are not
    // followed, so the walk stays below the application folder.
    std::map<juce::String, juce::String> files;
    for (const auto& f : appDir().findChildFiles(juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        files[f.getFullPathName()] = f.loadFileAsString();
    return files;
}

TEST(JsonToJuceReader, SavesATrackRecordByReplacingItsFileInOneStep)
{
    appDir().deleteRecursively();
    ASSERT_TRUE(trackFolder().createDirectory());
    // The record's name is the artist, an underscore and the filename: "Ann" and "kick #1.wav"
    // give "Ann_kick #1.wav".
    const auto target = trackFolder().getChildFile("Ann_kick #1.wav");
    ASSERT_TRUE(target.replaceWithText("an older record"));
    const auto oldInode = inodeOf(target);

    juce::ValueTree tree("track");
    JsonToJuceReader reader;
    ovlin::test::ChangeCounter changes(reader);
    ASSERT_TRUE(reader.ReadJsonSynchronous(R"({"artist": "Ann", "filename": "kick #1.wav", "path": "/music/kick.wav", "bpm": 120.5, "tags": {"kind": "drum"}})", tree));
    reader.saveToFile();
    // The saved path is the record's own "path" member, not the place where the record was
    // written.
    EXPECT_EQ(reader.getSavedPath(), "/music/kick.wav");
    ASSERT_TRUE(ovlin::test::pumpUntil([&]
                                       { return changes.count == 1; }));

    // Read back, the file is the tree, types and children included.
    juce::MemoryBlock bytes;
    ASSERT_TRUE(target.loadFileAsData(bytes));
    // The record is stored in ValueTree's binary form, which keeps types: bpm must come back as a
    // double and not as text.
    const auto back = juce::ValueTree::readFromData(bytes.getData(), bytes.getSize());
    EXPECT_TRUE(back.isEquivalentTo(tree));
    EXPECT_TRUE(back["bpm"].isDouble());
    EXPECT_EQ(back.getChildWithName("tags")["kind"].toString(), "drum");
    // A new file took the old one's name (a rewrite in place would keep the old file, and a crash
    // during it would leave half a record); nothing temporary is left beside it.
    EXPECT_NE(inodeOf(target), oldInode);
    // Counted without hidden files and then with them, so a hidden temporary file would show in
    // the second count.
    EXPECT_EQ(trackFolder().getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ(trackFolder().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);
    appDir().deleteRecursively();
}

TEST(JsonToJuceReader, TrackRecordsWithHostileOrMissingNamesWriteNothing)
{
    // Longer than the 255 bytes that common file systems allow for one name.
    const juce::String longName = juce::String::repeatedString("n", 400);
    const struct
    {
        juce::String json;
        const char* label;
    } cases[] = {
        {R"({"filename": "kick.wav", "path": "/p"})", "no artist"},
        {R"({"artist": "Ann", "path": "/p"})", "no filename"},
        {R"({"artist": "../..", "filename": "x", "path": "/p"})", "climbing artist"},
        {R"({"artist": "Ann", "filename": "../../evil", "path": "/p"})", "climbing file name"},
        {R"({"artist": "a/b", "filename": "c", "path": "/p"})", "a slash"},
        {R"({"artist": "a\\b", "filename": "c", "path": "/p"})", "a backslash"},
        {R"({"artist": "C:", "filename": "c", "path": "/p"})", "a drive"},
        {R"({"artist": "Ann", "filename": "kick\u0001.wav", "path": "/p"})", "a control character"},
        {R"({"artist": "Ann", "filename": ")" + longName + R"(", "path": "/p"})", "a name too long"},
        {"[1, 2]", "an array"},
    };
    for (const auto& c : cases)
    {
        // Rebuilt for every case without the TrackData folder, so even creating a file in a new
        // folder would change the map.
        appDir().deleteRecursively();
        ASSERT_TRUE(appDir().createDirectory());
        const auto before = appFiles();
        juce::ValueTree tree("track");
        JsonToJuceReader reader;
        ovlin::test::ChangeCounter changes(reader);
        // The verdict is not checked, since these texts are well-formed JSON; it is saveToFile
        // that has to turn the names down.
        reader.ReadJsonSynchronous(c.json, tree);
        reader.saveToFile();
        // Gives an unwanted change message time to be delivered before the count is read.
        ovlin::test::pumpFor(20);
        EXPECT_EQ(appFiles(), before) << c.label;
        EXPECT_TRUE(reader.getSavedPath().isEmpty()) << c.label;
        EXPECT_EQ(changes.count, 0) << c.label;
        // A climbing name could land outside the folder that appFiles() covers, so the parent
        // folder is searched as well.
        EXPECT_EQ(appDir().getParentDirectory().findChildFiles(juce::File::findFiles, true, "*evil*").size(), 0) << c.label;
    }

    // A plain file where the folder should be: nothing written, the file left as it was.
    appDir().deleteRecursively();
    ASSERT_TRUE(appDir().createDirectory());
    ASSERT_TRUE(trackFolder().replaceWithText("not a folder"));
    juce::ValueTree tree("track");
    JsonToJuceReader reader;
    reader.ReadJsonSynchronous(R"({"artist": "Ann", "filename": "kick.wav", "path": "/p"})", tree);
    reader.saveToFile();
    EXPECT_EQ(trackFolder().loadFileAsString(), "not a folder");
    EXPECT_TRUE(reader.getSavedPath().isEmpty());
    appDir().deleteRecursively();
}
} // namespace
