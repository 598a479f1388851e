/*
 * Keeps samples, tracks, presets and packs in five subtrees of one tree and answers look-ups from
 * them. A look-up that finds nothing may file a placeholder and queue a web request; the reply
 * arrives later with the client's change message and is merged into the same trees. libraryLock
 * guards the trees and is re-entrant, so methods call one another while holding it; scannerLock
 * guards the scanner pointer. The constructor restores the settings and starts a scan. The
 * destructor stops the threads, then saves, then frees the workers.
 */
#include "library/LibraryManager.h"

#include "framework/SharedDefinitions.h"
#include "framework/StateFiles.h"
#include "framework/ThreadStop.h"
#include "framework/TreeStream.h"
#include "library/AudioScanner.h"
#include "library/LibraryReader.h"
#include "library/PackDownloader.h"
#include "library/ValueTreeSorter.h"
#include "library/ZipInstall.h"
#include "online/API_Adaptor.h"
#include "online/CleanFilePath.h"
#include "online/LocalFileForDownload.h"
#include "online/ProperName.h"
#include "online/WebServiceAddress.h"
#include "ui/look/StyleSheet.h"
#include "framework/EditorMakers.h"

#include <filesystem>

namespace
{
// With this many replies stored, the expired ones are dropped before a pass.
constexpr int pruneReplyCount = 10;

const juce::Identifier idKey{"id"}, nameKey{"name"}, pathKey{"path"}, artistKey{"artist"}, titleKey{"title"},
    checkedServerKey{"checkedServer"}, presetsKey{"presets"}, ownedKey{"owned"}, lengthKey{"length"};

bool isClipProduct(const juce::String& product)
{
    return product == LibraryManager::clipProduct;
}

// A product or pack name used as one folder name of ours, reduced the way the processors name
// their preset folders; empty when nothing usable is left.
juce::String folderName(const juce::String& name)
{
    // Callers must stop on an empty result, because an empty child name would leave them at the
    // preset root itself.
    const auto reduced = StateFiles::reduceToFileName(name, " _-.");
    return StateFiles::isSafeFileName(reduced) ? reduced : juce::String();
}

juce::ValueTree childWith(const juce::ValueTree& parent, const juce::Identifier& property, const juce::var& value)
{
    // The hasProperty test keeps a void `value` from matching nodes that lack the property.
    for (const auto& child : parent)
        if (child.hasProperty(property) && child.getProperty(property) == value)
            return child;
    return {};
}

// Depth first, with a node tested before its children. `result` is both the output and the stop
// signal, so it must be invalid when the search starts.
template <typename Visit>
void recursiveSearch(const juce::ValueTree& tree, juce::ValueTree& result, const Visit& matches)
{
    if (result.isValid())
        return;
    if (matches(tree))
    {
        result = tree;
        return;
    }
    for (const auto& child : tree)
        recursiveSearch(child, result, matches);
}

// The path with every link resolved as far as it exists, so a link inside one of our folders that
// points elsewhere does not count as inside.
juce::File resolved(const juce::File& file)
{
    std::error_code error;
    const auto path = std::filesystem::weakly_canonical(std::filesystem::path(file.getFullPathName().toStdString()), error);
    return error ? file : juce::File(juce::String(path.string()));
}

bool isInsideResolved(const juce::File& file, const juce::File& folder)
{
    // Both tests are needed: a link inside the folder that leads elsewhere passes the first and
    // fails the second. The folder is resolved as well, so one that is itself reached through a
    // link still contains its own files.
    return StateFiles::isInside(file, folder) && StateFiles::isInside(resolved(file), resolved(folder));
}

juce::String parameter(const juce::URL& url, const juce::String& name)
{
    // JUCE keeps names and values in two parallel arrays, so the index of the name is the index of
    // its value.
    const auto index = url.getParameterNames().indexOf(name);
    return index < 0 ? juce::String() : url.getParameterValues()[index];
}

// A whole number from a reply field; text that is no whole number gives nothing.
std::optional<int> intOf(const juce::var& value)
{
    if (value.isInt() || value.isInt64())
        return (int) value;
    if (value.isDouble())
    {
        const double d = value;
        // 2.0 gives 2 and 2.5 gives nothing. The range is tested before the cast, because casting
        // a double that does not fit an int is undefined.
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 2147483647.0)
            return (int) d;
        return std::nullopt;
    }
    if (value.isString())
    {
        // A minus sign may only stand first: "-12" passes, while "1-2" has it at index 1 and gives
        // nothing.
        const auto text = value.toString().trim();
        if (text.isNotEmpty() && text.containsOnly("-0123456789") && text.lastIndexOfChar('-') <= 0 && text.length() <= 10)
            return text.getIntValue();
    }
    return std::nullopt;
}
} // namespace

//==================================================================================================
const juce::StringArray& LibraryManager::treeNames()
{
    // Each name is both the type of a child of libraryTree and the name of that child's file, so
    // changing one would orphan the saved file.
    static const juce::StringArray names{"Samples", "Tracks", "Presets", "Packs", "AudioPacks"};
    return names;
}

