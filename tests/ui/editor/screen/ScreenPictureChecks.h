#pragma once

// Label checks for the editor sheets, beside the shared ones in common/PictureChecks.h: which
// labels' text is wider than their box (JUCE squashes such text to fit), so that a sheet can hold
// its editor to the ones known today, and ink in the box of every label the picture shows.

#include "common/PictureChecks.h"

#include <functional>
#include <set>

namespace ovlin::test::pictures
{
inline void forEachShownLabel(const juce::Component& root, const std::function<void(const juce::Label&)>& visit)
{
    std::function<void(const juce::Component&)> walk = [&](const juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (!child->isVisible() || child->getWidth() <= 0 || child->getHeight() <= 0)
                continue;
            if (auto* label = dynamic_cast<const juce::Label*>(child); label != nullptr && label->getText().isNotEmpty() && !label->isBeingEdited())
                visit(*label);
            walk(*child);
        }
    };
    walk(root);
}

// The texts of the visible labels under `root` that are wider than their box at the label's font.
inline std::set<juce::String> labelsNotFitting(const juce::Component& root)
{
    std::set<juce::String> found;
    forEachShownLabel(root, [&](const juce::Label& label)
                      {
                          const auto textArea = label.getBorderSize().subtractedFrom(label.getLocalBounds());
                          const auto font = label.getLookAndFeel().getLabelFont(const_cast<juce::Label&>(label));
                          if (font.getStringWidthFloat(label.getText()) > (float) textArea.getWidth() + 1.0f)
                              found.insert(label.getText()); });
    return found;
}

// No label under `root` is too wide but those in `known`.
inline ::testing::AssertionResult onlyKnownLabelsTooWide(const juce::Component& root, const std::set<juce::String>& known)
{
    juce::StringArray unexpected;
    for (const auto& text : labelsNotFitting(root))
        if (known.count(text) == 0)
            unexpected.add("\"" + text + "\"");
    if (!unexpected.isEmpty())
        return ::testing::AssertionFailure() << "labels too wide for their box: " << unexpected.joinIntoString(", ");
    return ::testing::AssertionSuccess();
}

// Every visible label under `root` whose box lies inside `picture` (a snapshot of `root` at scale
// 1) has ink in its box.
inline void expectShownLabelsDrawn(const juce::Component& root, const juce::Image& picture, int minInk = 6)
{
    forEachShownLabel(root, [&](const juce::Label& label)
                      {
                          const auto box = boundsIn(root, label);
                          if (picture.getBounds().contains(box))
                              EXPECT_TRUE(isDrawn(picture, box, minInk)) << "label \"" << label.getText() << "\""; });
}
} // namespace ovlin::test::pictures
