/*
 * Keeps the latest MIDI channel messages in a ring of 64 slots, each packed with its bytes, length
 * and running number into one 64-bit word. Pushing checks the message, takes a number from the
 * shared counter and stores the word in the slot that number maps to. Reading walks from the
 * caller's number, or the oldest one the ring can still hold, and compares the number in each slot
 * with the expected one to tell fresh, overwritten and unwritten slots apart.
 */
#include "parameters/RecentMidiMessages.h"

namespace
{
constexpr std::uint64_t sequenceMask = (std::uint64_t(1) << (64 - 26)) - 1;

// The length of a channel message from its status byte, 0 for anything else.
int channelMessageLength(juce::uint8 status) noexcept
{
    switch (status & 0xf0)
    {
        case 0x80:
        case 0x90:
        case 0xa0:
        case 0xb0:
        case 0xe0:
            return 3;
        case 0xc0:
        case 0xd0:
            return 2;
        default:
            return 0;
    }
}
} // namespace

void RecentMidiMessages::push(const juce::uint8* data, int numBytes) noexcept
{
    if (data == nullptr || numBytes <= 0)
        return;

    const int length = channelMessageLength(data[0]);
    if (length == 0 || numBytes != length)
        return;

    std::uint64_t packed = 0;
    for (int i = 0; i < length; ++i)
    {
        if (i > 0 && data[i] >= 0x80)
            return;
        packed |= (std::uint64_t) data[i] << (8 * i);
    }

    // The counter moves before the slot is stored, so a reader may see a total that already
    // includes a slot still holding its older content.
    const auto index = writeCount.fetch_add(1, std::memory_order_acq_rel);
    packed |= (std::uint64_t) length << 24;
    // Adding 1 keeps 0 as the mark of a slot that was never written.
    packed |= ((index + 1) & sequenceMask) << sequenceShift;
    slots[(size_t) (index % capacity)].store(packed, std::memory_order_release);
}

void RecentMidiMessages::push(const juce::MidiBuffer& buffer) noexcept
{
    for (const auto metadata : buffer)
        push(metadata.data, metadata.numBytes);
}

std::uint64_t RecentMidiMessages::readSince(std::uint64_t fromIndex, juce::Array<juce::MidiMessage>& destination) const
{
    const auto total = getTotalCount();
    auto index = juce::jmax(fromIndex, total > (std::uint64_t) capacity ? total - (std::uint64_t) capacity : std::uint64_t(0));

    for (; index < total; ++index)
    {
        const auto packed = slots[(size_t) (index % capacity)].load(std::memory_order_acquire);
        const auto sequence = packed >> sequenceShift;
        const auto expected = (index + 1) & sequenceMask;

        // At index 6 the expected number is 7: a slot holding 71 is 64 ahead and is skipped, while
        // 0 or an older number ends the read.
        if (sequence != expected)
        {
            // Overwritten by a newer message: skip it. Not written yet: read it next time.
            if (((sequence - expected) & sequenceMask) < (sequenceMask >> 1) && sequence != 0)
                continue;
            break;
        }

        const auto length = (int) ((packed >> 24) & 0x3);
        const auto b0 = (int) (packed & 0xff), b1 = (int) ((packed >> 8) & 0xff), b2 = (int) ((packed >> 16) & 0xff);
        destination.add(length == 3 ? juce::MidiMessage(b0, b1, b2) : juce::MidiMessage(b0, b1));
    }
    return index;
}
