#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Orders items of a tree by one property's text (natural order, case ignored), then by a second
// property when one is set. For juce::ValueTree::sort, which neither records an undo step nor
// keeps equal items in order.
class ValueTreeSorter
{
public:
    explicit ValueTreeSorter(juce::Identifier property = "title", juce::Identifier secondProperty = {});

    // Negative when a sorts before b, positive after, 0 when equal. Also 0 when either tree is
    // invalid, no property is set or a has no property at all.
    int compareElements(const juce::ValueTree& a, const juce::ValueTree& b) const;

    juce::Identifier getProperty() const { return property; }
    juce::Identifier getSecondProperty() const { return secondProperty; }

private:
    static int compareText(const juce::var& a, const juce::var& b);

    juce::Identifier property, secondProperty;
};
