#pragma once

#include "parameters/MidiMessageParsed.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The part of a parameter that the outside world addresses by name and by MIDI: the display name,
// the name the host was given and the identifier that names the parameter's child in a scene; the
// learned MIDI mappings (notes, controllers, pitch wheel), the learned computer key and the MIDI
// inversion flag.
//
// Every change of a name, a mapping, a learn state or the inversion flag sends an asynchronous
// change message whose source is this learner (dynamic_cast it to MidiParam to reach the
// parameter).
//
// Threads. Names, the key and the menus belong to the message thread. The mappings are changed on
// the message thread under the mapping lock; the audio thread only try-locks it to read them
// (findMapping), and it never changes them: a message learned on the audio thread is parked in a
// lock-free slot (learnFromMidi) and adopted into the mappings on the message thread
// (adoptLearnedMapping, called by MidiLearnHandler). A parked mapping already drives the value.
class MidiLearner : public juce::ChangeBroadcaster
{
public:
    // The identifier a learner has until it gets a name or an id.
    static constexpr const char* noIdentifier = "none";

    // Item ids of the learn menu.
    static constexpr int addMidiTriggerId = 221;
    static constexpr int clearTriggersId = 222;
    static constexpr int addKeyboardTriggerId = 223;
    static constexpr int mappedKeyItemId = 9999;
    static constexpr int firstMappingItemId = 3; // + the mapping's index

    MidiLearner();
    ~MidiLearner() override;

    // Keeps only ASCII letters, digits and "_".
    static juce::String filterIdentifier(const juce::String& text);

    //==============================================================================================
    // Names.
    // The display name (may be empty).
    juce::String getName() const { return displayName; }

    // Sets the display name. A non-empty name also becomes the host name while that is still
    // empty and the identifier while that is still "none", so the first name a parameter gets
    // stays its host name and identifier.
    virtual void setName(const juce::String& newName);

    // The identifier: letters, digits and "_" only; "none" until set.
    juce::String getId() const { return identifier; }

    // Sets the identifier to `text` filtered to letters, digits and "_" (an identifier with
    // nothing left is refused and false returned). While the display name is empty it becomes
    // the unfiltered text.
    bool setId(const juce::String& text);

    // The first non-empty name this learner got; it never changes afterwards.
    juce::String getHostName() const { return hostName; }

    // MIDI inversion: a mapped controller moves the value the other way round.
    void setInverted(bool shouldBeInverted);
    bool isInverted() const noexcept { return inverted.load(std::memory_order_relaxed); }

    //==============================================================================================
    // MIDI mappings (message thread unless said otherwise).
    // Learning is armed: the next note, controller or pitch-wheel message becomes a mapping.
    bool isMidiLearnEnabled() const noexcept { return midiLearnArmed.load(std::memory_order_relaxed); }

    // Arms learning of the next incoming MIDI message, shows " Waiting for Midi " and broadcasts.
    void mapNextMidi();

    // Removes every MIDI mapping (a parked one too) and the mapped key; broadcasts.
    virtual void clearMap();

    // At least one MIDI mapping exists (a parked one counts).
    virtual bool isMappedToMidi() const;

    // The mappings, oldest first. Changed only on the message thread, so message-thread readers
    // may keep the reference while they paint or iterate.
    virtual const juce::OwnedArray<MidiMessageParsed>& getMappedMessages() const;

    // Adds a copy of `mapping` (the caller keeps its object). Refused, with false, for messages
    // that cannot drive a parameter, for a mapping whose kind, channel and number are already
    // mapped, and beyond 128 mappings.
    virtual bool mapMidiCommand(MidiMessageParsed& mapping);
    // Adds `mapping` and owns it; refused (and deleted) as above.
    bool mapMidiCommand(std::unique_ptr<MidiMessageParsed> mapping);

    // Sets the fine flag of the mapping that matches `message` (kind, channel and number); false
    // when none does.
    bool setAsFineMessage(const juce::MidiMessage& message, bool fine);

    //==============================================================================================
    // Computer key (message thread).
    // The mapped key; a key press with key code 0 means none.
    juce::KeyPress getMappedKey() const { return mappedKey; }
    bool isMappedToKey() const { return mappedKey.isValid(); }

    // Arms (or disarms) learning of the next computer key press; broadcasts on a change.
    void enableKeyLearn(bool shouldLearn);
    bool isKeyLearnEnabled() const noexcept { return keyLearnArmed; }

