#pragma once

#include <juce_core/juce_core.h>

// Paths stored by a session on another system (scenes, library trees, download addresses) may use
// back slashes and a "C:" drive. Such a path gets this platform's separator and loses the drive,
// so that it names the same place below the root here. A path without a back slash is returned
// untouched: it was written here, or by a system that already agrees.
//
// Header-only and free of state so that every subsystem (the DSP library's audio clip as well as
// the web client and the content library) uses this one rule. Any thread.
inline juce::String cleanFilePath(juce::String path)
{
    if (!path.containsChar('\\'))
        return path;

    const auto separator = juce::File::getSeparatorString();
    path = path.replace("\\", separator);
    if (path.startsWith("C:"))
        path = path.replace("C:" + separator, separator);
    return path;
}
