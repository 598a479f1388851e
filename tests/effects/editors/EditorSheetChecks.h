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

// The whole editor drawn, each panel drawn, and each label's text fitting and inked.
inline void expectEditorDrawn(const juce::Component& root, const juce::Image& picture, int depth = 1,
                              const std::function<bool(const juce::Component&)>& skip = {})
{
    ASSERT_EQ(picture.getBounds(), root.getLocalBounds()) << "the picture is not the editor's size";
    EXPECT_TRUE(isDrawn(picture, picture.getBounds(), picture.getWidth() * picture.getHeight() / 400)) << "the editor is all but one flat colour";
    expectPanelsDrawn(root, picture, depth, 12, 10, skip);
    expectLabelsFit(root, picture, {.inside = false, .cutByParents = true, .skip = skip});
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
