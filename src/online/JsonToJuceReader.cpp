#include "online/JsonToJuceReader.h"

#include "framework/SharedDefinitions.h"
#include "framework/StateFiles.h"
#include "framework/ThreadStop.h"

#include <cmath>

namespace
{
// False when any number in the value is infinite: JUCE's parser gives infinity for a literal too
// large for a double, which JSON cannot mean. (The pre-check has bounded the nesting.)
bool allNumbersFinite(const juce::var& value)
{
    if (value.isDouble())
        return std::isfinite((double) value);
    if (const auto* array = value.getArray())
    {
        for (const auto& element : *array)
            if (!allNumbersFinite(element))
                return false;
        return true;
    }
    if (auto* object = value.getDynamicObject())
        for (const auto& member : object->getProperties())
            if (!allNumbersFinite(member.value))
                return false;
    return true;
}
} // namespace

JsonToJuceReader::JsonToJuceReader() : juce::Thread("json reader thread") {}

JsonToJuceReader::~JsonToJuceReader()
{
    ovlin::threads::stopAndWait(*this);
}

bool JsonToJuceReader::passesPrecheck(const juce::String& json, int depthLimit)
{
    int depth = 0;
    bool inString = false, escaped = false, stringWasEmpty = false;
    int stringLength = 0;
    // Digits of the number being passed: JUCE's parser gathers a number's whole part in a 64-bit
    // integer and its exponent in an int, and neither may overflow.
    juce::juce_wchar beforeRun = 0, beforeThat = 0, previous = 0, previousButOne = 0;
    int significantDigits = 0;
    bool inRun = false;
    // A minus sign outside a string must be followed by a digit (blanks between are let through,
    // as JUCE's parser skips them): that parser takes whatever character comes next as the first
    // digit, so "-[" or "-," would start a whole part from the bracket's or comma's code, which
    // the digit counting below does not see.
    bool awaitingDigit = false;
    for (auto p = json.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (!inString)
        {
            if (awaitingDigit && !juce::CharacterFunctions::isWhitespace(c))
            {
                if (c < '0' || c > '9')
                    return false;
                awaitingDigit = false;
            }
            if (c == '-')
                awaitingDigit = true;
            if (c >= '0' && c <= '9')
            {
                if (!inRun)
                {
                    inRun = true;
                    significantDigits = 0;
                    beforeRun = previous;
                    beforeThat = previousButOne;
                }
                if (c != '0' || significantDigits > 0)
                    ++significantDigits;
                const bool exponent = beforeRun == 'e' || beforeRun == 'E' || ((beforeRun == '+' || beforeRun == '-') && (beforeThat == 'e' || beforeThat == 'E'));
                // Digits after a point are a fraction only after a whole part: JUCE's parser
                // reads "-.5" into its integer.
                const bool fraction = beforeRun == '.' && beforeThat >= '0' && beforeThat <= '9';
                if (!fraction && significantDigits > (exponent ? 9 : 18))
                    return false;
            }
            else
                inRun = false;
            previousButOne = previous;
            previous = c;
        }
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
            {
                inString = false;
                stringWasEmpty = stringLength == 0;
                continue;
            }
            ++stringLength;
            continue;
        }
        if (c == '"')
        {
            inString = true;
            stringLength = 0;
        }
        else if (c == ':' && stringWasEmpty)
            return false; // a member named ""
        else if (c == '{' || c == '[')
        {
            if (++depth > depthLimit)
                return false;
        }
        else if (c == '}' || c == ']')
            --depth;
        if (!juce::CharacterFunctions::isWhitespace(c))
            stringWasEmpty = false;
    }
    return !awaitingDigit;
}

bool JsonToJuceReader::ReadJsonSynchronous(const juce::String& json, juce::ValueTree& tree)
{
    target = tree;
    parsed = juce::var();
    if (!passesPrecheck(json, maxNestingDepth))
        return false;

    const auto result = juce::JSON::parse(json, parsed);
    if (result.failed() || !allNumbersFinite(parsed))
    {
        parsed = juce::var();
        return false;
    }
    if (parsed.isObject() || parsed.isArray())
        ReadObject(parsed, tree, 0);
    return true;
}

bool JsonToJuceReader::ReadObject(const juce::var& value, juce::ValueTree& tree, int depth)
{
    if (value.isArray())
    {
        ReadArray(value, tree, depth + 1);
        return true;
    }
    auto* object = value.getDynamicObject();
    if (object == nullptr)
        return false;

    const auto& members = object->getProperties();
    for (int i = members.size(); --i >= 0;)
    {
        const auto name = members.getName(i).toString();
        if (name.isEmpty())
            continue;
        const auto& member = members.getValueAt(i);
        if (member.isArray() || member.getDynamicObject() != nullptr)
        {
            juce::ValueTree child(name);
            tree.appendChild(child, nullptr);
            ReadObject(member, child, depth + 1);
        }
        else
            tree.setProperty(name, member, nullptr);
    }
    return true;
}

void JsonToJuceReader::ReadArray(const juce::var& value, juce::ValueTree& tree, int depth)
{
    const auto* elements = value.getArray();
    if (elements == nullptr)
        return;
    for (int i = 0; i < elements->size(); ++i)
    {
        const auto& element = elements->getReference(i);
        if (element.isArray() || element.getDynamicObject() != nullptr)
        {
            juce::ValueTree child("object");
            tree.appendChild(child, nullptr);
            ReadObject(element, child, depth + 1);
        }
        else
            AddPropertyToTree(juce::String(i), element, tree);
    }
}

void JsonToJuceReader::AddPropertyToTree(const juce::String& name, const juce::var& value, juce::ValueTree& tree)
{
    if (name.isNotEmpty())
        tree.setProperty(name, value.toString(), nullptr);
}

void JsonToJuceReader::AddChildToTree(const juce::String& type, juce::ValueTree& tree)
{
    if (type.isNotEmpty())
        tree.appendChild(juce::ValueTree(type), nullptr);
}

void JsonToJuceReader::saveToFile()
{
    if (!target.hasProperty("artist") || !target.hasProperty("filename"))
        return;
    const auto name = target["artist"].toString() + "_" + target["filename"].toString();
    // The names come from the service: anything that could climb out of the folder writes nothing.
    if (name.containsAnyOf("/\\:") || name.contains("..") || name.containsChar(0) || !StateFiles::isSafeFileName(name))
        return;
    const auto folder = appDir().getChildFile("TrackData");
    if (!folder.isDirectory() && !folder.createDirectory())
        return;
    const auto file = folder.getChildFile(name);
    if (!StateFiles::isInside(file, folder))
        return;
    juce::MemoryOutputStream out;
    target.writeToStream(out);
    if (!StateFiles::writeAtomically(file, out.getData(), out.getDataSize()))
        return;
    savedPath = target["path"].toString();
    sendChangeMessage();
}

void JsonToJuceReader::run()
{
    if (optionalLock != nullptr)
    {
        const juce::ScopedLock sl(*optionalLock);
        ReadObject(parsed, target, 0);
    }
    else
        ReadObject(parsed, target, 0);
}
