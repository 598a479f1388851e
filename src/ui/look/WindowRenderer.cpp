#include "ui/look/WindowRenderer.h"

#include "ui/look/PixelRows.h"

#include <cmath>

WindowRenderer::WindowRenderer(const juce::Image& target, juce::Point<int> origin, const juce::RectangleList<int>& initialClip)
    : juce::LowLevelGraphicsSoftwareRenderer(target, origin, initialClip)
{
}

void WindowRenderer::drawImage(const juce::Image& image, const juce::AffineTransform& transform)
{
    if (!drawByRows(image, transform))
        juce::LowLevelGraphicsSoftwareRenderer::drawImage(image, transform);
}

bool WindowRenderer::drawByRows(const juce::Image& image, const juce::AffineTransform& transform)
{
    using Region = juce::RenderingHelpers::ClipRegions<juce::RenderingHelpers::SoftwareRendererSavedState>::RectangleListRegion;
    auto& state = *stack;
    if (state.clip == nullptr || state.fillType.colour.getAlpha() != 0xff)
        return false;
    if (!image.isValid() || image.getFormat() != juce::Image::ARGB || state.image.getFormat() != juce::Image::ARGB)
        return false;
    const auto* region = dynamic_cast<const Region*>(state.clip.get());
    if (region == nullptr)
        return false;

    // Only a whole-pixel move: anything else (and any fraction JUCE would round) stays JUCE's.
    const auto t = state.transform.getTransformWith(transform);
    if (!t.isOnlyTranslation())
        return false;
    const float fx = t.getTranslationX(), fy = t.getTranslationY();
    if (fx != std::floor(fx) || fy != std::floor(fy) || std::abs(fx) > 1.0e6f || std::abs(fy) > 1.0e6f)
        return false;
    const int tx = (int) fx, ty = (int) fy;

    const juce::Image::BitmapData src(image, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst(state.image, juce::Image::BitmapData::readWrite);
    if (src.pixelStride != 4 || dst.pixelStride != 4)
        return false;

    const auto area = juce::Rectangle<int>(tx, ty, image.getWidth(), image.getHeight()).getIntersection(state.image.getBounds());
    for (const auto& r : region->clip)
    {
        const auto part = r.getIntersection(area);
        if (part.isEmpty())
            continue;
        for (int y = part.getY(); y < part.getBottom(); ++y)
            ovlin::look::blendRow(reinterpret_cast<juce::PixelARGB*>(dst.getPixelPointer(part.getX(), y)),
                                  reinterpret_cast<const juce::PixelARGB*>(src.getPixelPointer(part.getX() - tx, y - ty)), part.getWidth());
    }
    ++rowBlended;
    return true;
}
