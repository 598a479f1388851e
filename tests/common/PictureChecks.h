#pragma once

// Checks that a painted picture shows what its drawing is meant to show: a panel that is drawn
// and not one flat colour, text inside a label's box, a colour where the look puts it. The picture
// tests use them so that a sheet written for a person also fails on a drawing fault.

#include "ui/look/StyleSheet.h"
#include "ui/look/kit/QM_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace ovlin::test::pictures
{
// Largest channel difference between two colours (alpha included).
inline int channelDistance(juce::Colour a, juce::Colour b)
{
    return std::max({std::abs((int) a.getRed() - (int) b.getRed()), std::abs((int) a.getGreen() - (int) b.getGreen()),
                     std::abs((int) a.getBlue() - (int) b.getBlue()), std::abs((int) a.getAlpha() - (int) b.getAlpha())});
}

// The colour most pixels of the area have.
inline juce::Colour dominantColour(const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection(image.getBounds());
    std::map<juce::uint32, int> counts;
    juce::uint32 best = 0;
    int bestCount = -1;
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto argb = data.getPixelColour(x, y).getARGB();
            if (const int n = ++counts[argb]; n > bestCount)
            {
                bestCount = n;
                best = argb;
            }
        }
    return juce::Colour(best);
}

// Pixels of the area that differ from its dominant colour by more than `tolerance` in a channel:
// the ink of text, lines and marks drawn over a plain background.
inline int inkPixels(const juce::Image& image, juce::Rectangle<int> area, int tolerance = 40)
{
    area = area.getIntersection(image.getBounds());
    if (area.isEmpty())
        return 0;
    const auto background = dominantColour(image, area);
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += channelDistance(data.getPixelColour(x, y), background) > tolerance ? 1 : 0;
    return n;
}

// Distinct colours in the area, counted up to `cap`.
inline int distinctColours(const juce::Image& image, juce::Rectangle<int> area, int cap = 256)
{
    area = area.getIntersection(image.getBounds());
    std::vector<juce::uint32> seen;
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto argb = data.getPixelColour(x, y).getARGB();
            if (std::find(seen.begin(), seen.end(), argb) == seen.end())
            {
                seen.push_back(argb);
                if ((int) seen.size() >= cap)
                    return cap;
            }
        }
    return (int) seen.size();
}

// The area was painted (not left transparent) and is not one flat colour: something is drawn in it.
inline ::testing::AssertionResult isDrawn(const juce::Image& image, juce::Rectangle<int> area, int minInk = 20)
{
    const auto clipped = area.getIntersection(image.getBounds());
    if (clipped.isEmpty())
        return ::testing::AssertionFailure() << "area " << area.toString() << " lies outside the " << image.getBounds().toString() << " picture";
    const auto background = dominantColour(image, clipped);
    if (background.getAlpha() == 0 && inkPixels(image, clipped) == 0)
        return ::testing::AssertionFailure() << "area " << area.toString() << " is not painted at all";
    const int ink = inkPixels(image, clipped);
    if (ink < minInk)
        return ::testing::AssertionFailure() << "area " << area.toString() << " is one flat colour " << background.toString()
                                             << " (" << ink << " pixels differ, want at least " << minInk << ")";
    return ::testing::AssertionSuccess();
}

// The pixel at `p` is within `tolerance` per channel of `expected`.
inline ::testing::AssertionResult colourAt(const juce::Image& image, juce::Point<int> p, juce::Colour expected, int tolerance = 8)
{
    if (!image.getBounds().contains(p))
        return ::testing::AssertionFailure() << "point " << p.toString() << " lies outside the picture";
    const auto actual = image.getPixelAt(p.x, p.y);
    if (channelDistance(actual, expected) > tolerance)
        return ::testing::AssertionFailure() << "at " << p.toString() << " got " << actual.toString() << ", expected " << expected.toString();
    return ::testing::AssertionSuccess();
}

// Some pixel of the area is within `tolerance` of `expected`: a control's colour shows where the
// look draws it.
inline ::testing::AssertionResult showsColour(const juce::Image& image, juce::Rectangle<int> area, juce::Colour expected, int tolerance = 12, int minPixels = 4)
{
    area = area.getIntersection(image.getBounds());
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += channelDistance(data.getPixelColour(x, y), expected) <= tolerance ? 1 : 0;
    if (n < minPixels)
        return ::testing::AssertionFailure() << "area " << area.toString() << " has " << n << " pixels of " << expected.toString()
                                             << ", want at least " << minPixels;
    return ::testing::AssertionSuccess();
}

