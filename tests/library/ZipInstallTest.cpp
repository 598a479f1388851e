/*
 * Builds real archives with JUCE's zip builder, hands them to the library as finished downloads or
 * directly to installZip, and checks what is on disk afterwards. The first tests cover which
 * archives are accepted and where their entries may land. The later ones work out where each entry
 * lies in a finished archive, patch chosen bytes, and compare a snapshot of the user folder from
 * before with one from after. An install has to be all or nothing: on failure the user's files are
 * as they were, and the archive is gone from the downloads either way.
 */
#include "LibraryTestSupport.h"

#include <functional>
#include <map>
#include <zlib.h>

using namespace ovlin::test;

namespace
{
// When linkFile is set, text is not used. Level 0 stores the bytes as they are, while 9 deflates
// them.
struct Entry
{
    juce::String storedName;
    juce::String text;
    juce::File linkFile; // a symbolic link stored as such, when set
    int compressionLevel = 0;
};

juce::File buildZip(const juce::File& zip, const std::vector<Entry>& entries)
{
    juce::ZipFile::Builder builder;
    for (const auto& e : entries)
    {
        // A default File means no link. In the other branch the stream keeps its own copy of the
        // text, and the builder takes ownership of the stream.
        if (e.linkFile != juce::File())
            builder.addFile(e.linkFile, e.compressionLevel, e.storedName);
        else
            builder.addEntry(new juce::MemoryInputStream(e.text.toRawUTF8(), e.text.getNumBytesAsUTF8(), true), e.compressionLevel, e.storedName, juce::Time::getCurrentTime());
    }
    zip.getParentDirectory().createDirectory();
    // FileOutputStream appends to an existing file, and tests reuse the same path for several
    // archives, so the old one has to go first.
    zip.deleteFile();
    {
        // The inner scope closes the stream, so the archive is completely on disk before the
        // caller reads it.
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
        // Emptied before use as well as after, since a stopped run may have left files that the
        // count would include.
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
        // Walks the outside folder alone, and counts folders as well as files.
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
    // The consumed array receives the replies that are finished with and can leave the store.
    EXPECT_EQ(consumed.size(), 1);
    EXPECT_FALSE(zip.existsAsFile());
    EXPECT_EQ(presetDir().getChildFile("Ovlin EQ/Warm/Soft.fx").loadFileAsString(), "<a/>");
    // The list is sorted by name: the archive holds Soft before Hard.
    EXPECT_EQ(library->listPresetsInPack("Ovlin EQ", "Warm").joinIntoString(","), "Hard,Soft");
    EXPECT_EQ(toastTexts().joinIntoString(","), "New Presets Installed");

    // The same reply again: the archive is gone, nothing more happens.
    consumed.clear();
    library->handleReplies(done, &consumed);
    EXPECT_TRUE(consumed.isEmpty());
}

TEST_F(ZipInstallTest, AHostileArchiveWritesNothing)
{
    // The file that several of the archives aim at. Its text shows whether one of them got
    // through.
    const auto target = outside.getChildFile("target");
    target.replaceWithText("original");
    const auto linkToOutside = appDir().getChildFile("Presets/escape");
    // The link is made inside the presets folder, so that folder has to exist first.
    presetDir().createDirectory();
    // JUCE makes the link at the path given as argument, pointing to the file it is called on:
    // "Presets/escape" leads to the outside folder. An entry below it has a harmless name and
    // would still land outside.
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
        // A refused archive is consumed like an installed one, so its reply does not come round
        // again.
        EXPECT_EQ(consumed.size(), 1);
        EXPECT_FALSE(zip.existsAsFile());
        EXPECT_TRUE(toastTexts().contains("Install Failed"));
        EXPECT_FALSE(toastTexts().contains("New Presets Installed"));
        EXPECT_EQ(target.loadFileAsString(), "original");
        // Two of the archives put ok.txt ahead of the bad entry. Its absence shows that a good
        // entry is not kept when a later one is refused.
        EXPECT_FALSE(appDir().getChildFile("ok.txt").exists());
        EXPECT_FALSE(appDir().getChildFile("Presets/evil-link").exists());
        // exists() follows a link to its target, so a link that leads nowhere would pass the check
        // above. This one asks about the link itself.
        EXPECT_FALSE(appDir().getChildFile("Presets/evil-link").isSymbolicLink());
    }
    // The one file is the target made at the start of the test.
    EXPECT_EQ(filesOutsideTheUserFolder().size(), 1);
    linkEntry.deleteFile();
}

TEST_F(ZipInstallTest, OnlyArchivesInTheDownloadsFolderAreTouched)
{
    // Three replies that differ in one respect each: a sound zip outside the downloads folder, a
    // file inside it that is no zip by name, and a zip by name with unreadable contents.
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
    // Three replies went in, and just the damaged archive's came out as consumed.
    EXPECT_EQ(consumed.size(), 1);
    // The folder rule holds for a direct call too, not just for replies.
    EXPECT_FALSE(library->installZip(stray));
    EXPECT_TRUE(stray.existsAsFile());
}

namespace
{
// Where one entry lies in an archive the builder wrote (no comments, no extra fields).
struct EntryBytes
{
    // Three offsets counted from the start of the archive, then a length in bytes.
    size_t directoryHeader, localHeader, data, compressedSize;
};

// Reads up to four bytes, low byte first, by starting at the highest: 50 4b 05 06 gives
// 0x06054b50. The cast to an unsigned byte keeps a value above 0x7f from being sign-extended over
// the upper bits.
juce::uint32 readLE(const juce::MemoryBlock& b, size_t at, int bytes)
{
    juce::uint32 v = 0;
    for (int i = bytes; --i >= 0;)
        v = (v << 8) | (juce::uint8) b[at + (size_t) i];
    return v;
}

// The counterpart of readLE: 10 written as four bytes gives 0a 00 00 00. The range must lie inside
// the block, which is not grown.
void writeLE(juce::MemoryBlock& b, size_t at, int bytes, juce::uint32 v)
{
    for (int i = 0; i < bytes; ++i, v >>= 8)
        b[at + (size_t) i] = (char) (v & 0xff);
}

// Finds the entries the way a zip reader does, from the end record to the directory and from there
// to the local headers. They come in directory order, so l[2] in the damage table is the third
// entry added.
std::vector<EntryBytes> layoutOf(const juce::MemoryBlock& zip)
{
    // The end record is 22 bytes long when the archive has no comment, so it starts that far from
    // the end.
    const auto end = zip.getSize() - 22;
    EXPECT_EQ(readLE(zip, end, 4), 0x06054b50u);
    std::vector<EntryBytes> entries;
    auto pos = (size_t) readLE(zip, end + 16, 4);
    for (auto n = readLE(zip, end + 10, 2); n > 0; --n)
    {
        EntryBytes e{};
        e.directoryHeader = pos;
        e.compressedSize = readLE(zip, pos + 20, 4);
        e.localHeader = readLE(zip, pos + 42, 4);
        // The data follows 30 fixed bytes, the name and the extra field. For "Presets/Ovlin
        // EQ/Warm/Soft.fx", 29 characters and no extra field, that is 30 + 29 = 59 bytes after the
        // local header.
        e.data = e.localHeader + 30 + readLE(zip, e.localHeader + 26, 2) + readLE(zip, e.localHeader + 28, 2);
        entries.push_back(e);
        // A directory header has 46 fixed bytes, then name, extra field and comment. The same name
        // puts the next header 46 + 29 = 75 bytes on.
        pos += 46 + readLE(zip, pos + 28, 2) + readLE(zip, pos + 30, 2) + readLE(zip, pos + 32, 2);
    }
    return entries;
}

// The declared uncompressed size, set alike in the entry's local and directory headers.
void declareSize(juce::MemoryBlock& zip, const EntryBytes& e, juce::uint32 size)
{
    // Both headers get the same value, so a refusal has to come from comparing it with the data
    // and not from the headers disagreeing.
    writeLE(zip, e.directoryHeader + 24, 4, size);
    writeLE(zip, e.localHeader + 22, 4, size);
}

void declareCrc(juce::MemoryBlock& zip, const EntryBytes& e, juce::uint32 crc)
{
    writeLE(zip, e.directoryHeader + 16, 4, crc);
    writeLE(zip, e.localHeader + 14, 4, crc);
}

// Covers the first numBytes of the UTF-8 text, which must be at least that long.
juce::uint32 crcOf(const juce::String& text, size_t numBytes)
{
    return (juce::uint32)::crc32(0L, reinterpret_cast<const Bytef*>(text.toRawUTF8()), (uInt) numBytes);
}

// A preset text long enough that deflating it gives a real compressed stream.
juce::String longPreset(const juce::String& tag)
{
    // The tag makes the texts differ, so a check can tell which pack file ended up at a path.
    juce::String text("<preset name='" + tag + "'>");
    // The numbers vary from step to step, so the text does not shrink to almost nothing: i = 1
    // writes index 1, gain 37 % 24 - 12 = 1 and freq 40.
    for (int i = 0; i < 200; ++i)
        text << "<band index='" << i % 10 << "' gain='" << (i * 37) % 24 - 12 << "' freq='" << 20 * (i + 1) << "'/>";
    return text + "</preset>";
}

const juce::String warm = "Presets/Ovlin EQ/Warm/";
const juce::String packSoft = longPreset("pack soft");
const juce::String packHard = longPreset("pack hard");
const juce::String packNew = longPreset("pack new");

// A pack that replaces two presets the user has and adds one in a new folder; the last entry
// replaces Soft.fx.
std::vector<Entry> packEntries(int level, const juce::String& soft = packSoft)
{
    // The order matters. The damage cases that touch data spoil the last entry, so an installer
    // that wrote files as it read them would already have replaced Hard.fx and made the Fresh
    // folder.
    return {{warm + "Hard.fx", packHard, {}, level}, {"Presets/Ovlin EQ/Fresh/New.fx", packNew, {}, level}, {warm + "Soft.fx", soft, {}, level}};
}

class ZipDamageTest : public ZipInstallTest
{
protected:
    static constexpr const char* userSoft = "the user's own soft preset";
    static constexpr const char* userHard = "the user's own hard preset";

