#pragma once

// Checks the effect editors' picture sheets make on each picture before it goes on the sheet:
// the editor and every panel in it drawn (not one flat colour), its labels' text inside their
// boxes, a toggled button showing the look's "on" colour more than its neighbours, and each
// picture really placed on the sheet.

#include "common/PictureChecks.h"

#include <functional>

namespace ovlin::test::sheets
{
using namespace ovlin::test::pictures;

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

// The part of `c` that can show in a picture of `root`: its bounds cut by each of its parents'
// up to `root` (a component paints only inside its parent).
inline juce::Rectangle<int> visibleBoundsIn(const juce::Component& root, const juce::Component& c)
{
    auto box = boundsIn(root, c);
    for (auto* p = c.getParentComponent(); p != nullptr && p != &root; p = p->getParentComponent())
        box = box.getIntersection(boundsIn(root, *p));
    return box.getIntersection(root.getLocalBounds());
}

// Every visible child of `root`, down to `depth` levels, at least `minSide` pixels on both sides,
// is drawn in `picture` (a picture of `root` at scale 1), unless a sibling above it hides it. `skip` leaves out children that are
// meant to show nothing (an empty overlay) and everything under them.
inline void expectPanelsDrawn(const juce::Component& root, const juce::Image& picture, int depth = 1, int minSide = 12, int minInk = 10,
                              const std::function<bool(const juce::Component&)>& skip = {})
{
    std::function<void(const juce::Component&, int)> visit = [&](const juce::Component& c, int level)
    {
        for (auto* child : c.getChildren())
        {
            if (!child->isVisible() || child->getWidth() < minSide || child->getHeight() < minSide || coveredByLaterSibling(*child))
                continue;
            if (skip && skip(*child))
                continue;
            const auto box = visibleBoundsIn(root, *child).getIntersection(picture.getBounds());
            if (box.getWidth() < minSide || box.getHeight() < minSide)
                continue;
            EXPECT_TRUE(isDrawn(picture, box, minInk)) << "panel \"" << child->getName() << "\" (" << typeid(*child).name() << ") at " << box.toString();
            if (level + 1 < depth)
                visit(*child, level + 1);
        }
    };
    visit(root, 0);
}

// Every visible label under `root` with text (and neither a sibling above nor its parents hiding
// it): its text fits its box at the label's font and the
// box has ink in `picture` (a picture of `root` at scale 1). A label at least twice as tall as
// wide writes its text upward (the vertical bar sliders' name and value labels), so there the
// text has to fit the box's height. No label is let off: any text too big for its box fails.
inline void expectLabelsFit(const juce::Component& root, const juce::Image& picture, int minInk = 6,
                            const std::function<bool(const juce::Component&)>& skip = {})
{
    std::function<void(const juce::Component&)> visit = [&](const juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (!child->isVisible() || child->getWidth() <= 0 || child->getHeight() <= 0 || coveredByLaterSibling(*child))
                continue;
            // Cut away by its parents: nothing of it shows.
            if (visibleBoundsIn(root, *child).isEmpty() || (skip && skip(*child)))
                continue;
            if (auto* label = dynamic_cast<const juce::Label*>(child); label != nullptr && label->getText().isNotEmpty() && !label->isBeingEdited())
            {
                const auto box = visibleBoundsIn(root, *label);
                const auto textArea = label->getBorderSize().subtractedFrom(label->getLocalBounds());
                const bool upward = label->getHeight() >= 2 * label->getWidth();
                const int room = upward ? textArea.getHeight() : textArea.getWidth();
                const auto font = label->getLookAndFeel().getLabelFont(const_cast<juce::Label&>(*label));
                const float width = font.getStringWidthFloat(label->getText());
                EXPECT_LE(width, (float) room + 1.0f) << "\"" << label->getText() << "\" is " << width << " px long in a " << room << " px "
                                                      << (upward ? "tall" : "wide") << " box at " << box.toString();
                EXPECT_TRUE(isDrawn(picture, box, minInk)) << "label \"" << label->getText() << "\"";
            }
            visit(*child);
        }
    };
    visit(root);
}

// The whole editor drawn, each panel drawn, and each label's text fitting and inked.
inline void expectEditorDrawn(const juce::Component& root, const juce::Image& picture, int depth = 1,
                              const std::function<bool(const juce::Component&)>& skip = {})
{
    ASSERT_EQ(picture.getBounds(), root.getLocalBounds()) << "the picture is not the editor's size";
    EXPECT_TRUE(isDrawn(picture, picture.getBounds(), picture.getWidth() * picture.getHeight() / 400)) << "the editor is all but one flat colour";
    expectPanelsDrawn(root, picture, depth, 12, 10, skip);
    expectLabelsFit(root, picture, 6, skip);
}

// Mean perceived brightness of an area.
inline float meanBrightness(const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection(image.getBounds());
    if (area.isEmpty())
        return 0.0f;
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += image.getPixelAt(x, y).getPerceivedBrightness();
    return (float) (sum / (double) area.getWidth() / (double) area.getHeight());
}

// A toggled-on button of a row shows the look's "on" colour: brighter than each button of the row
// that is off, by `margin` in mean perceived brightness.
inline ::testing::AssertionResult onButtonStandsOut(const juce::Component& root, const juce::Image& picture, const juce::Button& on,
                                                    std::initializer_list<const juce::Button*> offs, float margin = 0.02f)
{
    if (!on.getToggleState())
        return ::testing::AssertionFailure() << "\"" << on.getButtonText() << "\" is not on";
    const float lit = meanBrightness(picture, boundsIn(root, on));
    for (const auto* off : offs)
    {
        if (off->getToggleState())
            return ::testing::AssertionFailure() << "\"" << off->getButtonText() << "\" is on too";
        const float dark = meanBrightness(picture, boundsIn(root, *off));
        if (!(lit > dark + margin))
            return ::testing::AssertionFailure() << "on button \"" << on.getButtonText() << "\" has brightness " << lit << ", off button \""
                                                 << off->getButtonText() << "\" " << dark;
    }
    return ::testing::AssertionSuccess();
}

// `cell` lies on `sheet` at `at` unscaled: sampled pixels of both agree (the sheet's own
// background shows through where the cell is transparent, so only opaque cell pixels count).
inline ::testing::AssertionResult placedOnSheet(const juce::Image& sheet, const juce::Image& cell, juce::Point<int> at, int tolerance = 24)
{
    int compared = 0, differ = 0;
    for (int y = 0; y < cell.getHeight(); y += 7)
        for (int x = 0; x < cell.getWidth(); x += 7)
        {
            const auto c = cell.getPixelAt(x, y);
            if (c.getAlpha() < 255 || !sheet.getBounds().contains(at + juce::Point<int>(x, y)))
                continue;
            ++compared;
            differ += channelDistance(c, sheet.getPixelAt(at.x + x, at.y + y)) > tolerance ? 1 : 0;
        }
    if (compared < 20)
        return ::testing::AssertionFailure() << "only " << compared << " opaque pixels of the cell to compare";
    if (differ * 50 > compared)
        return ::testing::AssertionFailure() << differ << " of " << compared << " sampled pixels differ from the cell at " << at.toString();
    return ::testing::AssertionSuccess();
}
} // namespace ovlin::test::sheets
