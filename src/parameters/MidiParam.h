#pragma once

#include "parameters/MidiLearner.h"
#include "parameters/ParameterValueObject.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>
#include <optional>

// The framework's parameter class, used for host-visible and internal parameters alike. Its value,
// ranges, skew, units, quantisation, default and enabled state live in a shared
// ParameterValueObject, so parameters linked to one value object (mirrors, linkToParam) always hold
// the same value.
//
// Names. Three of them: the host name (getName(int)) is the first non-empty name the parameter
// got and never changes; the display name (getName(), getDisplayName()) is what widgets show; the
// identifier (getId()) keeps only letters, digits and "_" and names the parameter's own child in
// a scene. juce::AudioProcessorParameterWithID::paramID is fixed to the identifier the parameter
// had at construction.
//
// Values. Positions 0..1 are mapped through the active quantisation set's maximum range (skew
// included), quantised, snapped to the interval (whole numbers for integer parameters) and
// clamped to the current range; the host reads back the position it wrote unless clamping moved
// the value. While the parameter is inverted for MIDI, getValue() returns
// 1 - x and updateValue() flips the position it is given, so the host sees one consistent space.
//
// Who hears a change. Every change that stores a new value:
//   - sends an asynchronous change message (the source is this parameter's MidiLearner base);
//   - calls the owner listener (setOwnerListener) once with getParameterIndex() and getValue();
//   - tells every other parameter on the same value object, which sends its own change message
//     and calls its own owner listener (and, when the change notifies the host, its JUCE
//     listeners too).
// Only updateValue(..., notify = true, ...) notifies the host and the JUCE listeners registered
// with addListener (sendValueChangedMessageToListeners). The host's setValue() applies the value
// through updateValue without notifying the host back, so the owner still reacts. Do not register
// the owner with addListener as well, or it hears notified changes twice.
//
// Threads. getParamValue(), getUnmodulatedParamValue(), getValue() and the flags are lock-free and
// safe on the audio thread. The host may call setValue() on its audio thread: the value is stored
// in atomics, the owner is called on that thread, and the change message is posted (JUCE's async
// update, coalesced). Everything that changes ranges, names or links belongs on the message thread
// or the load/save thread. Ranges are replaced whole (see ParameterValueObject), so every reader,
// on any thread, maps through ranges that were set together. Range changes, scenes and the mapping
// of new values hold the value object's range lock (never while listeners are told), so an editor
// relabelling a parameter and a state being applied on another thread take turns; threads that
// run audio (marked by the processors) map through the ranges without it, and map again when the
// ranges were replaced while they stored a value.
class MidiParam : public MidiLearner, public juce::RangedAudioParameter
{
public:
    // A parameter on a new value object whose maximum and current ranges are `range`. Identifier
    // = `name` filtered (or "none" when nothing is left), host and display name = `name`. The
    // value and the default start at normalised 0, the range's low end.
    MidiParam(const juce::String& name, juce::NormalisableRange<float> range);

    // A mirror sharing `other`'s value object (value, ranges, units, quantisation, default,
    // enabled state, modulation). Host name `name`; identifier `name` filtered, else `other`'s
    // identifier, else (when `other` has none either) "invalid"; display name (`name` when
    // `other` has none) and custom prefix taken over from `other`.
    MidiParam(const juce::String& name, MidiParam& other);

    ~MidiParam() override;

    static constexpr const char* invalidIdentifier = "invalid";

    //==============================================================================================
    // Names.
    using MidiLearner::getName;

    // The host name, cut to maximumStringLength when that is above 0.
    juce::String getName(int maximumStringLength) const override;
    juce::String getDisplayName() const { return MidiLearner::getName(); }

    // Shown before the value by widgets ("1/", "1:", ":1" or empty); "1/" shows a "meas" value as
    // a note fraction. Copied by mirrors and linkToParam.
    void setCustomPrefix(const juce::String& prefix);
    juce::String getCustomPrefix() const { return customPrefix; }

    // Names of the parameter's choices, in value order. With namesAreValues the names are values
    // ("off", a "1/" fraction or a number) rather than labels. Copied by mirrors and linkToParam,
    // like the prefix. Message thread.
    void setChoiceNames(const juce::StringArray& names, bool namesAreValues);
    const juce::StringArray& getChoiceNames() const noexcept { return choiceNames; }
    bool choiceNamesAreValues() const noexcept { return choiceNamesAreValueKind; }