LibraryManager::LibraryManager() : apiAdaptor(std::make_unique<API_Adaptor>())
{
    apiAdaptor->addChangeListener(this);
    packDownloader = std::make_unique<PackDownloader>(this);

    samplesDir().getChildFile("Downloads").createDirectory();

    // Copies of a ValueTree share their data, so the members and libraryTree's children are the
    // same nodes. Each goes in at index 0, which reverses the order: audioPacksTree ends up first
    // and tracksTree last, and getNodeWithProp returns the first match in that order.
    for (auto* tree : {&tracksTree, &samplesTree, &presetsTree, &packsTree, &audioPacksTree})
        libraryTree.addChild(*tree, 0, nullptr);

    libraryReader = std::make_unique<LibraryReader>(this);

    // Must come before the scan below, since the scanner asks formatManager which file names to
    // look for.
    formatManager.registerBasicFormats();

    const auto settingsFile = getSettingsFile();
    // A file created here is empty, which TreeStream::read turns into an invalid tree, so a first
    // start loads no settings.
    if (!settingsFile.existsAsFile())
        StateFiles::writeAtomically(settingsFile, nullptr, 0);
    if (const auto bytes = StateFiles::readFile(settingsFile))
    {
        const auto settings = TreeStream::read(*bytes);
        if (settings.hasType("settings"))
            loadSettings(settings);
    }

    auto first = samplesDir().getChildFile("Downloads");
    // The scanner's thread waits for the library to load, so starting it this early files nothing
    // too soon.
    scanDirectory(first);
}

LibraryManager::~LibraryManager()
{
    // The downloader and the client first: their threads may still hand replies to us.
    packDownloader.reset();
    // Taken off as a listener before the connection is stopped, so whatever the client announces
    // while stopping does not come back to an object being destroyed.
    apiAdaptor->removeChangeListener(this);
    apiAdaptor->stopConnection();

    // Both are told before either is waited for; each looks at its flag between files.
    ovlin::threads::signalStop(*libraryReader);
    {
        const juce::ScopedLock sl(scannerLock);
        if (audioScanner != nullptr)
            ovlin::threads::signalStop(*audioScanner);
    }
    ovlin::threads::waitUntilStopped(*libraryReader);
    stopScan();

    // Saved only after the reader and the scanner have ended, so neither can change the trees
    // while they are written or add anything after.
    writeFiles();

    {
        const juce::ScopedLock sl(scannerLock);
        audioScanner.reset();
    }
    libraryReader.reset();
    apiAdaptor.reset();
}

juce::File LibraryManager::getLibraryFile(const juce::String& name) const
{
    return libraryDir().getChildFile(name);
}

void LibraryManager::markProcessed(const juce::String& name)
{
    const juce::ScopedLock sl(libraryLock);
    // Clears the tree for saving: writeFiles passes over a tree that is not named here, so its
    // file stays as it is.
    processedTrees.addIfNotAlreadyThere(name);
}

bool LibraryManager::wasTreeProcessed(const juce::String& name) const
{
    const juce::ScopedLock sl(libraryLock);
    return processedTrees.contains(name);
}

void LibraryManager::writeFiles()
{
    const auto folder = libraryDir();
    // A plain file of that name would keep the folder from being created.
    if (folder.existsAsFile())
        folder.deleteFile();
    folder.createDirectory();

    // The same bytes are not written again, so an unchanged library leaves its files untouched.
    auto writeIfChanged = [](const juce::File& file, const juce::MemoryBlock& bytes)
    {
        if (file.existsAsFile())
            if (const auto old = StateFiles::readFile(file); old.has_value() && *old == bytes)
                return;
        StateFiles::writeAtomically(file, bytes);
    };

    // Held through all the writes, so the saved files describe one moment; other threads that need
    // the trees wait meanwhile.
    const juce::ScopedLock sl(libraryLock);
    for (const auto& name : treeNames())
        if (processedTrees.contains(name))
            writeIfChanged(getLibraryFile(name), TreeStream::write(libraryTree.getChildWithName(name)));

    juce::ValueTree settings("settings");
    saveSettings(settings);
    // Written whether or not any tree was processed.
    writeIfChanged(getSettingsFile(), TreeStream::write(settings));
}

//==================================================================================================
void LibraryManager::loadSettings(juce::ValueTree settings)
{
    const auto list = settings.getChildWithName("PathList");
    for (const auto& entry : list)
    {
        const auto path = entry.getProperty(pathKey).toString();
        if (path.isEmpty() || !juce::File::isAbsolutePath(path))
            continue;
        const juce::File folder(path);
        // A folder that does not exist now is not loaded, and so is not in the list that the next
        // save writes.
        if (folder.isDirectory())
            libraryPaths.addIfNotAlreadyThere(folder);
    }
}

void LibraryManager::saveSettings(juce::ValueTree settings)
{
    settings.getOrCreateChildWithName("Library", nullptr);
    // The parameter is a copy that still refers to the caller's node, so what is added here shows
    // up in the caller's tree.
    auto list = settings.getOrCreateChildWithName("PathList", nullptr);
    for (int i = 0; i < libraryPaths.getNumPaths(); ++i)
    {
        juce::ValueTree entry("pathType");
        entry.setProperty(pathKey, libraryPaths[i].getFullPathName(), nullptr);
        list.appendChild(entry, nullptr);
    }
}

