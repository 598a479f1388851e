/*
 * Covers the lower layer of saving state: the binary tree stream, the rules for file names and
 * paths, the atomic write, and the XML text of presets. Readers signal refusal by an invalid tree
 * or a null pointer, so the tests pair damaged or unsuitable input with that result. Presets go
 * through StateFormat, which turns a tree into text and back. The test that writes files clears
 * the application folders first, because it counts what is left in them.
 */
#include "StateTestSupport.h"

#include "framework/StateFiles.h"
#include "framework/StateFormat.h"
#include "framework/TreeStream.h"

using namespace ovlin::test;

TEST(TreeStream, ReadsEverythingJuceWritesExactlyAsJuceDoes)
{
    juce::ValueTree tree("root");
    tree.setProperty("int", -123456, nullptr);
    // The cast binds before the shift, so the shift happens in 64 bits. The result does not fit an
    // int and must keep its wider type.
    tree.setProperty("int64", (juce::int64) 1 << 40, nullptr);
    tree.setProperty("double", 0.1234567890123, nullptr);
    tree.setProperty("true", true, nullptr);
    tree.setProperty("false", false, nullptr);
    tree.setProperty("text", juce::String::fromUTF8("Grüße, 世界"), nullptr);
    tree.setProperty("empty", juce::String(), nullptr);
    tree.setProperty("void", juce::var(), nullptr);
    // The length is given because the data begins with a zero byte, where a C string would already
    // end.
    tree.setProperty("binary", juce::MemoryBlock("\0\1\2\3", 4), nullptr);
    tree.setProperty("array", juce::Array<juce::var>{1, "two", juce::Array<juce::var>{3.0}}, nullptr);
    juce::ValueTree child("child");
    child.setProperty("x", 1, nullptr);
    child.appendChild(juce::ValueTree("grandchild"), nullptr);
    tree.appendChild(child, nullptr);
    tree.appendChild(juce::ValueTree("second"), nullptr);

    const auto block = TreeStream::write(tree);
    const auto strict = TreeStream::read(block);
    const auto juces = juce::ValueTree::readFromData(block.getData(), block.getSize());
    ASSERT_TRUE(strict.isValid());
    EXPECT_TRUE(strict.isEquivalentTo(tree));
    EXPECT_TRUE(strict.isEquivalentTo(juces));
    // Writing the tree again must give the same bytes. This also catches a value that compares
    // equal but came back as another type.
    EXPECT_EQ(TreeStream::write(strict), block);
}

TEST(TreeStream, RefusesEveryCutOfAValidStream)
{
    juce::ValueTree tree("root");
    tree.setProperty("text", "some words", nullptr);
    tree.setProperty("number", 2.5, nullptr);
    tree.appendChild(juce::ValueTree("child").setProperty("k", 7, nullptr), nullptr);
    const auto block = TreeStream::write(tree);

    // Runs from no bytes at all to one byte short of the whole, so a cut inside a name, a value or
    // a child count must each be noticed.
    for (size_t cut = 0; cut < block.getSize(); ++cut)
        EXPECT_FALSE(TreeStream::read(block.getData(), cut).isValid()) << cut;
}