    void SetUp() override
    {
        ZipInstallTest::SetUp();
        seedUserPresets();
    }

    // Two presets of the user's that a pack replaces and a folder of theirs; whatever an earlier
    // install left below the presets goes.
    static void seedUserPresets()
    {
        // A failed ASSERT leaves this helper but not the test. The comparisons that follow would
        // then report the difference.
        ASSERT_TRUE(presetDir().deleteRecursively());
        const auto folder = appDir().getChildFile(warm);
        ASSERT_TRUE(folder.getChildFile("Folder").createDirectory().wasOk());
        ASSERT_TRUE(folder.getChildFile("Soft.fx").replaceWithText(userSoft));
        ASSERT_TRUE(folder.getChildFile("Hard.fx").replaceWithText(userHard));
        ASSERT_TRUE(folder.getChildFile("Folder/keep.fx").replaceWithText("kept"));
    }

    // Compares all the bytes, so a file cut short or with something added does not pass.
    static bool holds(const juce::String& relativePath, const juce::String& text)
    {
        const auto bytes = bytesOf(appDir().getChildFile(relativePath));
        return bytes == juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    // Every folder and file below the user folder with its bytes, the downloads aside (the archive
    // goes either way).
    static std::map<juce::String, juce::String> userFolderContents()
    {
        // Keyed by relative path, so two snapshots compare equal whatever order the files were
        // found in.
        std::map<juce::String, juce::String> contents;
        for (const auto& f : appDir().findChildFiles(juce::File::findFilesAndDirectories, true))
        {
            const auto path = f.getRelativePathFrom(appDir());
            // The slash keeps the match to the folder itself: a sibling whose name merely starts
            // with "Downloads" is still recorded.
            if (path == "Downloads" || path.startsWith("Downloads/"))
                continue;
            // Folders are recorded too, so an empty one left behind by a failed install shows up
            // as a difference.
            contents[path] = f.isDirectory() ? juce::String("<folder>") : summary(bytesOf(f));
        }
        return contents;
    }

    // Size and CRC-32 of a file's bytes: short enough to print when a comparison fails.
    static juce::String summary(const juce::MemoryBlock& bytes)
    {
        const auto crc = ::crc32(0L, static_cast<const Bytef*>(bytes.getData()), (uInt) bytes.getSize());
        return juce::String((juce::int64) bytes.getSize()) + " bytes, crc " + juce::String::toHexString((juce::int64) crc);
    }

    // Writes a sound archive first, then lets damage change its bytes in memory and puts them
    // back. An empty function leaves the archive sound.
    juce::File writeZip(const std::vector<Entry>& entries, const std::function<void(juce::MemoryBlock&, const std::vector<EntryBytes>&)>& damage)
    {
        const auto zip = buildZip(downloadDirectory().getChildFile("pack.zip"), entries);
        auto bytes = bytesOf(zip);
        // The layout is worked out before the damage, because it could not be followed through
        // headers that are already broken.
        if (damage)
            damage(bytes, layoutOf(bytes));
        EXPECT_TRUE(zip.replaceWithData(bytes.getData(), bytes.getSize()));
        return zip;
    }
};
} // namespace

TEST_F(ZipDamageTest, ADamagedOrMisplacedArchiveChangesNothingInTheUserFolder)
{
    using Bytes = juce::MemoryBlock;
    using Layout = std::vector<EntryBytes>;
    juce::String bomb;
    // 1 << 22 is 4,194,304 equal characters, which deflate to a tiny fraction of that.
    bomb = bomb.paddedRight('x', 1 << 22);

    const struct
    {
        std::vector<Entry> entries;
        std::function<void(Bytes&, const Layout&)> damage;
        const char* label;
    } cases[] = {
        {packEntries(9), [](Bytes& z, const Layout& l)
         { z[l[2].data + l[2].compressedSize / 2] ^= 0x55; },
         "flipped byte in deflated data"},
        {packEntries(9), [](Bytes& z, const Layout& l)
         { z[l[2].data + 3] ^= 0x01; },
         "flipped bit near the start of deflated data"},
        {packEntries(0), [](Bytes& z, const Layout& l)
         { z[l[2].data + 100] ^= 0x20; },
         "flipped byte in stored data"},
        {packEntries(9), [](Bytes& z, const Layout& l)
         {
             // Half of the stream is declared in both headers, while the uncompressed size and the
             // checksum still describe the whole text.
             writeLE(z, l[2].directoryHeader + 20, 4, (juce::uint32) l[2].compressedSize / 2);
             writeLE(z, l[2].localHeader + 18, 4, (juce::uint32) l[2].compressedSize / 2);
         },
         "deflated data cut short"},
        {packEntries(0), [](Bytes& z, const Layout& l)
         {
             // For a stored entry both sizes should be equal. Here the compressed one is 7 bytes
             // lower, so the data ends before the declared size is reached.
             writeLE(z, l[2].directoryHeader + 20, 4, (juce::uint32) l[2].compressedSize - 7);
             writeLE(z, l[2].localHeader + 18, 4, (juce::uint32) l[2].compressedSize - 7);
         },
         "stored data cut short"},
        {packEntries(9), [](Bytes& z, const Layout& l)
         { z.setSize(l[2].data + l[2].compressedSize / 2); },
         "archive ends inside the data"},
        {packEntries(9), [](Bytes& z, const Layout& l)
         { declareSize(z, l[2], (juce::uint32) packSoft.getNumBytesAsUTF8() + 1); },
         "declared size one more than the data"},
        {packEntries(9), [](Bytes& z, const Layout& l)
         { declareSize(z, l[2], (juce::uint32) packSoft.getNumBytesAsUTF8() - 1); },
         "declared size one less than the data"},
        // The bomb states the size and checksum of its first ten bytes.
        {packEntries(9, bomb), [](Bytes& z, const Layout& l)
         {
             // A reader that stops after the declared ten bytes finds size and checksum both
             // right. The archive can be refused only by noticing that the stream goes on.
             declareSize(z, l[2], 10);
             declareCrc(z, l[2], crcOf(juce::String::repeatedString("x", 10), 10));
         },
         "bomb declaring ten bytes"},
        {packEntries(9), [](Bytes& z, const Layout& l)
         { writeLE(z, l[2].directoryHeader + 16, 4, readLE(z, l[2].directoryHeader + 16, 4) ^ 1u); },
         "directory CRC changed"},
        {packEntries(0), [](Bytes& z, const Layout& l)
         { declareCrc(z, l[2], readLE(z, l[2].directoryHeader + 16, 4) ^ 0x80000000u); },
         "both CRC fields changed, stored data"},
        {packEntries(9), [](Bytes& z, const Layout& l)
         { z[l[1].directoryHeader] = 'X'; },
         "second directory header damaged"},
        // Entries that are sound but cannot all be placed: the ones placed before go back.
        {{{warm + "Hard.fx", packHard, {}, 9}, {"Presets/Ovlin EQ/Fresh/New.fx", packNew, {}, 9}, {warm + "Folder", "a file over a folder", {}, 0}}, nullptr, "a file where the user has a folder"},
        {{{warm + "Hard.fx", packHard, {}, 9}, {"Presets/Ovlin EQ/Fresh/Clash", "a file", {}, 0}, {"Presets/Ovlin EQ/Fresh/Clash/inner.fx", "inside it", {}, 0}}, nullptr, "a file, then a folder of the same name"},
    };

    const auto before = userFolderContents();
    // Makes sure the snapshot really holds the seeded files under the expected keys, as two empty
    // maps would compare equal in every case.
    ASSERT_EQ(before.count(warm + "Folder/keep.fx"), 1u);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Each case starts from the same files, so one that fails does not carry its changes into
        // the next.
        seedUserPresets();
        // Cleared so that the comparison below sees this case's messages alone, and exactly one of
        // them.
        ShownMessages::get().clear();
        const auto zip = writeZip(c.entries, c.damage);
        EXPECT_FALSE(library->installZip(zip));
        EXPECT_EQ(toastTexts().joinIntoString("|"), "Install Failed");
        EXPECT_FALSE(zip.existsAsFile());
        // The snapshot at the end covers these two files as well. Checking them by name first
        // makes a failure easier to read.
        EXPECT_TRUE(holds(warm + "Soft.fx", userSoft)) << "the user's Soft.fx was replaced";
        EXPECT_TRUE(holds(warm + "Hard.fx", userHard)) << "the user's Hard.fx was replaced";
        EXPECT_EQ(userFolderContents(), before);
    }
}

TEST_F(ZipDamageTest, ASoundArchiveReplacesAndAddsFilesAndLeavesNoScratch)
{
    const auto summaryOf = [](const juce::String& text)
    { return summary(juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8())); };
    // Stored and deflated entries are read in different ways, so both have to install.
    for (const int level : {0, 9})
    {
        SCOPED_TRACE(level);
        seedUserPresets();
        ShownMessages::get().clear();
        // Starts from the seeded state and changes just what the pack brings, so Folder/keep.fx
        // has to survive the install untouched.
        auto expected = userFolderContents();
        expected[warm + "Soft.fx"] = summaryOf(packSoft);
        expected[warm + "Hard.fx"] = summaryOf(packHard);
        // The new folder is an entry of its own in the snapshot and has to be expected beside the
        // file in it.
        expected["Presets/Ovlin EQ/Fresh"] = "<folder>";
        expected["Presets/Ovlin EQ/Fresh/New.fx"] = summaryOf(packNew);

        const auto zip = writeZip(packEntries(level), nullptr);
        EXPECT_TRUE(library->installZip(zip));
        EXPECT_EQ(toastTexts().joinIntoString("|"), "New Presets Installed");
        EXPECT_FALSE(zip.existsAsFile());
        EXPECT_TRUE(holds(warm + "Soft.fx", packSoft));
        // Equality works in both directions: a missing file fails it, and so does a temporary file
        // or folder left beside the presets.
        EXPECT_EQ(userFolderContents(), expected);
    }
}
