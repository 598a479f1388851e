#pragma once

#include <juce_core/juce_core.h>

// The local file that stands for a download address: a preset download
// (base address + "presets/download_preset/", parameters "product_name" and "preset_name") is the
// preset file in the user's presets folder; any other web address is its cleaned, decoded path
// below the downloads folder (a preview "..._p.mp3" included: it stays its own file).
//
// Addresses and their parameters come from the web service and from stored items, so they are
// treated as hostile: anything that is not a web address, a path with ".." segments or a drive
// prefix, and names with separators give juce::File() rather than a file outside the presets or
// downloads folder. The flag is not used. Any thread; it only computes paths.
juce::File getLocalFileForDownload(juce::URL url, bool unused = false);

// `relative` (separators "/") joined below `folder`; juce::File() when it is empty or would not
// stay inside the folder: ".." segments, drive prefixes, home references. Leading separators
// are read as the join itself, not as the root of the file system.
juce::File safeChildFile(const juce::File& folder, juce::String relative);
