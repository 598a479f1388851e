#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

class MidiParam;

// Beat feels of the beat quantisation set. The value of a beat-quantised parameter is a length in
// measures; a feel picks the grid of lengths it snaps to.
namespace BeatQuantizations
{
enum Beat : int
{
    none = 0,
    dotted = 2,   // 1.5 x a power of two (3/8, 3/16, ...)
    straight = 3, // powers of two (1, 1/2, 1/4, ...)
    triplets = 4, // 2/3 x a power of two (1/3, 1/6, 1/12, ...)
    common = 5,   // straight, dotted and triplets together
    allInts = 6,  // whole numbers, whichever set is active
    wholeNumbers = 9
};
}

// Pitch scales are 12-bit pitch-class masks; bit k set allows the pitch class k semitones above
// the base key.
namespace MusicalScales
{
enum Scale : int
{
    none = 1,
    chromatic = 4095
};
}

// The quantisation sets of a parameter.
enum QuantizeType : int
{
    unquantized = 0,
    beatQuantized = 1,
    pitchQuantized = 2
};

// The value shared by linked parameters: every parameter attached to one value object shows the
// same value, ranges, units, quantisation, default and enabled state.
//
// Threads: the value fields, the default, the flags and the quantisation state are atomics that
// the audio thread and the widgets read without locks. The two ranges of each quantisation set are
// one immutable snapshot, replaced whole (setRanges) on the message thread or the load/save thread
// and read without locks from any thread, so a reader always sees ranges that were set together,
// never the ends of one and the skew of another. The units of each set are an immutable string
// snapshot replaced the same way (setUnits), so any thread copies them whole without a lock.
//
// Freeing a replaced snapshot. A reader announces itself on the value object's reader count before
// it loads a published pointer and leaves after its last use of what it loaded (readRanges hands
// out a guard that does both; getUnits copies inside one). A change publishes the new snapshot,
// then looks at the count: seen at zero, no reader can still hold a replaced snapshot, because a
// reader that came in after that look loads the new pointer (the increment, the pointer's load, the
// writer's store and the writer's look at the count are all sequentially consistent, so one of
// the two sees the other), and every reader that left did so with a release the look acquires. The
// change then frees every replaced snapshot; otherwise it leaves them to a later change or to the
// value object's destructor (it does not wait for the readers). Changes never free on a
// thread that runs audio. A range handed out by bare reference (getPinnedMaxRange, for JUCE's
// getNormalisableRange) cannot say when its reader is done, so its snapshot is kept with the value
// object.
//
// MidiParam does every change that needs the value re-mapped, so go through it; its changes hold
// the range lock from reading the old ranges to storing the re-mapped value, so an editor
// relabelling a parameter and a state being applied on another thread take turns. The audio thread
// never takes it.
class ParameterValueObject : public juce::ReferenceCountedObject, private juce::Value::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ParameterValueObject>;

    // The ranges of one quantisation set: the widest range the value may take (0..1 positions map
    // through it) and the range the user narrowed it to.
    struct Ranges
    {
        juce::NormalisableRange<float> maxRange{0.0f, 1.0f};
        juce::NormalisableRange<float> currentRange{0.0f, 1.0f};
    };

private:
    // A published set of ranges; `pinned` once handed out by bare reference (getPinnedMaxRange).
    struct RangesSnapshot
    {
        explicit RangesSnapshot(const Ranges& r) : ranges(r) {}
        Ranges ranges;
        mutable std::atomic<bool> pinned{false};
    };

