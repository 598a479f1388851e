#include "library/LibraryReader.h"

#include "framework/StateFiles.h"
#include "framework/TreeStream.h"
#include "library/LibraryManager.h"
#include "framework/ThreadStop.h"

namespace
{
// No library file of a real catalogue comes near this; a larger one is treated as damaged.
constexpr juce::int64 maxLibraryFileBytes = 256 * 1024 * 1024;

void removePropertyEverywhere(juce::ValueTree tree, const juce::Identifier& property)
{
    tree.removeProperty(property, nullptr);
    for (auto child : tree)
        removePropertyEverywhere(child, property);
}
} // namespace

LibraryReader::LibraryReader(LibraryManager* m) : juce::Thread("Library Reader"), libraryTree(m->libraryTree), manager(m)
{
    startThread();
}

LibraryReader::~LibraryReader()
{
    ovlin::threads::stopAndWait(*this);
}

std::atomic<bool> LibraryReader::holdBeforeReading{false};

void LibraryReader::run()
{
    while (holdBeforeReading.load())
    {
        if (threadShouldExit())
            return;
        wait(5);
    }

    const juce::ScopedLock sl(manager->libraryLock);

    for (const auto& name : LibraryManager::treeNames())
    {
        if (threadShouldExit())
            return;

        const auto file = manager->getLibraryFile(name);
        manager->markProcessed(name);
        if (!file.existsAsFile())
            continue;

        // The strict reader: a cut stream, a corrupt count or another root gives no tree at all.
        const auto bytes = StateFiles::readFile(file, maxLibraryFileBytes);
        const auto tree = bytes.has_value() ? TreeStream::read(*bytes) : juce::ValueTree();
        if (!tree.isValid() || tree.getType().toString() != name)
        {
            file.deleteFile();
            continue;
        }

        libraryTree.getOrCreateChildWithName(name, nullptr).copyPropertiesAndChildrenFrom(tree, nullptr);
    }

    // Each process asks the web service about each pack again, once.
    static const juce::Identifier checkedServer{"checkedServer"};
    removePropertyEverywhere(manager->packsTree, checkedServer);
    removePropertyEverywhere(manager->audioPacksTree, checkedServer);

    manager->libraryLoaded.store(true);
    manager->sendChangeMessage();
}
