#include "LibraryTestSupport.h"

using namespace ovlin::test;

namespace
{
struct Entry
{
    juce::String storedName;
    juce::String text;
    juce::File linkFile; // a symbolic link stored as such, when set
};

juce::File buildZip(const juce::File& zip, const std::vector<Entry>& entries)
{
    juce::ZipFile::Builder builder;
    for (const auto& e : entries)
    {
        if (e.linkFile != juce::File())
            builder.addFile(e.linkFile, 0, e.storedName);
        else
            builder.addEntry(new juce::MemoryInputStream(e.text.toRawUTF8(), e.text.getNumBytesAsUTF8(), true), 0, e.storedName, juce::Time::getCurrentTime());
    }
    zip.getParentDirectory().createDirectory();
    zip.deleteFile();
    {
        juce::FileOutputStream out(zip);
        EXPECT_TRUE(builder.writeToStream(out, nullptr));
    }
    return zip;
}

class ZipInstallTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        makeLibrary();
        outside = testHome().getChildFile("outside");
        outside.deleteRecursively();
        outside.createDirectory();
    }
    void TearDown() override
    {
        outside.deleteRecursively();
        LibraryTest::TearDown();
    }
    // Every file below the home that is not in the user folder.
    juce::StringArray filesOutsideTheUserFolder() const
    {
        juce::StringArray found;
        for (const auto& f : outside.findChildFiles(juce::File::findFilesAndDirectories, true))
            found.add(f.getFullPathName());
        return found;
    }
    juce::File outside;
};
} // namespace

TEST_F(ZipInstallTest, ASafePackIsUnpackedIntoTheUserFolderOnceAndItsReplyLeavesTheStore)
{
    const auto zip = buildZip(downloadDirectory().getChildFile("packs/Warm Pack.zip"),
                              {{"Presets/Ovlin EQ/Warm/Soft.fx", "<a/>", {}}, {"Presets/Ovlin EQ/Warm/Hard.fx", "<b/>", {}}});
    juce::Array<LibraryManager::Reply> done;
    done.add({juce::URL(zip), zip.getFullPathName(), {}});
    juce::Array<LibraryManager::Reply> consumed;
    EXPECT_TRUE(library->handleReplies(done, &consumed));
    EXPECT_EQ(consumed.size(), 1);
    EXPECT_FALSE(zip.existsAsFile());
    EXPECT_EQ(presetDir().getChildFile("Ovlin EQ/Warm/Soft.fx").loadFileAsString(), "<a/>");
    EXPECT_EQ(library->listPresetsInPack("Ovlin EQ", "Warm").joinIntoString(","), "Hard,Soft");
    EXPECT_EQ(toastTexts().joinIntoString(","), "New Presets Installed");

    // The same reply again: the archive is gone, nothing more happens.
    consumed.clear();
    library->handleReplies(done, &consumed);
    EXPECT_TRUE(consumed.isEmpty());
}

TEST_F(ZipInstallTest, AHostileArchiveWritesNothing)
{
    const auto target = outside.getChildFile("target");
    target.replaceWithText("original");
    const auto linkToOutside = appDir().getChildFile("Presets/escape");
    presetDir().createDirectory();
    ASSERT_TRUE(outside.createSymbolicLink(linkToOutside, true));
    const auto linkEntry = testHome().getChildFile("made link");
    ASSERT_TRUE(target.createSymbolicLink(linkEntry, true));

    const struct
    {
        std::vector<Entry> entries;
        const char* label;
    } cases[] = {
        {{{"ok.txt", "x", {}}, {"../outside/target", "evil", {}}}, "climbs out after a good entry"},
        {{{"Presets/a/../../../outside/target", "evil", {}}}, "dot-dot inside"},
        {{{outside.getChildFile("target").getFullPathName(), "evil", {}}}, "absolute path"},
        {{{"ok.txt", "x", {}}, {"Presets/evil-link", "", linkEntry}}, "symbolic link entry"},
        {{{"Presets/escape/target", "evil", {}}}, "through an existing link"},
        {{{"C:/x.txt", "evil", {}}}, "drive prefix"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const auto zip = buildZip(downloadDirectory().getChildFile("bad.zip"), c.entries);
        juce::Array<LibraryManager::Reply> consumed;
        juce::Array<LibraryManager::Reply> replies;
        replies.add({juce::URL(zip), zip.getFullPathName(), {}});
        library->handleReplies(replies, &consumed);
        EXPECT_EQ(consumed.size(), 1);
        EXPECT_FALSE(zip.existsAsFile());
        EXPECT_TRUE(toastTexts().contains("Install Failed"));
        EXPECT_FALSE(toastTexts().contains("New Presets Installed"));
        EXPECT_EQ(target.loadFileAsString(), "original");
        EXPECT_FALSE(appDir().getChildFile("ok.txt").exists());
        EXPECT_FALSE(appDir().getChildFile("Presets/evil-link").exists());
        EXPECT_FALSE(appDir().getChildFile("Presets/evil-link").isSymbolicLink());
    }
    EXPECT_EQ(filesOutsideTheUserFolder().size(), 1);
    linkEntry.deleteFile();
}

TEST_F(ZipInstallTest, OnlyArchivesInTheDownloadsFolderAreTouched)
{
    const auto stray = buildZip(outside.getChildFile("keep.zip"), {{"x.txt", "x", {}}});
    const auto notAZip = downloadDirectory().getChildFile("file.txt");
    notAZip.getParentDirectory().createDirectory();
    notAZip.replaceWithText("x");
    const auto damaged = downloadDirectory().getChildFile("damaged.zip");
    damaged.replaceWithText("PK not really a zip");

    juce::Array<LibraryManager::Reply> consumed;
    juce::Array<LibraryManager::Reply> replies;
    for (const auto& file : {stray, notAZip, damaged})
        replies.add({juce::URL(file), file.getFullPathName(), {}});
    library->handleReplies(replies, &consumed);
    EXPECT_TRUE(stray.existsAsFile());
    EXPECT_FALSE(appDir().getChildFile("x.txt").exists());
    EXPECT_TRUE(notAZip.existsAsFile());
    // A damaged download in our folder fails, goes, and leaves the store.
    EXPECT_FALSE(damaged.existsAsFile());
    EXPECT_EQ(consumed.size(), 1);
    EXPECT_FALSE(library->installZip(stray));
    EXPECT_TRUE(stray.existsAsFile());
}