    //==============================================================================================
    // Menus (message thread).
    // Items, top down: "Add Midi Trigger" (id 221), "Add Keyboard Trigger" (223) and
    // "Clear Triggers" (222).
    // A mapped key adds the header "Keyboard Shortcut:" over a greyed cyan row 9999, "Key: " plus
    // the key's description. MIDI mappings add the header "Mapped MIDI:" over green rows, newest
    // first, each showing its message's description under id 3 + its index.
    juce::PopupMenu getMidiLearnMenu() const;

    // On a right-click (the modifier keys as they are at the time of the call) shows the learn
    // menu asynchronously at `c` and returns true; otherwise, or without a component, does nothing
    // and returns false.
    bool displayMenuIfAppropriate(juce::Component* c);

    // Acts on a learn-menu choice: 221 mapNextMidi, 222 clearMap, 223 arms key learn and shows
    // "Press any key to map it to this parameter"; other ids are ignored.
    void handleMidiLearnMenuResult(int result);

    //==============================================================================================
    // The fading message window belongs to the widget kit, which installs the function that shows
    // it. Without one, messages are dropped. Message thread.
    using MessageWindowFunction = std::function<void(const juce::String&)>;
    static void setMessageWindowFunction(MessageWindowFunction function);
    static void showMessageWindow(const juce::String& text);

    static constexpr const char* waitingForMidiText = " Waiting for Midi ";
    static constexpr const char* mappedKeyText = "Mapped Key: ";
    static constexpr const char* pressAnyKeyText = "Press any key to map it to this parameter";

    //==============================================================================================
    // Audio thread. When learning is armed and `incoming` can be mapped (a note-on, a controller
    // or the pitch wheel; note-offs are not learned, they are usually the tail of an earlier
    // note), parks it as the new mapping, disarms learning and returns true.
    bool learnFromMidi(const MidiMessageParsed::Fields& incoming) noexcept;

    // Audio thread. Looks for a mapping of `incoming` (the parked one included). Try-locks the
    // mappings; when the message thread holds them the message is not matched.
    struct MappingMatch
    {
        bool found = false;
        bool fine = false;    // the matching mapping is a fine one
        bool anyFine = false; // the parameter has at least one fine mapping
    };
    MappingMatch findMapping(const MidiMessageParsed::Fields& incoming) const noexcept;

    // Message thread. Moves a parked mapping into the mappings; true when there was one.
    bool adoptLearnedMapping();

protected:
    // For the parameter's constructors, which fix the three names before anyone listens.
    void initialiseNames(const juce::String& newHostName, const juce::String& newDisplayName, const juce::String& newIdentifier);

    // Sets the key without learning (scenes); an invalid key clears it. Broadcasts on a change.
    void setMappedKey(const juce::KeyPress& key);
    // Key learn ended by a press; for MidiParam::handleKeyPress.
    void finishKeyLearn(const juce::KeyPress& key);

    // Replaces every mapping at once (scenes); invalid or repeated ones are skipped.
    void replaceMappings(juce::OwnedArray<MidiMessageParsed>& newMappings);

    // A copy of the mappings (a parked one last) and the key, taken under the mapping lock so that
    // the load/save thread can store them while the message thread edits. Not for the audio thread.
    struct Snapshot
    {
        std::vector<MidiMessageParsed> mappings;
        juce::KeyPress key;
    };
    Snapshot getMappingSnapshot() const;

private:
    bool addMapping(std::unique_ptr<MidiMessageParsed> mapping);
    static juce::uint32 packLearned(const MidiMessageParsed::Fields& fields) noexcept;
    static juce::MidiMessage unpackLearned(juce::uint32 packed);

    juce::String displayName, hostName, identifier{noIdentifier};
    // Read by the host (isOrientationInverted) and by value mapping on any thread.
    std::atomic<bool> inverted{false};

    juce::CriticalSection mappingLock;
    juce::OwnedArray<MidiMessageParsed> mappings;
    // Mirrors of what the audio thread needs without the lock.
    std::atomic<int> numMappings{0};
    std::atomic<bool> midiLearnArmed{false};
    // A mapping learned on the audio thread: the three bytes with a marker bit, 0 when none.
    std::atomic<juce::uint32> learnedMessage{0};

    juce::KeyPress mappedKey;
    bool keyLearnArmed = false;

    // The menu's asynchronous callback finds the learner through this while it lives.
    std::shared_ptr<MidiLearner*> menuTarget;

    JUCE_DECLARE_NON_COPYABLE(MidiLearner)
};