// Bounds of a component in the coordinates of `root`'s picture.
inline juce::Rectangle<int> boundsIn(const juce::Component& root, const juce::Component& c)
{
    return root.getLocalArea(&c, c.getLocalBounds());
}

// A later (higher) visible sibling covers the whole of `c`: nothing of it can show.
inline bool coveredByLaterSibling(const juce::Component& c)
{
    const auto* parent = c.getParentComponent();
    if (parent == nullptr)
        return false;
    for (int i = parent->getIndexOfChildComponent(&c) + 1; i < parent->getNumChildComponents(); ++i)
        if (const auto* above = parent->getChildComponent(i); above->isVisible() && above->getBounds().contains(c.getBounds()))
            return true;
    return false;
}

// `c` or one of its parents below `root` is covered by a later sibling.
inline bool hiddenUnderSibling(const juce::Component& root, const juce::Component& c)
{
    for (auto* p = &c; p != nullptr && p != &root; p = p->getParentComponent())
        if (coveredByLaterSibling(*p))
            return true;
    return false;
}

// The part of `c` that can show in a picture of `root`: its bounds cut by each of its parents'
// up to `root` (a component paints only inside its parent).
inline juce::Rectangle<int> visibleBoundsIn(const juce::Component& root, const juce::Component& c)
{
    auto box = boundsIn(root, c);
    for (auto* p = c.getParentComponent(); p != nullptr && p != &root; p = p->getParentComponent())
        box = box.getIntersection(boundsIn(root, *p));
    return box.getIntersection(root.getLocalBounds());
}

//==================================================================================================
// Whether a label's text fits. JUCE squashes text that is too wide for its label (or cuts it with
// an ellipsis) instead of showing it whole: no label may rely on that, so each piece of text a
// label draws must fit the room it is drawn in, at the font it is drawn at.

// One piece of text a label draws: the text, its font, and the room it has along its line.
struct TextRoom
{
    juce::String text;
    juce::Font font;
    float room = 0.0f;
    bool upright = false; // drawn turned, along the label's height
};

// How long `room.text` is at `room.font`.
inline float drawnTextWidth(const TextRoom& room)
{
    return room.font.getStringWidthFloat(room.text);
}

// A plain juce::Label draws its text at its look's label font inside its border.
inline std::vector<TextRoom> plainTextRoomsOf(const juce::Label& label)
{
    const auto textArea = label.getBorderSize().subtractedFrom(label.getLocalBounds());
    return {{label.getText(), label.getLookAndFeel().getLabelFont(const_cast<juce::Label&>(label)), (float) textArea.getWidth()}};
}

// What a label really draws and where. A slider's name/value label (NameAndValueLabel) paints
// itself and sets its border to where it puts the text (3 px on a wide bar, none on a knob or an
// upright bar), so its room is read from the border. The rest of what it does is copied from
// src/ui/look/kit/NameAndValueLabel.cpp (paint and paint_as_label) and has to follow it:
// - a slider drawn as a knob whatever its shape (forceKnob, labelBelow) has its text across its
//   label, under the knob;
// - on an upright knob-style slider (style 7, under half as wide as tall) the text is turned and
//   runs along the label's height;
// - on an upright bar it is drawn at min(12, height) px (shrunk further only so that neighbouring
//   bars' levels never run together: the unshrunk text has to fit the bar's width);
// - in label-only mode the name is drawn at 9 px above the value at 11 px, each across the whole
//   width, or (a label at least 1.5 times as wide as tall) the name beside the value, which gets
//   the width after the name less 4 px; the value is shown up to its first space (no units).
// Any other label is a plain one.
inline std::vector<TextRoom> textRoomsOf(const juce::Label& label)
{
    const auto* named = dynamic_cast<const NameAndValueLabel*>(&label);
    const auto* slider = named != nullptr ? dynamic_cast<const QM_Slider*>(label.getParentComponent()) : nullptr;
    if (slider == nullptr)
        return plainTextRoomsOf(label);

    const float w = (float) label.getWidth(), h = (float) label.getHeight();
    if (slider->labelOnly)
    {
        const bool stacked = w < 1.5f * h;
        const float nameRoom = stacked ? w : label.getFont().getStringWidthFloat(label.getName());
        auto value = const_cast<NameAndValueLabel*>(named)->getCurrentValueString();
        if (value.containsChar(' '))
            value = value.upToFirstOccurrenceOf(" ", false, false);
        std::vector<TextRoom> texts{{label.getName(), StyleSheet::getFont(juce::Font(9.0f), 0.075f), nameRoom}};
        if (value.isNotEmpty())
            texts.push_back({value, StyleSheet::getFont(juce::Font(11.0f), 0.075f), stacked ? w : w - nameRoom - 4.0f});
        return texts;
    }

    const float ratio = slider->getHeight() > 0 ? (float) slider->getWidth() / (float) slider->getHeight() : 1.0f;
    const auto textArea = label.getBorderSize().subtractedFrom(label.getLocalBounds());
    if (slider->forceKnob || slider->labelBelow)
        return {{label.getText(), label.getFont(), (float) textArea.getWidth()}};
    if (ratio <= 0.5f && slider->style == 7)
        return {{label.getText(), label.getFont(), (float) textArea.getHeight(), true}};
    if (ratio <= 0.5f)
        return {{label.getText(), label.getFont().withHeight(juce::jmin(12.0f, h)), (float) textArea.getWidth()}};
    return {{label.getText(), label.getFont(), (float) textArea.getWidth()}};
}

