// libFuzzer target over the tree-stream files the program keeps in the user's folders: the
// settings and user files (read by the settings store) and the library's five trees (read as the
// library's reader reads them, then searched and listed as the library and its browser do).
//
// The first byte picks the file: 0 a settings file, 1 the user file, 2.. one of the library's
// trees. A file the reader accepts must have the type asked for and write back to a file that
// reads the same.

#include "framework/SettingsStore.h"
#include "framework/StateFiles.h"
#include "framework/TreeStream.h"
#include "library/LibraryManager.h"
#include "online/WebServiceAddress.h"

#include "FuzzScratch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
juce::ScopedJuceInitialiser_GUI* runtime = nullptr;
LibraryManager* library = nullptr;
juce::File* folder = nullptr;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "TreeFilesFuzz: %s\n", what);
    std::abort();
}

void checkSettingsFile(const juce::File& file, const juce::Identifier& type)
{
    const auto tree = SettingsStore::readTreeFile(file, type);
    if (!tree.isValid())
        return;
    if (!tree.hasType(type))
        fail("a settings file of another type was accepted");
    const auto copy = folder->getChildFile("written");
    if (!SettingsStore::writeTreeFile(copy, tree))
        return;
    if (!SettingsStore::readTreeFile(copy, type).isEquivalentTo(tree))
        fail("an accepted settings tree does not read back");
}

// What the library's reader does with one file, then what the library's users ask of it.
void checkLibraryTree(const juce::File& file, const juce::String& name)
{
    const auto bytes = StateFiles::readFile(file);
    const auto tree = bytes.has_value() ? TreeStream::read(*bytes) : juce::ValueTree();
    if (!tree.isValid() || tree.getType().toString() != name)
        return;

    const juce::ScopedLock sl(library->libraryLock);
    auto node = library->libraryTree.getOrCreateChildWithName(name, nullptr);
    node.copyPropertiesAndChildrenFrom(tree, nullptr);

    const juce::String product = tree.getNumChildren() > 0 ? tree.getChild(0).getType().toString() : "Ovlin EQ";
    (void) library->getPresetsListFor(product);
    const auto packs = library->listPresetPacks(product);
    for (const auto& pack : packs)
        (void) library->listPresetsInPack(product, pack);
    (void) library->getPreset(product, 1);
    (void) library->getPreset(product, juce::String("One"));
    (void) library->getAsset(1);
    (void) library->isClipOwned(1);
    (void) library->getAssetNumber(0);
    (void) library->getNodeWithProp("id", 1);
    (void) library->getItemWithPath("/tmp/none.wav");
    (void) library->existsInLibrary(juce::String("One"));
    SearchParameters query;
    query.searchOnline = false;
    query.searchText = "a";
    (void) library->searchAudio(query);
    (void) library->getArtistList();
    library->sortSamples();

    node.removeAllChildren(nullptr);
    node.removeAllProperties(nullptr);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* home = ovlin::fuzz::makeScratchFolder("trees");
    if (home == nullptr)
        fail("no scratch folder");
    // Never near the real user's files, and never a web service but a closed port on this machine.
    setenv("HOME", home, 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    runtime = new juce::ScopedJuceInitialiser_GUI();
    setWebServiceBase("http://127.0.0.1:9/");
    folder = new juce::File(juce::File(home).getChildFile("files"));
    folder->createDirectory();

    library = new LibraryManager();
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (!library->isLibraryLoaded())
    {
        if (juce::Time::getMillisecondCounter() > end)
            fail("the library did not load");
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const auto& names = LibraryManager::treeNames();
    const int kind = data[0] % (2 + names.size());
    const auto file = folder->getChildFile("input");
    if (!file.replaceWithData(data + 1, size - 1))
        fail("cannot write the scratch file");

    if (kind == 0)
        checkSettingsFile(file, "settings");
    else if (kind == 1)
        checkSettingsFile(file, "userData");
    else
        checkLibraryTree(file, names[kind - 2]);
    return 0;
}
