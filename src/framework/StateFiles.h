#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

// File handling shared by the preset, settings and user files: atomic writes, bounded reads, a
// strict XML reader, and the rules that keep names from outside (a state chunk, a preset's
// metadata, the web service) from pointing a file operation anywhere but where it belongs.
//
// Pure functions on files; safe on any thread (callers serialise writes to the same file).
namespace StateFiles
{
// Files larger than this are not read: no state or preset of this framework comes near it.
inline constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;
// Deeper XML is refused before it is parsed (the parser recurses per level).
inline constexpr int maxXmlDepth = 128;

//==================================================================================================
// Writing. The data goes to a temporary file beside the target, which is then renamed over the
// target, so a reader sees the old file or the new one and a failed write leaves the old one as it
// was. Creates the target's folder when it is missing. False when anything fails.
//
// Who may read the written file: whoever the process's file creation mask lets (presets, the
// library), or its owner alone (mode 0600 whatever the mask: the account and the settings). The
// rename keeps the temporary file's mode, so that mode is set before a byte is written.
enum class Readers
{
    asMaskAllows,
    ownerOnly
};
bool writeAtomically(const juce::File& target, const void* data, size_t numBytes, Readers readers = Readers::asMaskAllows);
bool writeAtomically(const juce::File& target, const juce::MemoryBlock& data, Readers readers = Readers::asMaskAllows);
bool writeTextAtomically(const juce::File& target, const juce::String& text, Readers readers = Readers::asMaskAllows);

//==================================================================================================
// Reading. The whole file when it exists, is a regular file, and is not larger than the limit.
std::optional<juce::MemoryBlock> readFile(const juce::File& file, juce::int64 maxBytes = maxFileBytes);

// Parses XML text without following any document type definition or external entity (a document
// that declares one is refused). Refuses a text that is not exactly one root element with every
// element closed by its own tag and only layout around it, a processing instruction after the
// root has begun, nesting deeper than maxXmlDepth, or any parse error. Null on failure.
std::unique_ptr<juce::XmlElement> parseXml(const juce::String& text);
// The file read with readFile and parsed with parseXml; null on failure. The bytes must be UTF-8
// (an optional byte-order mark is allowed).
std::unique_ptr<juce::XmlElement> readXmlFile(const juce::File& file);

// True when the bytes are UTF-8 by the letter (RFC 3629: no overlong form, no surrogate, nothing
// past U+10FFFF, no sequence cut short) and hold no NUL. JUCE's own check lets some of these
// through, and a string made of them reads and writes past its end.
bool isStrictUtf8(const char* bytes, size_t numBytes);

// XML to tree and back. fromXml drops whitespace between elements and refuses text content and
// anything nested deeper than maxXmlDepth. toXml refuses (null) a tree whose type or property
// names could not be read back as XML names, instead of writing a file nobody can load.
juce::ValueTree fromXml(const juce::XmlElement& xml);
std::unique_ptr<juce::XmlElement> toXml(const juce::ValueTree& tree);
bool hasXmlSafeNames(const juce::ValueTree& tree);

//==================================================================================================
// Names.
// True for a name that can stand as one path component inside a folder of ours: not empty, not
// "." or "..", no separators ("/", "\\", ":"), no control characters, no leading or trailing
// space, not starting with "." or "~", at most 200 characters.
bool isSafeFileName(const juce::String& name);
// `text` reduced to letters, digits and the characters of `alsoAllowed`, with leading dots and
// spaces removed and the result cut to 200 characters (it may come out empty).
juce::String reduceToFileName(const juce::String& text, const juce::String& alsoAllowed);
// True when `file` lies inside `folder` (at any depth) once both are made absolute and ".." is
// resolved; the folder itself does not count.
bool isInside(const juce::File& file, const juce::File& folder);
} // namespace StateFiles
