// The processor's share of the web service: the replies its client stores, the metadata of the
// current preset and asset, the purchase of the loaded preset, and online-only presets.

#include "framework/InternalPlugin.h"
#include "framework/SharedDefinitions.h"
#include "framework/StateFiles.h"
#include "library/LibraryManager.h"
#include "online/API_Adaptor.h"
#include "online/LocalFileForDownload.h"
#include "online/ReplyValues.h"
#include "online/ServiceMessages.h"

#include "OvlinFactoryContent.h"

namespace
{
// Factory assets the binary carries, by the path their link leads to inside the download cache.
// The machine-wide factory folder is not installed everywhere, and a new impulse-response reverb
// needs its default impulse before anything has been downloaded.
struct EmbeddedAsset
{
    const char* cachePath;
    const unsigned char* bytes;
    // Held by reference, so the number is read when the asset is written, not copied when the
    // table is built.
    const int& size;
};
const EmbeddedAsset embeddedAssets[] = {
    {OvlinFactoryContent::hollowmereDefaultImpulseCachePath, OvlinFactoryContent::hollowmereDefaultImpulse, OvlinFactoryContent::hollowmereDefaultImpulseSize},
};

// The local file of an asset link that is not there yet: the binary's own copy, when it carries
// one for that place, is written there (atomically), as a download would have put it.
void restoreEmbeddedAsset(const juce::File& local)
{
    const auto cache = downloadDirectory();
    // A file outside the download cache is left alone, so this function writes nowhere else.
    if (!local.isAChildOf(cache))
        return;
    // Windows gives backslashes here; with them replaced, one table entry matches on each
    // platform.
    const auto relative = local.getRelativePathFrom(cache).replaceCharacter('\\', '/');
    for (const auto& asset : embeddedAssets)
        if (relative == asset.cachePath)
        {
            StateFiles::writeAtomically(local, asset.bytes, (size_t) asset.size);
            return;
        }
}

// Compares the whole address without its query parameters, so the path must be spelled in full,
// closing slash included.
bool isEndpoint(const API_Adaptor::Response& reply, const char* path)
{
    return reply.url.toString(false) == API_Adaptor::getApiBase() + path;
}

// The first record of a list reply: the first child's first child, else the first child.
juce::ValueTree firstRow(const juce::ValueTree& tree)
{
    // A reply without children gives an invalid tree here, which has no children either and is
    // returned as it is; callers test the row before using it.
    const auto list = tree.getChild(0);
    if (list.getNumChildren() > 0)
        return list.getChild(0);
    return list;
}

// A finite number, sent as a number or as text (the store's rule).
bool finiteNumber(const juce::var& value, double& number)
{
    const auto read = ovlin::online::finiteNumberIn(value);
    // On failure the caller's number keeps the value it had.
    if (!read)
        return false;
    number = *read;
    return true;
}
} // namespace

