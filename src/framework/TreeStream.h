#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The compact tree-stream form of a juce::ValueTree (the host chunk, settings and user files).
//
// Writing uses juce::ValueTree::writeToStream. Reading does not use juce::ValueTree::readFromStream:
// that reader returns whatever it managed to read from a cut stream as a valid tree, allocates what
// a corrupt count asks for before it looks at the data, and asserts on damaged input. This reader
// accepts the same format and nothing else: every count and length must fit into the bytes that
// are left, strings must be null-terminated UTF-8, nesting is limited, numbers must be finite, and
// the whole block must be exactly one tree. Anything else gives an invalid tree, never a partial one.
//
// Pure functions; safe on any thread.
namespace TreeStream
{
// Deeper trees are refused. A processor state nests a few levels per embedded processor.
inline constexpr int maxDepth = 128;

juce::MemoryBlock write(const juce::ValueTree& tree);

// The tree held by the block, or an invalid tree when the block is anything but one well-formed
// tree (empty, cut, padded, corrupt, too deep).
juce::ValueTree read(const void* data, size_t numBytes);
inline juce::ValueTree read(const juce::MemoryBlock& block) { return read(block.getData(), block.getSize()); }
} // namespace TreeStream
