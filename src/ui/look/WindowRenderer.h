#pragma once

#include <juce_graphics/juce_graphics.h>

#include "ui/look/PixelRows.h"

// The software renderer that windows paint through (the look hands it out). Drawing a
// premultiplied ARGB picture at a whole-pixel offset, at full opacity and inside a clip made of
// rectangles, onto an ARGB window image blends its rows four pixels at a time (its opaque runs
// copied, its clear runs skipped) instead of one pixel at a time through an edge table. The
// pixels are the same as JUCE's renderer's; everything else is JUCE's renderer unchanged.
class WindowRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    WindowRenderer(const juce::Image& target, juce::Point<int> origin, const juce::RectangleList<int>& initialClip);

    void drawImage(const juce::Image& image, const juce::AffineTransform& transform) override;
    // Blends a kept picture's runs with its top-left at (x, y) in the current coordinates, as
    // drawing the picture there would; false (nothing drawn) where that would not be a
    // whole-pixel, full-opacity draw into rectangles.
    bool drawRuns(const ovlin::look::PixelRuns& runs, int x, int y);
    // Draws a picture as drawImage does and blends `light` over the picture's pixels that land in
    // `lightParts`, row by row while each row is at hand: the light's pixel for a point p (current coordinates) is at
    // p + lightOrigin. False (nothing drawn) where the picture's draw is not a whole-pixel,
    // full-opacity draw into rectangles.
    bool drawImageWithLight(const juce::Image& image, const juce::AffineTransform& transform, const juce::Image& light, juce::Point<int> lightOrigin,
                            const juce::RectangleList<int>& lightParts);

    // Whether the clip holds every pixel of `area` (current coordinates): false where that is not
    // known (a clip that is not made of rectangles, a transform that is not a whole-pixel move).
    bool clipCovers(juce::Rectangle<int> area);

    // Pictures drawn through the row blend so far (for tests).
    int getRowBlendedImages() const noexcept { return rowBlended; }

private:
    bool drawByRows(const juce::Image& image, const juce::AffineTransform& transform);
    // The row blend of a picture, with a light blended over its rows in `lightParts` (none when
    // `light` is null).
    bool blendByRows(const juce::Image& image, const juce::AffineTransform& transform, const juce::Image* light, juce::Point<int> lightOrigin,
                     const juce::RectangleList<int>& lightParts);
    // The whole-pixel place of a draw at (x, y) and the clip's rectangles, when rows may be blended.
    bool rowTarget(juce::AffineTransform transform, juce::Point<int>& at, const juce::RectangleList<int>*& clip);

    int rowBlended = 0;
};
