#pragma once

#include "dsp/filters/HalfBandOversampler.h"
#include "dsp/filters/LockFreeQueue.h"
#include "dsp/filters/SimpleLimiter.h"
#include "framework/AudioNode.h"
#include "framework/LoadSaveThread.h"
#include "framework/MySharedData.h"
#include "framework/PresetSearcher.h"
#include "modulation/ModList.h"
#include "modulation/ModulationRoad.h"
#include "modulation/ModSource.h"
#include "parameters/MidiLearnHandler.h"
#include "parameters/MidiParam.h"
#include "parameters/ObjectWithParamArray.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <array>
#include <atomic>
#include <map>
#include <memory>

// Base class of every processor of the framework: the product's equaliser, the internal effects and
// the processors that effects embed. It gives each of them the same audio road around the effect's
// own processBlock_internal:
//
//   MIDI (note table, activity, learn) -> input tap -> internal buffer (2x oversampled on the master
//   below 96 kHz) -> transport -> modulator snapshots and modulators -> processBlock_internal ->
//   modulated values -> dry/wet -> output gain ramp (50 ms) -> limiter (master only) -> output tap
//   -> downsampling.
//
// Dry/wet: the master always blends by "Mix"; any other processor blends only while alwaysMix is
// set (otherwise its owner blends, with mixToBuffer). "Enabled" off, or a state being applied, turns
// the blend into a soft bypass. While a state is being applied the output gain ramps down to and is
// held at -100 dB, and processBlock_internal rests once the ramp has reached silence.
//
// The effect's parameters go into its ObjectWithParamArray base, in the order the effect gives them;
// the constructor of every effect ends by calling initParams(), which publishes them to the host
// (host index = array index). The base parameters ("Enabled", "Gain", "Mix", "Live") and the taps'
// parameters are members, not published; effects publish mirrors of the ones they expose.
//
// Threads: processBlock on the host's audio thread (it only ever try-locks); preparation, parameter
// publication, editors and queues on the message thread; parameter callbacks on whichever thread
// changed the value.
class API_Adaptor;

