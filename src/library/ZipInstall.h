#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// Unpacking a downloaded content pack into a folder, all or nothing. Every entry is inflated into a
// scratch folder inside the target first and checked against the archive's own directory (its
// size and CRC-32); only when every entry is good are the files renamed into place, and a failed
// rename puts back every file replaced before it. A failure leaves the target as it was.
//
// Pure functions on files; callers serialise installs into the same folder (the library installs on
// the message thread).
namespace ZipInstall
{
// One file header of an archive's central directory, as stored.
struct DirectoryRecord
{
    juce::String name;
    juce::uint32 crc32 = 0;
    juce::int64 compressedSize = 0;
    juce::int64 uncompressedSize = 0;
    int method = 0;
    int flags = 0;
    juce::uint32 externalAttributes = 0;
};

// The central directory's file headers in directory order (the order juce::ZipFile lists its
// entries in); nothing when the end record or any header is missing or damaged.
std::optional<std::vector<DirectoryRecord>> readCentralDirectory(const juce::File& zip);

// Unpacks `zip` into `target` when every entry's name stays inside the target (no absolute path,
// no drive, no "..", no symbolic link entry, no path through an existing link), the sizes the
// archive declares add up to at most `maxTotalBytes`, and every entry inflates to exactly its
// declared size with its declared CRC-32 (reading stops one byte past the declared size). Files
// that exist are replaced by a rename over them. True when every entry was placed; on false
// nothing under `target` has changed.
bool unpack(const juce::File& zip, const juce::File& target, juce::int64 maxTotalBytes);
} // namespace ZipInstall