juce::FileSearchPath LibraryManager::getLibraryPaths() const
{
    const juce::ScopedLock sl(libraryLock);
    return libraryPaths;
}

void LibraryManager::sendWebRequest(const juce::String& endpoint, const juce::StringPairArray& fields)
{
    // Some callers hold libraryLock here, so this hook may run under it and must not wait for a
    // thread that needs the trees.
    if (onWebRequest)
        onWebRequest({endpoint, fields});

    // Every request is queued: the lookups run on the message thread and must not wait.
    auto& client = *apiAdaptor;
    if (endpoint == "clip/get_audio_info/")
        client.getClipInfo(fields["id"].getIntValue(), false, false);
    else if (endpoint == "presets/get_pack/")
    {
        // The endpoint takes an id or a pair of names, and the presence of "id" tells which
        // look-up asked.
        if (fields.containsKey("id"))
            client.getPresetPackInfo(fields["id"].getIntValue());
        else
            client.getPresetPackInfo(fields["product_name"], fields["pack_name"]);
    }
    else if (endpoint == "clip/get_pack_info/")
    {
        if (fields.containsKey("id"))
            client.getAudioPackInfo(fields["id"].getIntValue());
        else
            client.getAudioPackInfo(fields["name"]);
    }
    else
        jassertfalse; // a request the library does not make
}

//==================================================================================================
// Presets.
juce::ValueTree LibraryManager::getPresetsListFor(juce::String product)
{
    const juce::ScopedLock sl(libraryLock);
    if (isClipProduct(product))
        return samplesTree;
    // An empty product would make an empty type, which a tree cannot have.
    if (product.isEmpty())
        return {};
    // Asking for an unknown product files an empty list for it. The caller gets the live list, not
    // a copy.
    return presetsTree.getOrCreateChildWithName(product, nullptr);
}

juce::StringArray LibraryManager::listPresetPacks(juce::String product)
{
    const auto productFolder = folderName(product);
    if (productFolder.isEmpty())
        return {};

    juce::StringArray packs;
    // The lists come from the disk, not from the trees, so libraryLock is not needed. A pack
    // present under both roots is listed once.
    for (const auto& root : {factoryPresetDir(), presetDir()})
    {
        const auto folder = root.getChildFile(productFolder);
        if (!folder.isDirectory())
            continue;
        for (const auto& pack : folder.findChildFiles(juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::yes))
            // Whole folder names: a pack "Vol. 2" is listed as such, so its presets can be found.
            // Hidden folders are nobody's packs.
            if (!pack.getFileName().startsWithChar('.'))
                packs.addIfNotAlreadyThere(pack.getFileName());
    }
    packs.sortNatural();
    return packs;
}

juce::StringArray LibraryManager::listPresetsInPack(juce::String product, juce::String pack)
{
    const auto productFolder = folderName(product);
    // An empty pack means the presets directly in the product's folder. A pack name is checked but
    // not reduced, because listPresetPacks returns whole folder names and a reduced one might not
    // match its folder.
    if (productFolder.isEmpty() || (pack.isNotEmpty() && !StateFiles::isSafeFileName(pack)))
        return {};

    juce::StringArray names;
    for (const auto& root : {factoryPresetDir(), presetDir()})
    {
        auto folder = root.getChildFile(productFolder);
        if (pack.isNotEmpty())
            folder = folder.getChildFile(pack);
        if (!folder.isDirectory())
            continue;
        for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*.fx", juce::File::FollowSymlinks::no))
            // Hidden files are half-written temporaries of an atomic save.
            if (!file.getFileName().startsWithChar('.'))
                names.addIfNotAlreadyThere(file.getFileNameWithoutExtension());
    }
    names.sortNatural();
    return names;
}

juce::ValueTree LibraryManager::getPreset(juce::String product, int id)
{
    // Taken here although getPresetsListFor locks too, so the list cannot change between fetching
    // it and searching it.
    const juce::ScopedLock sl(libraryLock);
    return childWith(getPresetsListFor(product), idKey, id);
}

juce::ValueTree LibraryManager::getPreset(juce::String product, juce::String name)
{
    const juce::ScopedLock sl(libraryLock);
    return childWith(getPresetsListFor(product), nameKey, name);
}

void LibraryManager::updatePreset(juce::String product, juce::ValueTree preset)
{
    // A look-up only: the library keeps the preset lists as the processors file them.
    getPreset(product, (int) preset.getProperty(idKey));
}

