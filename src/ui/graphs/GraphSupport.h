#pragma once

#include "framework/MySharedData.h"
#include "ui/look/PixelRows.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace ovlin::graphs
{
// Whether a graph or panel may draw or refresh now: on screen in a real window, past the first
// half second after system start (the framework's approximate counter), inside a top-level
// component, with the editors alive, and not empty. Message thread.
bool passesRefreshGate(const juce::Component& c, const MySharedData& shared);

// The faint light the graphs draw over their pictures, placed by where the component sits on its
// monitor so that the light seems to come from the screen's middle.
void paintScreenSheen(juce::Graphics& g, const juce::Component& c);

// The same light, kept as an image while the component's size, place and colour stay, for a
// component that repaints often: blending the image costs less than shading the gradient again.
class ScreenSheenCache
{
public:
    void paint(juce::Graphics& g, const juce::Component& c);
    // The same light blended straight into an ARGB picture of the component (at its size or at a
    // pixel scale); while the size or place changes, shaded at half size and enlarged.
    void blendInto(juce::Image& picture, const juce::Component& c);
    // The kept light of the component at its size, or null while it must be shaded directly (its
    // size or place is changing). A picture that asked, and then wants the light blended, calls
    // blendPrepared with the answer, so that each picture counts once.
    const juce::Image* keptImageFor(const juce::Component& c) { return prepare(c) ? &image : nullptr; }
    void blendPrepared(juce::Image& picture, const juce::Component& c, bool prepared);
    // Changes whenever the kept image is made anew.
    std::uint64_t getGeneration() const noexcept { return generation; }
    // Whether the kept image is the component's light as it stands (size, place and colour).
    bool isKeptFor(const juce::Component& c) const;

private:
    // Makes the image when it can be kept; false while the light must be shaded directly.
    bool prepare(const juce::Component& c);

    juce::Image image;
    std::uint64_t generation = 0;
    // The half-size light of a picture whose size or place is changing.
    juce::Image moving;
    std::array<double, 6> key{};
};

// The horizontal centre (and vertical centre) of the monitor holding the component's centre, in
// logical screen coordinates.
juce::Point<float> monitorCentreFor(const juce::Component& c);

// Multiplies every alpha of an ARGB image (premultiplied: all four channels) by `factor` (0..1).
void multiplyAlpha(juce::Image& image, float factor);

// multiplyAlpha(image, factor) and then image.moveImageSection(d, -d, 0, 0, width, height), the
// content moved d pixels right and d up, in one pass over the rows (the same pixels).
void fadeAndDrift(juce::Image& image, float factor, int d);
// The same from `source` into `target` (another image of its size), which then holds what the
// source would after the two steps; the source is only read.
void fadeAndDrift(const juce::Image& source, juce::Image& target, float factor, int d);

// Blends an ARGB image over the whole of an ARGB picture, enlarging (or shrinking) it to the
// picture's size by taking each picture pixel's nearest source pixel. Both must be ARGB; other
// formats are left alone.
// Returns the first picture row it changed (the picture's height when none).
int blendEnlarged(juce::Image& picture, const juce::Image& source);

using ovlin::look::blendRow;

// Blends `colour` into column x of `pixels` (ARGB) from row `top` to row `bottom` (inclusive), row r
// at the level (int) (cover[r] * 255 + 0.5): exactly what juce::PixelARGB::blend(colour, level)
// leaves in each pixel (a level of 0 leaves it as it is), and sets those cover entries to 0. Four
// rows a step where SSE2 is there.
void blendCoverColumn(juce::Image::BitmapData& pixels, int x, int top, int bottom, float* cover, juce::PixelARGB colour);

// Strokes the straight sub-paths of `path`, mapped by `transform`, `width` pixels wide into an ARGB
// picture, coloured by `gradient` (which must run along x) at `opacity`. A pixel takes the coverage
// of the nearest segment by the distance of its centre, so joints and ends come out round; thin
// jagged lines cost far less than JUCE's stroke and edge table. Returns false and draws nothing
// when the path holds curves, the gradient is not horizontal or the picture is not ARGB.
bool strokePolylineInto(juce::Image& picture, const juce::Path& path, const juce::AffineTransform& transform, const juce::ColourGradient& gradient,
                        float opacity, float width);

// Fills, into an ARGB picture, the area between a polyline and the picture's bottom edge, coloured
// by `gradient` (which must run along x) at `opacity`: what filling the polygon of the points and
// the bottom edge gives, each pixel on the line taking the share of its area below the line (from
// four heights across its column). The points must run left to right (x never decreasing), as a
// spectrum's bands do. Returns false and draws nothing when they do not, when a point is not
// finite, when the gradient is not horizontal or the picture is not ARGB.
bool fillBelowPolylineInto(juce::Image& picture, const std::vector<juce::Point<float>>& points, const juce::ColourGradient& gradient, float opacity);

// Adds the path's points (x, y) only while the value is finite; a non-finite value ends the current
// sub-path so the trace shows a gap there.
struct GappedPathBuilder
{
    juce::Path& path;
    bool open = false;
    void add(float x, float y)
    {
        if (!std::isfinite(x) || !std::isfinite(y))
        {
            open = false;
            return;
        }
        if (open)
            path.lineTo(x, y);
        else
            path.startNewSubPath(x, y);
        open = true;
    }
};
// Where a frequency grid line's label goes along the graph's bottom edge: as wide as its text at
// `font`, right of the line, or left of it where the graph's right edge leaves too little room (a
// box running past the edge cuts "15k").
juce::Rectangle<float> frequencyLabelBox(float linePosition, const juce::String& label, const juce::Font& font, float graphWidth, float graphHeight);
} // namespace ovlin::graphs