class InternalPlugin : public juce::AudioPluginInstance,
                       public ObjectWithParamArray,
                       public juce::ChangeBroadcaster,
                       public juce::ChangeListener,
                       public juce::AsyncUpdater,
                       public juce::Value::Listener
{
public:
    static constexpr double tailLengthSeconds = 1.0;
    static constexpr double gainRampSeconds = 0.05;
    // The dry/wet blend follows "Mix" and "Enabled" over this time, so neither clicks.
    static constexpr double mixSmoothingSeconds = 0.02;
    // The master is oversampled below this host rate.
    static constexpr double oversamplingBelowRate = 96000.0;
    static constexpr float silenceDb = -100.0f;
    static constexpr float gainMinDb = -100.0f, gainMaxDb = 12.0f, gainMidDb = -12.0f;
    static constexpr float limiterThresholdDb = 0.0f, limiterAttackSamples = 44.1f, limiterReleaseSamples = 4410.0f;
    static constexpr int scopeQueueSize = 1024;
    static constexpr const char* manufacturerName = "Quenmoor Software";

    explicit InternalPlugin(const juce::AudioProcessor::BusesProperties& buses);
    // Stereo in and out with a stereo side-chain input, for the effects that key on one.
    static juce::AudioProcessor::BusesProperties stereoWithSidechain()
    {
        return BusesProperties()
            .withInput("In", juce::AudioChannelSet::stereo(), true)
            .withOutput("Out", juce::AudioChannelSet::stereo(), true)
            .withInput("Sidechain", juce::AudioChannelSet::stereo(), true);
    }
    ~InternalPlugin() override;

    //==============================================================================================
    // Life cycle. The threads and timers that call into a processor (the MIDI-learn delivery, the
    // preset searcher's timer and thread, the load/save thread, callbacks posted to the message
    // thread) may run only while the whole object exists; hosts build and delete instances on
    // threads of their own while the message thread runs.
    //
    // completeConstruction() starts the timers once the most derived constructor has finished;
    // shutdown() stops every one of them, waiting for work in flight, and must run before any
    // member of an effect goes. Both run once; later calls do nothing. Owners make processors with
    // makeInternalPlugin (InternalPluginInstance.h), whose final wrapper calls them right after
    // the effect's constructor and first in its destructor: the entry point and the factory do. A
    // processor built as a plain object (a member of another, a test's) completes at its first
    // preparation, and its effect's destructor calls shutdown() first (the base destructor calls
    // it too, for effects with nothing of their own that the threads reach).
    //
    // A processor its final wrapper completes keeps the load/save thread's part of a state asked
    // for before then (an effect's constructor loading its default preset) until
    // completeConstruction(): that part calls the effect's virtuals, which are not the final
    // ones while the wrapper's constructor runs. The parameter values are still set on the
    // caller's thread at once. A plain processor hands its states to the thread at once, as
    // nothing tells when its construction has ended.
    void completeConstruction();
    void shutdown();
    bool isConstructionComplete() const noexcept { return constructionComplete.load(); }
    bool hasShutDown() const noexcept { return shutDown.load(); }

    // Called by InternalPluginInstance right before it builds its effect: the next processor
    // whose base is built on this thread (the effect's own base, built before any member of the
    // effect) is completed by that wrapper.
    static void markNextAsWrapped() noexcept;

    // Posts `call` to the message thread; it runs there unless the processor has shut down first.
    // shutdown() waits for one that is running. Any thread.
    void callAsyncWhileAlive(std::function<void(InternalPlugin&)> call);
    // Tells the host and the listeners that the current program may be another: at once on the
    // message thread, posted there from any other thread but the audio thread.
    void announceProgramChange();

    //==============================================================================================
    // Identity.
    const juce::String getName() const override;
    virtual float getPlugVersion() const;
    void fillInPluginDescription(juce::PluginDescription& description) const override;

    // The effect's type id, written by each effect's constructor after the base is built; -1 in the
    // base. The plug-in description reports it as the unique id; the factory makes effects from it.
    int INTERNAL_PLUGIN_TYPE = -1;

    //==============================================================================================
    // Base parameters. "Enabled" (identifier "intPlugEnabled") 0/1, on; "Gain" -100..+12 dB, 0 dB,
    // the target of the output gain ramp; "Mix" 0..100 %, 100 (reset value 1.0 normalised); "Live"
    // 0/1, off.
    MidiParam enabledParam;
    MidiParam gainParam;
    MidiParam mixParam;
    MidiParam liveParam;

    // Publishes, in array order, every parameter of the array that is not published yet, and
    // listens to it. Every effect's constructor calls it last.
    void initParams();

    // Every MidiParam of the processor (base, taps, array), scanned for mapped keys.
    const juce::Array<MidiParam*>& getAllMidiParams() const noexcept { return allMidiParams; }
    void addToAllMidiParams(MidiParam* param);

    //==============================================================================================
    // Taps and limiter.
    AudioNode inputTap{"in"};
    AudioNode outputTap{"out"};
    SimpleLimiter limiter;

    //==============================================================================================
    // The road.
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioPluginInstance::processBlock;

    // The effect's own preparation, with the internal (possibly oversampled) rate and block size.
    virtual void prepareToPlay_internal(double sampleRate, int blockSize);
    // The effect's own processing of the internal buffer, in place. Audio thread.
    virtual void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    // A limiter whose process() is the last thing processBlock_internal does to the buffer, or
    // null: the road's limiter, when nothing changes the samples in between, takes over its
    // measure of the block. Audio thread.
    virtual const SimpleLimiter* getClosingLimiter() const noexcept { return nullptr; }

    // Blends this processor's dry copy of its last block with `block` by "Mix"; with "Enabled" off,
    // or while a state is applied, it fades to the dry signal instead of cutting over. The road
    // calls it where it blends; an effect that embeds a processor calls it on that processor after
    // running it. False when it left the block as it was (fully wet). Audio thread.
    bool mixToBuffer(juce::AudioBuffer<float>& block);

    // The rate and block size the processor was prepared with, and the internal ones its effect
    // runs at. Owners prepare their embedded processors with the internal ones.
    float getPreparedSampleRate() const noexcept { return preparedSampleRate.load(std::memory_order_relaxed); }
    double getInternalSampleRate() const noexcept { return internalSampleRate.load(std::memory_order_relaxed); }
    int getInternalBlockSize() const noexcept { return internalBlockSize.load(std::memory_order_relaxed); }
    int getOversamplingFactor() const noexcept { return oversamplingFactor; }

    // Flags that embedding effects set on the processors they embed.
    // The first preparation posts the loading of the preset "Default" while this is set.
    bool loadDefaultPresetOnPrepare = true;
    // Blend by "Mix" in the road although this is not the master.
    std::atomic<bool> alwaysMix{false};
    // Run this processor's own modulators although it is not the master.
    std::atomic<bool> ownModulation{false};
    // Set by an effect whose "Enabled" is a control of its own (a trigger) rather than a bypass:
    // the road then neither fades it to the dry copy nor stops running it while "Enabled" is off
    // (or "Mix" is 0), so what it records goes on; "Mix" still blends. Set in its constructor.
    bool enabledIsOwnControl = false;
    // Copy the host's transport into the shared one each block (else the shared one advances).
    std::atomic<bool> followHostTransport{true};

    //==============================================================================================
    // State application. isLoading is true from a request to load a state or preset until the
    // load/save thread has applied it, isSaving while a preset is saved (parameter reactions pause
    // meanwhile, so neither covers the settings or the host taking a chunk). The load/save thread raises the applying-state flag while it applies a state: the road
    // then ramps its output down to -100 dB and holds it there, resting the effect once silent,
    // and returns over 50 ms once the flag is lowered.
    // An effect that embeds processors with load threads of their own counts their loads in
    // (what its frame shows); isLoadingOrSaving, which pauses its own reactions, keeps to its own.
    virtual bool isLoading() const noexcept { return loading.load(); }
    bool isSaving() const noexcept { return saving.load(); }
    bool isLoadingOrSaving() const noexcept { return loading.load() || isSaving(); }
    void setApplyingState(bool applying) noexcept { applyingState.store(applying); }
    bool isApplyingState() const noexcept { return applyingState.load(); }
    // True once the gain ramp has reached silence while a state is being applied (the load thread
    // waits for it before it touches anything).
    // A processor that is not prepared makes no sound to wait for.
    bool isOutputSilenced() const noexcept { return outputSilenced.load() || (applyingState.load() && !prepared.load()); }

    //==============================================================================================
    // Master handling. The entry point marks the product's processor master; only the master runs
    // the road's limiter, oversampling and (by default) modulation, and drives the shared transport.
    void setAsMasterProcessor();
    bool isMasterProcessor() const noexcept { return master.load(); }
    // For an embedded processor, its top-level master (the thread's active master when it was
    // built); null for a top-level processor.
    InternalPlugin* getMasterProcessor() const { return masterProcessor.get(); }

    // Makes a processor the calling thread's active master until the scope ends; the previous one
    // comes back then. Processors built inside the scope remember it as their master.
    class MasterPluginScope
    {
    public:
        explicit MasterPluginScope(InternalPlugin* processor);
        ~MasterPluginScope();

    private:
        InternalPlugin* previous;
        JUCE_DECLARE_NON_COPYABLE(MasterPluginScope)
    };
    static InternalPlugin* getActiveMasterProcessor() noexcept;

    //==============================================================================================
    // Callbacks. parameterValueChanged runs with the parameter's array index and its new 0..1
    // value, unless the processor is loading or saving; overrides call the base first. The base
    // broadcasts a change.
    virtual void parameterValueChanged(int index, float value);
    void valueChanged(juce::Value& value) override;
    // Triggers the asynchronous update; overrides call it first.
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override;

    //==============================================================================================
    // Play head. Stores the play head the transport handling follows, and passes a non-null one that
    // differs from the current one on to the framework. Owners pass theirs on to embedded ones.
    void setPlayHead(juce::AudioPlayHead* newPlayHead) override;
    juce::AudioPlayHead* getCurrentPlayHead() const noexcept { return followedPlayHead.load(); }

    //==============================================================================================
    // The scope queue with that index (0 or above; null otherwise), made on first use with 1024
    // slots and its ring cleared. Making one allocates: ask for it while building or preparing and
    // keep the pointer for the audio thread.
    LockFreeQueue::Ptr getLockFreeQueue(int index);

    //==============================================================================================
    // MIDI seen by the road.
    // Raised to 1 by incoming MIDI; each block multiplies it by 0.9 and drops it to 0 below 0.1.
    float getMidiActivity() const noexcept { return midiActivity.load(std::memory_order_relaxed); }
    int getHeldNoteCount() const noexcept { return heldNoteCount.load(std::memory_order_relaxed); }
    bool isNoteHeld(int noteNumber) const noexcept;

    //==============================================================================================
    // Editor. The effect's own component framed by the editor window (AP_Editor); an effect without
    // one gets JUCE's generic editor.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    // The effect's own editor component (null in the base).
    virtual juce::Component* createNativeUI();
    // The editor window the editors' library registered for `key`, else the framed native editor
    // (what the base createEditor gives). Never null.
    juce::AudioProcessorEditor* createEditorFromMaker(int key);
    // A component with the processor's debug view, or null.
    virtual juce::Component* getDebugView();

    //==============================================================================================
    // What the editor frame asks of the processor.
    // Favourite preset names, slots 0 upward, kept in the product's settings as "favorite<slot>";
    // empty for an empty or unknown slot. Message thread.
    static constexpr int numFavoriteSlots = 10;
    juce::String getFavorite(int slot);
    void setFavorite(int slot, const juce::String& name);
    // A short busy text and a progress of 0..100 (0: none) for the editor's banner. Any thread.
    void setStatusMessage(const juce::String& message);
    juce::String getStatusMessage() const;
    void setProgress(float percent) noexcept;
    float getProgress() const noexcept { return progress.load(std::memory_order_relaxed); }
    // Whether the processor's web client is transferring (the banner asks).
    virtual bool isDownloading() const { return isClientDownloading(); }
    virtual bool isUploading() const { return isClientUploading(); }
    // Called when an editor is built; acts once per master processor, sending the web client's
    // usage ping. True when this call was the one that acted.
    bool PingUsageStats();
    // Refreshes the current preset's metadata from the web service (never waits for the preset lock).
    virtual void refreshPreset() { refreshPresetMeta(false); }
    // (Re)starts the content rescanner in a mode 0..4; nothing until the content library exists.
    virtual void launchPresetScanner(int) {}

    //==============================================================================================
    // Effect-specific state and content slots (the base's state handling calls the scene pair).
    virtual void loadScene(juce::ValueTree scene);
    virtual void saveScene(juce::ValueTree scene);
    // Gives the effect's parameters the names, ranges and defaults its scene calls for, without
    // moving them, so that a state's values can be set on the caller's thread before loadScene
    // runs on the load/save thread. An effect whose scene decides its parameters' ranges
    // overrides it; the base does nothing.
    virtual void prepareParamsForScene(const juce::ValueTree& scene);
    virtual void loadAudio(juce::File file);
    virtual void uploadAssets(bool asAdministrator);

    //==============================================================================================
    // Persisted state (InternalPluginState.cpp; the layout of the trees is in StateKeys.h).
    //
    // A host chunk is applied in two steps. On the caller's thread, before the request returns,
    // the parameters take their values: the taps', then prepareParamsForScene with the state's scene,
    // then every saved parameter's (with its MIDI mappings when the caller is the message thread).
    // A host reading the parameters right after restoring a state reads the restored values, and
    // a value it writes right after stays. The processor's "Plug Load-Save Thread" then holds the
    // output at silence (waiting at most 20 x 25 ms for the fade, none when the processor had
    // played nothing since its preparation at the request), applies the modulator lists
    // with their links and the effect's loadScene (and the mappings left to it), and broadcasts a
    // change; it only sets again the values of parameters whose ranges loadScene changed. A
    // chunk given on an audio thread, a preset and an embedded state (loadFromTree) leave
    // everything, the values too, to the load/save thread, which then sets the values before and
    // once more after loadScene.
    // A newer request ends the application of an older one first. Every request is checked
    // completely on the caller's thread first: a state that is damaged, of another type, of
    // another processor or from a newer version is refused (false) and the processor keeps what
    // it has.
    //
    // Threads: requests, presets and metadata on the message thread (a host may restore a chunk
    // from another thread); getStateInformation on any thread. presetLock guards the preset list,
    // the state tree, the snapshot and the metadata's replacement; it is never held while scenes
    // are applied.
    static constexpr int fadeWaitSteps = 20;
    static constexpr int fadeWaitStepMs = 25;

    // Applies a host chunk; false when it is refused. setStateInformation calls it.
    bool applyStateChunk(const void* data, int sizeInBytes);

    // An embedded processor's whole state inside its owner's tree. saveToTree writes it into the
    // child of `tree` named by getPlugID() (made when missing) and adds a copy of the metadata's
    // "asset" child, when there is one, to `tree`. loadFromTree stops the load/save thread (waiting
    // at most 6000 ms), replaces the metadata and the state by those found in `tree`, and applies
    // the state on the load/save thread after it returns; false (nothing changed) when `tree`
    // holds no usable state of this processor.
    void saveToTree(juce::ValueTree& tree);
    bool loadFromTree(juce::ValueTree& tree);
    // The processor's name with only letters, digits and "_" ("_" in front of a leading digit, so
    // it can name an XML element).
    juce::String getPlugID() const;

    // The state tree and the saved-state snapshot. Saving a state or a preset sets both to the
    // state just saved, applying one sets both to the state as applied; the preset shows as
    // modified while they are not equivalent. Read them under presetLock.
    juce::ValueTree stateTree;
    juce::ValueTree savedStateSnapshot;
    // Brings the state tree up to date with the processor and tells whether it differs from the
    // snapshot (message thread).
    bool isPresetModified();

    //----------------------------------------------------------------------------------------------
    // Presets: ".fx" files in the product's folder of the user presets folder (one folder per pack
    // inside it) and of the factory presets folder. Preset names are file names without the
    // extension; a name that could point anywhere else ("..", separators, ...) is refused.
    //
    // Loads the named preset (user folder first) through the load/save thread and broadcasts;
    // with `force` false nothing happens when the current preset has that name (ignoring case).
    // False when nothing is loaded: no such file, a refused name, an unreadable or foreign preset.
    bool loadPreset(juce::String name, bool force);
    // Writes the current preset as its metadata's "name" reduced to letters, digits, "_", "." and
    // "-" (leading dots dropped) followed by ".fx" in the user's product folder, with the metadata;
    // also writes the readable dump "vt_debug_recursive.txt" to the desktop. False when the preset
    // has no usable name or the file could not be written (the old file stays then).
    bool saveCurrentPreset();
    // A fresh, unnamed preset: the metadata and the preset name are cleared (the sound stays);
    // broadcasts.
    void newProgram();
    // Loads the preset at that position of the preset list (none for a position outside it).
    bool setPreset(int index);
    // Load the next / previous preset of the list whose file exists, wrapping around.
    bool nextPreset();
    bool prevPreset();
    // The metadata's "name"; else the name the preset was loaded or saved under; else empty.
    juce::String getCurrentPresetName() const;
    juce::File getUserPresetFolder() const;
    juce::File getFactoryPresetFolder() const;

    // The current preset's metadata (type "meta"), shared: properties set on it are saved with the
    // preset (message thread).
    juce::ValueTree getCurrentMetadata() const { return metadata; }
    juce::var getPresetProperty(juce::String name, juce::var defaultValue) const;
    void setPresetProperty(juce::String name, juce::var value);
    void removePresetProperty(juce::String name);
    // Copies a preset's metadata from the library into the metadata and normalises its keys:
    // "name" (else "preset_name" or "title"), "preset_name", "product_name" (the processor's name
    // when missing), "pack" ("User" when empty), "id" (whole number), "owned" and "dirty" (bools).
    // The flag is not used.
    void updateLibraryMeta(juce::ValueTree meta, bool);

    // The preset names (natural order), guarded by presetLock, which the preset searcher's refresh,
    // the preset save and the library metadata update also hold. The preset chooser may add names
    // while it holds the lock (addIfNotAlreadyThere, then sortNatural).
    juce::StringArray presetsList;
    juce::CriticalSection presetLock;
    juce::StringArray getPresetsList() const;

    // One child "Preset" per preset known for the product ("name", "pack", "path" and the file's
    // metadata), filled by addPreset and by the preset searcher (message thread).
    juce::ValueTree presetsTree{"presets"};
    // One child "Pack" per pack ("name", and a child "presets"), filled by getPackTree.
    juce::ValueTree packsTree{"packs"};
    // Files a preset file in the presets tree, moving it into its pack's folder when it lies
    // elsewhere; an empty preset (its XML root carries no attributes) is removed from disk and
    // tree. Only files inside the user's application folder are moved or deleted. False when the
    // file was not filed.
    bool addPreset(juce::File presetFile);
    // Makes sure every pack of the presets tree has its node (with a child "presets") in the packs
    // tree, with the pack metadata the content library has (getPackMeta, whose node also gets a
    // child "presets"), and returns the packs tree. The flag is not used.
    juce::ValueTree getPackTree(bool);
    // The pack folders of the product in the factory and user presets folders, and the presets in
    // one of them ("" for those directly in the product's folder), each name once, in natural
    // order, as the content library lists them.
    juce::StringArray getPresetPacks();
    juce::StringArray getPresetsInPack(juce::String pack);
    // Starts a quick refresh of the presets tree on the "Preset Searching" thread when it is idle
    // and returns at once; the list and the tree change later, with a broadcast.
    void refreshPresetsTree();

    //----------------------------------------------------------------------------------------------
    // The product's settings tree (type "settings", shared by every processor of the product and
    // saved in "<product>.settings"); loaded on the load/save thread when the processor becomes
    // master, or on first use. Editors read properties with getProperty(name, default).
    juce::ValueTree getSettings();
    void setSetting(juce::String name, const juce::var& value);

    //==============================================================================================
    // juce::AudioProcessor.
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    // The only program is the current preset: its name, or "Default" while it has none.
    const juce::String getProgramName(int) override;
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    MySharedData& getSharedData() noexcept { return *sharedData; }

    //==============================================================================================
    // The processor's own web client, linked to the account tree. Its replies reach
    // APIAdaptorFinished on the thread that stored them, while the processor has not shut down.
    API_Adaptor& getApiClient() noexcept { return *apiClient; }
    virtual void APIAdaptorFinished();
    // For the editor frame: the usage ping (once per process; the product's name and version) and
    // the banner's questions "downloading?" and "uploading?".
    void sendUsagePing();
    bool isClientDownloading() const;
    bool isClientUploading() const;

    // The processor's use of the service (InternalPluginOnline.cpp). refreshPresetMeta only tries
    // the preset lock and returns false at once while it is busy; it asks by the metadata's "id"
    // when above 0, else by product and name. refreshUserMeta asks by the user's e-mail when logged
    // in. refreshAssetMeta asks by the asset's id when above 0, else by its file name. The asset is
    // the metadata's child "asset" (id -1 when none; its file from "download_link").
    // purchaseCurrentPreset marks the metadata "owned" when bought. downloadPreset fetches an owned
    // online-only preset into Presets/product/pack; once it arrives it is filed and, when it is the
    // preset asked for, loaded. Message thread.
    bool refreshPresetMeta(bool wait);
    void refreshUserMeta(bool wait);
    void refreshAssetMeta(bool wait);
    int getAssetId() const;
    juce::File getAssetFile() const;
    void addAssetMetaData(juce::ValueTree asset, bool owned);
    bool purchaseCurrentPreset();
    juce::File downloadPreset(const juce::String& presetName, const juce::String& pack);
    // Told of every finished download of the processor's client; nothing in the base.
    virtual void API_DownloadFinished(const juce::File&) {}

    //==============================================================================================
    // Modulation (InternalPluginModulation.cpp). The ordinary, META and MIDI modulator lists, each
    // with its per-processor states and its pair of locks (see ModList). The base constructor puts
    // one blank modulator into the ordinary list. Operations run on the message thread (or the
    // load/save thread) and broadcast on modListBroadcaster whenever a list changes.
    ModList modList, metaModList, midiModList;
    juce::ChangeBroadcaster modListBroadcaster;
    // Held while the internal rate and block size change and the lists' modulators are prepared at
    // them, and while a modulator is prepared at them and joins a list (message or load/save
    // thread), so that none joins prepared at a rate that has just changed. Never taken on the
    // audio thread; taken after prepareLock and before a list's locks.
    juce::CriticalSection modPreparationLock;

    // Adds a fresh modulator of `type`, with its state, at the end of the ordinary list. Null for
    // unknown kinds and for META and MIDI, which have their own lists (addMetaMod, addMidiMod).
    AutoMod::Ptr addMod(AutoMod::MOD_TYPE type);
    AutoMod::Ptr addMetaMod();
    AutoMod::Ptr addMidiMod();
    // Swaps the ordinary modulator at `index` for a fresh one of `type` (a blank one for META, MIDI
    // and unknown kinds) that keeps the old links and colour; builtIn modulators are left alone.
    void setMod(int index, AutoMod::MOD_TYPE type);
    // Removes the ordinary modulator at the index (its parameters lose its modulation); the only
    // modulator is emptied instead.
    void removeMod(int index);
    // Grows the ordinary list with blank modulators, or shrinks it, to `count` (at least 1).
    void setNumMods(int count);
    // Empties all three lists; the ordinary list keeps one blank modulator.
    void clearMods();
    // Removes every link, in all three lists, to the parameters at array indexes
    // first .. first + count - 1 (and to parameters sharing their values).
    void removeModLinksForParamRange(int first, int count);
    // The modulator of that kind linked to `param` (or to its master parameter); else one of that
    // kind without links that is not builtIn, or a blank slot, takes it over; else a new one is
    // added. A link of depth 1 to `param` is appended unless one was found. Null for a null
    // parameter, an unknown kind, or an AUDIO modulator for a value that takes no audio-rate
    // modulation.
    AutoMod::Ptr getOrCreateModFor(AutoMod::MOD_TYPE type, MidiParam* param);

    // The state of the modulator lists with their links: one child "mod" + index per ordinary
    // modulator, "metaMod" + index and "midiMod" + index for the others. Loading replaces the lists
    // (a builtIn modulator keeps its kind and its own links) and is what applying a state does
    // first.
    void saveModsToTree(juce::ValueTree& state) const;
    void loadModsFromTree(const juce::ValueTree& state);

    // Recording of parameter gestures into SEQ modulators; off stops the recording ones.
    void setRecordMods(bool shouldRecord);
    bool isRecordingMods() const noexcept { return recordMods.load(std::memory_order_relaxed); }
    MidiParam recordLengthParam{"Rec Length", juce::NormalisableRange<float>(1.0f, 16.0f, 1.0f)};
    MidiParam recordSyncParam{"Rec Sync", juce::NormalisableRange<float>(0.0f, 1.0f, 1.0f)};

    // The audio sources AUDIO modulators can follow.
    virtual juce::Array<ModSource> getModSources() const;

    // Which processor runs the modulation of a list: the master, or one with ownModulation.
    bool runsOwnModulation() const noexcept { return isMasterProcessor() || ownModulation.load(); }

    // Whether every sample of the block is finite; the road's last check (any thread).
    static bool isFinite(const juce::AudioBuffer<float>& block) noexcept;

protected:
    // Raised by the load/save thread.
    std::atomic<bool> loading{false}, saving{false};

    // Guards preparation; the audio thread only tries it.
    juce::CriticalSection prepareLock;

    // Stops the load/save thread and the preset searcher (part of shutdown()).
    void stopStateThreads();

private:
    // Hears every change of a published parameter (as its owner listener) and turns it into the
    // virtual parameterValueChanged with the parameter's array index.
    struct HostParamListener : public juce::AudioProcessorParameter::Listener
    {
        explicit HostParamListener(InternalPlugin& o) : owner(o) {}
        void parameterValueChanged(int hostIndex, float newValue) override;
        void parameterGestureChanged(int, bool) override {}
        InternalPlugin& owner;
    };

    void buildBaseParameters();
    void processChunk(juce::AudioBuffer<float>& hostChunk, juce::MidiBuffer& midi);
    void readMidi(const juce::MidiBuffer& midi);
    void updateTransport(int numHostSamples);
    void updateWetTarget() noexcept;
    bool blendsInRoad() const noexcept { return isMasterProcessor() || alwaysMix.load(); }
    void recoverFromNonFiniteOutput(juce::AudioBuffer<float>& hostChunk);

    //----------------------------------------------------------------------------------------------
    // Hooks where framework pieces still to come join the road and the processor's life. Each
    // stays empty until its code exists; its comment says what will run there.

    // MIDI learn and the learned parameters' reaction to incoming MIDI and computer keys.
    // Only the master feeds the process's recent-MIDI list: embedded processors see the same MIDI.
    void processMidiLearn(const juce::MidiBuffer& midi) noexcept { midiLearn.processBlock(midi, isMasterProcessor()); }
    // Copies each modulator list into the audio thread's snapshot when its locks can be taken
    // without waiting (else the previous snapshot stays).
    void refreshModulatorSnapshots();
    // Runs every enabled modulator of the snapshots once for this block.
    void runModulators(juce::AudioBuffer<float>& block, const juce::MidiBuffer& midi);
    // Writes the modulators' summed contributions into the linked parameters' value objects.
    void writeModulatedValues();
    // The modulation's share of the constructor, preparation and destructor.
    void initModulation();
    void prepareModulation(double sampleRate, int blockSize);
    void releaseModulation();
    std::unique_ptr<ModulationRoad> modRoad;
    std::atomic<bool> recordMods{false};
    // Posts the loading of the preset "Default" to the message thread.
    void postDefaultPresetLoad();
    // Loads the product's settings on the load/save thread (posted when the processor becomes
    // master).
    void loadProductSettings();
    // Closes the processor's windows; the master closes every settings window.
    void closeWindows();
    // Stops the worker threads (from shutdown()): "Preset Searching", "Plug Load-Save Thread" and
    // "API connection" (before the web client is destroyed), each signalled and waited for until
    // it has ended; a job writing a file finishes that file first.
    void stopWorkerThreads();
    // The master saves the product's settings on shut-down.
    void saveProductSettings();
    // The base parameters' icons, copied from the default look when it is the framework's
    // StyleSheet (inside a validator there is none, and the parameters keep empty icons).
    void takeBaseParameterIcons();
    // The taps' and base parameters' icons from the default look (message thread).
    void takeLookIcons();
    // Message thread: the look's set-up and the icons a processor built on another thread still
    // waits for; the first editor runs it, in case the posted calls have not run yet.
    void finishLookSetUp();
    // Built off the message thread, the icons are not taken yet.
    std::atomic<bool> lookIconsPending{false};

    //----------------------------------------------------------------------------------------------
    // Persisted state (InternalPluginState.cpp).
    void initState();
    void runLoadSaveJob(LoadSaveThread::Mode mode, const juce::ValueTree& payload);
    void applyStateOnLoadThread(const juce::ValueTree& job);
    // The caller's share of applying a state: the parameters' values (see above).
    void applyParameterValues(const juce::ValueTree& state, bool withMappings);
    // The rest: modulators, the values when not done yet, the effect's scene, the mappings when
    // not done yet, the snapshot; broadcasts. On the load/save thread, after the fade.
    void applyRestOfState(const juce::ValueTree& state, bool valuesDone, bool mappingsDone);
    void applyMappings(const juce::ValueTree& state);
    // The processor's state as it is now (any thread but the audio thread).
    juce::ValueTree buildStateTree();
    // Replaces the metadata and queues the state; `state` has been checked. With valuesOnCaller
    // the parameters take their values before it returns (unless the caller is an audio thread).
    void requestStateLoad(const juce::ValueTree& state, const juce::String& presetName, bool valuesOnCaller = false);
    juce::File findPresetFile(const juce::String& name) const;
    bool stepPreset(int direction);
    void presetSearchFinished(const PresetSearcher::Result& result);
    void fillPresetsListIfEmpty();
    juce::Array<MidiParam*> getSavedParams();

    juce::ValueTree metadata{"meta"};
    // The preset's file name the state was loaded or saved under; mirrored by the state tree's
    // "loaded_preset" (presetLock).
    juce::String loadedPresetName;
    // The state waiting to be applied or being applied; the host gets it if it asks meanwhile
    // (with the parameters as they are now once their values have been applied).
    juce::ValueTree pendingState;
    bool pendingValuesApplied = false;
    // Set by the first request for a state or preset: the "Default" preset never replaces a state
    // the host (or anybody) asked for.
    std::atomic<bool> stateRequested{false};
    juce::CriticalSection settingsLock;
    juce::ValueTree settingsTree;
    // The product the settings tree belongs to (the destructor cannot ask getName() any more).
    juce::String settingsProduct;
    std::unique_ptr<LoadSaveThread> loadSaveThread;
    std::unique_ptr<PresetSearcher> presetSearcher;

    //----------------------------------------------------------------------------------------------
    juce::SharedResourcePointer<MySharedData> sharedData;
    std::unique_ptr<API_Adaptor> apiClient;
    // The online-only preset whose download was asked for, loaded once it arrives (message thread).
    juce::File awaitedPresetFile;
    HostParamListener hostParamListener{*this};
    juce::Array<MidiParam*> allMidiParams;
    // A change message asked for on an audio thread; the MIDI-learn handler's timer sends it.
    std::atomic<bool> changeMessagePending{false};
    MidiLearnHandler midiLearn{allMidiParams};

    // What callbacks posted by callAsyncWhileAlive reach: the processor until it shuts down. The
    // lock is held while one runs.
    struct Lifeline
    {
        juce::CriticalSection lock;
        InternalPlugin* processor = nullptr;
    };
    const std::shared_ptr<Lifeline> lifeline = std::make_shared<Lifeline>();
    std::atomic<bool> constructionComplete{false}, shutDown{false};
    // See completeConstruction(). Set once in the base constructor.
    bool completedByWrapper = false;
    // The load/save job of a state asked for before completion (presetLock).
    juce::ValueTree heldLoadJob;

    std::atomic<bool> master{false};
    juce::WeakReference<InternalPlugin> masterProcessor;
    std::atomic<juce::AudioPlayHead*> followedPlayHead{nullptr};

    std::atomic<bool> applyingState{false};
    std::atomic<bool> outputSilenced{false};
    // Counts the chunks the road has run, so the load thread can tell a host that is not playing
    // (nothing to fade) from one whose fade is under way.
    std::atomic<juce::uint32> roadChunksRun{0};
    // roadChunksRun at the last preparation: a processor that has run nothing since plays nothing
    // a state would have to fade out.
    std::atomic<juce::uint32> chunksAtPreparation{0};
    std::atomic<double> hostChunkMs{0.0};

    // Preparation (written under prepareLock while the audio thread is kept out).
    std::atomic<bool> prepared{false};
    bool preparedOnce = false;
    std::atomic<float> preparedSampleRate{0.0f};
    double hostSampleRate = 0.0;
    // Read by the load/save thread and the editors too. Preparation writes them, and prepares the
    // modulators at them, under modPreparationLock.
    std::atomic<double> internalSampleRate{0.0};
    int hostBlockSize = 0;
    std::atomic<int> internalBlockSize{0};
    int oversamplingFactor = 1;
    int numRoadChannels = 0;
    std::unique_ptr<HalfBandOversampler> oversampler;
    juce::AudioBuffer<float> dryBuffer;
    int dryLength = 0;
    std::vector<float> rampScratch;
    juce::MidiBuffer emptyMidi;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wetSmoothed;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gainRamp;

    // MIDI note table: one bit per MIDI channel for each note.
    std::array<std::atomic<uint16_t>, 128> heldNotes{};
    std::atomic<int> heldNoteCount{0};
    std::atomic<float> midiActivity{0.0f};

    juce::CriticalSection queueLock;
    std::map<int, LockFreeQueue::Ptr> scopeQueues;

    mutable juce::SpinLock statusLock;
    juce::String statusMessage;
    std::atomic<float> progress{0.0f};
    std::atomic<bool> usagePinged{false};

    JUCE_DECLARE_WEAK_REFERENCEABLE(InternalPlugin)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(InternalPlugin)
};
