#pragma once

#include "common/PictureChecks.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/kit/QM_Slider.h"

#include <vector>

namespace ovlin::test::pictures
{
// One piece of text a label draws: the text, the font it is drawn at and the room it is drawn in
// (its length along the line of text).
struct DrawnText
{
    juce::String text;
    juce::Font font;
    float room = 0.0f;
};

// What a label draws and where. Plain labels draw their text at the look's label font inside
// their border. A slider's name label paints itself, after its slider's shape: as a knob caption
// over its whole box at its own font; as a bar caption 3 px in from every edge; upright (a tall
// knob) along its height; in label-only mode the name at 9 px above (or beside) the value at
// 11 px. The text must fit that room: the label would otherwise cut it with an ellipsis or squash
// it.
inline std::vector<DrawnText> drawnTextOf(const juce::Label& label)
{
    const auto* named = dynamic_cast<const NameAndValueLabel*>(&label);
    const auto* slider = named != nullptr ? dynamic_cast<const QM_Slider*>(label.getParentComponent()) : nullptr;
    if (slider == nullptr)
    {
        const auto textArea = label.getBorderSize().subtractedFrom(label.getLocalBounds());
        return {{label.getText(), label.getLookAndFeel().getLabelFont(const_cast<juce::Label&>(label)), (float) textArea.getWidth()}};
    }

    const float w = (float) label.getWidth(), h = (float) label.getHeight();
    if (slider->labelOnly)
    {
        const auto nameFont = StyleSheet::getFont(juce::Font(9.0f), 0.075f);
        const bool stacked = w < 1.5f * h;
        const float nameRoom = stacked ? w : label.getFont().getStringWidthFloat(label.getName());
        auto value = const_cast<NameAndValueLabel*>(named)->getCurrentValueString();
        if (value.containsChar(' '))
            value = value.upToFirstOccurrenceOf(" ", false, false);
        std::vector<DrawnText> texts{{label.getName(), nameFont, nameRoom}};
        if (value.isNotEmpty())
            texts.push_back({value, StyleSheet::getFont(juce::Font(11.0f), 0.075f), stacked ? w : w - nameRoom - 4.0f});
        return texts;
    }

    const float ratio = slider->getHeight() > 0 ? (float) slider->getWidth() / (float) slider->getHeight() : 1.0f;
    if (ratio > 0.5f && ratio < 2.0f)
        return {{label.getText(), label.getFont(), w}};
    if (ratio >= 2.0f)
        return {{label.getText(), label.getFont(), w - 6.0f}};
    if (slider->style == 7)
        return {{label.getText(), label.getFont(), h}};
    return {{label.getText(), label.getFont().withHeight(juce::jmin(12.0f, h)), w}};
}

// Every visible label of `root` is inked in `picture` and every text it draws fits the room it
// is drawn in, at the font it is drawn at.
inline void expectModLabelsDrawnAndFitting(const juce::Component& root, const juce::Image& picture, int minInk = 6)
{
    std::function<void(const juce::Component&)> visit = [&](const juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (!child->isVisible() || child->getWidth() <= 0 || child->getHeight() <= 0)
                continue;
            if (auto* label = dynamic_cast<const juce::Label*>(child); label != nullptr && label->getText().isNotEmpty() && !label->isBeingEdited())
            {
                for (const auto& drawn : drawnTextOf(*label))
                {
                    const float width = drawn.font.getStringWidthFloat(drawn.text);
                    EXPECT_LE(width, drawn.room + 1.0f) << "\"" << drawn.text << "\" (label \"" << label->getText() << "\") is " << width
                                                        << " px wide at " << drawn.font.getHeight() << " px in " << drawn.room << " px";
                }
                EXPECT_TRUE(isDrawn(picture, boundsIn(root, *label), minInk)) << "label \"" << label->getText() << "\"";
            }
            visit(*child);
        }
    };
    visit(root);
}
} // namespace ovlin::test::pictures
