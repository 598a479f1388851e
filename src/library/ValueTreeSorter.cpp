/*
 * Compares two items by their properties' text in natural order, so "Take 2" comes before "Take
 * 10".
 */
#include "library/ValueTreeSorter.h"

ValueTreeSorter::ValueTreeSorter(juce::Identifier p, juce::Identifier second) : property(std::move(p)), secondProperty(std::move(second)) {}

int ValueTreeSorter::compareText(const juce::var& a, const juce::var& b)
{
    return a.toString().compareNatural(b.toString(), false);
}

int ValueTreeSorter::compareElements(const juce::ValueTree& a, const juce::ValueTree& b) const
{
    if (!a.isValid() || !b.isValid() || property.isNull() || a.getNumProperties() == 0)
        return 0;

    // A property that an item lacks reads as empty text, so two items without it tie and go on to
    // the second.
    const auto first = compareText(a[property], b[property]);
    if (first != 0 || secondProperty.isNull())
        return first;
    return compareText(a[secondProperty], b[secondProperty]);
}