    //==============================================================================================
    // Display colours.
    // Colour the modulation display uses for this parameter; white until modulation sets one.
    // Graph markers take it from the first master parameter of the chain. Any thread.
    juce::Colour getColour() const noexcept { return juce::Colour(ownColour.load(std::memory_order_relaxed)); }
    void setColour(juce::Colour newColour);

    // A button bound to the parameter draws its off icon in an alternative colour.
    bool altOffColour = false;

    //==============================================================================================
    // Sharing.
    // The shared value object; the constructor always makes or links one.
    ParameterValueObject* getParam() const noexcept { return valueObject.load(std::memory_order_acquire); }

    // Attaches this parameter to `newValue` (null is refused). With copyRanges the parameter takes
    // the new value's ranges and quantisation; without, the new value takes this parameter's
    // former ones (ranges are shared, so one of the two has to give way). Then resolveMasterParam().
    void setParam(ParameterValueObject* newValue, bool copyRanges);

    // Shares `other`'s value object (see setParam), copies its custom prefix, takes its display
    // name when takeName is set (the host name stays) and is enabled afterwards when either was.
    void linkToParam(MidiParam* other, bool takeName, bool copyRanges);

    //==============================================================================================
    // Master parameter: the parameter of a master processor that shares this parameter's value
    // object. The processor registry lives in the framework, which installs the finder; without
    // one nothing is found. The finder is called on the message thread.
    using MasterParamFinder = std::function<MidiParam*(const MidiParam&)>;
    static void setMasterParamFinder(MasterParamFinder finder);

    // Asks the finder again and remembers its answer by weak reference (a parameter is never its
    // own master).
    void resolveMasterParam();
    MidiParam* getMasterParameter() const { return masterParam.get(); }

    //==============================================================================================
    // Ranges (of the active quantisation set).
    // Sets the current range, widening the maximum range to it (skew kept) if it pokes out or the
    // maximum is still the untouched 0..1, so positions keep mapping inside it. The value is
    // clamped and applied again. False for non-finite ends or start >= end; the same range again
    // is a no-op.
    bool setRange(float start, float end);

    // Sets the maximum range's and the current range's start and end; the skew stays.
    bool setMaxRange(float start, float end);

    // Sets both ranges' start, end and skew in one step (a relabel), so no reader sees the new ends
    // with the old skew. The value ends where setMaxRange(start, end) then setSkewFactor(skew) would
    // leave it. False for an invalid range or a skew that is not finite and above 0.
    bool setMaxRangeAndSkew(float start, float end, double skew);

    // Copies of the active set's ranges (made inside a read of one snapshot). A copy takes the
    // range's mapping functions along, which may allocate: on an audio thread use the mappings
    // below.
    juce::NormalisableRange<float> getCurrentRange() const;
    juce::NormalisableRange<float> getMaxRange() const;

    // The active maximum range's own mapping (no snapping or quantising), read in place; any
    // thread, no lock, no allocation.
    float maxRangeTo0to1(float plain) const noexcept;
    float maxRangeFrom0to1(float position) const noexcept;

    // The range 0..1 positions are mapped through: the active set's maximum range. Parameters with
    // a custom mapping (for example a mel axis) give it to the constructor as a range with mapping
    // functions, or override this. JUCE's interface returns a reference, so every snapshot handed
    // out here is kept as long as the value object (see ParameterValueObject::getPinnedMaxRange):
    // our own code uses the copies and mappings above instead.
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    // Skew of the active maximum range (1 is linear; must be finite and above 0). The normalised
    // value is re-applied, so the plain value moves unless it sits at an end of the range.
    bool setSkewFactor(double skew);

    // Skew so that the plain value `mid` sits at normalised 0.5: ln 0.5 / ln((mid - start) /
    // (end - start)). `mid` must lie strictly inside the maximum range.
    bool setSkewFactorFromMidPoint(double mid);
    // The same skew for a range start..end; nothing when `mid` is not strictly inside it.
    static std::optional<double> skewForMidPoint(double start, double end, double mid);

    // x limited to 0..1, then, for a skewed maximum range and x above 0, taken to the skew's power;
    // NaN gives 0.
    float getUnskewedValue(float x) const;

    //==============================================================================================
    // Default, as a 0..1 position of the maximum range. A plain default is normalised through
    // the maximum range (the range updateValue maps through).
    void setDefaultValue(float value, bool normalised);
    float getDefaultValue() const override;

