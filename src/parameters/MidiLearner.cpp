#include "parameters/MidiLearner.h"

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

    identifier = filtered;
    if (displayName.isEmpty())
        displayName = text;

    sendChangeMessage();
    return true;
}

void MidiLearner::setInverted(bool shouldBeInverted)
{
    if (inverted.exchange(shouldBeInverted) != shouldBeInverted)
        sendChangeMessage();
}

void MidiLearner::initialiseNames(const juce::String& newHostName, const juce::String& newDisplayName, const juce::String& newIdentifier)
{
    hostName = newHostName;
    displayName = newDisplayName;
    identifier = newIdentifier.isNotEmpty() ? newIdentifier : juce::String(noIdentifier);
}
