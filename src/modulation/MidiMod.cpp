/*
 * Turns MIDI messages into a stepped modulation signal. computeBlock walks the block's messages,
 * valueOf reads the followed value from each, and the curve maps it before it is stretched from
 * 0..1 to -1..1. The unmapped input is carried from block to block in the ModState, so each state
 * holds its own. midiType is atomic, so it can be changed while blocks are computed.
 */
#include "modulation/MidiMod.h"

#include "parameters/TreeNumbers.h"

#include <cmath>

MidiMod::MidiMod() : AutoMod(MIDI)
{
    curve.addNode(0.0f, 0.0f);
    curve.addNode(1.0f, 1.0f);
    curve.refreshCurve(0.0f, 1.0f);
}

MidiMod::~MidiMod() = default;

void MidiMod::setMidiType(int type) noexcept
{
    if (juce::isPositiveAndBelow(type, numMidiTypes))
        midiType.store(type);
}

// -1 can mean "no value" because 0 is a real input. JUCE counts a note-on with velocity 0 as a
// note-off, so Velocity skips it and Release reads it as 0.
float MidiMod::valueOf(const juce::MidiMessage& message, int type) noexcept
{
    switch (type)
    {
        case Velocity:
            return message.isNoteOn() ? message.getFloatVelocity() : -1.0f;
        case Aftertouch:
            if (message.isChannelPressure())
                return message.getChannelPressureValue() / 127.0f;
            return message.isAftertouch() ? message.getAfterTouchValue() / 127.0f : -1.0f;
        case MPE_X:
            return message.isPitchWheel() ? message.getPitchWheelValue() / 16383.0f : -1.0f;
        case MPE_Y:
            return message.isControllerOfType(mpeYController) ? message.getControllerValue() / 127.0f : -1.0f;
        case Note:
            return message.isNoteOn() ? message.getNoteNumber() / 127.0f : -1.0f;
        case Release:
            return message.isNoteOff() ? message.getFloatVelocity() : -1.0f;
        default:
            return -1.0f;
    }
}

void MidiMod::computeBlock(ModState& state, const BlockContext& context)
{
    const int type = midiType.load(std::memory_order_relaxed);
    const int n = context.numSamples;
    float* out = state.getValues();

    // The input held from the block before lives in the state's position (MPE X rests at the
    // middle until the wheel moves).
    if (!state.gate)
    {
        state.position = type == MPE_X ? 0.5 : 0.0;
        state.gate = true;
    }
    // The input is kept unmapped and mapped again here, so a changed curve also applies to a value
    // received in an earlier block.
    float input = (float) state.position;
    float mapped = curve.getValueAt(input);

    int written = 0;
    if (context.midi != nullptr)
    {
        for (const auto metadata : *context.midi)
        {
            // Only channel messages carry a value; skipping the rest keeps a long system exclusive
            // from being copied (and allocated) into a juce::MidiMessage here.
            if (metadata.numBytes < 1 || metadata.numBytes > 3 || (metadata.data[0] & 0xf0) == 0xf0)
                continue;
            const float v = valueOf(metadata.getMessage(), type);
            if (v < 0.0f)
                continue;
            // With n = 8 and a message at 3, samples 0 to 2 keep the old value and 3 to 7 get the
            // new one. A position at or past n leaves the new value to the next block.
            const int at = juce::jlimit(0, n, metadata.samplePosition);
            for (; written < at; ++written)
                out[written] = 2.0f * mapped - 1.0f;
            input = juce::jlimit(0.0f, 1.0f, v);
            mapped = curve.getValueAt(input);
        }
    }
    for (; written < n; ++written)
        out[written] = 2.0f * mapped - 1.0f;

    state.position = input;
    state.inputLevel.store(input, std::memory_order_relaxed);
}

void MidiMod::saveExtraState(juce::ValueTree& tree) const
{
    tree.setProperty("midiType", (int) getMidiType(), nullptr);
    // Removing the old child first keeps repeated saves into one tree from piling up curves.
    tree.removeChild(tree.getChildWithName(Curve::stateType), nullptr);
    tree.appendChild(curve.createState(), nullptr);
}

void MidiMod::loadExtraState(const juce::ValueTree& tree)
{
    if (const auto type = TreeNumbers::readInt(tree, "midiType", 0, numMidiTypes - 1))
        setMidiType(*type);
    if (curve.loadState(tree.getChildWithName(Curve::stateType)))
        curve.refreshCurve(0.0f, 1.0f);
}