bool LibraryManager::isPresetOwned(juce::ValueTree preset, int userId)
{
    // Missing values count against ownership: no "dirty" counts as dirty and no "price" as 1. A
    // preset with dirty 0 and price 0 is owned by everyone; with dirty 0 and no price, the later
    // tests decide.
    if (!(bool) preset.getProperty("dirty", true))
    {
        if ((int) preset.getProperty("price", 1) == 0)
            return true;
        if (preset.getProperty("pack").toString() == "Core")
            return true;
    }
    if ((bool) preset.getProperty(ownedKey, false))
        return true;
    // Without an "asset" child this is an invalid tree, whose properties read as the given
    // defaults, so no check is needed.
    const auto asset = preset.getChildWithName("asset");
    if ((bool) asset.getProperty(ownedKey, false))
        return true;
    return (int) asset.getProperty("producer_id", -11) == userId;
}

//==================================================================================================
// Assets.
juce::ValueTree LibraryManager::getAsset(int id)
{
    // -1 stands for "no id" and must not cause a request.
    if (id == -1)
        return {};
    {
        const juce::ScopedLock sl(libraryLock);
        if (auto found = childWith(samplesTree, idKey, id); found.isValid())
            return found;
    }
    juce::StringPairArray fields;
    fields.set("id", juce::String(id));
    // Sent after the lock is released. No placeholder is filed, so each look-up of an unknown id
    // sends another request until a record arrives.
    sendWebRequest("clip/get_audio_info/", fields);
    return {};
}

bool LibraryManager::isClipOwned(int id)
{
    // An unknown clip counts as not owned for now, and asking about it queues the request for its
    // record.
    return (bool) getAsset(id).getProperty(ownedKey, false);
}

void LibraryManager::addOrUpdateAsset(juce::ValueTree asset)
{
    // Through intOf, so an id sent as the text "12" finds the node filed under 12.
    const auto id = intOf(asset.getProperty(idKey, -1)).value_or(-1);
    if (id == -1)
        return;
    const juce::ScopedLock sl(libraryLock);
    auto node = childWith(samplesTree, idKey, id);
    if (!node.isValid())
    {
        node = juce::ValueTree("sample");
        node.setProperty(idKey, id, nullptr);
        samplesTree.appendChild(node, nullptr);
    }
    // Replaces the node's properties and children: anything `asset` lacks is gone afterwards.
    node.copyPropertiesAndChildrenFrom(asset, nullptr);
}

juce::ValueTree LibraryManager::getAssetFor(juce::File file)
{
    if (!file.existsAsFile())
        return {};
    const juce::ScopedLock sl(libraryLock);
    if (auto found = childWith(samplesTree, pathKey, file.getFullPathName()); found.isValid())
        return found;
    // A file not yet known is filed at once with its path and its folder's name as artist. It is
    // not opened, so it has no length.
    juce::ValueTree clip("clip");
    clip.setProperty(pathKey, file.getFullPathName(), nullptr);
    clip.setProperty(artistKey, file.getParentDirectory().getFileName(), nullptr);
    samplesTree.appendChild(clip, nullptr);
    return clip;
}

juce::ValueTree LibraryManager::getAssetNumber(int index)
{
    const juce::ScopedLock sl(libraryLock);
    // An index outside the list gives an invalid tree.
    return samplesTree.getChild(index);
}

void LibraryManager::addOrUpdateClip(juce::ValueTree clip)
{
    if (!clip.isValid())
        return;

    if (!clip.hasProperty(pathKey))
    {
        // The preview is preferred when the clip has both links. With neither there is no path to
        // file it under.
        const auto link = clip.hasProperty("preview_link") ? clip.getProperty("preview_link") : clip.getProperty("download_link");
        if (link.isVoid())
            return;
        // An address that leads outside the downloads folder has no local file: nothing to file.
        const auto file = getLocalFileForDownload(juce::URL(link.toString()));
        if (file == juce::File() || !file.existsAsFile())
            return;
        clip.setProperty(pathKey, file.getFullPathName(), nullptr);
    }

    // A clip without a length counts as 0 s and so goes to the samples.
    const double length = clip.getProperty(lengthKey, 0.0);
    const auto path = cleanFilePath(clip.getProperty(pathKey).toString());

    const juce::ScopedLock sl(libraryLock);
    auto target = length >= trackSeconds ? tracksTree : samplesTree;
    if (auto found = childWith(target, pathKey, path); found.isValid())
    {
        // Copies property by property, so values the filed node has and `clip` lacks are kept.
        for (int i = 0; i < clip.getNumProperties(); ++i)
            found.setProperty(clip.getPropertyName(i), clip.getProperty(clip.getPropertyName(i)), nullptr);
        return;
    }
    // A copy, because a ValueTree can have only one parent and `clip` may already sit in another
    // tree.
    target.appendChild(clip.createCopy(), nullptr);
}

//==================================================================================================
// Items.
juce::ValueTree LibraryManager::getNodeWithProp(juce::Identifier property, juce::var value)
{
    if (property.isNull())
        return {};
    const juce::ScopedLock sl(libraryLock);
    juce::ValueTree result;
    // Covers nodes at any depth, libraryTree itself included, and not just the direct children of
    // the subtrees.
    recursiveSearch(libraryTree, result, [&](const juce::ValueTree& node)
                    { return node.hasProperty(property) && node.getProperty(property) == value; });
    return result;
}