public:
    static constexpr int numQuantSets = 3;

    // Both ranges of every set start as `range`; the value starts at the range's low end.
    explicit ParameterValueObject(juce::NormalisableRange<float> range);
    ~ParameterValueObject() override;

    //==============================================================================================
    // Value. The plain value includes the modulation offset applied when the value was last
    // stored; the normalised value is the unmodulated position in the active maximum range.
    float getValue() const noexcept { return modulatedValue.load(std::memory_order_relaxed); }
    float getUnmodulatedValue() const noexcept { return plainValue.load(std::memory_order_relaxed); }
    float getNormalisedValue() const noexcept { return normalisedValue.load(std::memory_order_relaxed); }

    // Stores a value already mapped by a parameter; returns true when it differs from the old one.
    bool storeValue(float normalised, float plain, float modulatedPlain) noexcept;

    // Total modulation offset in 0..1 units, written by the modulation engine and folded into the
    // plain value whenever the value is stored.
    void setModulationTotal(float normalisedOffset) noexcept;
    float getModulationTotal() const noexcept { return modulationTotal.load(std::memory_order_relaxed); }

    //==============================================================================================
    // Quantisation sets.
    int getActiveQuantSet() const noexcept { return activeSet.load(std::memory_order_relaxed); }
    void setActiveQuantSet(int type) noexcept;

    // A read of one set's ranges as published: while it lives, the snapshot it points to is not
    // freed. Any thread, lock-free, no allocation. Keep it to the scope of the read (it can be
    // neither copied nor moved, and only a named one can be looked into, so a reference into
    // the ranges does not outlive it by accident); never change ranges while holding one, or the
    // change cannot free what it replaced.
    class RangesRead
    {
    public:
        ~RangesRead() { owner.endRead(); }
        RangesRead(const RangesRead&) = delete;
        RangesRead& operator=(const RangesRead&) = delete;

        const Ranges& operator*() const& noexcept { return snapshot->ranges; }
        const Ranges* operator->() const& noexcept { return &snapshot->ranges; }
        const Ranges& operator*() const&& = delete;
        const Ranges* operator->() const&& = delete;

        // Loads the active set's ranges again within the same read; true when they are not the
        // ones held before (a change replaced them, or another set became active). Nothing this
        // read has loaded is freed before it ends, so an unchanged address means unchanged ranges.
        bool reloadActive() noexcept;

    private:
        friend class ParameterValueObject;
        RangesRead(const ParameterValueObject& value, int type) noexcept;

        const ParameterValueObject& owner;
        const RangesSnapshot* snapshot;
    };

    RangesRead readRanges(int type) const noexcept { return RangesRead(*this, type); }
    RangesRead readActiveRanges() const noexcept { return RangesRead(*this, getActiveQuantSet()); }

    // A copy of a set's ranges, made inside a read. Copying a range copies its mapping functions,
    // which may allocate: not for an audio thread (read the fields you need through readRanges).
    Ranges copyRanges(int type) const;
    Ranges copyActiveRanges() const { return copyRanges(getActiveQuantSet()); }

    // The active set's maximum range by reference, for interfaces that must return one (JUCE's
    // getNormalisableRange). Any thread, lock-free. The snapshot it lies in is never freed before
    // the value object, as nothing tells when its reader is done: every snapshot handed out this way
    // stays, so prefer readRanges or a copy.
    const juce::NormalisableRange<float>& getPinnedMaxRange() const noexcept;

    // Replaces a set's ranges in one step (takes the range lock). Message thread or the load/save
    // thread: it allocates the new snapshot and frees the replaced ones no reader holds (see the
    // top).
    void setRanges(int type, const Ranges& ranges);

    // A set's units (the text the value is shown with); any thread, lock-free: a copy of the
    // published snapshot made inside a read, which only takes a reference to its text.
    juce::String getUnits(int type) const noexcept;
    // Replaces a set's units (takes the range lock). Message thread or the load/save thread, as
    // setRanges.
    void setUnits(int type, const juce::String& units);

    // The active set's units.
    juce::String getUnits() const noexcept { return getUnits(getActiveQuantSet()); }

    // Sets the active set's current range back to its maximum range. The value already lies in
    // it, so it does not move.
    void resetToMaxRange();

    // See the top. Recursive; never held while listeners are told.
    juce::CriticalSection& getRangeLock() const noexcept { return rangeLock; }

    // How many replaced range and units snapshots are still kept, handed-out ones included (for
    // tests).
    int getNumRetiredRanges() const;
    int getNumRetiredUnits() const;

    // Copies the sets, the active set and the quantisation state of another value object.
    void copyRangesFrom(const ParameterValueObject& other);

    bool isBeatQuantAllowed() const noexcept { return beatSetAvailable.load(std::memory_order_relaxed); }
    bool isPitchQuantAllowed() const noexcept { return pitchSetAvailable.load(std::memory_order_relaxed); }
    void setBeatQuantAllowed(bool allowed) noexcept { beatSetAvailable.store(allowed); }
    void setPitchQuantAllowed(bool allowed) noexcept { pitchSetAvailable.store(allowed); }

    int getBeatQuant() const noexcept { return beatQuant.load(std::memory_order_relaxed); }
    void setBeatQuantValue(int feel) noexcept { beatQuant.store(feel); }
    int getPitchScale() const noexcept { return pitchScale.load(std::memory_order_relaxed); }
    void setPitchScaleValue(int mask) noexcept { pitchScale.store(mask); }
    bool isPitchQuantActive() const noexcept { return getActiveQuantSet() == pitchQuantized; }

    // Base key 0..11 of the pitch set, and whether the pitch set uses it at all.
    int getBaseKey() const noexcept { return baseKey.load(std::memory_order_relaxed); }
    void setBaseKey(int key) noexcept { baseKey.store(key); }
    bool usesBaseKey() const noexcept { return baseKeyUsed.load(std::memory_order_relaxed); }
    void setUsesBaseKey(bool uses) noexcept { baseKeyUsed.store(uses); }

    // Whole numbers: set on integer parameters and switches, or implied by the beat feels
    // "all ints" and 9. An integer parameter is discrete with (max - min + 1) steps.
    bool isWholeNumbers() const noexcept;
    bool getWholeNumbersFlag() const noexcept { return wholeNumbers.load(std::memory_order_relaxed); }
    void setWholeNumbersFlag(bool whole) noexcept { wholeNumbers.store(whole); }

    // A two-state value (buttons mark their parameter with it).
    bool isBoolean() const noexcept { return boolean.load(std::memory_order_relaxed); }
    void setBoolean(bool isTwoState) noexcept { boolean.store(isTwoState); }

    //==============================================================================================
    // Default as a 0..1 position of the maximum range.
    float getDefaultValue() const noexcept { return defaultValue.load(std::memory_order_relaxed); }
    void setDefaultValue(float normalised) noexcept;

    //==============================================================================================
    // Enabled flag. The juce::Value is for widgets that want to refer to it; the atomic copy is
    // what readers on other threads see. Returns true when the flag changed.
    bool setEnabled(bool shouldBeEnabled);
    bool isEnabled() const noexcept { return enabled.load(std::memory_order_relaxed); }
    juce::Value& getEnabledValue() noexcept { return enabledValue; }

    // Hold flag: raised while a gesture is open on one of the attached parameters; host changes
    // are ignored meanwhile.
    void setHold(bool shouldHold);
    bool isHeld() const noexcept { return hold.load(std::memory_order_relaxed); }
    juce::Value& getHoldValue() noexcept { return holdValue; }

    //==============================================================================================
    // Display. Written on the message thread (effects set them in their constructors), read by the
    // widgets without locks.
    // The parameter's colour at full opacity; an unset colour (stored alpha 0) reads as opaque
    // black.
    juce::Colour getColor() const noexcept { return juce::Colour(colour.load(std::memory_order_relaxed)).withAlpha(1.0f); }
    bool hasColor() const noexcept { return juce::Colour(colour.load(std::memory_order_relaxed)).getAlpha() != 0; }
    // Sets the colour and the icon strokes: the on-icon's takes the colour, the icon's the colour
    // when `solid`, else the colour at alpha 0.33 (so an off switch reads as a faint outline).
    void setColor(juce::Colour newColour, bool solid);

    // Colour of the modulation drawn over the widgets; yellow by default.
    juce::Colour getModColour() const noexcept { return juce::Colour(modColour.load(std::memory_order_relaxed)); }
    void setModColour(juce::Colour newColour) noexcept { modColour.store(newColour.getARGB(), std::memory_order_relaxed); }

    // Icons of toggle controls (message thread). Fills start transparent.
    void setIconPath(const juce::Path& path) { iconPath = path; }
    void setOnIconPath(const juce::Path& path) { onIconPath = path; }
    const juce::Path& getIconPath() const noexcept { return iconPath; }
    const juce::Path& getOnIconPath() const noexcept { return onIconPath; }
    const juce::FillType& getIconFill() const noexcept { return iconFill; }
    const juce::FillType& getIconStrokeFill() const noexcept { return iconStrokeFill; }
    const juce::FillType& getOnIconFill() const noexcept { return onIconFill; }
    const juce::FillType& getOnIconStrokeFill() const noexcept { return onIconStrokeFill; }

    // A new drawable of the icon (or on-icon) path with its fill and stroke fill, stroked 1.75 px
    // with curved joints and butt ends.
    static constexpr float iconStrokeWidth = 1.75f;
    static constexpr float faintIconAlpha = 0.33f;
    std::unique_ptr<juce::DrawablePath> getIcon() const;
    std::unique_ptr<juce::DrawablePath> getOnIcon() const;

    // Set while a step-sequence modulator records this value.
    bool isRecording() const noexcept { return recording.load(std::memory_order_relaxed); }
    void setRecording(bool isBeingRecorded) noexcept { recording.store(isBeingRecorded, std::memory_order_relaxed); }

    // Ticked in the parameter menu; nothing else reads it.
    bool isDebug() const noexcept { return debug.load(std::memory_order_relaxed); }
    void setDebug(bool shouldDebug) noexcept { debug.store(shouldDebug, std::memory_order_relaxed); }

    // Set while the value holds recorded automation data (the automation recorder writes it).
    bool hasAutomationData() const noexcept { return automationData.load(std::memory_order_relaxed); }
    void setHasAutomationData(bool holdsData) noexcept { automationData.store(holdsData, std::memory_order_relaxed); }

    //==============================================================================================
    // Modulation-facing fields, written by the modulation engine and read without locks.
    // Number of modulation links to this value; removing never takes it below 0.
    void addModLink() noexcept { modLinkCount.fetch_add(1, std::memory_order_relaxed); }
    void removeModLink() noexcept;
    int getNumModLinks() const noexcept { return modLinkCount.load(std::memory_order_relaxed); }
    bool hasAnyModLinks() const noexcept { return getNumModLinks() > 0; }

    // Audio-rate modulation allowed; an AUDIO modulator can be linked to this value only then.
    std::atomic<bool> acceptsAudioMod{false};

    // Ring of the 64 newest normalised audio-rate offsets, written at count mod 64 (count only
    // grows), plus the previous block's maximum (>= 0) and minimum (<= 0) offset.
    static constexpr int audioModHistorySize = 64;
    // Audio thread, once per block: appends offsets[0], offsets[step], ... with step =
    // max(1, numSamples / 8) and stores the block's peaks. Non-finite offsets count as 0.
    void pushAudioModBlock(const float* offsets, int numSamples) noexcept;
    int getAudioModHistoryCount() const noexcept { return audioModCount.load(std::memory_order_acquire); }
    float getAudioModHistoryValue(int slot) const noexcept;
    float getAudioModMax() const noexcept { return audioModMax.load(std::memory_order_relaxed); }
    float getAudioModMin() const noexcept { return audioModMin.load(std::memory_order_relaxed); }

    // The modulation offset (0..1 units) the audio thread last committed for display.
    void setVisualModValue(float normalisedOffset) noexcept { visualModValue.store(std::isfinite(normalisedOffset) ? normalisedOffset : 0.0f, std::memory_order_relaxed); }
    float getVisualModValue() const noexcept { return visualModValue.load(std::memory_order_relaxed); }

    // Per-sample plain values of this block, for effects that take audio-rate modulation.
    // preparePerSampleValues allocates (message thread, while the owner is not processing); the
    // audio thread fills getPerSampleWriteBuffer and publishes with setPerSampleValuesReady
    // before the effect processes, and clears the flag when there are none.
    void preparePerSampleValues(int maxSamples);
    float* getPerSampleWriteBuffer(int numSamples) noexcept;
    void setPerSampleValuesReady(int numSamples) noexcept;
    void clearPerSampleValues() noexcept { perSampleCount.store(0, std::memory_order_release); }
    bool arePerSampleValuesReady() const noexcept { return perSampleCount.load(std::memory_order_acquire) > 0; }
    // The published values when at least `numSamples` are ready, else null.
    const float* getPerSampleValues(int numSamples) const noexcept;

    //==============================================================================================
    // The parameters attached to this value (message thread). Value changes are passed on to all
    // of them except the one that made the change.
    void attach(MidiParam& parameter);
    void detach(MidiParam& parameter);
    int getNumAttachedParameters() const;

    // Tells every attached parameter except `source` that the value changed. Runs on the thread
    // of the change; it only tries the attachment lock, so a change racing a re-link may skip
    // the parameters being re-linked.
    void notifyLinkedParameters(const MidiParam* source, bool notifyHost);

