/*
 * Keeps a parameter's names, MIDI mappings and mapped key, and carries a learned message from the
 * audio thread to the message thread. Learning starts in mapNextMidi, which arms a flag;
 * learnFromMidi takes the next suitable message, packs it into one atomic integer and disarms;
 * adoptLearnedMapping later unpacks it into the list. Until then findMapping and the snapshot read
 * the packed value directly. The list is guarded by mappingLock, which the audio thread only tries
 * to take, and numMappings must be updated together with the list.
 */
#include "parameters/MidiLearner.h"

namespace
{
// Menu ids 3 + index must stay below the fixed ids of the learn menu.
constexpr int maxMappings = 128;

// Sits just above the three message bytes, which fill bits 0 to 23; unpackLearned masks it away.
constexpr juce::uint32 learnedMarker = 1u << 24;

// One function serves all learners. It is created on first use, so it does not depend on the order
// in which static objects are built.
MidiLearner::MessageWindowFunction& messageWindowFunction()
{
    static MidiLearner::MessageWindowFunction function;
    return function;
}
} // namespace

MidiLearner::MidiLearner()
    : menuTarget(std::make_shared<MidiLearner*>(this))
{
}

MidiLearner::~MidiLearner() = default;

// Drops other characters without a replacement, so "Filter 1 (Hz)" becomes "Filter1Hz", and a text
// with no allowed character becomes empty. The result cannot be longer than the input, which is
// why one allocation up front is enough.
juce::String MidiLearner::filterIdentifier(const juce::String& text)
{
    juce::String result;
    result.preallocateBytes(text.getNumBytesAsUTF8());

    for (auto c : text)
    {
        const bool asciiLetter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (asciiLetter || digit || c == '_')
            result += c;
    }
    return result;
}

void MidiLearner::setName(const juce::String& newName)
{
    displayName = newName;

    // If the first name is "Cut off", the host name becomes "Cut off" and the identifier "Cutoff";
    // a later "Tone" changes only the display name. A name that filters to nothing leaves the
    // identifier at "none", so a later name can still supply it.
    if (newName.isNotEmpty())
    {
        if (hostName.isEmpty())
            hostName = newName;

        if (identifier == noIdentifier)
        {
            const auto filtered = filterIdentifier(newName);
            if (filtered.isNotEmpty())
                identifier = filtered;
        }
    }
    sendChangeMessage();
}

bool MidiLearner::setId(const juce::String& text)
{
    const auto filtered = filterIdentifier(text);
    if (filtered.isEmpty())
        return false;

    // Unlike setName, this replaces an identifier that is already set. The host name is left
    // alone.
    identifier = filtered;
    if (displayName.isEmpty())
        displayName = text;

    sendChangeMessage();
    return true;
}

void MidiLearner::setInverted(bool shouldBeInverted)
{
    // The exchange sets the flag and returns the old value in one step, so only a real change is
    // broadcast.
    if (inverted.exchange(shouldBeInverted) != shouldBeInverted)
        sendChangeMessage();
}

// Sends no change message, and stores the identifier as given, without filterIdentifier.
void MidiLearner::initialiseNames(const juce::String& newHostName, const juce::String& newDisplayName, const juce::String& newIdentifier)
{
    hostName = newHostName;
    displayName = newDisplayName;
    identifier = newIdentifier.isNotEmpty() ? newIdentifier : juce::String(noIdentifier);
}

//==================================================================================================
void MidiLearner::mapNextMidi()
{
    // A mapping parked by an earlier learn must not be overwritten by the next one.
    adoptLearnedMapping();

    midiLearnArmed.store(true);
    showMessageWindow(waitingForMidiText);
    sendChangeMessage();
}

// The list, its count and the parked message are cleared under one lock, so the audio thread
// cannot read the list half cleared. Learning that is armed stays armed.
void MidiLearner::clearMap()
{
    {
        const juce::ScopedLock sl(mappingLock);
        mappings.clear();
        numMappings.store(0);
        learnedMessage.store(0);
        mappedKey = juce::KeyPress();
    }
    sendChangeMessage();
}

MidiLearner::Snapshot MidiLearner::getMappingSnapshot() const
{
    Snapshot snapshot;
    const juce::ScopedLock sl(mappingLock);
    // One extra place for a parked mapping, which goes last because adoption also appends at the
    // end.
    snapshot.mappings.reserve((size_t) mappings.size() + 1);
    for (auto* mapping : mappings)
        snapshot.mappings.push_back(*mapping);

    if (const auto packed = learnedMessage.load(); packed != 0)
        snapshot.mappings.emplace_back(unpackLearned(packed), juce::String());

    snapshot.key = mappedKey;
    return snapshot;
}

bool MidiLearner::isMappedToMidi() const
{
    return numMappings.load() > 0 || learnedMessage.load() != 0;
}

const juce::OwnedArray<MidiMessageParsed>& MidiLearner::getMappedMessages() const
{
    return mappings;
}

bool MidiLearner::mapMidiCommand(MidiMessageParsed& mapping)
{
    return mapMidiCommand(std::make_unique<MidiMessageParsed>(mapping));
}

