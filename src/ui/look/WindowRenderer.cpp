/*
 * Paints pictures into a window's image by whole rows where the current drawing state allows it,
 * and leaves the rest to JUCE. The drawing calls share one gate, rowTarget, which reads the
 * renderer's current saved state and yields the place in the window image plus the clip's
 * rectangles. Those are cut to the picture and the image before blendRow gets a pointer. All tests
 * come before the first pixel is written, so after a false result the caller can still draw
 * another way.
 */
#include "ui/look/WindowRenderer.h"

#include "ui/look/PixelRows.h"

#include <cmath>

WindowRenderer::WindowRenderer(const juce::Image& target, juce::Point<int> origin, const juce::RectangleList<int>& initialClip)
    : juce::LowLevelGraphicsSoftwareRenderer(target, origin, initialClip)
{
}

void WindowRenderer::drawImage(const juce::Image& image, const juce::AffineTransform& transform)
{
    // The fallback relies on false meaning that no pixel was written; a partly drawn picture would
    // be blended twice here.
    if (!drawByRows(image, transform))
        juce::LowLevelGraphicsSoftwareRenderer::drawImage(image, transform);
}

bool WindowRenderer::rowTarget(juce::AffineTransform transform, juce::Point<int>& at, const juce::RectangleList<int>*& clip)
{
    using Region = juce::RenderingHelpers::ClipRegions<juce::RenderingHelpers::SoftwareRendererSavedState>::RectangleListRegion;
    auto& state = *stack;
    // The fill colour's alpha is the opacity of the draw, and blendRow takes no opacity, so
    // anything below 0xff is refused. The ARGB test keeps the PixelARGB casts in the blending
    // methods valid.
    if (state.clip == nullptr || state.fillType.colour.getAlpha() != 0xff || state.image.getFormat() != juce::Image::ARGB)
        return false;
    const auto* region = dynamic_cast<const Region*>(state.clip.get());
    if (region == nullptr)
        return false;
    // Only a whole-pixel move: anything else (and any fraction JUCE would round) stays JUCE's.
    const auto t = state.transform.getTransformWith(transform);
    if (!t.isOnlyTranslation())
        return false;
    const float fx = t.getTranslationX(), fy = t.getTranslationY();
    // NaN fails the floor comparison, and infinity, which equals its own floor, fails the size
    // limit. Up to a million a float holds whole numbers exactly, so the casts to int lose
    // nothing: 12.0 passes as 12, 12.5 is refused.
    if (fx != std::floor(fx) || fy != std::floor(fy) || std::abs(fx) > 1.0e6f || std::abs(fy) > 1.0e6f)
        return false;
    at = {(int) fx, (int) fy};
    // Borrowed from the current state: the pointer is good until the clip or the state changes, so
    // callers use it at once.
    clip = &region->clip;
    return true;
}

bool WindowRenderer::clipCovers(juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return true;
    using Region = juce::RenderingHelpers::ClipRegions<juce::RenderingHelpers::SoftwareRendererSavedState>::RectangleListRegion;
    auto& state = *stack;
    if (state.clip == nullptr)
        return false;
    const auto* region = dynamic_cast<const Region*>(state.clip.get());
    const auto t = state.transform.getTransformWith({});
    if (region == nullptr || !t.isOnlyTranslation())
        return false;
    const float fx = t.getTranslationX(), fy = t.getTranslationY();
    if (fx != std::floor(fx) || fy != std::floor(fy) || std::abs(fx) > 1.0e6f || std::abs(fy) > 1.0e6f)
        return false;
    // The clip is kept in window image coordinates, so the area is moved there first: with a shift
    // of (10, 20), an area at (0, 0) is looked up at (10, 20).
    return region->clip.containsRectangle(area.translated((int) fx, (int) fy));
}

bool WindowRenderer::drawByRows(const juce::Image& image, const juce::AffineTransform& transform)
{
    return blendByRows(image, transform, nullptr, {}, {});
}

bool WindowRenderer::drawImageWithLight(const juce::Image& image, const juce::AffineTransform& transform, const juce::Image& light, juce::Point<int> lightOrigin,
                                        const juce::RectangleList<int>& lightParts)
{
    return light.isValid() && light.getFormat() == juce::Image::ARGB && blendByRows(image, transform, &light, lightOrigin, lightParts);
}

