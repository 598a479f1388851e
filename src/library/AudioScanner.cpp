/*
 * Walks folders on a background thread and files the audio it finds in the library's trees; the
 * library's side of starting, stopping and filing is here too. A scan request collects folders,
 * retires the previous scanner and starts a new one, which waits until the library has loaded.
 * Each file is then opened and measured under libraryLock, and its length decides between the
 * track tree and the sample tree. scannerLock guards the scanner pointer. Nobody may wait for the
 * scanner while holding libraryLock, since the scanner may need that lock to finish its current
 * file.
 */
#include "library/AudioScanner.h"

#include "dsp/clips/AudioClipLength.h"
#include "framework/SharedDefinitions.h"
#include "framework/StateFiles.h"
#include "library/LibraryManager.h"
#include "framework/EditorMakers.h"
#include "online/CleanFilePath.h"

#include <cmath>
#include <filesystem>
#include "framework/ThreadStop.h"

namespace
{
// How often the scan looks whether the library has loaded yet.
constexpr int loadedPollMs = 10;

const juce::Identifier pathKey{"path"}, artistKey{"artist"}, titleKey{"title"}, filenameKey{"filename"}, nameKey{"name"},
    sourceKey{"source"}, originalFileKey{"originalFile"}, lengthKey{"length"}, durationKey{"duration"}, albumKey{"album"},
    genreKey{"genre"};

// Compares the exact text with direct children only and returns the first match. A child without a
// path reads as empty text, so an empty `path` would match it.
juce::ValueTree childWithPath(const juce::ValueTree& parent, const juce::String& path)
{
    for (const auto& child : parent)
        if (child.getProperty(pathKey).toString() == path)
            return child;
    return {};
}

// The stem as a legal file name with only letters, digits and "_" kept.
juce::String plainStem(const juce::File& file)
{
    // "My Kick-01.wav" becomes "MyKick01". A name made wholly of other characters becomes empty.
    return juce::File::createLegalFileName(file.getFileNameWithoutExtension()).retainCharacters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

bool isInDownloads(const juce::File& file)
{
    return StateFiles::isInside(file, downloadDirectory()) || StateFiles::isInside(file, samplesDir().getChildFile("Downloads"));
}

std::string canonical(const juce::File& folder)
{
    std::error_code error;
    // The form with an error code does not throw. A folder that cannot be resolved is known by its
    // plain path, so it can still be scanned.
    const auto path = std::filesystem::canonical(std::filesystem::path(folder.getFullPathName().toStdString()), error);
    return error ? folder.getFullPathName().toStdString() : path.string();
}
} // namespace

//==================================================================================================
AudioScanner::AudioScanner(LibraryManager* m, juce::StringArray list) : juce::Thread("Audio Scanner"), manager(m), folders(std::move(list)) {}

AudioScanner::~AudioScanner()
{
    // run() uses the members, so the thread must have ended before they are destroyed. The wait
    // has no upper limit.
    ovlin::threads::stopAndWait(*this);
}

void AudioScanner::run()
{
    // The reader replaces whole trees: nothing is filed before it has gone through them.
    while (!manager->isLibraryLoaded())
    {
        if (threadShouldExit())
            return;
        // A stop request also notifies the thread, so this wait ends early and the flag is seen at
        // once.
        wait(loadedPollMs);
    }

    const auto wildcard = manager->formatManager.getWildcardForAllFormats();
    // Shared by all the folders of this scan, so one that is listed twice, or lies inside another
    // listed one, is walked once.
    std::set<std::string> visited;
    for (const auto& path : folders)
    {
        if (threadShouldExit())
            return;
        if (juce::File::isAbsolutePath(path))
            scanFolder(juce::File(path), visited, wildcard);
    }
}

void AudioScanner::scanFolder(const juce::File& folder, std::set<std::string>& visited, const juce::String& wildcard)
{
    if (!folder.isDirectory())
        return;
    // Links are followed, but each real folder is walked once: a link back up would never end.
    if (!visited.insert(canonical(folder)).second)
        return;

    // Each level is listed without recursion, because the walk itself must see every folder to
    // check it against `visited` and to look at the exit flag. Sorting gives a repeatable order.
    auto files = folder.findChildFiles(juce::File::findFiles, false, wildcard, juce::File::FollowSymlinks::yes);
    files.sort();
    for (const auto& file : files)
    {
        if (threadShouldExit())
            return;
        scanFile(file);
    }

    auto subfolders = folder.findChildFiles(juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::yes);
    subfolders.sort();
    for (const auto& sub : subfolders)
    {
        if (threadShouldExit())
            return;
        scanFolder(sub, visited, wildcard);
    }
}

void AudioScanner::scanFile(const juce::File& f)
{
    // Decided from the path alone, before the lock is taken or the file is opened.
    if (LibraryManager::isSkippedByScan(f))
        return;

    // A copy, because addTrack and addSample take a non-const reference.
    auto file = f;
    // One file at a time under the lock, so the message thread waits at most for one file.
    const juce::ScopedLock sl(manager->libraryLock);
    // addTrack and addSample take libraryLock again below, which works because a
    // juce::CriticalSection is re-entrant.
    const auto reader = manager->openAudio(file);
    if (reader == nullptr)
        return;
    // Whole seconds: with a limit of 60, a file of 59.9 s counts as 59 and is a sample, and one of
    // exactly 60 s is a track. openAudio has already refused a rate of zero.
    const auto seconds = std::trunc((double) reader->lengthInSamples / reader->sampleRate);
    if (seconds >= LibraryManager::trackSeconds)
        manager->addTrack(file, false);
    else
        manager->addSample(file, false);
}

//==================================================================================================
bool LibraryManager::isSkippedByScan(const juce::File& file)
{
    if (file.getParentDirectory().getFileName() == "Tarnholt")
        return true;
    // Elsewhere a stem ending in " p" is an ordinary name, so that form counts only inside the two
    // download folders.
    const auto stem = file.getFileNameWithoutExtension();
    // Downloads store a preview "name_p" as "name p".
    return stem.endsWith("_p") || (stem.endsWith(" p") && isInDownloads(file));
}

std::unique_ptr<juce::AudioFormatReader> LibraryManager::openAudio(const juce::File& file)
{
    return openAudio(formatManager, file);
}

std::unique_ptr<juce::AudioFormatReader> LibraryManager::openAudio(juce::AudioFormatManager& formats, const juce::File& file)
{
    if (!file.existsAsFile() || file.getSize() == 0)
        return nullptr;
    // The clip loader's checks: JUCE's WAV and AIFF readers allocate what a chunk's length says
    // and loop over what a marker or comment count says as they open, before any test of ours.
    if (!AudioClipLength::chunksFitTheFile(file))
        return nullptr;
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return nullptr;

    const double rate = reader->sampleRate;
    const auto length = reader->lengthInSamples;
    // Written as !(rate > 0.0) so that NaN is refused as well. Callers divide by the rate without
    // a check of their own.
    if (!(rate > 0.0) || !std::isfinite(rate) || length <= 0 || reader->numChannels == 0)
        return nullptr;
    // A header may claim more frames than the data can give: a file cut short, or a small
    // compressed file declaring hours. Its length would file it wrongly, so it is not filed.
    if (AudioClipLength::framesTheDataCanHold(*reader, file) < length)
        return nullptr;
    return reader;
}

//==================================================================================================
void LibraryManager::scanDirectory(juce::File& folder)
{
    juce::StringArray list;
    {
        const juce::ScopedLock sl(libraryLock);
        auto directories = libraryTree.getOrCreateChildWithName("directories", nullptr);
        if (!childWithPath(directories, folder.getFullPathName()).isValid())
        {
            juce::ValueTree dir("dir");
            dir.setProperty(pathKey, folder.getFullPathName(), nullptr);
            directories.appendChild(dir, nullptr);
        }
        for (const auto& dir : directories)
        {
            // A folder that is missing now keeps its entry but is left out of this scan. exists()
            // also lets a plain file through; scanFolder turns that away.
            const auto path = dir.getProperty(pathKey).toString();
            if (juce::File::isAbsolutePath(path) && juce::File(path).exists())
                list.add(path);
        }
    }
    // Scanned each time without being recorded under "directories". If it is also listed,
    // `visited` keeps it from being walked twice.
    if (downloadDirectory().exists())
        list.add(downloadDirectory().getFullPathName());
    startScan(list);
}

// Empties both audio trees and refills them from `paths` alone. Folders remembered earlier keep
// their entries, so a later scanDirectory includes them again.
void LibraryManager::rescanLibrary(juce::FileSearchPath paths)
{
    // Comes before the trees are emptied, or the old scan could still file something from the old
    // folders. It also comes before libraryLock is taken: the scanner may be waiting for that
    // lock, and waiting for the scanner while holding it would never end.
    stopScan();

    juce::StringArray list;
    {
        const juce::ScopedLock sl(libraryLock);
        libraryPaths = paths;
        samplesTree.removeAllChildren(nullptr);
        tracksTree.removeAllChildren(nullptr);
        auto directories = libraryTree.getOrCreateChildWithName("directories", nullptr);
        for (int i = 0; i < paths.getNumPaths(); ++i)
        {
            const auto path = paths[i].getFullPathName();
            list.addIfNotAlreadyThere(path);
            if (!childWithPath(directories, path).isValid())
            {
                juce::ValueTree dir("dir");
                dir.setProperty(pathKey, path, nullptr);
                directories.appendChild(dir, nullptr);
            }
        }
    }
    startScan(list);
}

void LibraryManager::startScan(const juce::StringArray& folders)
{
    auto next = std::make_unique<AudioScanner>(this, folders);
    std::unique_ptr<AudioScanner> old;
    {
        const juce::ScopedLock sl(scannerLock);
        // Only the pointer is moved under the lock. The old scanner lives on in `old` until it is
        // destroyed below.
        old = std::move(audioScanner);
    }
    // Deleting the old scanner stops it (it looks at its exit flag between files); outside the
    // lock, so isScanning stays answerable meanwhile.
    old.reset();
    const juce::ScopedLock sl(scannerLock);
    audioScanner = std::move(next);
    // Started only after it has been stored, so stopScan and the destructor can reach a running
    // scanner.
    audioScanner->startThread();
}

void LibraryManager::stopScan()
{
    // The scanner never takes scannerLock, so waiting under it is safe.
    const juce::ScopedLock sl(scannerLock);
    // Ends the thread but keeps the object, which the next startScan or the library's destructor
    // deletes.
    if (audioScanner != nullptr)
        ovlin::threads::stopAndWait(*audioScanner);
}

bool LibraryManager::isScanning() const
{
    const juce::ScopedLock sl(scannerLock);
    // Also true while the scanner is still waiting for the library to load.
    return audioScanner != nullptr && audioScanner->isThreadRunning();
}

void LibraryManager::selectLibraryPaths()
{
    // The window belongs to the editors; it deletes itself when closed.
    EditorMakers::openScanWindow(*this);
}

//==================================================================================================
juce::ValueTree LibraryManager::addAudio(juce::File& file, bool readTags)
{
    if (file.getFileNameWithoutExtension().endsWith("_p"))
        return {};
    const juce::ScopedLock sl(libraryLock);
    const auto reader = openAudio(file);
    if (reader == nullptr)
        return {};
    const auto seconds = std::trunc((double) reader->lengthInSamples / reader->sampleRate);
    return seconds >= trackSeconds ? addTrack(file, readTags) : addSample(file, readTags);
}

juce::ValueTree LibraryManager::addSample(juce::File& file, bool readTags)
{
    if (!file.existsAsFile())
        return {};

    const juce::ScopedLock sl(libraryLock);
    const auto path = file.getFullPathName();
    // A known path updates its node in place, so filing the same file again adds no duplicate.
    auto node = childWithPath(samplesTree, path);
    const bool isNew = !node.isValid();
    if (isNew)
        node = juce::ValueTree("Sample");

    const auto legal = juce::File::createLegalFileName(file.getFileNameWithoutExtension());
    // These are set whether or not the node had them, so filing a known file again replaces its
    // title and artist. buildBasicMetaData comes after and lets tags override both.
    node.setProperty(titleKey, legal, nullptr);
    node.setProperty(filenameKey, legal, nullptr);
    node.setProperty(pathKey, path, nullptr);
    node.setProperty(sourceKey, path, nullptr);
    node.setProperty(originalFileKey, path, nullptr);
    node.setProperty(artistKey, file.getParentDirectory().getFileName(), nullptr);
    buildBasicMetaData(node, readTags);

    // The tree gets a copy of a new node, so later changes to the returned node do not reach the
    // library. For a known file the returned node is the library's own.
    if (isNew)
        samplesTree.appendChild(node.createCopy(), nullptr);
    // Delivered later on the message thread, and messages posted in the meantime are merged, so a
    // long scan does not flood the listeners.
    sendChangeMessage();
    return node;
}

juce::ValueTree LibraryManager::addTrack(juce::File& file, bool readTags)
{
    if (!file.existsAsFile())
        return {};

    const juce::ScopedLock sl(libraryLock);
    const auto path = file.getFullPathName();
    auto node = childWithPath(tracksTree, path);
    const bool isNew = !node.isValid();
    if (isNew)
        node = juce::ValueTree("Track");
    // Tested before any property is set, so a file that can no longer be read leaves its existing
    // node as it was.
    if (openAudio(file) == nullptr)
        return {};

    node.setProperty(pathKey, path, nullptr);
    node.setProperty(originalFileKey, path, nullptr);
    buildBasicMetaData(node, readTags);
    // Set after the metadata, so here the parent folder's name takes the place of an artist from
    // the tags; addSample uses the opposite order.
    node.setProperty(artistKey, file.getParentDirectory().getFileName(), nullptr);

    if (isNew)
        tracksTree.appendChild(node.createCopy(), nullptr);
    return node;
}

void LibraryManager::buildBasicMetaData(juce::ValueTree& node, bool readTags)
{
    const auto path = cleanFilePath(node.getProperty(pathKey).toString());
    if (!juce::File::isAbsolutePath(path))
        return;
    const juce::File file(path);
    const auto reader = openAudio(file);
    if (reader == nullptr)
        return;

    const auto stem = file.getFileNameWithoutExtension();
    const double seconds = (double) (float) reader->lengthInSamples / reader->sampleRate;
    // Fills gaps only: a value the node already has stays unless a tag replaces it further down.
    auto setMissing = [&node](const juce::Identifier& key, const juce::var& value)
    {
        if (!node.hasProperty(key))
            node.setProperty(key, value, nullptr);
    };
    setMissing(filenameKey, stem);
    setMissing(nameKey, stem);
    setMissing(titleKey, stem);
    setMissing(sourceKey, file.getFullPathName());
    setMissing(lengthKey, seconds);
    // In seconds here, while updateTrackFileInfo writes the same property in milliseconds.
    setMissing(durationKey, seconds);
    setMissing(artistKey, file.getParentDirectory().getFileName());

    if (!readTags)
        return;
    const auto& tags = reader->metadataValues;
    if (tags.size() > 0)
    {
        // TIT2, TPE1 and TALB are ID3 frame names. A file with only TIT2 gets that title, and its
        // artist turns from the folder name to "unknown"; a file with no metadata at all keeps the
        // folder name.
        const auto tag = [&tags](const char* key, const juce::String& fallback)
        { return tags.containsKey(key) ? tags[key] : fallback; };
        const std::pair<juce::Identifier, juce::String> values[] = {
            {titleKey, tag("TIT2", stem)}, {artistKey, tag("TPE1", "unknown")}, {albumKey, tag("TALB", "unknown")}, {genreKey, tag("genre", {})}};
        // Skips empty values, so a missing genre does not blank one that the node already has.
        for (const auto& [key, value] : values)
            if (value.isNotEmpty())
                node.setProperty(key, value, nullptr);
    }
    if (node.getProperty(artistKey).toString().isEmpty())
        node.setProperty(artistKey, "unknown", nullptr);
}

void LibraryManager::updateTrackFileInfo(juce::ValueTree& track, juce::ValueTree& info)
{
    const juce::ScopedLock sl(libraryLock);
    const auto path = track.getProperty(pathKey).toString();
    if (!juce::File::isAbsolutePath(path))
        return;
    const juce::File file(path);
    const auto reader = openAudio(file);
    if (reader == nullptr)
        return;

    // Milliseconds at the file's own rate.
    const double durationMs = (double) reader->lengthInSamples / reader->sampleRate * 1000.0;
    track.setProperty(durationKey, (float) durationMs, nullptr);
    const auto name = plainStem(file);

    if (info.isValid())
    {
        // Given information wins over the file's tags, and every property of it is stored as text.
        for (int i = info.getNumProperties(); --i >= 0;)
            track.setProperty(info.getPropertyName(i), info.getProperty(info.getPropertyName(i)).toString(), nullptr);
        auto details = info.getOrCreateChildWithName("track", nullptr);
        // Each child's type becomes a property name on the track. Walking backwards means that of
        // two children with the same type, the first one's value remains.
        for (int i = details.getNumChildren(); --i >= 0;)
        {
            auto child = details.getChild(i);
            // Scaled to match the milliseconds used for the track: 215 becomes 215000.
            if (child.hasType(durationKey))
                child.setProperty("value", (double) child.getProperty("value") * 1000.0, nullptr);
            track.setProperty(child.getType(), child.getProperty("value"), nullptr);
        }
    }
    else if (reader->metadataValues.size() > 0)
    {
        const auto& tags = reader->metadataValues;
        const auto tag = [&tags](const char* key, const juce::String& fallback)
        { return tags.containsKey(key) ? tags[key] : fallback; };
        track.setProperty(filenameKey, name, nullptr);
        track.setProperty(titleKey, tag("TIT2", name), nullptr);
        track.setProperty(artistKey, tag("TPE1", "unknown"), nullptr);
        track.setProperty(albumKey, tag("TALB", "unknown"), nullptr);
        track.setProperty(durationKey, (float) durationMs, nullptr);
    }
    sendChangeMessage();
}

juce::ValueTree LibraryManager::getOrCreateTrackWithPath(juce::String path)
{
    path = juce::URL::removeEscapeChars(cleanFilePath(path).replace("file://localhost", "").replace("file:///", "/"));
    if (juce::URL::isProbablyAWebsiteURL(path) || !juce::File::isAbsolutePath(path) || !juce::File(path).exists())
        return {};

    const juce::ScopedLock sl(libraryLock);
    if (auto sample = childWithPath(samplesTree, path); sample.isValid())
        return sample;

    const juce::File file(path);
    juce::ValueTree track("Track");
    track.setProperty(pathKey, path, nullptr);
    track.setProperty(artistKey, "unknown", nullptr);
    track.setProperty(filenameKey, plainStem(file), nullptr);
    // The file is not opened, so the node has no length yet. The returned node is the one in the
    // tree, so what the caller sets on it reaches the library.
    tracksTree.appendChild(track, nullptr);
    return track;
}