bool MidiLearner::mapMidiCommand(std::unique_ptr<MidiMessageParsed> mapping)
{
    if (!addMapping(std::move(mapping)))
        return false;

    sendChangeMessage();
    return true;
}

// Does not broadcast, so that callers adding several mappings can send a single change message at
// the end. A refused mapping is deleted with the unique_ptr.
bool MidiLearner::addMapping(std::unique_ptr<MidiMessageParsed> mapping)
{
    if (mapping == nullptr || !mapping->isValid())
        return false;

    const juce::ScopedLock sl(mappingLock);
    // With 128 mappings the highest index is 127 and its menu id 130, still below the fixed ids
    // that start at 221.
    if (mappings.size() >= maxMappings)
        return false;

    for (auto* existing : mappings)
        if (existing->matches(mapping->getFields()))
            return false;

    mappings.add(mapping.release());
    numMappings.store(mappings.size());
    return true;
}

void MidiLearner::replaceMappings(juce::OwnedArray<MidiMessageParsed>& newMappings)
{
    {
        const juce::ScopedLock sl(mappingLock);
        mappings.clear();
        numMappings.store(0);
        learnedMessage.store(0);
    }

    // Taking from the front keeps the order. The caller's array ends up empty, with refused
    // mappings deleted.
    while (!newMappings.isEmpty())
        addMapping(std::unique_ptr<MidiMessageParsed>(newMappings.removeAndReturn(0)));

    sendChangeMessage();
}

// Searches the adopted mappings only; a parked one is not found before adoptLearnedMapping has
// run.
bool MidiLearner::setAsFineMessage(const juce::MidiMessage& message, bool fine)
{
    const auto fields = MidiMessageParsed::parse(message);
    for (auto* mapping : mappings)
    {
        if (mapping->matches(fields))
        {
            mapping->setFine(fine);
            sendChangeMessage();
            return true;
        }
    }
    return false;
}

//==================================================================================================
juce::uint32 MidiLearner::packLearned(const MidiMessageParsed::Fields& fields) noexcept
{
    juce::uint32 status = 0, first = 0, second = 0;
    // Channels 1 to 16 become 0 to 15 in the low half of the status byte, so channel 10 is stored
    // as 9.
    const auto channelBits = (juce::uint32)(fields.channel - 1) & 0x0f;
    switch (fields.kind)
    {
        case MidiMessageParsed::Kind::note:
            status = 0x90;
            first = (juce::uint32) fields.number;
            second = (juce::uint32) fields.value;
            break;
        case MidiMessageParsed::Kind::controller:
            status = 0xb0;
            first = (juce::uint32) fields.number;
            second = (juce::uint32) fields.value;
            break;
        case MidiMessageParsed::Kind::pitchWheel:
            // The 14-bit position is split into its low and high seven bits: 8192 gives 0 and 64.
            status = 0xe0;
            first = (juce::uint32) fields.value & 0x7f;
            second = ((juce::uint32) fields.value >> 7) & 0x7f;
            break;
        case MidiMessageParsed::Kind::none:
            return 0;
    }
    // Status goes in bits 0 to 7, the data bytes in bits 8 to 15 and 16 to 23. Controller 74 at 64
    // on channel 1 becomes 0x01404ab0, which unpackLearned turns back into b0, 4a, 40.
    return learnedMarker | (status | channelBits) | ((first & 0x7f) << 8) | ((second & 0x7f) << 16);
}

juce::MidiMessage MidiLearner::unpackLearned(juce::uint32 packed)
{
    return juce::MidiMessage((int) (packed & 0xff), (int) ((packed >> 8) & 0xff), (int) ((packed >> 16) & 0xff));
}

bool MidiLearner::learnFromMidi(const MidiMessageParsed::Fields& incoming) noexcept
{
    if (!midiLearnArmed.load(std::memory_order_relaxed))
        return false;

    const bool learnable = incoming.kind == MidiMessageParsed::Kind::controller || incoming.kind == MidiMessageParsed::Kind::pitchWheel || (incoming.kind == MidiMessageParsed::Kind::note && incoming.noteOn);
    // A message that cannot be learned stops at the first test and leaves learning armed. The
    // exchange disarms in one step, so two calls cannot both learn from one arming.
    if (!learnable || !midiLearnArmed.exchange(false))
        return false;

    learnedMessage.store(packLearned(incoming));
    return true;
}

