#pragma once

#include "modulation/ModListLock.h"
#include "parameters/MidiParam.h"
#include "parameters/ObjectWithParamArray.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <functional>
#include <vector>

class InternalPlugin;

// The modulator base. Every kind (LFO, envelopes, sequencer, curve, META, MIDI, audio) derives from
// it and overrides computeBlock; a plain AutoMod is the blank (empty) modulator of a free slot.
//
// A modulator drives the parameters it is linked to: each block the processor asks it for one output
// value per sample (computeBlock), the base applies "Range" to them, and every link adds
// output x depth to its parameter's modulation total, in 0..1 units of the parameter's maximum
// range (see InternalPlugin's modulation road).
//
// Threads. Construction, names, links and the base parameters' ranges belong to the message thread
// (or the load/save thread while the processor does not run its modulators). The audio thread calls
// prepareState/computeBlock/finishBlock on the snapshot it took of its processor's lists and reads
// the links only through the audio-side link copy (refreshAudioLinks, which only try-locks).
class AutoMod : public juce::ReferenceCountedObject, public juce::ChangeBroadcaster, public ObjectWithParamArray
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AutoMod>;

    enum MOD_TYPE : int
    {
        EMPTY = 0,
        LFO = 1,
        ENV_FOLLOW = 2,
        ADSR = 3,
        SEQ = 4,
        META = 5,
        CURVE = 6,
        MIDI = 7,
        AUDIO = 8
    };
    static constexpr int numModTypes = 9;
    static bool isValidType(int type) noexcept { return type >= EMPTY && type <= AUDIO; }

    // "Range" values.
    static constexpr int rangeBipolar = 0, rangePositiveOnly = 1;

    //==============================================================================================
    // One modulator state: what a modulator keeps per processor it runs for. The processor holds one
    // per modulator of a list (syncStatesArray); a kind that needs more than these fields makes a
    // subclass in createState.
    class ModState : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<ModState>;

        ModState() = default;
        ~ModState() override = default;

        // Makes room for `maxSamples` output values (message thread, while the state is not run).
        void prepare(int maxSamples);
        int getCapacity() const noexcept { return capacity; }

        // While set, the modulator runs for the processor that owns this state.
        std::atomic<bool> active{true};

        // The value block: the output of the last computed block, one value per sample, after
        // "Range". Audio thread; the last value is mirrored in latestValue for other threads.
        // Writing through the first form forgets that the block was left blank.
        float* getValues() noexcept
        {
            zeroedValues = 0;
            return values.get();
        }
        const float* getValues() const noexcept { return values.get(); }
        int getNumValues() const noexcept { return numValues; }
        float getLatestValue() const noexcept { return latestValue.load(std::memory_order_relaxed); }

        // Input level (linear) the modulator saw in its last block.
        std::atomic<float> inputLevel{0.0f};
        // Envelopes (ADSR): phase (idle 0, attack 1, decay 2, sustain 3, release 4), the time spent
        // in it in milliseconds, and the level reached.
        std::atomic<int> envelopePhase{0};
        std::atomic<float> timeInPhaseMs{0.0f};
        std::atomic<float> envelopeLevel{0.0f};
        // Envelope follower: its output 0..1 and its normalised input 0..1.
        std::atomic<float> followerOutput{0.0f};
        std::atomic<float> followerInput{0.0f};
        // Play position 0..1 of sweeping kinds (sequencer, curve) for the editors.
        std::atomic<float> progress{0.0f};
        // Working fields of the kinds between blocks (audio thread only, not copied into the latest
        // state): LFO phase in radians, sequencer and curve position, gate.
        double phase = 0.0;
        double position = 0.0;
        bool gate = false;

    private:
        friend class AutoMod;
        juce::HeapBlock<float> values;
        int capacity = 0;
        int numValues = 0;
        // Set by the blank modulator's computeBlock: the block's values are all zero, so "Range"
        // is one fill instead of a pass over them (audio thread).
        bool blankBlock = false;
        // How many leading values are zeros that nothing wrote over since the blank modulator
        // cleared them: the next blank block of at most that length need not clear them again.
        int zeroedValues = 0;
        std::atomic<float> latestValue{0.0f};

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ModState)
    };

    //==============================================================================================
    // One link to a parameter: a weak reference and a depth (0 contributes nothing; negative depths
    // invert). Several links to one parameter each add their contribution.
    struct ModLink
    {
        juce::WeakReference<MidiParam> param;
        float depth = 1.0f;
    };

    //==============================================================================================
    // What a block gives the modulators (audio thread). `audio` is the processor's internal block
    // before the effect processes it (all road channels, sidechain included when present); `midi`
    // its incoming MIDI. Either may be null.
    struct BlockContext
    {
        double sampleRate = 44100.0;
        int numSamples = 0;
        const juce::AudioBuffer<float>* audio = nullptr;
        const juce::MidiBuffer* midi = nullptr;
        double bpm = 120.0;
        double ppqPosition = 0.0;
        bool isPlaying = false;
        int timeSigNumerator = 4;
        int heldNoteCount = 0;
        // The owning processor's record-mods flag (SEQ modulators record gestures while it is set).
        bool recordMods = false;
    };

    //==============================================================================================
    // A blank modulator of kind EMPTY; kinds pass their own kind.
    explicit AutoMod(MOD_TYPE type = EMPTY);
    ~AutoMod() override;

    // A new modulator of that kind (the kind's own class); null for kinds outside 0..8.
    static Ptr createOfType(int type);

    MOD_TYPE getType() const noexcept { return modType; }

    // Off stops the modulation (the parameters fall back to their base values). Whoever changes it
    // sends the modulator's change message afterwards.
    std::atomic<bool> enabled{true};
    bool isEnabled() const noexcept { return enabled.load(std::memory_order_relaxed); }
    void setEnabled(bool shouldBeEnabled);

    // Set by effects on modulators they make for their own parameters: such a slot is not cleared
    // or retyped by InternalPlugin::setMod, not taken over by getOrCreateModFor while it has no
    // links, keeps its kind when a state is applied, and shows no clear button.
    bool builtIn = false;

    juce::Colour colour{juce::Colours::yellow};

    // The name given to this modulator, or its kind's label while it has none.
    juce::String getName() const;
    void setName(const juce::String& newName);
    const juce::String& getOwnName() const noexcept { return ownName; }
    static juce::String getTypeLabel(int type);

    // A copy of the outline of the default look's icon for this modulator's kind (empty when the
    // default look is not the framework's look or the kind is unknown).
    juce::Path getIcon() const;
    static juce::Path getIconForType(int type);
    // The modulator's own icon, taken from the look at construction ("knob"); kinds may replace it.
    const juce::Path& getOwnIcon() const noexcept { return ownIcon; }
    void setOwnIcon(const juce::Path& icon) { ownIcon = icon; }

    // A new editor for the strip, owned by the caller; null until the modulation editors register
    // their maker (and always null for META and MIDI modulators).
    virtual juce::Component* getEditor();
    using EditorMaker = juce::Component* (*) (AutoMod&);
    static void setEditorMaker(EditorMaker maker) noexcept;

    //==============================================================================================
    // Base parameters, array entries 0, 1 and 2 of every modulator (kinds add theirs after them).
    // "Sync" 0/1 (off): the kind follows the transport's tempo. "Range" 0 bipolar / 1 positive only
    // (bipolar). "Loop Mode" 0/1 (on): the kind repeats instead of running once.
    MidiParam* syncParam = nullptr;
    MidiParam* rangeParam = nullptr;
    MidiParam* loopModeParam = nullptr;
    static constexpr int syncParamIndex = 0, rangeParamIndex = 1, loopModeParamIndex = 2;
    static constexpr int numBaseParams = 3;
    bool isSynced() const noexcept { return syncParam->getParamValue() >= 0.5f; }
    bool isPositiveOnly() const noexcept { return rangeParam->getParamValue() >= 0.5f; }
    bool isLooping() const noexcept { return loopModeParam->getParamValue() >= 0.5f; }

    //==============================================================================================
    // Links (message thread; effects append theirs with addLink). Every link added moves the
    // target value object's mod-link count up, every link removed moves it down. An AUDIO
    // modulator links only to values that accept audio-rate modulation (false otherwise, as for
    // a null parameter).
    bool addLink(MidiParam* param, float depth);
    bool canLinkTo(const MidiParam* param) const noexcept;
    // Removes the link at `index`, or every link to `param`; returns how many went.
    bool removeLink(int index);
    int removeLinksTo(const MidiParam* param);
    // Removes every link whose target is not alive any more or matches `shouldRemove`.
    int removeLinksIf(const std::function<bool(const ModLink&)>& shouldRemove);
    void clearLinks();
    void setLinkDepth(int index, float depth);
    // A copy of the links (taken under the link lock).
    juce::Array<ModLink> getLinks() const;
    int getNumLinks() const;
    bool isLinkedTo(const MidiParam* param) const;
    // Guards the links; the audio thread only tries it.
    juce::CriticalSection& getLinkLock() noexcept { return linkLock; }

    //==============================================================================================
    // States.
    // A new state for this kind (the base makes a plain ModState).
    virtual ModState::Ptr createState();
    // The latest modulator state: a copy of the fields of the state the modulator last ran with,
    // which editors read; none until it has run once. The copy belongs to the modulator, so it
    // stays valid when the processor drops the state it ran with.
    ModState::Ptr getLatestState() const noexcept { return hasRun.load(std::memory_order_acquire) ? displayState : nullptr; }

    // Grows or shrinks `states` to one state per modulator of `mods`, in the same order, under both
    // of the list's locks (list lock first, then state lock); new states are active and prepared for
    // `maxSamples` values. Message thread.
    static void syncStatesArray(juce::ReferenceCountedArray<ModState>& states, const juce::ReferenceCountedArray<AutoMod>& mods,
                                ModListLock& listLock, ModListLock& stateLock, int maxSamples = 0);

    //==============================================================================================
    // The audio side.
    // The kind's own preparation (message thread, while it does not run).
    virtual void prepare(double sampleRate, int maximumBlockSize);
    // Computes `context.numSamples` output values into state.getValues(), in -1..1 (kinds whose
    // shape is one-sided use 0..1, or -1..1 when they want "Range" to matter). The base (blank
    // modulator) writes zeros. Audio thread; never allocates.
    virtual void computeBlock(ModState& state, const BlockContext& context);

    // Kinds whose output is one-sided by nature (the envelopes, 0..1) are already "positive only";
    // "Range" leaves their values as they are.
    virtual bool isOneSided() const noexcept { return false; }

    // Runs one block for `state`: computeBlock, then "Range" (positive only maps a two-sided kind's
    // v to (v + 1) / 2),
    // non-finite values to 0; the state's fields are copied into the latest state and the last value
    // is queued for getLatestData. A block longer than the state's room computes what fits and
    // holds the last value. Audio thread.
    void runBlock(ModState& state, const BlockContext& context);
    // runBlock's clean-up and "Range" of a computed block, in place: non-finite values become 0,
    // the others are held within -1..1 and, when positiveOnly, mapped to (v + 1) / 2.
    static void applyRange(float* values, int numSamples, bool positiveOnly) noexcept;
    // Kinds whose states carry fields of their own copy them into the latest state here (audio
    // thread; the base copies the ModState fields before calling it).
    virtual void copyToLatestState(const ModState& ran, ModState& latest);

    // Recording of parameter gestures (SEQ modulators): the processor calls stopRecording on every
    // modulator when its record-mods flag goes off. The base does nothing.
    virtual void stopRecording();

    // Once `latestDataThreshold` or more audio-thread values are queued, drains them into a ring of
    // the newest `latestDataSize`; returns that ring, oldest first.
    // Message thread.
    static constexpr int latestDataSize = 70;
    static constexpr int latestDataThreshold = 3;
    juce::Array<float> getLatestData();

    // The audio-side copy of the links with resolved targets. refreshAudioLinks copies the links
    // when the link lock can be taken without waiting and they changed; returns false when the lock
    // was busy (the previous copy stays). Audio thread only. The copy has a fixed size, so the audio
    // thread reads it without a lock while links change: a modulator drives at most maxAudioLinks
    // links, the oldest ones.
    static constexpr int maxAudioLinks = 64;
    struct AudioLink
    {
        MidiParam* param = nullptr;
        ParameterValueObject* value = nullptr;
        float depth = 0.0f;
    };
    bool refreshAudioLinks() noexcept;
    const AudioLink* getAudioLinks() const noexcept { return audioLinks.data(); }
    int getNumAudioLinks() const noexcept { return numAudioLinks; }
    bool areAudioLinksCurrent() const noexcept { return audioLinkGeneration == linkGeneration.load(std::memory_order_acquire); }

    //==============================================================================================
    // Persistence. The tree of one modulator ("mod" + index in the processor's state) holds "type",
    // "enabled", "builtIn", "colour", "name", the parameters' scenes and one "link" child per link
    // ("param": the target's index in the processor's parameter array, "allParam": its index among
    // all the processor's MidiParams, or "modList", "modIndex", "modParam" for a parameter of a
    // modulator; "depth"). Kinds add their own keys in
    // saveExtraState / loadExtraState. Links are resolved by the processor, which knows the targets.
    void saveBaseState(juce::ValueTree& tree) const;
    void loadBaseState(const juce::ValueTree& tree);
    virtual void saveExtraState(juce::ValueTree& tree) const;
    virtual void loadExtraState(const juce::ValueTree& tree);

    // The processor that runs this modulator (set when it joins a list; may be null).
    InternalPlugin* getOwnerProcessor() const noexcept { return ownerProcessor; }
    void setOwnerProcessor(InternalPlugin* processor) noexcept { ownerProcessor = processor; }

protected:
    const MOD_TYPE modType;

private:
    void noteLinksChanged() noexcept { linkGeneration.fetch_add(1, std::memory_order_release); }

    juce::String ownName;
    juce::Path ownIcon;
    InternalPlugin* ownerProcessor = nullptr;

    mutable juce::CriticalSection linkLock;
    juce::Array<ModLink> links;
    std::atomic<int> linkGeneration{0};
    // Audio thread only.
    std::array<AudioLink, maxAudioLinks> audioLinks{};
    int numAudioLinks = 0;
    int audioLinkGeneration = -1;

    ModState::Ptr displayState;
    std::atomic<bool> hasRun{false};

    // Latest values: the audio thread queues one per block; getLatestData moves them to the ring.
    static constexpr int latestQueueSize = 256;
    juce::AbstractFifo latestFifo{latestQueueSize};
    std::array<float, latestQueueSize> latestQueue{};
    std::array<float, latestDataSize> latestRing{};
    int latestRingWrite = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE(AutoMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AutoMod)
};
