#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <atomic>
#include <cstdint>

// The process's recent incoming MIDI messages, for MidiMonitor. Reach it through a
// juce::SharedResourcePointer<RecentMidiMessages>: every processor's MidiLearnHandler and every
// monitor hold one, so the ring lives while any of them does.
//
// Only channel messages (note, aftertouch, controller, program, pressure, pitch wheel) are kept:
// system exclusive and real-time traffic (clock runs at 24 per beat) would push out what the user
// wants to see.
//
// Threads: any number of audio threads push (wait-free: a slot is claimed with one atomic
// increment and written with one atomic store of 64 bits); readers on the message thread read
// without locks and skip slots that were overwritten.
class RecentMidiMessages
{
public:
    static constexpr int capacity = 64;

    RecentMidiMessages() = default;

    // Audio thread. Ignores anything that is not a complete channel message.
    void push(const juce::uint8* data, int numBytes) noexcept;
    void push(const juce::MidiBuffer& buffer) noexcept;

    // How many messages were ever pushed.
    std::uint64_t getTotalCount() const noexcept { return writeCount.load(std::memory_order_acquire); }

    // Message thread. Appends the messages pushed from `fromIndex` on that are still in the ring,
    // oldest first, and returns the index to read from next time. A slot that has been claimed but
    // not yet written ends the read there, so it is read next time.
    std::uint64_t readSince(std::uint64_t fromIndex, juce::Array<juce::MidiMessage>& destination) const;

private:
    // Slot layout: bits 0..23 the bytes, 24..25 the length, 26..63 the message index + 1.
    static constexpr int sequenceShift = 26;

    std::array<std::atomic<std::uint64_t>, capacity> slots{};
    std::atomic<std::uint64_t> writeCount{0};

    JUCE_DECLARE_NON_COPYABLE(RecentMidiMessages)
};
