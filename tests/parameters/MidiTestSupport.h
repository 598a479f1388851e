/*
 * Builds raw MIDI messages and sends them through a MidiLearnHandler. The byte builders describe
 * single messages, and midiBuffer places them at successive sample positions in the order given.
 * MidiRoad keeps parameters and handler together and passes such a buffer to processBlock.
 */
#pragma once

#include "parameters/MidiLearnHandler.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <initializer_list>
#include <vector>

namespace ovlin::test
{
using MidiBytes = std::vector<juce::uint8>;

// Channels count from 1, the status byte's low nibble from 0: channel 2 gives 0xb1.
inline MidiBytes cc(int channel, int number, int value)
{
    return {(juce::uint8)(0xb0 | (channel - 1)), (juce::uint8) number, (juce::uint8) value};
}

inline MidiBytes noteOn(int channel, int note, int velocity)
{
    return {(juce::uint8)(0x90 | (channel - 1)), (juce::uint8) note, (juce::uint8) velocity};
}

inline MidiBytes noteOff(int channel, int note)
{
    return {(juce::uint8)(0x80 | (channel - 1)), (juce::uint8) note, 0};
}

// The 14-bit position is sent low seven bits first: the centre, 8192, becomes 0x00 and 0x40.
inline MidiBytes pitchWheel(int channel, int position)
{
    return {(juce::uint8)(0xe0 | (channel - 1)), (juce::uint8)(position & 0x7f), (juce::uint8)((position >> 7) & 0x7f)};
}

// Raw bytes, so that malformed messages reach the buffer as a host could deliver them.
inline juce::MidiBuffer midiBuffer(std::initializer_list<MidiBytes> events)
{
    juce::MidiBuffer buffer;
    int position = 0;
    for (const auto& e : events)
        buffer.addEvent(e.data(), (int) e.size(), position++);
    return buffer;
}

inline juce::MidiMessage message(const MidiBytes& bytes)
{
    return juce::MidiMessage(bytes.data(), (int) bytes.size());
}

// Parameters as a processor holds them, with the handler its road runs.
struct MidiRoad
{
    explicit MidiRoad(std::initializer_list<MidiParam*> parameters)
    {
        for (auto* p : parameters)
            params.add(p);
    }

    void run(std::initializer_list<MidiBytes> events)
    {
        const auto buffer = midiBuffer(events);
        handler.processBlock(buffer);
    }

    juce::Array<MidiParam*> params;
    // Must stay declared after params: members are initialised in declaration order, and the
    // handler is built from that array.
    MidiLearnHandler handler{params};
};
} // namespace ovlin::test