juce::ValueTree LibraryManager::getItemWithPath(juce::String path)
{
    // A match on "path" anywhere in the library is preferred to one on "audioFile".
    auto item = getNodeWithProp(pathKey, path);
    return item.isValid() ? item : getNodeWithProp("audioFile", path);
}

void LibraryManager::copyMeta(juce::ValueTree meta)
{
    const juce::ScopedLock sl(libraryLock);
    juce::ValueTree target;
    if (meta.hasProperty("audioFile"))
        target = getNodeWithProp("audioFile", meta.getProperty("audioFile"));
    // The id is tried only when the audio file finds nothing. With no match at all nothing is
    // filed, since this updates existing items only.
    if (!target.isValid() && meta.hasProperty(idKey))
        target = getNodeWithProp(idKey, meta.getProperty(idKey));
    if (!target.isValid())
        return;
    for (int i = 0; i < meta.getNumProperties(); ++i)
        target.setProperty(meta.getPropertyName(i), meta.getProperty(meta.getPropertyName(i)), nullptr);
}

bool LibraryManager::existsInLibrary(juce::String title)
{
    const juce::ScopedLock sl(libraryLock);
    // Compares only the direct children of each subtree. Presets lie one level deeper, under their
    // product's node, so their titles are not considered.
    for (int i = libraryTree.getNumChildren(); --i >= 0;)
        if (childWith(libraryTree.getChild(i), titleKey, title).isValid())
            return true;
    return false;
}

bool LibraryManager::existsInLibrary(juce::File file)
{
    const juce::ScopedLock sl(libraryLock);
    for (int i = libraryTree.getNumChildren(); --i >= 0;)
        if (childWith(libraryTree.getChild(i), pathKey, file.getFullPathName()).isValid())
            return true;
    return false;
}

bool LibraryManager::existsInLibrary(juce::File file, juce::String)
{
    return existsInLibrary(file);
}

bool LibraryManager::mayDeleteFile(const juce::File& file)
{
    if (file == juce::File())
        return false;
    // Only what we put there ourselves. A folder the user chose to scan holds the user's own
    // files: deleting its node must never cost the file, and a later scan files it again.
    for (const auto& folder : {downloadDirectory(), samplesDir(), presetDir()})
        if (isInsideResolved(file, folder))
            return true;
    return false;
}

void LibraryManager::deleteItem(juce::ValueTree item)
{
    if (!item.isValid())
        return;

    if (item.hasProperty(pathKey))
    {
        const auto path = cleanFilePath(item.getProperty(pathKey).toString());
        if (juce::File::isAbsolutePath(path))
        {
            const juce::File file(path);
            // The item leaves the library below even when its file must stay or cannot be deleted.
            if (file.existsAsFile() && mayDeleteFile(file))
                file.deleteFile();
        }
    }

    if (item.hasProperty("preview_link"))
    {
        const auto preview = getLocalFileForDownload(juce::URL(item.getProperty("preview_link").toString()));
        if (preview.existsAsFile() && mayDeleteFile(preview))
            preview.deleteFile();
    }
    else if (item.hasProperty(idKey))
    {
        getAsset((int) item.getProperty(idKey));
    }

    {
        const juce::ScopedLock sl(libraryLock);
        // `item` must be the library's own node. A copy, such as a result of searchAudio, has no
        // parent there, and the original would stay in the tree.
        auto parent = item.getParent();
        if (parent.isValid())
            parent.removeChild(item, nullptr);
    }
    sendChangeMessage();
}

//==================================================================================================
// Pack records.
juce::ValueTree LibraryManager::productPacks(const juce::String& product)
{
    // The caller holds libraryLock and has ruled out an empty product, which cannot be a tree
    // type.
    return packsTree.getOrCreateChildWithName(product, nullptr);
}

juce::ValueTree LibraryManager::getPackMeta(juce::String product, int id)
{
    if (isClipProduct(product))
        return getAudioPackMeta(id);
    if (product.isEmpty())
        return {};

    const juce::ScopedLock sl(libraryLock);
    auto packs = productPacks(product);
    auto node = childWith(packs, idKey, id);
    // The flag makes this ask once. The first look-up of id 7 files a placeholder with the id and
    // the flag and sends the request; the next one finds the flag and just returns the node. An id
    // of -1 is looked up but never asked about.
    if (id != -1 && !node.hasProperty(checkedServerKey))
    {
        if (node.isValid())
        {
            node.setProperty(checkedServerKey, true, nullptr);
        }
        else
        {
            node = juce::ValueTree("pack");
            node.setProperty(idKey, id, nullptr);
            node.setProperty(checkedServerKey, true, nullptr);
            packs.appendChild(node, nullptr);
        }
        juce::StringPairArray fields;
        fields.set("id", juce::String(id));
        sendWebRequest("presets/get_pack/", fields);
    }
    return node;
}