// Goes through the replies the client holds and takes out those this processor can use. Changes to
// the preset's metadata are posted with callAsyncWhileAlive rather than made here. A reply that
// matches nothing stays with the client.
void InternalPlugin::APIAdaptorFinished()
{
    auto& client = *apiClient;
    // Replies nobody claims would pile up, so from the tenth on the old ones are dropped before
    // the walk.
    if (client.getResponses().size() > 9)
        client.removeOldResponses();

    // This is a copy of the list, so removing a reply from the client below neither shifts the
    // index nor invalidates the reference to the current reply.
    const auto replies = client.getResponses();
    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference(i);
        if (reply.tree.hasProperty("error_message"))
            continue;
        const auto tree = reply.tree;
        bool handled = false;

        if (isEndpoint(reply, "registration/get_user_info/") && tree.hasProperty("email"))
        {
            sharedData->update_QM_UserData(tree);
            handled = true;
        }
        else if (isEndpoint(reply, "presets/get_preset/"))
        {
            // Applied only when it is about the current preset.
            const auto row = firstRow(tree);
            const int id = (int) getPresetProperty("id", 0);
            // Either match is enough: a positive id equal to the row's, or the same non-empty name
            // in any case. A preset that has no id yet (0) can therefore still be recognised by
            // name.
            const bool same = row.isValid() && ((id > 0 && (int) row.getProperty("id", 0) == id) || (row["name"].toString().isNotEmpty() && row["name"].toString().equalsIgnoreCase(getCurrentPresetName())));
            if (same)
            {
                callAsyncWhileAlive([copy = row.createCopy()](InternalPlugin& p)
                                    {
                                        // The row is merged first because the ownership test reads
                                        // the merged metadata. The test can only set the flag; a
                                        // negative answer leaves it as the merge left it.
                                        p.updateLibraryMeta(copy, true);
                                        // The library's rules say whether the user may use it.
                                        if (LibraryManager::isPresetOwned(p.getCurrentMetadata(), API_Adaptor::getUserIdValue()))
                                            p.setPresetProperty("owned", true); });
                handled = true;
            }
        }
        else if (isEndpoint(reply, "clip/get_audio_info/"))
        {
            const int assetId = getAssetId();
            // Both sides use -1 for a missing id. Without the test for a positive id, a preset
            // with no asset would accept a reply with no id, as -1 equals -1.
            if (assetId > 0 && (int) tree.getProperty("id", -1) == assetId)
            {
                // An owned preset makes its asset owned too; addAssetMetaData gets the flag as it
                // stands now, not as it is when the posted call runs.
                const bool owned = (bool) getPresetProperty("owned", false);
                callAsyncWhileAlive([copy = tree.createCopy(), owned](InternalPlugin& p)
                                    { p.addAssetMetaData(copy, owned); });
                handled = true;
            }
        }
        else if (isEndpoint(reply, "presets/purchase/") || isEndpoint(reply, "clip/purchase/"))
        {
            double balance = 0.0;
            // A missing or unreadable balance leaves the known one in place instead of showing 0.
            if (finiteNumber(tree["balance"], balance))
                sharedData->setUserBalance(balance);
            const bool presetPurchase = isEndpoint(reply, "presets/purchase/");
            // The default is -2 because getAssetId() returns -1 for no asset: a reply without a
            // clip id then cannot match a preset without an asset.
            const int clipId = (int) tree.getProperty("clip_id", -2);
            callAsyncWhileAlive([presetPurchase, clipId](InternalPlugin& p)
                                {
                                    if (presetPurchase)
                                        p.setPresetProperty("owned", true);
                                    else if (clipId == p.getAssetId())
                                    {
                                        auto asset = p.getCurrentMetadata().getChildWithName("asset");
                                        if (asset.isValid())
                                            asset.setProperty("owned", true, nullptr);
                                    } });
            handled = true;
        }
        else if (isEndpoint(reply, "presets/upload_preset/"))
        {
            const auto row = firstRow(tree);
            if (row.hasProperty("id"))
            {
                // The row brings the id the service gave the preset, so a later refreshPresetMeta
                // can ask by id instead of by name.
                callAsyncWhileAlive([copy = row.createCopy()](InternalPlugin& p)
                                    { p.updateLibraryMeta(copy, true); });
                ovlin::online::showMessage("Preset Saved");
                handled = true;
            }
        }
        else if (reply.url.toString(false).startsWith("file"))
        {
            const auto file = reply.url.getLocalFile();
            // A file address stands for a finished download. One outside the preset folder, such
            // as an asset in the cache, is not handled here and its reply stays.
            if (StateFiles::isInside(file, presetDir()))
            {
                callAsyncWhileAlive([file](InternalPlugin& p)
                                    {
                                        // addPreset may move the file into its pack's folder, so
                                        // the preset is loaded afterwards by name, not from this
                                        // path.
                                        p.addPreset(file);
                                        if (file == p.awaitedPresetFile)
                                        {
                                            // Cleared before the load, because loadPreset may
                                            // start another download and set a new awaited file,
                                            // which clearing afterwards would lose. The load is
                                            // forced, since without that a preset named like the
                                            // current one would be refused.
                                            p.awaitedPresetFile = juce::File();
                                            p.loadPreset(file.getFileNameWithoutExtension(), true);
                                        }
                                        p.API_DownloadFinished(file); });
                handled = true;
            }
        }

        // The posted calls hold their own copies, so the reply can go before they have run.
        if (handled)
            client.removeResponse(reply);
    }
}

// Returns false when another thread holds the preset lock, rather than waiting for it. True means
// only that the request was posted: with neither an id nor a name, nothing is asked.
bool InternalPlugin::refreshPresetMeta(bool wait)
{
    const juce::ScopedTryLock tryLock(presetLock);
    if (!tryLock.isLocked())
        return false;
    const auto meta = metadata.createCopy();
    const int id = (int) meta.getProperty("id", 0);
    const auto name = meta.getProperty("name", loadedPresetName).toString();
    // Asked after the lock is released: a synchronous call's reply comes back to this processor.
    callAsyncWhileAlive([id, name, wait](InternalPlugin& p)
                        {
                            if (id > 0)
                                p.apiClient->getPreset(id, wait);
                            else if (name.isNotEmpty())
                                p.apiClient->getPreset(p.getName(), name, wait); });
    return true;
}

