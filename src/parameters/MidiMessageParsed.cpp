/*
 * Turns raw MIDI bytes into kind, channel, number and value once, when a mapping is built, so that
 * later matching compares a few integers. Both ways of constructing from a message end in the same
 * parse, while copies take over the parsed fields as they are. An incoming message goes through
 * the same parse and is then held against the stored fields by matches.
 */
#include "parameters/MidiMessageParsed.h"

namespace
{
constexpr juce::uint8 noteOffStatus = 0x80, noteOnStatus = 0x90, controllerStatus = 0xb0, pitchWheelStatus = 0xe0;

bool isDataByte(juce::uint8 byte) noexcept
{
    return byte < 0x80;
}
} // namespace

MidiMessageParsed::Fields MidiMessageParsed::parse(const juce::uint8* data, int numBytes) noexcept
{
    Fields result;
    // Every kind we map is exactly three bytes: status and two data bytes.
    if (data == nullptr || numBytes != 3 || !isDataByte(data[1]) || !isDataByte(data[2]))
        return result;

    const auto status = (juce::uint8)(data[0] & 0xf0);
    // The low four bits count channels from 0: status 0xb2 is a controller on channel 3.
    const int channel = (data[0] & 0x0f) + 1;

    switch (status)
    {
        case noteOnStatus:
        case noteOffStatus:
            result.kind = Kind::note;
            result.number = data[1];
            result.value = data[2];
            // MIDI lets a note-on with velocity 0 stand for a release.
            result.noteOn = status == noteOnStatus && data[2] > 0;
            break;
        case controllerStatus:
            result.kind = Kind::controller;
            result.number = data[1];
            result.value = data[2];
            break;
        case pitchWheelStatus:
            result.kind = Kind::pitchWheel;
            // The low seven bits come first: bytes 0x00, 0x40 give 64 << 7 = 8192, the centre.
            result.value = data[1] | (data[2] << 7);
            break;
        default:
            // Leaves before the channel is set, so an unmapped status returns the untouched
            // defaults.
            return result;
    }
    result.channel = channel;
    return result;
}

MidiMessageParsed::Fields MidiMessageParsed::parse(const juce::MidiMessage& m) noexcept
{
    return parse(m.getRawData(), m.getRawDataSize());
}

MidiMessageParsed::MidiMessageParsed(const juce::MidiMessage& m, const juce::MidiInput* device)
    : MidiMessageParsed(m, device != nullptr ? device->getName() : juce::String())
{
}

MidiMessageParsed::MidiMessageParsed(const juce::MidiMessage& m, const juce::String& device)
    : message(m), deviceName(device), fields(parse(m))
{
}

// Written by hand because std::atomic cannot be copied; the flag is loaded and stored instead.
MidiMessageParsed::MidiMessageParsed(const MidiMessageParsed& other)
    : message(other.message), deviceName(other.deviceName), fields(other.fields), fine(other.isFine())
{
}

MidiMessageParsed& MidiMessageParsed::operator=(const MidiMessageParsed& other)
{
    if (this != &other)
    {
        message = other.message;
        deviceName = other.deviceName;
        fields = other.fields;
        setFine(other.isFine());
    }
    return *this;
}

bool MidiMessageParsed::matches(const Fields& incoming) const noexcept
{
    // Without the validity test, a mapping that parsed to nothing would match every unparsed
    // message, as both hold the defaults.
    return fields.isValid() && incoming.kind == fields.kind && incoming.channel == fields.channel && incoming.number == fields.number;
}
