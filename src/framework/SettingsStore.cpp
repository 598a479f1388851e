/*
 * Keeps each settings tree beside a copy of what its file was last known to hold, and decides by
 * comparing the two whether a save has anything to write. Settings trees are loaded on first
 * request and wait for an explicit save or the destructor, while a change to the user tree calls
 * back into the store and is written straight away. Both kinds go through readTreeFile and
 * writeTreeFile, which check, strip and stamp the format version, so trees in memory don't carry
 * it.
 */
#include "framework/SettingsStore.h"

#include "framework/SharedDefinitions.h"
#include "framework/StateFiles.h"
#include "framework/StateFormat.h"
#include "framework/StateKeys.h"
#include "framework/TreeStream.h"

namespace
{
// Settings and the user tree are small; anything near this is not ours.
constexpr juce::int64 maxTreeFileBytes = 16 * 1024 * 1024;
} // namespace

SettingsStore::SettingsStore()
    : userTree(StateKeys::userData)
{
    // An invalid result leaves userTree empty but usable, and the copy taken below is then empty
    // too, so an untouched session does not overwrite the file.
    const auto loaded = readTreeFile(userFile(), StateKeys::userData);
    if (loaded.isValid())
        userTree.copyPropertiesAndChildrenFrom(loaded, nullptr);

    userLastWritten = userTree.createCopy();
    userLoaded = true;
    // Registered last, so filling the tree from the file does not count as a change to save.
    userTree.addListener(this);
}

SettingsStore::~SettingsStore()
{
    userTree.removeListener(this);
    // Catches changes made while saving was suspended and those whose write failed, since neither
    // updated userLastWritten.
    if (!userTree.isEquivalentTo(userLastWritten))
        saveUserData();
    saveAllSettings();
}

//==================================================================================================
juce::File SettingsStore::settingsFileFor(const juce::String& productName)
{
    const auto name = StateFiles::reduceToFileName(productName, " _-.");
    if (!StateFiles::isSafeFileName(name))
        return {};
    return settingsDir().getChildFile(name + StateKeys::settingsExtension);
}

juce::File SettingsStore::userFile()
{
    return settingsDir().getChildFile(StateKeys::userFileName);
}

juce::ValueTree SettingsStore::getSettingsFor(const juce::String& productName)
{
    const juce::ScopedLock sl(lock);
    auto found = settings.find(productName);
    if (found != settings.end())
        return found->second.tree;

    juce::ValueTree tree;
    if (const auto file = settingsFileFor(productName); file != juce::File())
        tree = readTreeFile(file, StateKeys::settings);
    if (!tree.isValid())
        tree = juce::ValueTree(StateKeys::settings);

    auto& entry = settings[productName];
    entry.tree = tree;
    // A deep copy is needed: assigning a ValueTree shares its data, so the two would always
    // compare equal and nothing would be saved.
    entry.lastWritten = tree.createCopy();
    return tree;
}

bool SettingsStore::saveSettingsFor(const juce::String& productName)
{
    const juce::ScopedLock sl(lock);
    auto found = settings.find(productName);
    if (found == settings.end())
        return false;
    return saveEntry(productName, found->second);
}

void SettingsStore::saveAllSettings()
{
    const juce::ScopedLock sl(lock);
    for (auto& [name, entry] : settings)
        saveEntry(name, entry);
}

// Callers hold the lock.
bool SettingsStore::saveEntry(const juce::String& productName, Entry& entry)
{
    // Unchanged since it was read (or since an unreadable file gave an empty tree): nothing to
    // write, and a damaged file stays for whoever wants to look at it.
    if (entry.tree.isEquivalentTo(entry.lastWritten))
        return true;

    const auto file = settingsFileFor(productName);
    if (file == juce::File())
        return false;

    // The same snapshot is written and remembered, so an edit made during the write still differs
    // from lastWritten and goes out with the next save.
    auto snapshot = entry.tree.createCopy();
    if (!writeTreeFile(file, snapshot))
        return false;
    entry.lastWritten = snapshot;
    return true;
}

//==================================================================================================
bool SettingsStore::saveUserData()
{
    if (!userLoaded)
        return false;

    const juce::ScopedLock sl(lock);
    // Setting the property calls userTreeChanged() synchronously; the flag stops that from
    // starting a nested save.
    writingUser.store(true);
    userTree.setProperty(StateKeys::directory, appDir().getFullPathName(), nullptr);
    writingUser.store(false);

    auto snapshot = userTree.createCopy();
    if (!writeTreeFile(userFile(), snapshot))
        return false;
    userLastWritten = snapshot;
    return true;
}

void SettingsStore::userTreeChanged()
{
    if (writingUser.load() || userSavingSuspended.load())
        return;
    saveUserData();
}

//==================================================================================================
juce::ValueTree SettingsStore::readTreeFile(const juce::File& file, const juce::Identifier& expectedType)
{
    const auto bytes = StateFiles::readFile(file, maxTreeFileBytes);
    if (!bytes)
        return {};

    auto tree = TreeStream::read(*bytes);
    if (!tree.isValid() || !tree.hasType(expectedType))
        return {};

    // A file without a format version predates it; one from a newer build may mean something else.
    if (tree.hasProperty(StateKeys::formatVersion))
    {
        const auto& version = tree.getProperty(StateKeys::formatVersion);
        // With formatVersion at 1, a stored 0 or 2 is refused, and so is the text "1".
        if (!(version.isInt() || version.isInt64()) || (juce::int64) version < 1 || (juce::int64) version > formatVersion)
            return {};
        tree.removeProperty(StateKeys::formatVersion, nullptr);
    }
    return tree;
}

bool SettingsStore::writeTreeFile(const juce::File& file, const juce::ValueTree& tree)
{
    if (!tree.isValid() || file == juce::File())
        return false;

    // The stamp goes on a separate copy because callers keep the tree they passed as lastWritten;
    // with the stamp in it, it would never match the live tree.
    auto copy = StateFormat::withFiniteNumbersOnly(tree).createCopy();
    copy.setProperty(StateKeys::formatVersion, formatVersion, nullptr);
    // The account and the user's settings are for the user's eyes only.
    return StateFiles::writeAtomically(file, TreeStream::write(copy), StateFiles::Readers::ownerOnly);
}