TEST(StateFiles, SafeFileNames)
{
    struct Case
    {
        const char* name;
        bool safe;
    };
    // Separators and the drive colon are refused whatever the platform, as are a leading dot or
    // tilde, blanks at either end and control characters. Dots and blanks inside a name are fine.
    const Case cases[] = {
        {"Warm Pad", true},
        {"bass_v2.1-final", true},
        {"Lush Pack", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../x", false},
        {"a/b", false},
        {"a\\b", false},
        {"C:x", false},
        {"/abs", false},
        {".hidden", false},
        {"~", false},
        {"~user", false},
        {" padded", false},
        {"padded ", false},
        {"tab\tin", false},
        {"new\nline", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StateFiles::isSafeFileName(c.name), c.safe) << c.name;
    // 201 characters are too many, even though each of them is allowed.
    EXPECT_FALSE(StateFiles::isSafeFileName(juce::String::repeatedString("a", 201)));
}

TEST(StateFiles, ReducedNames)
{
    struct Case
    {
        const char* text;
        const char* allowed;
        const char* reduced;
    };
    // Characters other than letters, digits and the allowed ones are dropped, and then leading
    // dots and blanks go even if allowed. So "../../etc" first loses its slashes, becoming
    // "....etc", and ends as "etc".
    const Case cases[] = {
        {"Warm Pad!", "_.-", "WarmPad"},
        {"../../etc", "_.-", "etc"},
        {"...x", "_.-", "x"},
        {"a.b-c_d", "_.-", "a.b-c_d"},
        {"Ovlin EQ", " _-.", "Ovlin EQ"},
        {"  lead", " _-.", "lead"},
        {"", "_", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StateFiles::reduceToFileName(c.text, c.allowed), juce::String(c.reduced)) << c.text;
}

TEST(StateFiles, InsideFollowsThePathNotItsSpelling)
{
    const juce::File folder("/home/user/Presets");
    struct Case
    {
        juce::File file;
        bool inside;
    };
    // Paths are judged after ".." has been resolved: pack/../../secret ends up beside the folder.
    // The folder is not inside itself, and PresetsOther merely begins with the same text.
    const Case cases[] = {
        {folder.getChildFile("a.fx"), true},
        {folder.getChildFile("pack/a.fx"), true},
        {folder, false},
        {folder.getParentDirectory(), false},
        {juce::File("/home/user/Presets/../secret"), false},
        {juce::File("/home/user/Presets/pack/../../secret"), false},
        {juce::File("/home/user/Presets/.."), false},
        {juce::File("/home/user/PresetsOther/a.fx"), false},
        {juce::File("/etc/passwd"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StateFiles::isInside(c.file, folder), c.inside) << c.file.getFullPathName();
}

TEST(StateFiles, AtomicWriteReplacesTheFileAndLeavesNoTemporary)
{
    clearApplicationFolders();
    // Neither parent folder exists yet, so the write has to create them.
    const auto target = appDir().getChildFile("sub/folder/file.bin");
    ASSERT_TRUE(StateFiles::writeTextAtomically(target, "first"));
    ASSERT_TRUE(StateFiles::writeTextAtomically(target, "second, longer"));
    EXPECT_EQ(target.loadFileAsString(), "second, longer");
    // Folders are counted too, so a temporary of either kind left beside the target would make
    // this more than 1.
    EXPECT_EQ(target.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);

    // A target that is a folder cannot be replaced: nothing changes there.
    const auto folderTarget = appDir().getChildFile("occupied");
    ASSERT_TRUE(folderTarget.getChildFile("inner").create().wasOk());
    EXPECT_FALSE(StateFiles::writeTextAtomically(folderTarget, "x"));
    EXPECT_TRUE(folderTarget.getChildFile("inner").existsAsFile());
    // This counts only files directly in the application folder, where a temporary for "occupied"
    // would lie. The folders "sub" and "occupied" do not count.
    EXPECT_EQ(appDir().getNumberOfChildFiles(juce::File::findFiles), 0);
    clearApplicationFolders();
}

TEST(StateFiles, XmlReaderRefusesWhatNoPresetHolds)
{
    EXPECT_NE(StateFiles::parseXml("<a b=\"1\"><c/></a>"), nullptr);
    // Angle brackets inside an attribute, a comment or a CDATA section are not tags, so they must
    // not upset the check of the nesting.
    EXPECT_NE(StateFiles::parseXml("<a b=\"x > y / z\"><!-- <not> --><c/><![CDATA[<d>]]></a>"), nullptr);
    for (const auto* text : {"", "   ", "<a", "<a></b>", "<a/><b/>", "<!DOCTYPE a><a/>", "text", "<a b=\"1>"})
        EXPECT_EQ(StateFiles::parseXml(text), nullptr) << text;

    // The text is well formed and exceeds the limit by a single level, so depth is the only reason
    // to refuse it.
    juce::String deep;
    for (int i = 0; i < StateFiles::maxXmlDepth + 1; ++i)
        deep << "<n>";
    for (int i = 0; i < StateFiles::maxXmlDepth + 1; ++i)
        deep << "</n>";
    EXPECT_EQ(StateFiles::parseXml(deep), nullptr);
}

TEST(StateFiles, TreesWithNamesXmlCannotCarryAreNotWritten)
{
    juce::ValueTree tree("pluginState");
    // An XML name cannot begin with a digit, nor can it contain a blank as the property below
    // does. The whole tree is refused rather than written without the offending part.
    tree.appendChild(juce::ValueTree("2ndBand"), nullptr);
    EXPECT_EQ(StateFiles::toXml(tree), nullptr);
    EXPECT_TRUE(StateFormat::presetText(tree).isEmpty());

    juce::ValueTree spaced("pluginState");
    spaced.setProperty("a b", 1, nullptr);
    EXPECT_EQ(StateFiles::toXml(spaced), nullptr);

    juce::ValueTree fine("pluginState");
    fine.setProperty("binary", juce::MemoryBlock("abc", 3), nullptr);
    const auto text = StateFormat::presetText(fine);
    ASSERT_TRUE(text.isNotEmpty());
    const auto back = StateFormat::parsePreset(text);
    ASSERT_TRUE(back.isValid());
    // getBinaryData returns null for anything but binary data, so the value must come back from
    // the text as binary and not as a string.
    EXPECT_EQ(*back.getProperty("binary").getBinaryData(), juce::MemoryBlock("abc", 3));
}