juce::ValueTree LibraryManager::getAudioPackMeta(int id)
{
    const juce::ScopedLock sl(libraryLock);
    auto node = childWith(audioPacksTree, idKey, id);
    // Only a pack that is not filed at all is asked for; one that is there is returned as it
    // stands.
    if (!node.isValid())
    {
        node = juce::ValueTree("pack");
        node.setProperty(idKey, id, nullptr);
        node.setProperty(checkedServerKey, true, nullptr);
        // Before the library has loaded, a node added here would be lost when the reader replaces
        // the tree. The caller then gets a detached node, and the next look-up asks again.
        if (libraryLoaded.load())
            audioPacksTree.appendChild(node, nullptr);
        juce::StringPairArray fields;
        fields.set("id", juce::String(id));
        sendWebRequest("clip/get_pack_info/", fields);
    }
    return node;
}

juce::ValueTree LibraryManager::packByName(juce::ValueTree parent, const juce::String& name)
{
    const auto proper = toProperName(name);
    // The name as given is tried before its proper form, so a node filed under the raw name is
    // found, then renamed below. The caller holds libraryLock.
    auto node = childWith(parent, nameKey, name);
    if (!node.isValid())
        node = childWith(parent, nameKey, proper);
    if (!node.isValid())
    {
        node = juce::ValueTree("pack");
        node.setProperty(nameKey, proper, nullptr);
        if (libraryLoaded.load())
            parent.appendChild(node, nullptr);
    }
    if (proper != name)
        node.setProperty(nameKey, proper, nullptr);
    return node;
}

juce::ValueTree LibraryManager::getPackMeta(juce::String product, juce::String pack)
{
    if (isClipProduct(product))
        return getAudioPackMeta(pack);
    if (product.isEmpty())
        return {};

    const juce::ScopedLock sl(libraryLock);
    auto node = packByName(productPacks(product), pack);
    // A node that has an id or has been asked about before is returned without another request.
    if (!node.hasProperty(idKey) && !node.hasProperty(checkedServerKey))
    {
        node.setProperty(checkedServerKey, true, nullptr);
        juce::StringPairArray fields;
        fields.set("product_name", product);
        // The server is asked for the name as the caller gave it, although the node carries the
        // proper form.
        fields.set("pack_name", pack);
        sendWebRequest("presets/get_pack/", fields);
    }
    return node;
}

juce::ValueTree LibraryManager::getAudioPackMeta(juce::String name)
{
    const juce::ScopedLock sl(libraryLock);
    auto node = packByName(audioPacksTree, name);
    if (!node.hasProperty(idKey) && !node.hasProperty(checkedServerKey))
    {
        node.setProperty(checkedServerKey, true, nullptr);
        juce::StringPairArray fields;
        fields.set("name", name);
        sendWebRequest("clip/get_pack_info/", fields);
    }
    return node;
}

void LibraryManager::mergePackRecord(juce::ValueTree parent, juce::ValueTree record)
{
    // A record without a whole-number id or without a name is no pack record.
    const auto id = intOf(record.getProperty(idKey));
    const auto name = record.getProperty(nameKey).toString();
    if (!id.has_value() || name.isEmpty())
        return;

    // The id is tried as received and then as a whole number: the text " 7" does not equal a
    // stored 7, but intOf trims it to one.
    auto node = childWith(parent, idKey, record.getProperty(idKey));
    if (!node.isValid())
        node = childWith(parent, idKey, *id);
    if (!node.isValid())
    {
        // A look-up by name files a placeholder without an id. It gives way to the full record
        // here, or the pack would be listed twice; a caller still holding the placeholder has a
        // detached node from then on.
        if (auto placeholder = childWith(parent, nameKey, name); placeholder.isValid())
            parent.removeChild(placeholder, nullptr);
        node = juce::ValueTree("pack");
        parent.appendChild(node, nullptr);
    }

    // Replaces the node's properties but leaves its children, so preset entries filed earlier
    // survive.
    node.copyPropertiesFrom(record, nullptr);
    // The copy above brought the id back in the form it was received, so it is stored again as an
    // int.
    node.setProperty(idKey, *id, nullptr);

    auto presets = node.getOrCreateChildWithName(presetsKey, nullptr);
    const auto names = record.getChildWithName(presetsKey);
    // The preset names are the values of the record's properties, whatever the properties are
    // called. Each new name becomes a child node, so merging the same record twice adds nothing,
    // and a name no longer sent is not removed.
    for (int i = 0; i < names.getNumProperties(); ++i)
    {
        const auto preset = names.getProperty(names.getPropertyName(i)).toString();
        if (preset.isNotEmpty() && !childWith(presets, nameKey, preset).isValid())
        {
            juce::ValueTree entry("preset");
            entry.setProperty(nameKey, preset, nullptr);
            presets.appendChild(entry, nullptr);
        }
    }
}

void LibraryManager::updatePackMeta(juce::String product, juce::ValueTree record)
{
    if (isClipProduct(product))
    {
        updateAudioPackMeta(record);
        return;
    }
    if (product.isEmpty() || !record.isValid())
        return;
    const juce::ScopedLock sl(libraryLock);
    mergePackRecord(productPacks(product), record);
}

void LibraryManager::updateAudioPackMeta(juce::ValueTree record)
{
    if (!record.isValid())
        return;
    const juce::ScopedLock sl(libraryLock);
    mergePackRecord(audioPacksTree, record);
}

