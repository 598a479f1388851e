#pragma once

#include <juce_core/juce_core.h>

// Paths that the web service or a Windows machine wrote with back slashes, made usable here: the
// back slashes become "/" and, only then, a Windows drive prefix "C:/" becomes a plain "/". Text
// without a back slash is returned as it is. The result is still untrusted text: callers that
// join it below a folder check that the file stays inside it.
inline juce::String cleanFilePath(juce::String path)
{
    if (!path.containsChar('\\'))
        return path;

    path = path.replaceCharacter('\\', '/');
    if (path.startsWith("C:"))
        path = path.replace("C:/", "/");
    return path;
}
