#pragma once

#include <juce_core/juce_core.h>

// One audio source an AUDIO modulator can follow: a pair of channels of the processor's road,
// starting at firstChannel. A set flag makes the audio modulator's editor show the LFO icon for
// the source.
struct ModSource
{
    juce::String identifier;
    juce::String displayName;
    int firstChannel = 0;
    juce::uint8 flags = 0;

    bool operator==(const ModSource& other) const noexcept
    {
        return identifier == other.identifier && displayName == other.displayName && firstChannel == other.firstChannel && flags == other.flags;
    }
    bool operator!=(const ModSource& other) const noexcept { return !operator==(other); }
};
