/*
 * Offers every valid message of a block to each parameter on the audio thread, and later completes
 * on the message thread what the parameters noted down.
 */
#include "parameters/MidiLearnHandler.h"

MidiLearnHandler::MidiLearnHandler(const juce::Array<MidiParam*>& parameters)
    : params(parameters)
{
}

MidiLearnHandler::~MidiLearnHandler()
{
    stop();
}

void MidiLearnHandler::processBlock(const juce::MidiBuffer& midi, bool feedMonitor) noexcept
{
    if (midi.isEmpty())
        return;

    if (feedMonitor)
        recentMessages->push(midi);

    for (const auto metadata : midi)
    {
        const auto incoming = MidiMessageParsed::parse(metadata.data, metadata.numBytes);
        if (!incoming.isValid())
            continue;

        for (auto* parameter : params)
        {
            if (parameter == nullptr)
                continue;

            // Learning uses the message up for this parameter only; the others in the list still
            // get it.
            if (parameter->learnFromMidi(incoming))
                continue;

            parameter->handleIncomingMidi(incoming);
        }
    }
}

void MidiLearnHandler::deliverPendingChanges()
{
    // By index: a notification may reach code that adds parameters to the list.
    for (int i = 0; i < params.size(); ++i)
    {
        if (auto* parameter = params[i])
        {
            // Adoption comes first, so that a new mapping has been taken over before the value
            // change it caused is announced.
            parameter->adoptLearnedMapping();
            parameter->deliverPendingMidiChange();
        }
    }

    if (onDelivery)
        onDelivery();
}
