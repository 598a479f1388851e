/*
 * Checks what a LibraryManager reads from its folder at start and what it writes there when it is
 * destroyed. Most tests put tree files in place first, then make the library, look at its trees,
 * and reset it before reading the files back. That order matters, because the files are read after
 * construction and written on destruction. Others compare the raw bytes before and after a
 * library's life to show that nothing was touched. The helpers build small trees and damaged
 * versions of their written form.
 */
#include "LibraryTestSupport.h"

#include "library/ValueTreeSorter.h"

using namespace ovlin::test;

namespace
{
juce::ValueTree treeWithItem(const juce::String& type, const juce::String& title)
{
    juce::ValueTree tree(type);
    juce::ValueTree item("item");
    item.setProperty("title", title, nullptr);
    tree.appendChild(item, nullptr);
    return tree;
}

// A size beyond the end is cut to the block's own size, so the copy never reads past it.
juce::MemoryBlock cut(const juce::MemoryBlock& block, size_t size)
{
    return juce::MemoryBlock(block.getData(), juce::jmin(size, block.getSize()));
}

// Builds a single chain, each node the only child of the one above. A ValueTree is a handle to
// shared data, so assigning child to node only moves the cursor down, while root keeps hold of the
// whole chain. The root has the type a Packs file needs, so depth is the only thing wrong with the
// result.
juce::MemoryBlock deeplyNested(int depth)
{
    juce::ValueTree root("Packs");
    auto node = root;
    for (int i = 0; i < depth; ++i)
    {
        juce::ValueTree child("n");
        node.appendChild(child, nullptr);
        node = child;
    }
    return TreeStream::write(root);
}

class LibraryFilesTest : public LibraryTest
{
};
} // namespace

// The library is made directly, so the Settings file can be looked at before any waiting: it
// exists at once, but empty. Its content arrives only when the library is destroyed.
TEST_F(LibraryFilesTest, FirstStartMakesEmptyTreesAndWritesEveryFileAtTheEnd)
{
    ASSERT_FALSE(libraryDir().exists());
    library = std::make_unique<LibraryManager>();
    EXPECT_TRUE(library->getSettingsFile().existsAsFile());
    EXPECT_EQ(library->getSettingsFile().getSize(), 0);
    waitUntilIdle();

    EXPECT_TRUE(library->isLibraryLoaded());
    EXPECT_TRUE(samplesDir().getChildFile("Downloads").isDirectory());

    juce::StringArray order;
    for (const auto& child : library->libraryTree)
        order.add(child.getType().toString());
    // The first scan remembers its folder after the five trees.
    EXPECT_EQ(order.joinIntoString(","), "AudioPacks,Packs,Presets,Samples,Tracks,directories");
    for (const auto& name : LibraryManager::treeNames())
        EXPECT_EQ(library->libraryTree.getChildWithName(name).getNumChildren(), 0) << name;

    // Destroying the library writes the files, so they can be read only after this. Even an empty
    // tree gets a file, whose root has the file's name as its type.
    library.reset();
    for (const auto& name : LibraryManager::treeNames())
    {
        const auto tree = readTreeFile(libraryDir().getChildFile(name));
        EXPECT_TRUE(tree.hasType(name)) << name;
        EXPECT_EQ(tree.getNumChildren(), 0) << name;
    }
    const auto settings = readTreeFile(libraryDir().getChildFile("Settings"));
    EXPECT_TRUE(settings.hasType("settings"));
    EXPECT_TRUE(settings.getChildWithName("Library").isValid());
    EXPECT_TRUE(settings.getChildWithName("PathList").isValid());
    // Neither the remembered folders nor search hits are ever written.
    EXPECT_EQ(libraryDir().findChildFiles(juce::File::findFiles, false).size(), 6);
}