void InternalPlugin::refreshUserMeta(bool wait)
{
    if (sharedData->is_Logged_In())
        apiClient->getUserInfo(sharedData->getEmail(), wait);
}

// Gives -1 when there is no asset or it has no id; a missing child is an invalid tree, which
// answers with the default.
int InternalPlugin::getAssetId() const
{
    const juce::ScopedLock sl(presetLock);
    return (int) metadata.getChildWithName("asset").getProperty("id", -1);
}

// Returns an empty file when the asset has no link. Otherwise the file is where the asset belongs,
// which does not mean that it exists.
juce::File InternalPlugin::getAssetFile() const
{
    juce::String link;
    {
        // Only the link is read under the lock; the disk work below runs without it.
        const juce::ScopedLock sl(presetLock);
        link = metadata.getChildWithName("asset")["download_link"].toString();
    }
    if (link.isEmpty())
        return {};
    const auto file = getLocalFileForDownload(juce::URL(link));
    // Only a missing file is restored, so a copy already downloaded is not overwritten.
    if (file != juce::File() && !file.exists())
        restoreEmbeddedAsset(file);
    return file;
}

// Asks by id where there is one, else by file name; an asset with neither is not asked about.
void InternalPlugin::refreshAssetMeta(bool wait)
{
    const int id = getAssetId();
    const bool owned = (bool) getPresetProperty("owned", false);
    if (id > 0)
    {
        apiClient->getClipInfo(id, wait, owned);
        return;
    }
    juce::String fileName;
    {
        const juce::ScopedLock sl(presetLock);
        fileName = metadata.getChildWithName("asset")["filename"].toString();
    }
    if (fileName.isNotEmpty())
        apiClient->getClipInfoForFilename(fileName, wait, {});
}

// Records the asset in the library, makes it the current preset's asset, and starts its download
// if it is owned and not on disk.
void InternalPlugin::addAssetMetaData(juce::ValueTree asset, bool owned)
{
    if (!asset.isValid())
        return;
    auto copy = asset.createCopy();
    // The library remembers the assets and which of them the user owns.
    if (auto* library = sharedData->getLibrary())
    {
        const int id = (int) copy.getProperty("id", -1);
        // Ownership is only ever added: false from the caller becomes true if the library knows
        // the clip as owned, and true stays true.
        owned = owned || library->isClipOwned(id);
        copy.setProperty("owned", owned, nullptr);
        library->addOrUpdateAsset(copy);
        if (owned)
        {
            const juce::ScopedLock sl(library->libraryLock);
            if (auto node = library->getAsset(id); node.isValid())
                node.setProperty("owned", true, nullptr);
        }
    }
    // Repeated for the case without a library, where the block above was skipped.
    copy.setProperty("owned", owned, nullptr);
    // Rebuilt under this type because the metadata's asset is looked up by it, whatever type the
    // reply's tree has.
    juce::ValueTree replacement("asset");
    replacement.copyPropertiesAndChildrenFrom(copy, nullptr);
    {
        // Removing and appending under one lock keeps other threads that take it from finding the
        // preset without its asset.
        const juce::ScopedLock sl(presetLock);
        const auto old = metadata.getChildWithName("asset");
        if (old.isValid())
            metadata.removeChild(old, nullptr);
        metadata.appendChild(replacement, nullptr);
    }
    // Asked after the swap, so it follows the new link. It may also restore the binary's own copy,
    // and then no download is needed.
    const auto file = getAssetFile();
    const auto link = replacement["download_link"].toString();
    if (owned && link.isNotEmpty() && file != juce::File() && !file.existsAsFile() && API_Adaptor::isAcceptableLink(link))
        apiClient->download(juce::URL(link));
}

bool InternalPlugin::purchaseCurrentPreset()
{
    const int id = (int) getPresetProperty("id", 0);
    if (!apiClient->purchase_preset(id))
        return false;
    // Marked at once, without waiting for the reply; APIAdaptorFinished sets the flag again when
    // that comes and takes the new balance from it.
    setPresetProperty("owned", true);
    return true;
}

juce::File InternalPlugin::downloadPreset(const juce::String& presetName, const juce::String& pack)
{
    const auto target = apiClient->downloadPreset(presetName, getName(), pack);
    // One file is awaited at a time. If a second download starts before the first arrives, only
    // the second is loaded on arrival; the first is just added to the presets. A download that
    // gives no target leaves the earlier one awaited.
    if (target != juce::File())
        awaitedPresetFile = target;
    return target;
}