// Every visible label under `root` with text and not being edited, skipping what `skip` leaves
// out (with everything under it).
inline void forEachShownLabel(const juce::Component& root, const std::function<void(const juce::Label&)>& visit,
                              const std::function<bool(const juce::Component&)>& skip = {})
{
    std::function<void(const juce::Component&)> walk = [&](const juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (!child->isVisible() || child->getWidth() <= 0 || child->getHeight() <= 0 || (skip && skip(*child)))
                continue;
            if (auto* label = dynamic_cast<const juce::Label*>(child); label != nullptr && label->getText().isNotEmpty() && !label->isBeingEdited())
                visit(*label);
            walk(*child);
        }
    };
    walk(root);
}

// Every label under `root` lies inside `root`'s bounds (none is left outside a view that shrank).
inline ::testing::AssertionResult labelsInside(const juce::Component& root, const std::function<bool(const juce::Component&)>& skip = {})
{
    juce::StringArray outside;
    forEachShownLabel(
        root,
        [&](const juce::Label& label)
        {
            if (const auto box = boundsIn(root, label); !root.getLocalBounds().contains(box))
                outside.add("\"" + label.getText() + "\" at " + box.toString());
        },
        skip);
    if (!outside.isEmpty())
        return ::testing::AssertionFailure() << "labels outside the view: " << outside.joinIntoString(", ");
    return ::testing::AssertionSuccess();
}

struct LabelChecks
{
    // Pixels that must differ from the background in each label's box.
    int minInk = 6;
    // Every label must lie inside `root` (see labelsInside).
    bool inside = true;
    // Labels may be cut by their parents (a scrolled list, a panel smaller than its content):
    // only the part of a label that can show must have ink, and a label cut away wholly or hidden
    // under a sibling above it (or above one of its parents) needs none.
    bool cutByParents = false;
    // Leaves out components, with everything under them, that are meant to show nothing.
    std::function<bool(const juce::Component&)> skip = {};
};

// Every shown label under `root`: each text it draws fits its room (see textRoomsOf), its box has
// ink in `picture` (a picture of `root` at scale 1) wherever any of it can show (not covered by a
// sibling above it nor cut away by its parents), and it lies inside `root` (unless told not to).
// `roomsOf` says what a label draws: the default knows the kit's sliders' labels; a suite without
// the kit passes plainTextRoomsOf.
template <auto roomsOf = textRoomsOf>
void expectLabelsFit(const juce::Component& root, const juce::Image& picture, const LabelChecks& checks = {})
{
    forEachShownLabel(
        root,
        [&](const juce::Label& label)
        {
            const auto box = checks.cutByParents ? visibleBoundsIn(root, label) : boundsIn(root, label);
            for (const auto& drawn : roomsOf(label))
            {
                const float width = drawnTextWidth(drawn);
                EXPECT_LE(width, drawn.room + 1.0f) << "\"" << drawn.text << "\" (label \"" << label.getText() << "\" at " << boundsIn(root, label).toString()
                                                    << ") is " << width << " px long at " << drawn.font.getHeight() << " px in " << drawn.room
                                                    << " px " << (drawn.upright ? "upright" : "across");
            }
            if (!checks.cutByParents || (!box.isEmpty() && !hiddenUnderSibling(root, label)))
                EXPECT_TRUE(isDrawn(picture, box, checks.minInk)) << "label \"" << label.getText() << "\"";
        },
        checks.skip);
    if (checks.inside)
        EXPECT_TRUE(labelsInside(root, checks.skip));
}
} // namespace ovlin::test::pictures
