#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>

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
// the audio thread and the widgets read without locks. Ranges and units are plain members that are
// changed on the message thread (or the load/save thread while no audio is running through the
// parameter); MidiParam does every change that needs the value re-mapped, so go through it.
class ParameterValueObject : public juce::ReferenceCountedObject, private juce::Value::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ParameterValueObject>;

    // One quantisation set: the widest range the value may take, the range the user narrowed it
    // to, and the units the value is shown in.
    struct QuantSet
    {
        juce::NormalisableRange<float> maxRange{0.0f, 1.0f};
        juce::NormalisableRange<float> currentRange{0.0f, 1.0f};
        juce::String units;
    };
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
    QuantSet& getQuantSet(int type) noexcept;
    const QuantSet& getQuantSet(int type) const noexcept;
    int getActiveQuantSet() const noexcept { return activeSet.load(std::memory_order_relaxed); }
    void setActiveQuantSet(int type) noexcept;

    // The active set's ranges and units.
    const juce::NormalisableRange<float>& getMaxRange() const noexcept { return getQuantSet(getActiveQuantSet()).maxRange; }
    const juce::NormalisableRange<float>& getCurrentRange() const noexcept { return getQuantSet(getActiveQuantSet()).currentRange; }
    juce::String getUnits() const { return getQuantSet(getActiveQuantSet()).units; }

    // Sets the active set's current range back to its maximum range. The value already lies in
    // it, so it does not move.
    void resetToMaxRange();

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

    std::array<QuantSet, numQuantSets> sets;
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

    juce::CriticalSection attachedLock;
    juce::Array<MidiParam*> attached;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ParameterValueObject)
};