// In each round Packs is the one bad file and the other four are sound. "Bad" includes a
// well-formed tree of another type: a Samples tree in the Packs file is thrown away like random
// bytes.
TEST_F(LibraryFilesTest, ADamagedFileIsDeletedAndTheOthersStillLoad)
{
    const auto good = TreeStream::write(treeWithItem("Packs", "x"));
    const struct
    {
        juce::MemoryBlock bytes;
        const char* label;
    } cases[] = {
        {{}, "zero bytes"},
        {juce::MemoryBlock("\x13\x87\xfe\x00garbage\x01\x02\x03\xff\xff\xff\xff", 19), "random bytes"},
        {cut(good, 3), "cut after the type"},
        {cut(good, good.getSize() / 2), "cut in the middle"},
        {cut(good, good.getSize() - 1), "cut before the end"},
        {TreeStream::write(treeWithItem("Samples", "x")), "another root type"},
        {deeplyNested(TreeStream::maxDepth + 10), "nested too deep"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The library of the round before wrote its files when it was reset, so the folder has to
        // be emptied before the next case.
        clearFolders();
        for (const auto& name : LibraryManager::treeNames())
            if (name != "Packs")
                writeTreeFile(libraryDir().getChildFile(name), treeWithItem(name, name + " item"));
        ASSERT_TRUE(StateFiles::writeAtomically(libraryDir().getChildFile("Packs"), c.bytes));

        makeLibrary();
        // This must be checked while the library still lives, as destroying it can write a new
        // Packs file in the old one's place.
        EXPECT_FALSE(libraryDir().getChildFile("Packs").existsAsFile());
        EXPECT_EQ(library->packsTree.getNumChildren(), 0);
        for (const auto* tree : {&library->samplesTree, &library->tracksTree, &library->presetsTree, &library->audioPacksTree})
        {
            // Exactly one child, since the title check below needs it, and its title proves that
            // the tree came from its own file.
            ASSERT_EQ(tree->getNumChildren(), 1) << tree->getType().toString();
            EXPECT_EQ(tree->getChild(0).getProperty("title").toString(), tree->getType().toString() + " item");
        }
        library.reset();
    }
}

// The mark is put on a product and on the pack inside it, so clearing only the top level would not
// be enough. In AudioPacks the packs lie directly under the root, which is the other depth to
// cover. The id must survive, as only the mark is dropped.
TEST_F(LibraryFilesTest, PacksLoadWithoutTheirCheckedMark)
{
    juce::ValueTree packs("Packs");
    juce::ValueTree product("Ovlin EQ");
    juce::ValueTree pack("pack");
    pack.setProperty("id", 7, nullptr);
    pack.setProperty("checkedServer", true, nullptr);
    product.setProperty("checkedServer", true, nullptr);
    product.appendChild(pack, nullptr);
    packs.appendChild(product, nullptr);
    writeTreeFile(libraryDir().getChildFile("Packs"), packs);
    juce::ValueTree audio("AudioPacks");
    // A node can have only one parent, and pack already belongs to product, so the second file
    // gets a copy.
    audio.appendChild(pack.createCopy(), nullptr);
    writeTreeFile(libraryDir().getChildFile("AudioPacks"), audio);

    makeLibrary();
    const auto loaded = library->packsTree.getChildWithName("Ovlin EQ");
    EXPECT_FALSE(loaded.hasProperty("checkedServer"));
    EXPECT_FALSE(loaded.getChild(0).hasProperty("checkedServer"));
    EXPECT_EQ((int) loaded.getChild(0).getProperty("id"), 7);
    EXPECT_FALSE(library->audioPacksTree.getChild(0).hasProperty("checkedServer"));
}

// Five entries go in: a missing folder, an empty path, the same folder twice and a relative path.
// One comes out, both in the loaded list and in the file written at the end.
TEST_F(LibraryFilesTest, ThePathListKeepsEachExistingFolderOnce)
{
    const auto folder = testHome().getChildFile("music");
    folder.createDirectory();
    juce::ValueTree settings("settings");
    settings.getOrCreateChildWithName("Library", nullptr);
    auto list = settings.getOrCreateChildWithName("PathList", nullptr);
    for (const auto& path : {testHome().getChildFile("gone").getFullPathName(), juce::String(), folder.getFullPathName(), folder.getFullPathName(), juce::String("relative/path")})
    {
        juce::ValueTree entry("pathType");
        entry.setProperty("path", path, nullptr);
        list.appendChild(entry, nullptr);
    }
    writeTreeFile(libraryDir().getChildFile("Settings"), settings);

    makeLibrary();
    ASSERT_EQ(library->getLibraryPaths().getNumPaths(), 1);
    EXPECT_EQ(library->getLibraryPaths()[0], folder);
    // The folders of the settings are not scanned at start.
    juce::StringArray scanned;
    // The "directories" node holds the folders that were scanned, so a folder absent from it was
    // only read from the settings.
    for (const auto& dir : library->libraryTree.getChildWithName("directories"))
        scanned.add(dir.getProperty("path").toString());
    EXPECT_FALSE(scanned.contains(folder.getFullPathName()));
    library.reset();

    // The file now holds the cleaned list, so the dropped entries do not come back at the next
    // start.
    const auto saved = readTreeFile(libraryDir().getChildFile("Settings")).getChildWithName("PathList");
    ASSERT_EQ(saved.getNumChildren(), 1);
    EXPECT_EQ(saved.getChild(0).getProperty("path").toString(), folder.getFullPathName());
    folder.deleteRecursively();
}

// Such a library has empty trees only because it never read the files. Writing those trees at the
// end would wipe the user's data, so the bytes must stay the same, even those of the junk Tracks
// file.
TEST_F(LibraryFilesTest, ALibraryThatReadNothingLeavesEveryFileAsItWas)
{
    for (const auto& name : LibraryManager::treeNames())
        writeTreeFile(libraryDir().getChildFile(name), treeWithItem(name, name));
    // A damaged file is deleted only by a reader that reaches it.
    ASSERT_TRUE(StateFiles::writeAtomically(libraryDir().getChildFile("Tracks"), juce::MemoryBlock("junk", 4)));
    juce::Array<juce::MemoryBlock> before;
    for (const auto& name : LibraryManager::treeNames())
        before.add(bytesOf(libraryDir().getChildFile(name)));

    // The flag is static and must be set before the library is made. It is cleared again below, or
    // the libraries of later tests would be held as well.
    LibraryReader::holdBeforeReading = true;
    library = std::make_unique<LibraryManager>();
    library.reset();
    LibraryReader::holdBeforeReading = false;

    for (int i = 0; i < LibraryManager::treeNames().size(); ++i)
        EXPECT_TRUE(bytesOf(libraryDir().getChildFile(LibraryManager::treeNames()[i])) == before[i]) << LibraryManager::treeNames()[i];
}

// Nothing waits between making and destroying, so the end can come before loading is done.
// Whatever point it has reached, the files must keep both bytes and time.
TEST_F(LibraryFilesTest, MakingAndDestroyingTheSharedLibraryAtOnceChangesNoFile)
{
    for (const auto& name : LibraryManager::treeNames())
        writeTreeFile(libraryDir().getChildFile(name), treeWithItem(name, name));
    juce::ValueTree settings("settings");
    library = std::make_unique<LibraryManager>();
    // Fills the tree with the settings in the form the library saves. Written to the Settings file
    // after the reset, it matches what later libraries would save, so they have no reason to
    // rewrite it.
    library->saveSettings(settings);
    library.reset();
    writeTreeFile(libraryDir().getChildFile("Settings"), settings);

    // The snapshot is taken only after the first library is gone and Settings is in place, so
    // changes from that preparation do not count.
    juce::Array<juce::MemoryBlock> before;
    juce::Array<juce::Time> modified;
    const auto files = libraryDir().findChildFiles(juce::File::findFiles, false);
    for (const auto& file : files)
    {
        before.add(bytesOf(file));
        modified.add(file.getLastModificationTime());
    }

    // The comma puts both steps in one statement: each round makes a library and destroys it at
    // once.
    for (int round = 0; round < 3; ++round)
        library = std::make_unique<LibraryManager>(), library.reset();

    for (int i = 0; i < files.size(); ++i)
    {
        EXPECT_TRUE(bytesOf(files[i]) == before[i]) << files[i].getFileName();
        // Unchanged bytes are not even rewritten.
        EXPECT_EQ(files[i].getLastModificationTime(), modified[i]) << files[i].getFileName();
    }
}

// The parent folder must exist before the plain file can be put where the library folder belongs.
// The file is replaced by a folder, and the trees are then saved in it as usual.
TEST_F(LibraryFilesTest, APlainFileInPlaceOfTheFolderGivesWayToIt)
{
    appDir().createDirectory();
    ASSERT_TRUE(libraryDir().replaceWithText("not a folder"));
    makeLibrary();
    library.reset();
    EXPECT_TRUE(libraryDir().isDirectory());
    EXPECT_TRUE(libraryDir().getChildFile("Samples").existsAsFile());
}

// Both keys ignore case and read digits as numbers. By character codes "B" (66) would come before
// "a" (97), and "track 10" before "track 2" because "1" is less than "2"; here "a" comes first and
// 2 goes before 10.
TEST_F(LibraryFilesTest, TheSorterOrdersByArtistThenTitle)
{
    juce::ValueTree tree("Samples");
    for (const auto& [artist, title] : {std::pair{"B", "x"}, std::pair{"a", "track 10"}, std::pair{"a", "Track 2"}})
    {
        juce::ValueTree node("Sample");
        node.setProperty("artist", artist, nullptr);
        node.setProperty("title", title, nullptr);
        tree.appendChild(node, nullptr);
    }
    ValueTreeSorter sorter("artist", "title");
    tree.sort(sorter, nullptr, false);
    juce::StringArray order;
    for (const auto& node : tree)
        order.add(node.getProperty("artist").toString() + "/" + node.getProperty("title").toString());
    EXPECT_EQ(order.joinIntoString(","), "a/Track 2,a/track 10,B/x");
}
