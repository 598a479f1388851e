#pragma once

// Checks that a painted picture shows what its drawing is meant to show: a panel that is drawn
// and not one flat colour, text inside a label's box, a colour where the look puts it. The picture
// tests use them so that a sheet written for a person also fails on a drawing fault.

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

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

// Every visible label under `root` with text: the text fits its box at the label's font, and the
// box in `picture` (a snapshot of `root` at scale 1) has ink in it.
inline void expectLabelsDrawnAndFitting(const juce::Component& root, const juce::Image& picture, int minInk = 6)
{
    std::function<void(const juce::Component&)> visit = [&](const juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (!child->isVisible() || child->getWidth() <= 0 || child->getHeight() <= 0)
                continue;
            if (auto* label = dynamic_cast<const juce::Label*>(child); label != nullptr && label->getText().isNotEmpty() && !label->isBeingEdited())
            {
                const auto box = boundsIn(root, *label);
                const auto border = label->getBorderSize();
                const auto textArea = border.subtractedFrom(label->getLocalBounds());
                const auto font = label->getLookAndFeel().getLabelFont(const_cast<juce::Label&>(*label));
                const float width = font.getStringWidthFloat(label->getText());
                // JUCE squashes text that is too wide instead of cutting it: a label may not rely on that.
                EXPECT_LE(width, (float) textArea.getWidth() + 1.0f)
                    << "\"" << label->getText() << "\" is " << width << " px wide in a " << textArea.getWidth() << " px box";
                EXPECT_TRUE(isDrawn(picture, box, minInk)) << "label \"" << label->getText() << "\"";
            }
            visit(*child);
        }
    };
    visit(root);
}
} // namespace ovlin::test::pictures