    //==============================================================================================
    // Units of the active set ("dB", "Hz", "ms", "%", "semis", "meas"); "meas" needs an available
    // beat set and is refused otherwise.
    bool setUnits(const juce::String& units);
    juce::String getUnits() const;
    juce::String getLabel() const override { return getUnits(); }

    // Stores the range of one quantisation set without changing which set is active.
    // unquantized: the free set. beatQuantized: the beat set, made available, units "meas".
    // pitchQuantized: the pitch set, made available, units "semis"; `index` is its base key
    // (0..11) and `flag` tells whether it uses the base key. When the set is the active one the
    // value is clamped into its current range.
    bool setQProps(QuantizeType type, juce::NormalisableRange<float> range, int index, bool flag);

    // Feel 0 switches back from the beat set to the free set. The feels dotted (2), straight (3),
    // triplets (4) and common (5) switch to the beat set (units "meas") and snap values to its grid
    // of lengths; 6 "all ints" and 9 only make the value whole. The value keeps its plain value,
    // clamped into the active set's current range. Other feels are refused.
    bool setBeatQuant(int feel);
    int getBeatQuant() const { return getParam()->getBeatQuant(); }

    // 12-bit pitch-class mask (bit k: k semitones above the base key): 1 leaves the pitch set for
    // the free set; any other mask makes the pitch set available and active (units "semis") and
    // snaps values to the nearest allowed whole semitone (4095: every one). Refused outside
    // 1..4095. The value keeps its plain value, clamped into the active set's current range.
    bool setPitchQuant(int mask);
    int getPitchQuant() const { return getParam()->getPitchScale(); }

    // Base key 0..11 of the pitch set.
    bool setQKey(int key);

    // Integer parameter: values rounded to whole numbers.
    void setWholeNumbers(bool wholeNumbers);

    //==============================================================================================
    // Button mode: 0 the value follows MIDI, 1 toggle, 2 momentary.
    void setButtonMode(int mode);
    int getButtonMode() const noexcept { return buttonMode.load(std::memory_order_relaxed); }
    bool isButtonMode() const noexcept { return getButtonMode() != 0; }

    // True for a two-state parameter: the value object is marked boolean, or the parameter is a
    // toggle (button mode 1, whole numbers, maximum range 0..1).
    bool isBoolean() const override;
    bool isDiscrete() const override;
    int getNumSteps() const override;

    // The MIDI inversion flag.
    bool isOrientationInverted() const override { return isInverted(); }

    //==============================================================================================
    // Host side. getValue(): where the value without modulation sits in the active maximum range,
    // as 0..1 (mirrored while inverted). setValue(): ignored while the hold flag is raised or when
    // the value equals getValue(); otherwise applied with updateValue(x, false, 0).
    float getValue() const override;
    void setValue(float newValue) override;

    // Host text: the value the position maps to, with its units ("250 Hz", "-3.50 dB"). Whole
    // numbers show no decimals; otherwise two decimals below 10, one below 100, none above.
    juce::String getText(float normalisedValue, int maximumStringLength) const override;
    // Reads the leading number of the text as a plain value (units after it are ignored) and
    // returns its position; a text without a number gives the current value.
    float getValueForText(const juce::String& text) const override;

    //==============================================================================================
    // Sets the value from a position in 0..1 (mirrored while inverted, clamped, NaN ignored),
    // mapped as described at the top. When the stored value changed: with `notify` the host and
    // the JUCE listeners get the new value; the owner listener is called; linked parameters are
    // told; a change message is sent. `time` is the time stamp for automation recording (0 for
    // "now"). Returns true when the value changed.
    bool updateValue(float position, bool notify = true, double time = 0.0);

    // The current plain value including the modulation offset applied at the value's last update.
    float getParamValue() const noexcept;

    // The modulation offset (0..1 units) the audio thread last committed for display; 0 without
    // modulation.
    float getVisualModValue() const noexcept;
    // True while the value is modulated (a non-zero offset) or carries recorded automation.
    bool isAutomating() const noexcept;
    // The current plain value without modulation.
    float getUnmodulatedParamValue() const noexcept;
    // getParamValue() as a 0..1 proportion of the parameter's range (skew applied).
    float getParamValueProp() const;
    // Converts a plain value to its position and applies it with updateValue(x, true, 0).
    void setParamValue(float plainValue);