private:
    void valueChanged(juce::Value& changed) override;

    // Reader count (see the top): seq_cst in, release out.
    void beginRead() const noexcept { readers.fetch_add(1, std::memory_order_seq_cst); }
    void endRead() const noexcept { readers.fetch_sub(1, std::memory_order_release); }

    // Publishes `replacement` in place of `owned` and keeps the old one (under the range lock),
    // then frees what no reader holds unless on an audio thread.
    template <typename Snapshot>
    void publish(std::unique_ptr<const Snapshot>& owned, std::atomic<const Snapshot*>& published, std::unique_ptr<const Snapshot> replacement,
                 std::vector<std::unique_ptr<const Snapshot>>& retired);
    // Frees the replaced snapshots when the reader count is seen at zero (under the range lock).
    void freeUnreadSnapshots();

    mutable juce::CriticalSection rangeLock;
    mutable std::atomic<int> readers{0};
    // The published snapshots (owned by ownedRanges and ownedUnits) and the replaced ones still
    // kept; the owned and kept ones change only under the range lock.
    std::array<std::atomic<const RangesSnapshot*>, numQuantSets> publishedRanges{};
    std::array<std::unique_ptr<const RangesSnapshot>, numQuantSets> ownedRanges;
    std::vector<std::unique_ptr<const RangesSnapshot>> retiredRanges;
    std::array<std::atomic<const juce::String*>, numQuantSets> publishedUnits{};
    std::array<std::unique_ptr<const juce::String>, numQuantSets> ownedUnits;
    std::vector<std::unique_ptr<const juce::String>> retiredUnits;
    std::atomic<int> activeSet{unquantized};

    std::atomic<float> normalisedValue{0.0f}, plainValue{0.0f}, modulatedValue{0.0f};
    std::atomic<float> modulationTotal{0.0f};
    std::atomic<float> defaultValue{0.0f};

    std::atomic<bool> beatSetAvailable{false}, pitchSetAvailable{false};
    std::atomic<int> beatQuant{BeatQuantizations::none}, pitchScale{MusicalScales::none};
    std::atomic<int> baseKey{0};
    std::atomic<bool> baseKeyUsed{false};
    std::atomic<bool> wholeNumbers{false}, boolean{false};

    std::atomic<bool> enabled{true}, hold{false};
    juce::Value enabledValue{juce::var(true)}, holdValue{juce::var(false)};

    std::atomic<juce::uint32> colour{0}, modColour{juce::Colours::yellow.getARGB()};
    juce::Path iconPath, onIconPath;
    juce::FillType iconFill{juce::Colours::transparentBlack}, iconStrokeFill{juce::Colours::transparentBlack};
    juce::FillType onIconFill{juce::Colours::transparentBlack}, onIconStrokeFill{juce::Colours::transparentBlack};
    std::atomic<bool> recording{false}, debug{false}, automationData{false};

    std::atomic<int> modLinkCount{0};
    std::array<std::atomic<float>, audioModHistorySize> audioModHistory{};
    std::atomic<int> audioModCount{0};
    std::atomic<float> audioModMax{0.0f}, audioModMin{0.0f};
    std::atomic<float> visualModValue{0.0f};
    juce::HeapBlock<float> perSampleValues;
    int perSampleCapacity = 0;
    std::atomic<int> perSampleCount{0};

    juce::CriticalSection attachedLock;
    juce::Array<MidiParam*> attached;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ParameterValueObject)
};
