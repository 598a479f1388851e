/*
 * Builds the display form in one pass over the text, deciding on spaces and capitals from the
 * current character, the last one written and whether a separator came just before.
 */
#include "online/ProperName.h"

namespace
{
bool isSeparator(juce::juce_wchar c)
{
    return c == '_' || juce::CharacterFunctions::isWhitespace(c);
}
} // namespace

juce::String toProperName(const juce::String& raw)
{
    juce::String result;
    auto p = raw.getCharPointer();
    if (p.isEmpty())
        return result;

    auto c = p.getAndAdvance();
    if (!isSeparator(c))
        result << juce::String::charToString(juce::CharacterFunctions::toUpperCase(c));
    bool afterSeparator = isSeparator(c);

    while (!p.isEmpty())
    {
        c = p.getAndAdvance();
        // Taken from the output, where separators are never copied: in "deep_House" the "H" sees
        // "p" and gets its space here, and the whitespace test below then prevents a second one.
        const auto last = result.getLastCharacter();
        if (juce::CharacterFunctions::isUpperCase(c) && juce::CharacterFunctions::isLowerCase(last))
            result << ' ';

        if (!isSeparator(c))
        {
            if (afterSeparator)
            {
                // An empty result has no last character, so a leading separator still gives a space.
                if (result.isEmpty() || !juce::CharacterFunctions::isWhitespace(result.getLastCharacter()))
                    result << ' ';
                result << juce::String::charToString(juce::CharacterFunctions::toUpperCase(c));
            }
            else
            {
                result << juce::String::charToString(c);
            }
        }
        // Only remembered, so separators at the end of the text add no space.
        afterSeparator = isSeparator(c);
    }
    return result;
}