    //==============================================================================================
    // Gestures. startGesture opens one unless one is open; endGesture closes only an open one, so
    // an extra end is harmless. Both set the value object's hold flag. The host's gesture is used
    // once the parameter is published (host index >= 0); for hosts that want asynchronous gestures
    // (Bitwig Studio) every notified change instead opens a host gesture that ends 100 ms after
    // the last change.
    void startGesture();
    void endGesture();
    bool isGestureOpen() const noexcept { return gestureOpen; }

    // Chosen from juce::PluginHostType on first use; the framework or a test may decide instead.
    static void setAsynchronousHostGestures(bool asynchronous);
    static bool usesAsynchronousHostGestures();
    static constexpr int asyncGestureEndMs = 100;

    //==============================================================================================
    // Computer keys (message thread). With key learn armed, the next press becomes the mapped key,
    // disarms learning and shows "Mapped Key: " + the key's description. After that the mapped key
    // works the parameter: a toggle (button mode 1) changes state on each fresh press (auto-repeat
    // while held is ignored, and so is the release); anything else is held at 1 while the key is
    // down and drops to 0 when it is let go. Changes are wrapped in gestures so hosts record them.
    // True when the key belonged to this parameter.
    bool handleKeyPress(const juce::KeyPress& key, bool isKeyDown);

    //==============================================================================================
    // Incoming MIDI (MidiLearnHandler runs these).
    // Audio thread. Drives the value from a message that matches one of the mappings:
    //   controller  value / 127; when the parameter has a fine mapping the coarse controller gives
    //               the high 7 bits of a 14-bit value (and resets the low part, as MIDI does) and
    //               the fine one the low 7 bits: (coarse * 128 + fine) / 16383;
    //   pitch wheel its 14-bit position / 16383;
    //   note        by button mode: 1 flips between 0 and 1 on note-on and ignores note-off,
    //               2 goes to 1 on note-on and to 0 on note-off, 0 follows the velocity (/ 127) and
    //               goes to 0 on note-off.
    // The position is flipped while the parameter is inverted, mapped and quantised as updateValue
    // does. Only the value is stored here (lock-free); the notifications that updateValue sends
    // are delivered on the message thread by deliverPendingMidiChange. Returns true when the value
    // changed.
    bool handleIncomingMidi(const MidiMessageParsed::Fields& incoming) noexcept;

    // Message thread. Sends the notifications of a value MIDI changed (host, owner, linked
    // parameters, change message) once, and a change message left pending by a change made on an
    // audio thread; false when no MIDI change was pending.
    bool deliverPendingMidiChange();

    //==============================================================================================
    // The value object's enabled flag; setting it to what it already is changes nothing.
    bool isEnabled() const noexcept { return getParam()->isEnabled(); }
    void setEnabled(bool shouldBeEnabled);

    //==============================================================================================
    // The owning processor's reaction to value changes (see the top). Not owned; may be null.
    void setOwnerListener(juce::AudioProcessorParameter::Listener* listener) noexcept { ownerListener.store(listener); }
    juce::AudioProcessorParameter::Listener* getOwnerListener() const noexcept { return ownerListener.load(); }

    //==============================================================================================
    // Scenes. The parameter's own child of a scene tree, named by its identifier, holds:
    //   "value" (plain, unmodulated), "normalised" (the host's position of it; restored only
    //   while it still maps to that value), "beatQuant", "pitchQuant", "qKey", "rangeStart",
    //   "rangeEnd" (the current range of the active set), "enabled" and "inverted",
    // and one child "midiLearn" with the learned computer key ("keyCode", "keyModifiers",
    // "keyCharacter"; key code 0 for none) and one "mapping" child per MIDI mapping, oldest first
    // ("status", "data1", "data2": the message's bytes; "fine"; "device" when known).
    // loadScene applies the quantisation first, then the range, then the value (notifying the
    // host), then the flags, then the mappings. A missing value loads the default; other missing or
    // unreadable keys leave their setting as it is. A "midiLearn" child replaces the mappings and
    // the key (mappings that cannot drive a parameter are skipped); without one (a scene from a
    // build before MIDI learn) they stay as they are. Off the message thread (the load/save thread)
    // the message thread swaps the mappings while the loading thread waits, and they are not
    // swapped at all when the loading thread is told to exit before the swap has run. Returns false
    // when the tree has no child for this parameter.
    void saveScene(juce::ValueTree& scene) const;
    bool loadScene(const juce::ValueTree& scene);
    // The two halves of loadScene: everything but the mappings and key, and only those. A state
    // applied on a thread that must not wait for the message thread takes the values at once and
    // leaves the mappings to the load/save thread.
    bool loadSceneValues(const juce::ValueTree& scene);
    bool loadSceneMidiLearn(const juce::ValueTree& scene);
    // The name of a parameter's child in a scene: its identifier, with a "_" in front of a leading
    // digit so the scene can be written as XML.
    static juce::Identifier sceneChildName(const juce::String& identifier);
    // This parameter's child in a scene under either name; invalid when there is none.
    juce::ValueTree findSceneChild(const juce::ValueTree& scene) const;