MidiLearner::MappingMatch MidiLearner::findMapping(const MidiMessageParsed::Fields& incoming) const noexcept
{
    MappingMatch match;
    if (!incoming.isValid())
        return match;

    // The parked message is compared without the lock, so a freshly learned controller works at
    // once, even while the message thread holds the list.
    if (const auto packed = learnedMessage.load(); packed != 0)
    {
        const juce::uint8 bytes[] = {(juce::uint8)(packed & 0xff), (juce::uint8)((packed >> 8) & 0x7f), (juce::uint8)((packed >> 16) & 0x7f)};
        const auto parked = MidiMessageParsed::parse(bytes, 3);
        match.found = parked.kind == incoming.kind && parked.channel == incoming.channel && parked.number == incoming.number;
    }

    if (numMappings.load(std::memory_order_relaxed) == 0)
        return match;

    // Waiting here could stall the audio thread. When the lock is taken, the result so far is
    // returned: a parked match still counts, but anyFine stays false.
    const juce::ScopedTryLock stl(mappingLock);
    if (!stl.isLocked())
        return match;

    // The loop goes on after a match, because anyFine depends on the whole list. The first match
    // decides fine.
    for (auto* mapping : mappings)
    {
        const bool fine = mapping->isFine();
        match.anyFine = match.anyFine || fine;
        if (!match.found && mapping->matches(incoming))
        {
            match.found = true;
            match.fine = fine;
        }
    }
    return match;
}

bool MidiLearner::adoptLearnedMapping()
{
    // Reads and empties the slot in one step, so a message parked just afterwards is kept for the
    // next call.
    const auto packed = learnedMessage.exchange(0);
    if (packed == 0)
        return false;

    addMapping(std::make_unique<MidiMessageParsed>(unpackLearned(packed), juce::String()));
    // Sent even when the mapping was refused as a repeat, since learning has ended and listeners
    // may show that state.
    sendChangeMessage();
    return true;
}

//==================================================================================================
void MidiLearner::enableKeyLearn(bool shouldLearn)
{
    if (keyLearnArmed != shouldLearn)
    {
        keyLearnArmed = shouldLearn;
        sendChangeMessage();
    }
}

void MidiLearner::setMappedKey(const juce::KeyPress& key)
{
    const auto newKey = key.isValid() ? key : juce::KeyPress();
    // KeyPress comparison treats a text character of 0 as equal to any other, so the characters
    // are compared separately to catch that change too.
    if (newKey != mappedKey || newKey.getTextCharacter() != mappedKey.getTextCharacter())
    {
        {
            const juce::ScopedLock sl(mappingLock);
            mappedKey = newKey;
        }
        sendChangeMessage();
    }
}

// Broadcasts even when the same key is pressed again, because the learn state has changed. The
// window function runs after the lock is released, so it cannot hold up other users of the lock.
void MidiLearner::finishKeyLearn(const juce::KeyPress& key)
{
    keyLearnArmed = false;
    {
        const juce::ScopedLock sl(mappingLock);
        mappedKey = key;
    }
    showMessageWindow(mappedKeyText + key.getTextDescription());
    sendChangeMessage();
}

//==================================================================================================
juce::PopupMenu MidiLearner::getMidiLearnMenu() const
{
    juce::PopupMenu menu;
    menu.addItem(addMidiTriggerId, "Add Midi Trigger");
    menu.addItem(addKeyboardTriggerId, "Add Keyboard Trigger");
    menu.addItem(clearTriggersId, "Clear Triggers");

    if (mappedKey.isValid())
    {
        menu.addSectionHeader("Keyboard Shortcut:");
        menu.addColouredItem(mappedKeyItemId, "Key: " + mappedKey.getTextDescription(), juce::Colours::cyan, false);
    }

    if (!mappings.isEmpty())
    {
        menu.addSectionHeader("Mapped MIDI:");
        // Counts down to put the newest on top while each id still follows the index: three
        // mappings appear with ids 5, 4 and 3.
        for (int i = mappings.size(); --i >= 0;)
            menu.addColouredItem(firstMappingItemId + i, mappings.getUnchecked(i)->getMessage().getDescription(), juce::Colours::green, true);
    }
    return menu;
}

bool MidiLearner::displayMenuIfAppropriate(juce::Component* c)
{
    if (c == nullptr || !juce::ModifierKeys::getCurrentModifiers().isPopupMenu())
        return false;

    // The menu closes later, perhaps after the learner has been deleted. The callback therefore
    // holds a weak pointer, which can no longer be locked once menuTarget is gone.
    std::weak_ptr<MidiLearner*> target = menuTarget;
    getMidiLearnMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(c),
                                     [target](int result)
                                     {
                                         if (const auto learner = target.lock())
                                             (*learner)->handleMidiLearnMenuResult(result);
                                     });
    return true;
}

void MidiLearner::handleMidiLearnMenuResult(int result)
{
    switch (result)
    {
        case addMidiTriggerId:
            mapNextMidi();
            break;
        case clearTriggersId:
            clearMap();
            break;
        case addKeyboardTriggerId:
            enableKeyLearn(true);
            showMessageWindow(pressAnyKeyText);
            break;
        // Reached when the menu is dismissed, which gives 0, and when a mapping row is chosen.
        default:
            break;
    }
}

//==================================================================================================
void MidiLearner::setMessageWindowFunction(MessageWindowFunction function)
{
    messageWindowFunction() = std::move(function);
}

void MidiLearner::showMessageWindow(const juce::String& text)
{
    // An empty std::function tests false; calling it would throw.
    if (const auto& function = messageWindowFunction())
        function(text);
}