//==================================================================================================
// Replies.
bool LibraryManager::handleReplies(const juce::Array<Reply>& replies, juce::Array<Reply>* consumed)
{
    const auto base = getWebServiceBase();
    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference(i);
        // Leaves out the query parameters, so a request with any parameters compares equal to its
        // plain endpoint.
        const auto address = reply.url.toString(false);

        // A reply with a file address reports a finished download, and its body is the path of the
        // downloaded file.
        if (address.startsWith("file"))
        {
            const auto path = reply.body;
            if (!juce::File::isAbsolutePath(path))
                continue;
            const juce::File file(path);
            // Only our own downloads are installed (and deleted): a stray reply must not name any
            // archive on the disk.
            if (file.hasFileExtension(".zip") && file.existsAsFile() && isInsideResolved(file, downloadDirectory()))
            {
                // The archive is deleted whether or not the install succeeds, so the reply counts
                // as consumed either way.
                installZip(file);
                if (consumed != nullptr)
                    consumed->add(reply);
            }
            // Called for each finished download with an absolute path, including those that are
            // not installed.
            if (onFinishedDownload)
                onFinishedDownload();
            continue;
        }

        if (address == base + "clip/get_pack_info/")
        {
            updateAudioPackMeta(reply.tree);
        }
        else if (address == base + "presets/get_pack/")
        {
            const auto product = reply.tree.getProperty("plugin").toString();
            if (product.isNotEmpty())
                updatePackMeta(product, reply.tree);
        }
        else if (address == base + "presets/list_packs/")
        {
            // The product comes from the request's own parameters, and each pack in the list is
            // then merged like a single record.
            const auto product = parameter(reply.url, "product");
            if (product.isEmpty())
                return false;
            for (const auto& pack : reply.tree.getChildWithName("packs"))
                updatePackMeta(product, pack);
        }
        else if (address == base + "clip/purchase/")
        {
            // Marks a sample that is already in the library. A purchase of an unknown clip changes
            // nothing here.
            if (const auto id = intOf(reply.tree.getProperty("clip_id")); id.has_value())
            {
                const juce::ScopedLock sl(libraryLock);
                auto asset = childWith(samplesTree, idKey, *id);
                if (asset.isValid())
                    asset.setProperty(ownedKey, 1, nullptr);
            }
        }
    }
    // One message covers the whole pass, however many replies were merged.
    sendChangeMessage();
    return true;
}

void LibraryManager::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    // A change from any other source is passed on to the library's own listeners; only the
    // client's means that there are replies to read.
    if (source != apiAdaptor.get())
    {
        sendChangeMessage();
        return;
    }

    auto& client = *apiAdaptor;
    const auto stored = client.getResponses();
    if (stored.size() >= pruneReplyCount)
        client.removeOldResponses();

    // Filled from a fresh query, since the store may just have been pruned. The pass works on its
    // own array, because the hook below removes responses from the client's store while the pass
    // is running.
    juce::Array<Reply> replies;
    for (const auto& response : client.getResponses())
        replies.add({response.url, response.body, response.tree});

    // Finished downloads age the store as the pass meets them.
    onFinishedDownload = [&client]
    { client.removeOldResponses(); };
    juce::Array<Reply> consumed;
    handleReplies(replies, &consumed);
    // The hook belongs to this pass alone; left in place, a later direct call of handleReplies
    // would prune the client's store.
    onFinishedDownload = nullptr;

    for (const auto& reply : consumed)
    {
        // The archive is gone by now, so its reply is taken out of the store and the next pass
        // does not meet it again. Only the url is filled in.
        API_Adaptor::Response response;
        response.url = reply.url;
        client.removeResponse(response);
    }
}

//==================================================================================================
// Downloads.
void LibraryManager::downloadFile(juce::URL url)
{
    if (juce::URL::isProbablyAWebsiteURL(url.toString(false)))
        apiAdaptor->download(url);
}

void LibraryManager::downloadPack(juce::String product, int packId)
{
    // Comes before any check, so even a call with an empty product cancels the running download.
    packDownloader->stop();
    if (product.isEmpty())
        return;

    juce::ValueTree pack;
    juce::String name;
    {
        // Held over both steps so that the name belongs to the node just found. It is released
        // before the client and the downloader are called.
        const juce::ScopedLock sl(libraryLock);
        pack = getPackMeta(product, packId);
        name = pack.getProperty(nameKey).toString();
    }
    // A fresh record of the pack adds its preset names when it is merged.
    apiAdaptor->getPresetPackInfo(product, name);
    if (pack.isValid())
        packDownloader->start(pack);
}

bool LibraryManager::isDownloadingPack(int packId)
{
    return packDownloader->isRunningPack(packId);
}

void LibraryManager::cancelPackDownload()
{
    packDownloader->stop();
}

float LibraryManager::getPackDLProgress() const
{
    return packDownloader->progress.load();
}