    //==============================================================================================
    // Called by the value object when another parameter on it changed the value.
    void linkedValueChanged(bool notifyHost);

private:
    struct AsyncGestureTimer;

    using Ranges = ParameterValueObject::Ranges;

    // Maps a position in the maximum range to a quantised plain value in the current range. The
    // forms without `ranges` use the active set's ranges as published now.
    float plainForPosition(float position, const Ranges& ranges) const;
    float plainForPosition(float position) const;
    float quantise(float plain, const Ranges& ranges) const;
    // Stores a plain value (already quantised) with its normalised and modulated forms.
    bool storePlain(float plain, const Ranges& ranges);
    // Runs `store(ranges)` (which maps a value through the ranges and stores it) under the range
    // lock, except on a thread that runs audio, which runs storeThroughLatestRanges instead;
    // returns what it returns.
    template <typename Store>
    bool storeUnderRangeLock(Store&& store);
    // Without a lock: runs `store(ranges)`, and again through the new ranges when they were
    // replaced meanwhile (a relabel's clamp may have come before this store).
    template <typename Store>
    bool storeThroughLatestRanges(Store&& store);
    // Clamps the plain value into the (possibly new) current range and stores it again; the
    // caller holds the range lock and tells the listeners (after releasing it) when it changed.
    bool restorePlainValue();
    // What the range setters share: `change` edits a copy of the active set's ranges under the
    // range lock and answers false when it left them as they were; otherwise the copy is published
    // in one step, the value is clamped into it and the listeners are told (after the lock is
    // released).
    template <typename Change>
    void changeRanges(Change&& change);
    // Stores a plain value (already quantised) that `position` maps to, keeping the position
    // itself as the normalised value unless the plain value was clamped into the current range.
    bool storePlainAt(float plain, float position, const Ranges& ranges);
    // The same as restorePlainValue, taking the range lock itself and telling the listeners.
    void reapplyPlainValue();
    void valueWasChanged(bool notifyHost);
    void noteHostChange();

    static juce::String mirrorIdentifier(const juce::String& name, const MidiParam& other);

    std::atomic<ParameterValueObject*> valueObject{nullptr};
    ParameterValueObject::Ptr ownedValue;
    // The value object this parameter left at its last re-link, kept alive so that a reader on
    // another thread that loaded the old pointer just before the switch still finds it.
    ParameterValueObject::Ptr previousValue;

    void saveMidiLearn(juce::ValueTree& child) const;
    void loadMidiLearn(const juce::ValueTree& child);
    bool applyKeyPosition(float position);

    juce::String customPrefix;
    juce::StringArray choiceNames;
    bool choiceNamesAreValueKind = false;
    std::atomic<juce::uint32> ownColour{juce::Colours::white.getARGB()};
    std::atomic<int> buttonMode{0};

    // The coarse and fine halves of a 14-bit controller pair (audio thread).
    int midiCoarse = 0, midiFine = 0;
    std::atomic<bool> midiChangePending{false};
    // A change message asked for on an audio thread, where posting it could block; sent by
    // deliverPendingMidiChange on the message thread.
    std::atomic<bool> changeMessagePending{false};
    bool mappedKeyHeld = false;
    bool gestureOpen = false, hostGestureOpen = false;
    std::unique_ptr<AsyncGestureTimer> asyncGesture;
    std::atomic<juce::AudioProcessorParameter::Listener*> ownerListener{nullptr};
    juce::WeakReference<MidiParam> masterParam;

    JUCE_DECLARE_WEAK_REFERENCEABLE(MidiParam)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MidiParam)
};