bool WindowRenderer::blendByRows(const juce::Image& image, const juce::AffineTransform& transform, const juce::Image* light, juce::Point<int> lightOrigin,
                                 const juce::RectangleList<int>& lightParts)
{
    if (!image.isValid() || image.getFormat() != juce::Image::ARGB)
        return false;
    juce::Point<int> at, user;
    const juce::RectangleList<int>* clip = nullptr;
    // Only a light needs the current coordinates themselves at whole pixels.
    if (!rowTarget(transform, at, clip) || (light != nullptr && !rowTarget({}, user, clip)))
        return false;
    auto& state = *stack;
    const juce::Image::BitmapData src(image, juce::Image::BitmapData::readOnly);
    // Without a light the picture fills in, to give shine a valid image; lit stays empty then, so
    // nothing is read through it.
    const juce::Image::BitmapData shine(light != nullptr ? *light : image, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst(state.image, juce::Image::BitmapData::readWrite);
    if (src.pixelStride != 4 || dst.pixelStride != 4 || shine.pixelStride != 4)
        return false;

    // The light's parts where the window is, kept to where the light has pixels.
    juce::RectangleList<int> lit;
    if (light != nullptr)
    {
        lit = lightParts;
        // A point p reads the light at p + lightOrigin, so the light's bounds moved back by
        // lightOrigin are the points it has pixels for.
        lit.clipTo(light->getBounds() - lightOrigin);
        lit.offsetAll(user.x, user.y);
    }
    // Takes a window point back to a light pixel. With user (100, 50) and lightOrigin (5, 5) this
    // is (-95, -45), so window point (110, 60) reads light pixel (15, 15).
    const auto fromLight = lightOrigin - user;
    const auto area = juce::Rectangle<int>(at.x, at.y, image.getWidth(), image.getHeight()).getIntersection(state.image.getBounds());
    for (const auto& r : *clip)
    {
        const auto part = r.getIntersection(area);
        if (part.isEmpty())
            continue;
        for (int y = part.getY(); y < part.getBottom(); ++y)
        {
            auto* row = reinterpret_cast<juce::PixelARGB*>(dst.getPixelPointer(part.getX(), y));
            ovlin::look::blendRow(row, reinterpret_cast<const juce::PixelARGB*>(src.getPixelPointer(part.getX() - at.x, y - at.y)), part.getWidth());
            // The light over this row while it is at hand.
            for (const auto& l : lit)
            {
                if (y < l.getY() || y >= l.getBottom())
                    continue;
                const int x0 = juce::jmax(part.getX(), l.getX()), x1 = juce::jmin(part.getRight(), l.getRight());
                if (x1 > x0)
                    ovlin::look::blendRow(row + (x0 - part.getX()), reinterpret_cast<const juce::PixelARGB*>(shine.getPixelPointer(x0 + fromLight.x, y + fromLight.y)),
                                          x1 - x0);
            }
        }
    }
    // Counts an accepted draw, even when the clip left no pixel to blend.
    ++rowBlended;
    return true;
}

bool WindowRenderer::drawRuns(const ovlin::look::PixelRuns& runs, int x, int y)
{
    juce::Point<int> at;
    const juce::RectangleList<int>* clip = nullptr;
    if (!rowTarget(juce::AffineTransform::translation((float) x, (float) y), at, clip))
        return false;
    auto& state = *stack;
    juce::Image::BitmapData dst(state.image, juce::Image::BitmapData::readWrite);
    if (dst.pixelStride != 4)
        return false;
    const auto bounds = state.image.getBounds();
    for (const auto& run : runs.runs)
    {
        const juce::Rectangle<int> placed(run.x + at.x, run.y + at.y, run.length, 1);
        for (const auto& r : *clip)
        {
            const auto part = r.getIntersection(placed).getIntersection(bounds);
            if (part.isEmpty())
                continue;
            // A run cut on the left must skip as many stored pixels: a run of 8 placed at x 10,
            // under a clip starting at 13, reads 5 pixels from run.start + 3.
            ovlin::look::blendRow(reinterpret_cast<juce::PixelARGB*>(dst.getPixelPointer(part.getX(), part.getY())),
                                  runs.pixels.data() + run.start + (size_t) (part.getX() - placed.getX()), part.getWidth());
        }
    }
    ++rowBlended;
    return true;
}
