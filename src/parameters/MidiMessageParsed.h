#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <atomic>

// One learned MIDI mapping of a parameter: the message it was learned from, the device it came
// from (empty when unknown) and the fine flag. A fine controller mapping supplies the low 7 bits of
// a 14-bit value whose high 7 bits come from the parameter's other (coarse) controller mappings.
//
// A mapping names a kind, a channel and, for notes and controllers, a number; an incoming message
// matches when all three agree (its value does not matter). Notes match both note-on and note-off.
//
// The message and device never change after construction; the fine flag is atomic because the
// audio thread reads it while the message thread may flip it.
class MidiMessageParsed
{
public:
    enum class Kind
    {
        none,
        note,
        controller,
        pitchWheel
    };

    // An incoming short message taken apart. Built from raw bytes so that the audio thread never
    // constructs a juce::MidiMessage (which allocates for long messages).
    struct Fields
    {
        Kind kind = Kind::none;
        int channel = 0;     // 1..16
        int number = 0;      // note or controller number; 0 for the pitch wheel
        int value = 0;       // velocity, controller value (0..127) or pitch wheel position (0..16383)
        bool noteOn = false; // a note-on with a velocity above 0

        bool isValid() const noexcept { return kind != Kind::none; }
    };

    // Parses a raw message: only complete note-on, note-off, controller and pitch-wheel messages
    // with a status byte and data bytes below 0x80 give a valid result; anything else (system
    // exclusive, truncated or stray bytes, other channel messages) gives Kind::none.
    static Fields parse(const juce::uint8* data, int numBytes) noexcept;
    static Fields parse(const juce::MidiMessage& message) noexcept;

    MidiMessageParsed(const juce::MidiMessage& message, const juce::MidiInput* device);
    MidiMessageParsed(const juce::MidiMessage& message, const juce::String& deviceName);
    MidiMessageParsed(const MidiMessageParsed& other);
    MidiMessageParsed& operator=(const MidiMessageParsed& other);

    const juce::MidiMessage& getMessage() const noexcept { return message; }
    const juce::String& getDeviceName() const noexcept { return deviceName; }

    bool isFine() const noexcept { return fine.load(std::memory_order_relaxed); }
    void setFine(bool shouldBeFine) noexcept { fine.store(shouldBeFine, std::memory_order_relaxed); }

    const Fields& getFields() const noexcept { return fields; }
    bool isValid() const noexcept { return fields.isValid(); }

    // Same kind, channel and number.
    bool matches(const Fields& incoming) const noexcept;
    bool matches(const juce::MidiMessage& other) const noexcept { return matches(parse(other)); }

private:
    juce::MidiMessage message;
    juce::String deviceName;
    Fields fields;
    std::atomic<bool> fine{false};

    JUCE_LEAK_DETECTOR(MidiMessageParsed)
};
