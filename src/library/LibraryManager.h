#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "online/SearchParameters.h"

#include <atomic>
#include <functional>
#include <memory>

class LibraryReader;
class AudioScanner;
class PackDownloader;
class API_Adaptor;

// The process-wide content library: five trees (samples, tracks, presets, preset packs, audio
// packs) below one root, each kept in its own file in the user folder's "Library", plus the
// settings file with the folders chosen for audio scanning. Made and deleted by MySharedData.
//
// Files: read once by the "Library Reader" thread, written once by the destructor. A tree is
// written only when the reader went through its name (read, missing, or deleted as damaged), so a
// file that a very short-lived process never reached stays as it was; every write goes to a
// temporary file that is then renamed over the old one, and a file whose bytes would not change
// is not rewritten at all.
//
// Threads: every operation on the trees takes libraryLock (re-entrant). The reader holds it for
// its single pass; the "Audio Scanner" takes it once per file (open, measure, file), so the message
// thread waits at most one file. Nothing takes the browser's search lock while holding this one.
// Handles returned by the queries share their objects with the library: callers that read or
// change them on another thread than the message thread take libraryLock themselves.
class LibraryManager : public juce::ChangeBroadcaster,
                       public juce::ChangeListener,
                       public juce::ValueTree::Listener,
                       public juce::ComponentListener
{
public:
    // The product whose "presets" are the samples and whose packs are audio packs.
    static constexpr const char* clipProduct = "Vevori Dozevo";
    // The five library trees, in the order the reader goes through them.
    static const juce::StringArray& treeNames();
    // Stands for a whole minute: files this long or longer are tracks.
    static constexpr double trackSeconds = 60.0;

    LibraryManager();
    ~LibraryManager() override;

    //==============================================================================================
    // Settings.
    void loadSettings(juce::ValueTree settings);
    void saveSettings(juce::ValueTree settings);
    void loadScene(juce::ValueTree) {}
    void saveScene(juce::ValueTree) {}
    juce::File getLibraryFile(const juce::String& name) const;
    juce::File getSettingsFile() const { return getLibraryFile("Settings"); }
    bool isLibraryLoaded() const noexcept { return libraryLoaded.load(); }
    // True when the reader went through that tree's name (so its file is written at the end).
    bool wasTreeProcessed(const juce::String& name) const;

    //==============================================================================================
    // Presets.
    juce::ValueTree getPresetsListFor(juce::String product);
    juce::StringArray listPresetPacks(juce::String product);
    juce::StringArray listPresetsInPack(juce::String product, juce::String pack);
    juce::ValueTree getPreset(juce::String product, int id);
    juce::ValueTree getPreset(juce::String product, juce::String name);
    void updatePreset(juce::String product, juce::ValueTree preset);
    static bool isPresetOwned(juce::ValueTree preset, int userId);

    // Assets (web audio items, kept in samplesTree under their "id") and clips.
    juce::ValueTree getAsset(int id);
    bool isClipOwned(int id);
    void addOrUpdateAsset(juce::ValueTree asset);
    juce::ValueTree getAssetFor(juce::File file);
    juce::ValueTree getAssetNumber(int index);
    void addOrUpdateClip(juce::ValueTree clip);

    // Items: any node of the library that stands for a file.
    juce::ValueTree getNodeWithProp(juce::Identifier property, juce::var value);
    juce::ValueTree getItemWithPath(juce::String path);
    void copyMeta(juce::ValueTree meta);
    bool existsInLibrary(juce::String title);
    bool existsInLibrary(juce::File file);
    bool existsInLibrary(juce::File file, juce::String name);
    // Removes the item's node. Its file (and its downloaded preview) is deleted only when it lies
    // inside the application's own folders (downloads, "Samples", presets); a file anywhere else,
    // the user's scanned music folders included, loses its node and keeps its file.
    void deleteItem(juce::ValueTree item);
    // True when deleteItem may delete this file.
    bool mayDeleteFile(const juce::File& file);

    //==============================================================================================
    // Pack records. Lookups may add a placeholder node (only once the library has loaded, since
    // the reader replaces whole trees) and ask the web service once per process.
    juce::ValueTree getPackMeta(juce::String product, int id);
    juce::ValueTree getPackMeta(juce::String product, juce::String pack);
    juce::ValueTree getAudioPackMeta(int id);
    juce::ValueTree getAudioPackMeta(juce::String name);
    void updatePackMeta(juce::String product, juce::ValueTree record);
    void updateAudioPackMeta(juce::ValueTree record);

    // Web requests the library queues on its client `apiAdaptor`. Each one is also told to this
    // function when one is set, so tests can see what was asked without waiting for the wire.
    struct WebRequest
    {
        juce::String endpoint;        // path below the service's base address
        juce::StringPairArray fields; // request fields
    };
    std::function<void(const WebRequest&)> onWebRequest;

    // The library's own web client: pack records, clip records, plain downloads; the browser's
    // searches run on it too. Never null while the library lives.
    API_Adaptor& getApiAdaptor() noexcept { return *apiAdaptor; }

    //==============================================================================================
    // Replies of the library's web client, newest last: what a pass over them needs of a stored
    // reply. handleReplies merges pack records, marks bought clips owned and installs downloaded
    // zip packs; it returns false when it stopped early (a pack list without its product) and
    // fills `consumed` with the replies that must leave the store.
    struct Reply
    {
        juce::URL url;        // request address with its fields; a finished download's is a "file" URL
        juce::String body;    // for a finished download: the local file's full path
        juce::ValueTree tree; // the reply as a tree ("response")
    };
    bool handleReplies(const juce::Array<Reply>& replies, juce::Array<Reply>* consumed = nullptr);

    //==============================================================================================
    // Audio scan.
    void scanDirectory(juce::File& folder);
    void rescanLibrary(juce::FileSearchPath paths);
    void selectLibraryPaths();
    juce::ValueTree addAudio(juce::File& file, bool readTags);
    juce::ValueTree addSample(juce::File& file, bool readTags);
    juce::ValueTree addTrack(juce::File& file, bool readTags);
    void buildBasicMetaData(juce::ValueTree& node, bool readTags);
    void updateTrackFileInfo(juce::ValueTree& track, juce::ValueTree& info);
    juce::ValueTree getOrCreateTrackWithPath(juce::String path);
    bool isScanning() const;
    // Asks the running scan to stop and waits up to `timeoutMs` for it.
    void stopScan();
    juce::FileSearchPath getLibraryPaths() const;
    // A reader for an audio file, or null: files that no format opens, files whose chunks JUCE's
    // readers would trust beyond the file's bytes (AudioClipLength::chunksFitTheFile), and readers
    // that report no usable rate or length (0 Hz, a non-finite or empty length, more frames than
    // the file's data can give) count as unreadable. The static form opens with the formats given.
    std::unique_ptr<juce::AudioFormatReader> openAudio(const juce::File& file);
    static std::unique_ptr<juce::AudioFormatReader> openAudio(juce::AudioFormatManager& formats, const juce::File& file);
    // A file the scan does not file: previews ("_p", and " p" as downloads store them) and files
    // directly in a folder "Tarnholt".
    static bool isSkippedByScan(const juce::File& file);

    //==============================================================================================
    // Local search and menus.
    // Copies of the samples and tracks whose title, artist, album or tempo hold the query's text
    // (any case), each hit also gathered in searchResults; an invalid tree when the query does not
    // ask for a local search.
    juce::ValueTree searchAudio(SearchParameters query);
    // Plug-ins are not searched here: always an empty "results".
    juce::ValueTree searchForPlugs(SearchParameters query);
    // Queues the query on the library's web client when it asks for an online search. Message
    // thread, as are the client's remembered query and getLastSearchParams.
    void searchOnline(SearchParameters query);
    // A copy of the query the library's web client last remembered.
    SearchParameters getLastSearchParams() const;
    void sortSamples();
    juce::StringArray getArtistList();
    juce::PopupMenu getSamplesMenu();
    juce::PopupMenu getTracksMenu();

    //==============================================================================================
    // Downloads and installs.
    // Unpacks a downloaded zip pack into the user folder when every entry is safe (no absolute
    // path, no "..", nothing outside the user folder, no symbolic link entry, no path through an
    // existing link, at most maxInstallBytes in all); shows "New Presets Installed" or
    // "Install Failed" and deletes the archive either way. Only archives inside the downloads
    // folder are touched. Message thread.
    bool installZip(const juce::File& zip);
    static constexpr juce::int64 maxInstallBytes = (juce::int64) 4 << 30;
    // Queues a download of a web address on the library's client into the file the address names
    // below the downloads folder; anything that is no web address (or names no file of ours) is
    // ignored.
    void downloadFile(juce::URL url);

    // Whole preset packs, preset by preset, on the "Pack Downloader" thread.
    void downloadPack(juce::String product, int packId);
    bool isDownloadingPack(int packId);
    void cancelPackDownload();
    float getPackDLProgress() const;
    PackDownloader& getPackDownloader() noexcept { return *packDownloader; }

    //==============================================================================================
    // ChangeListener: replies of the web client (other sources: a broadcast of our own).
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override { sendChangeMessage(); }
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override { sendChangeMessage(); }
    void valueTreeChildOrderChanged(juce::ValueTree&, int, int) override { sendChangeMessage(); }
    void valueTreeParentChanged(juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeRedirected(juce::ValueTree&) override { sendChangeMessage(); }

    //==============================================================================================
    juce::FileSearchPath libraryPaths;
    juce::ValueTree libraryTree{"Library"};
    juce::ValueTree samplesTree{"Samples"};
    juce::ValueTree tracksTree{"Tracks"};
    juce::ValueTree presetsTree{"Presets"};
    juce::ValueTree packsTree{"Packs"};
    juce::ValueTree audioPacksTree{"AudioPacks"};
    juce::ValueTree searchResults{"searchResults"};
    juce::AudioFormatManager formatManager;
    juce::CriticalSection libraryLock;

private:
    friend class LibraryReader;
    friend class AudioScanner;

    void sendWebRequest(const juce::String& endpoint, const juce::StringPairArray& fields);
    juce::ValueTree productPacks(const juce::String& product);
    juce::ValueTree packByName(juce::ValueTree parent, const juce::String& name);
    void mergePackRecord(juce::ValueTree parent, juce::ValueTree record);
    void startScan(const juce::StringArray& folders);
    void writeFiles();
    juce::PopupMenu buildArtistMenu(juce::ValueTree tree, int firstId, juce::Colour colour, const juce::Drawable* icon);

    // Reader bookkeeping (under libraryLock).
    void markProcessed(const juce::String& name);
    // Set during a pass of the client's replies: called for each finished download met.
    std::function<void()> onFinishedDownload;
    juce::StringArray processedTrees;
    std::atomic<bool> libraryLoaded{false};

    std::unique_ptr<API_Adaptor> apiAdaptor;
    std::unique_ptr<PackDownloader> packDownloader;
    std::unique_ptr<LibraryReader> libraryReader;
    std::unique_ptr<AudioScanner> audioScanner;
    // Replacing the scanner (message thread) and asking whether it runs (any thread).
    mutable juce::CriticalSection scannerLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE(LibraryManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LibraryManager)
};
