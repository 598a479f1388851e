#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace ovlin::online
{
// Pictures come from the web service and from the user's disk, so they are read as hostile: a
// small file may declare an image whose decoding would take gigabytes, and a broken one must not
// bring the program down.

// The width and height a PNG or JPEG stream declares in its header; empty when the stream is
// neither or the header cannot be read. Reads from the stream's current position onwards and
// leaves the position wherever the reading stopped.
std::optional<juce::Point<int>> declaredImageSize(juce::InputStream& in);

// More than this many declared pixels (about 64 MB decoded) is refused.
constexpr juce::int64 maxDecodedPicturePixels = 16000000;

// The picture of a PNG or JPEG file (found by its signature), decoded only when its header
// declares at least one pixel a side and at most `maxPixels` pixels; an invalid image otherwise,
// also for any other kind of file, files that cannot be read and PNG files with broken data.
// A JPEG cut short is decoded as far as it goes.
//
// The framework's own PNG reader is not used for these files: built against the system's PNG
// library its error handler returns into a stack frame that is gone, so a damaged PNG crashes
// the process. Here both kinds are read through the system libraries with error handlers that
// fail cleanly. Any thread.
juce::Image decodePictureWithinLimit(const juce::File& file, juce::int64 maxPixels = maxDecodedPicturePixels);
} // namespace ovlin::online
