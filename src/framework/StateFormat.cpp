/*
 * Turns a state tree into chunk bytes or preset XML and back, and judges whether a tree that was
 * read fits a given processor. Writing passes the tree through finiteCopy first, then hands it to
 * TreeStream or StateFiles for the encoding. Reading goes the other way and does not call check,
 * so a caller must run it on the result before applying the tree. Properties read from XML are
 * text (or binary) while a chunk can hold integers, which is why check takes its numbers through
 * wholeNumber.
 */
#include "framework/StateFormat.h"

#include "framework/StateFiles.h"
#include "framework/TreeStream.h"

#include <cmath>
#include <optional>

namespace
{
// A whole number from a property: an integer as written to a stream, or its text as read from XML.
std::optional<juce::int64> wholeNumber(const juce::var& value)
{
    if (value.isInt() || value.isInt64())
        return (juce::int64) value;

    if (value.isString())
    {
        const auto text = value.toString().trim();
        const auto digits = text.startsWithChar('-') ? text.substring(1) : text;
        // At most 12 digits, so the conversion cannot overflow 64 bits. "-5" passes; "-", "+1" and
        // "1.0" do not.
        if (digits.isEmpty() || digits.length() > 12 || !digits.containsOnly("0123456789"))
            return std::nullopt;
        return text.getLargeIntValue();
    }
    return std::nullopt;
}

// Looks at doubles and, through nested arrays, their items. Any other value counts as finite,
// including text such as "nan".
bool isFiniteValue(const juce::var& value)
{
    if (value.isDouble())
        return std::isfinite((double) value);
    if (const auto* items = value.getArray())
        for (const auto& item : *items)
            if (!isFiniteValue(item))
                return false;
    return true;
}

bool hasNonFiniteNumbers(const juce::ValueTree& tree)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (!isFiniteValue(tree.getProperty(tree.getPropertyName(i))))
            return true;
    for (const auto& child : tree)
        if (hasNonFiniteNumbers(child))
            return true;
    return false;
}

// The by-value parameter is a handle to the same nodes, so this changes the caller's tree; pass a
// copy when the original must stay as it is.
void removeNonFiniteNumbers(juce::ValueTree tree)
{
    // Backwards, because removing a property shifts the ones after it down by one index.
    for (int i = tree.getNumProperties(); --i >= 0;)
        if (const auto name = tree.getPropertyName(i); !isFiniteValue(tree.getProperty(name)))
            tree.removeProperty(name, nullptr);
    for (auto child : tree)
        removeNonFiniteNumbers(child);
}

// A state must stay loadable: readers refuse non-finite numbers as damage, so a key whose value
// went non-finite (an effect that stored what it was given unchecked) is left out, and loads as
// missing, rather than making the whole state unreadable.
juce::ValueTree finiteCopy(const juce::ValueTree& tree)
{
    // The usual tree has nothing to remove and comes back uncopied, so the result may share its
    // nodes with the argument: treat it as read-only.
    if (!tree.isValid() || !hasNonFiniteNumbers(tree))
        return tree;
    auto copy = tree.createCopy();
    removeNonFiniteNumbers(copy);
    return copy;
}

void dumpNode(const juce::ValueTree& tree, int depth, juce::String& out)
{
    const juce::String indent = juce::String::repeatedString("    ", depth);
    out << indent << tree.getType().toString() << juce::newLine;

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName(i);
        const auto& value = tree.getProperty(name);
        out << indent << "  " << name.toString() << " = ";
        if (auto* block = value.getBinaryData())
            out << "<" << (int) block->getSize() << " bytes>";
        else
            out << value.toString();
        out << juce::newLine;
    }

    for (const auto& child : tree)
        dumpNode(child, depth + 1, out);
}
} // namespace

namespace StateFormat
{
Verdict check(const juce::ValueTree& state, int plugType, bool checkRootType)
{
    if (!state.isValid())
        return Verdict::unreadable;
    if (checkRootType && !state.hasType(StateKeys::pluginState))
        return Verdict::wrongType;

    // A missing property is neither integer nor text and ends as noVersion, as does 0. With
    // currentVersion at 1, both the integer 1 and the text "1" pass, and 2 gives newerVersion. The
    // version is judged before plugType, so a newer state is reported as newer even if its type
    // differs too.
    const auto version = wholeNumber(state.getProperty(StateKeys::version));
    if (!version || *version < 1)
        return Verdict::noVersion;
    if (*version > StateKeys::currentVersion)
        return Verdict::newerVersion;

    const auto type = wholeNumber(state.getProperty(StateKeys::plugType));
    if (!type || *type != plugType)
        return Verdict::otherProcessor;

    return Verdict::usable;
}

juce::String describe(Verdict verdict)
{
    switch (verdict)
    {
        case Verdict::usable:
            return "usable";
        case Verdict::unreadable:
            return "unreadable or damaged";
        case Verdict::wrongType:
            return "not a processor state";
        case Verdict::noVersion:
            return "no format version";
        case Verdict::newerVersion:
            return "written by a newer version";
        case Verdict::otherProcessor:
            return "the state of another processor";
    }
    return {};
}

juce::ValueTree withFiniteNumbersOnly(const juce::ValueTree& tree)
{
    return finiteCopy(tree);
}

//==================================================================================================
juce::MemoryBlock writeChunk(const juce::ValueTree& state)
{
    return TreeStream::write(finiteCopy(state));
}

juce::ValueTree readChunk(const void* data, int sizeInBytes)
{
    // Refuses negative sizes before the cast to size_t, which would turn -1 into a huge length.
    if (data == nullptr || sizeInBytes <= 0)
        return {};
    return TreeStream::read(data, (size_t) sizeInBytes);
}

//==================================================================================================
juce::String presetText(const juce::ValueTree& state)
{
    if (auto xml = StateFiles::toXml(finiteCopy(state)))
        return xml->toString();
    return {};
}

juce::ValueTree parsePreset(const juce::String& xmlText)
{
    if (auto xml = StateFiles::parseXml(xmlText))
        return StateFiles::fromXml(*xml);
    return {};
}

juce::ValueTree readPreset(const juce::File& file)
{
    if (auto xml = StateFiles::readXmlFile(file))
        return StateFiles::fromXml(*xml);
    return {};
}

bool writePreset(const juce::File& file, const juce::ValueTree& state)
{
    const auto text = presetText(state);
    // Empty text means toXml refused the tree; stopping here keeps an existing preset from being
    // replaced by an empty file.
    if (text.isEmpty())
        return false;
    return StateFiles::writeTextAtomically(file, text);
}

juce::ValueTree metadataOf(const juce::ValueTree& state)
{
    // A child that is found shares its nodes with the state, so edits to it change the state. The
    // fallback tree is not attached, and edits to it stay out of the state.
    const auto meta = state.getChildWithName(StateKeys::meta);
    return meta.isValid() ? meta : juce::ValueTree(StateKeys::meta);
}

//==================================================================================================
juce::String dump(const juce::ValueTree& tree)
{
    juce::String out;
    // An invalid tree dumps as empty text, so writeDebugDump then writes an empty file.
    if (tree.isValid())
        dumpNode(tree, 0, out);
    return out;
}

bool writeDebugDump(const juce::ValueTree& tree)
{
    const auto desktop = juce::File::getSpecialLocation(juce::File::userDesktopDirectory);
    if (!desktop.isDirectory())
        return false;
    return StateFiles::writeTextAtomically(desktop.getChildFile(StateKeys::debugDumpFileName), dump(tree));
}
} // namespace StateFormat
