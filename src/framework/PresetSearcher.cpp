#include "framework/PresetSearcher.h"

#include "framework/StateFormat.h"
#include "framework/StateKeys.h"
#include "framework/ThreadStop.h"

namespace
{
juce::Array<juce::File> presetFilesIn(const juce::File& folder)
{
    auto files = folder.findChildFiles(juce::File::findFiles, false, juce::String("*") + StateKeys::presetExtension);
    // Hidden files are half-written temporaries.
    files.removeIf([](const juce::File& f)
                   { return f.getFileName().startsWithChar('.'); });
    return files;
}
} // namespace

PresetSearcher::PresetSearcher(FoldersProvider folders, Finished finished)
    : juce::Thread("Preset Searching"), getFolders(std::move(folders)), onFinished(std::move(finished))
{
}

PresetSearcher::~PresetSearcher()
{
    stop();
}

bool PresetSearcher::refresh(bool deep)
{
    // Held while the folders are asked for and the search starts: stop() waits for a refresh in
    // progress on another thread, and none starts a search once it has stopped.
    const juce::ScopedLock sl(refreshLock);
    if (stopped)
        return false;

    bool expected = false;
    if (!searching.compare_exchange_strong(expected, true))
        return false;

    deepRequested.store(deep);
    // Asked here, on the caller's thread: the provider asks the processor for its name, which the
    // search thread must not do while the processor might be going away.
    folders = getFolders ? getFolders() : Folders{};
    // A search that has just finished may still be leaving run(); wait for it briefly.
    ovlin::threads::waitUntilStopped(*this);
    if (!startThread())
    {
        searching.store(false);
        return false;
    }
    return true;
}

void PresetSearcher::stop()
{
    // First the timer, which waits for a deep refresh it is delivering on the message thread; then
    // any other refresh under way. After that nothing starts the thread again.
    deepRefreshTimer.stop();
    {
        const juce::ScopedLock sl(refreshLock);
        stopped = true;
    }
    ovlin::threads::stopAndWait(*this);
    searching.store(false);
}

void PresetSearcher::deepRefreshTimerFired()
{
    // The timer stays running until the refresh has started: a stop() on another thread meanwhile
    // waits for this callback instead of returning while the refresh still asks the processor for
    // its folders.
    refresh(true);
    deepRefreshTimer.stop();
}

void PresetSearcher::run()
{
    const auto result = search(folders, deepRequested.load(), cache);
    if (!threadShouldExit() && onFinished)
        onFinished(result);
    searching.store(false);
}

PresetSearcher::Result PresetSearcher::search(const Folders& folders, bool deep, Cache& cache)
{
    Result result;
    result.presets = juce::ValueTree(StateKeys::presets);
    result.product = folders.product;
    Cache seen;

    auto addFile = [&](const juce::File& file, const juce::String& pack)
    {
        const auto name = file.getFileNameWithoutExtension();
        if (name.isEmpty() || result.names.contains(name))
            return;

        const auto path = file.getFullPathName();
        const auto modified = file.getLastModificationTime();
        CachedFile entry;
        const auto cached = cache.find(path);
        if (!deep && cached != cache.end() && cached->second.modified == modified)
        {
            entry = cached->second;
        }
        else
        {
            const auto state = StateFormat::readPreset(file);
            entry.modified = modified;
            entry.readable = state.isValid();
            if (entry.readable)
            {
                const auto meta = StateFormat::metadataOf(state);
                for (int i = 0; i < meta.getNumProperties(); ++i)
                    entry.metadata.set(meta.getPropertyName(i), meta.getProperty(meta.getPropertyName(i)));
            }
        }
        seen[path] = entry;
        if (!entry.readable)
            return;

        juce::ValueTree node(StateKeys::preset);
        for (const auto& property : entry.metadata)
            node.setProperty(property.name, property.value, nullptr);
        // The file's name is the preset's name; the pack is the file's own, else its folder's.
        node.setProperty(StateKeys::name, name, nullptr);
        if (node.getProperty(StateKeys::pack).toString().trim().isEmpty())
            node.setProperty(StateKeys::pack, pack, nullptr);
        node.setProperty(StateKeys::path, path, nullptr);
        result.presets.appendChild(node, nullptr);
        result.names.add(name);
    };

    for (const auto& root : {folders.user, folders.factory})
    {
        if (!root.isDirectory())
            continue;

        for (const auto& file : presetFilesIn(root))
            addFile(file, StateKeys::userPack);

        for (const auto& packFolder : root.findChildFiles(juce::File::findDirectories, false))
        {
            if (packFolder.getFileName().startsWithChar('.'))
                continue;
            for (const auto& file : presetFilesIn(packFolder))
                addFile(file, packFolder.getFileName());
        }
    }

    cache = std::move(seen);
    result.names.sortNatural();
    return result;
}
