#pragma once

// Label checks for the editor sheets, beside the shared ones in common/PictureChecks.h: every
// label's text fits the room its label really draws it in (JUCE squashes or cuts text that does
// not), every label lies inside the view, and the picture has ink in every label's box.

#include "common/PictureChecks.h"
#include "ui/look/kit/QM_Slider.h"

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

// The room a label's text line has and the font it is drawn in. A slider's name/value label
// draws for itself: across the whole label on a knob or an upright meter bar, 3 px in from each
// edge on a wide bar, and turned upright along the label's height on an upright knob-style bar;
// any other label draws inside its border at its look's label font.
struct TextRoom
{
    float length;
    juce::Font font;
};

inline TextRoom textRoomOf(const juce::Label& label)
{
    auto& l = const_cast<juce::Label&>(label);
    if (auto* own = dynamic_cast<const NameAndValueLabel*>(&label))
        if (auto* slider = dynamic_cast<const QM_Slider*>(own->getParentComponent()); slider != nullptr && !slider->labelOnly)
        {
            const float r = slider->getHeight() > 0 ? (float) slider->getWidth() / (float) slider->getHeight() : 1.0f;
            const float w = (float) label.getWidth(), h = (float) label.getHeight();
            if (r > 0.5f && r < 2.0f)
                return {w, label.getFont()};
            if (r >= 2.0f)
                return {w - 6.0f, label.getFont()};
            return {slider->style == 7 ? h : w, label.getFont()};
        }
    return {(float) label.getBorderSize().subtractedFrom(label.getLocalBounds()).getWidth(), label.getLookAndFeel().getLabelFont(l)};
}

// The texts of the visible labels under `root` that are longer than the room their label gives
// them (JUCE squashes or cuts such text).
inline std::set<juce::String> labelsNotFitting(const juce::Component& root)
{
    std::set<juce::String> found;
    forEachShownLabel(root, [&](const juce::Label& label)
                      {
                          const auto room = textRoomOf(label);
                          if (room.font.getStringWidthFloat(label.getText()) > room.length + 1.0f)
                              found.insert(label.getText()); });
    return found;
}

// Every visible label under `root` shows its whole text.
inline ::testing::AssertionResult labelsFit(const juce::Component& root)
{
    juce::StringArray tooLong;
    for (const auto& text : labelsNotFitting(root))
        tooLong.add("\"" + text + "\"");
    if (!tooLong.isEmpty())
        return ::testing::AssertionFailure() << "labels too long for their room: " << tooLong.joinIntoString(", ");
    return ::testing::AssertionSuccess();
}

// Every visible label under `root` lies inside `root`'s bounds (none is left outside a view that
// shrank).
inline ::testing::AssertionResult labelsInside(const juce::Component& root)
{
    juce::StringArray outside;
    forEachShownLabel(root, [&](const juce::Label& label)
                      {
                          const auto box = boundsIn(root, label);
                          if (!root.getLocalBounds().contains(box))
                              outside.add("\"" + label.getText() + "\" at " + box.toString()); });
    if (!outside.isEmpty())
        return ::testing::AssertionFailure() << "labels outside the view: " << outside.joinIntoString(", ");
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