//==================================================================================================
// Local search and menus.
juce::ValueTree LibraryManager::searchAudio(SearchParameters query)
{
    if (!query.searchLocal)
        return {};

    const auto& text = query.searchText;
    juce::ValueTree results("results");
    const juce::ScopedLock sl(libraryLock);
    for (const auto& tree : {samplesTree, tracksTree})
        for (const auto& node : tree)
        {
            bool hit = false;
            // One match among the four properties is enough, and case does not matter.
            for (const char* key : {"title", "artist", "album", "tempo"})
                hit = hit || node.getProperty(key).toString().containsIgnoreCase(text);
            if (hit)
            {
                // Two separate copies, because a node can have only one parent. `results` holds
                // this search alone, while searchResults is added to without being cleared here.
                results.appendChild(node.createCopy(), nullptr);
                searchResults.appendChild(node.createCopy(), nullptr);
            }
        }
    return results;
}

juce::ValueTree LibraryManager::searchForPlugs(SearchParameters)
{
    return juce::ValueTree("results");
}

void LibraryManager::searchOnline(SearchParameters query)
{
    if (!query.searchOnline)
        return;
    // Reports the request to the hook in the same form as sendWebRequest, apart from queuing it
    // with the client.
    if (onWebRequest)
    {
        juce::StringPairArray fields;
        fields.set("search", query.searchText);
        onWebRequest({"audioclip/search_audio/", fields});
    }
    // Queued: the client's worker sends it and keeps the reply for the browser.
    apiAdaptor->searchAudio(query);
}

SearchParameters LibraryManager::getLastSearchParams() const
{
    return apiAdaptor->lastSearch;
}

void LibraryManager::sortSamples()
{
    // When another thread holds the lock the sort is skipped, not waited for, and the samples keep
    // their present order.
    const juce::ScopedTryLock sl(libraryLock);
    if (!sl.isLocked())
        return;
    ValueTreeSorter sorter(artistKey, titleKey);
    samplesTree.sort(sorter, nullptr, false);
}

juce::StringArray LibraryManager::getArtistList()
{
    const juce::ScopedLock sl(libraryLock);
    juce::StringArray artists;
    // The artists come in the order of the tracks, each name once.
    for (const auto& track : tracksTree)
        artists.addIfNotAlreadyThere(track.getProperty(artistKey).toString());
    return artists;
}

juce::PopupMenu LibraryManager::buildArtistMenu(juce::ValueTree tree, int firstId, juce::Colour colour, const juce::Drawable* icon)
{
    // Groups neighbours with the same artist, so the tree must already be sorted by artist;
    // otherwise one artist gets several submenus.
    juce::PopupMenu result, pending;
    juce::String artist;
    auto addPending = [&]
    {
        result.addSubMenu(artist, pending, true, icon != nullptr ? icon->createCopy() : nullptr);
        pending.clear();
    };

    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        const auto child = tree.getChild(i);
        const auto childArtist = child.getProperty(artistKey).toString();
        // For the artists A, A, B the change at the third child closes the submenu of A, which
        // holds firstId and firstId + 1; B then starts with firstId + 2.
        if (childArtist != artist && pending.getNumItems() > 0)
            addPending();
        artist = childArtist;
        // Subtracting firstId from a chosen id gives the child's index, which holds only until the
        // tree is sorted or changed. The hue moves by a thousandth of a turn per item, so index
        // 250 is a quarter turn away from `colour`.
        pending.addColouredItem(firstId + i, child.getProperty(titleKey).toString(), colour.withRotatedHue((float) i / 1000.0f), true, false, nullptr);
    }
    // The loop closes a group only when the next artist begins, so the last group is added here.
    if (pending.getNumItems() > 0)
        addPending();
    return result;
}

juce::PopupMenu LibraryManager::getSamplesMenu()
{
    sortSamples();
    auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel());
    const juce::ScopedLock sl(libraryLock);
    // Sample ids start at 100000 and track ids at 1, which keeps the two menus apart below 100000
    // tracks. Another look-and-feel fails the cast, and the menu then has no icons.
    return buildArtistMenu(samplesTree, 100000, juce::Colours::lightblue, look != nullptr ? &look->speakerIcon : nullptr);
}

juce::PopupMenu LibraryManager::getTracksMenu()
{
    auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel());
    const juce::ScopedLock sl(libraryLock);
    ValueTreeSorter sorter(artistKey, titleKey);
    tracksTree.sort(sorter, nullptr, false);
    // Ids start at 1 because a JUCE popup menu returns 0 when nothing is chosen.
    return buildArtistMenu(tracksTree, 1, juce::Colours::lightseagreen, look != nullptr ? &look->noteIcon : nullptr);
}

//==================================================================================================
// Zip installs.
bool LibraryManager::installZip(const juce::File& zip)
{
    // Tested here as well as in handleReplies, because this method deletes the file it is given
    // and may be called directly.
    if (!zip.existsAsFile() || !isInsideResolved(zip, downloadDirectory()))
        return false;

    // All or nothing: a damaged, oversized or hostile archive leaves the user folder as it was.
    const auto ok = ZipInstall::unpack(zip, appDir(), maxInstallBytes);

    EditorMakers::showToast(ok ? "New Presets Installed" : "Install Failed");
    // Deleted after a failed install too, so trying again needs a new download.
    zip.deleteFile();
    return ok;
}
