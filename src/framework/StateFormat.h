#pragma once

#include "framework/StateKeys.h"

#include <juce_data_structures/juce_data_structures.h>

// Reading, checking and writing a processor's state tree (layout in StateKeys.h) in its two forms:
// the host chunk (tree stream) and the ".fx" preset file (XML).
//
// Every reader gives an invalid tree for anything it does not fully accept; nothing here changes a
// processor. Pure functions; safe on any thread.
namespace StateFormat
{
enum class Verdict
{
    usable,
    unreadable,     // empty, cut, corrupt, not a tree at all
    wrongType,      // a tree, but not a processor state (another root type)
    noVersion,      // no readable format version
    newerVersion,   // written by a newer build
    otherProcessor, // the state of another kind of processor
};

// Whether `state` can be applied to a processor of type `plugType`. The root type is checked only
// when `checkRootType` is set: an embedded processor's state sits under a child named by its
// plug-in id.
Verdict check(const juce::ValueTree& state, int plugType, bool checkRootType = true);
juce::String describe(Verdict verdict);

//==================================================================================================
// `tree` itself, or a copy without the properties whose number (or a number in whose array) is
// not finite.
juce::ValueTree withFiniteNumbersOnly(const juce::ValueTree& tree);

// Host chunk. Both writers leave out properties whose number is not finite (readers refuse such
// numbers as damage, so one would make the whole state unreadable).
juce::MemoryBlock writeChunk(const juce::ValueTree& state);
// The state the chunk holds when it is one complete tree stream; invalid otherwise (not checked
// against a processor: see check).
juce::ValueTree readChunk(const void* data, int sizeInBytes);

//==================================================================================================
// Preset files.
// The XML text of a preset as it is written to a ".fx" file; empty when the tree holds names that
// XML cannot carry.
juce::String presetText(const juce::ValueTree& state);
// The tree of a preset's XML text, or invalid.
juce::ValueTree parsePreset(const juce::String& xmlText);
// The tree of a ".fx" file, or invalid (missing, too large, not UTF-8, not XML, not a tree).
juce::ValueTree readPreset(const juce::File& file);
// Writes the preset atomically; false (and the old file untouched) on any failure.
bool writePreset(const juce::File& file, const juce::ValueTree& state);

// The metadata child of a state (type "meta"); an empty "meta" tree when there is none.
juce::ValueTree metadataOf(const juce::ValueTree& state);

//==================================================================================================
// The readable dump of a tree: one line per node and per property, indented by depth.
juce::String dump(const juce::ValueTree& tree);
// Saves dump(tree) atomically as the desktop file "vt_debug_recursive.txt"; false, writing
// nothing, without a desktop folder.
bool writeDebugDump(const juce::ValueTree& tree);
} // namespace StateFormat
