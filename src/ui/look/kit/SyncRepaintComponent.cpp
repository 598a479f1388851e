#include "ui/look/kit/SyncRepaintComponent.h"

namespace
{
double nowSeconds()
{
    return juce::Time::highResolutionTicksToSeconds(juce::Time::getHighResolutionTicks());
}

// Nine slices of the shared mask (source in the 128 x 128 mask): corners kept square, edges
// stretched along their length, centre stretched both ways.
struct Slice
{
    juce::Rectangle<int> source;
    juce::Rectangle<int> destination;
};
} // namespace

//==================================================================================================
EdgeFadeFilter::EdgeFadeFilter() = default;

EdgeFadeFilter::~EdgeFadeFilter() = default;

int EdgeFadeFilter::fadeWidthFor(int width, int height, float fraction)
{
    const int mw = (int) ((float) width * fraction);
    const int mh = (int) ((float) height * fraction);
    return juce::jlimit(0, maxFadeWidth, juce::jmin(mw, mh));
}

juce::Image EdgeFadeFilter::makeSharedMask()
{
    juce::Image mask(juce::Image::SingleChannel, sharedMaskSize, sharedMaskSize, true);
    juce::Graphics g(mask);
    g.setColour(juce::Colours::white);
    for (int k = 0; k < 10; ++k)
    {
        const float step = (float) (k + 1) / 10.0f;
        g.setOpacity(step * step);
        const float inset = 1.5f * (float) k;
        const float side = (float) (sharedMaskSize - 3 * k);
        g.fillRoundedRectangle(inset, inset, side, side, (float) (24 - k));
    }
    return mask;
}

void EdgeFadeFilter::rebuildMask(int w, int h)
{
    ++maskBuilds;
    cachedWidth = w;
    cachedHeight = h;
    cachedFraction = fadeFraction;
    cachedMask = juce::Image(juce::Image::SingleChannel, w, h, true);

    const auto& shared = sharedData->edgeFadeMask;
    if (!shared.isValid())
        return;

    const int m = fadeWidthFor(w, h, fadeFraction);
    const Slice slices[] = {
        {{0, 0, 16, 16}, {0, 0, m, m}},
        {{112, 0, 16, 16}, {w - m, 0, m, m}},
        {{0, 112, 16, 16}, {0, h - m, m, m}},
        {{112, 112, 16, 16}, {w - m, h - m, m, m}},
        {{16, 0, 96, 16}, {m, 0, w - 2 * m, m}},
        {{16, 112, 96, 16}, {m, h - m, w - 2 * m, m}},
        {{0, 16, 16, 96}, {0, m, m, h - 2 * m}},
        {{112, 16, 16, 96}, {w - m, m, m, h - 2 * m}},
        {{16, 16, 96, 96}, {m, m, w - 2 * m, h - 2 * m}},
    };

    {
        juce::Graphics g(cachedMask);
        for (const auto& s : slices)
        {
            if (s.destination.isEmpty())
                continue;
            g.drawImage(shared, s.destination.getX(), s.destination.getY(), s.destination.getWidth(), s.destination.getHeight(),
                        s.source.getX(), s.source.getY(), s.source.getWidth(), s.source.getHeight(), false);
        }
    }
    findKeptSpans();
}

void EdgeFadeFilter::findKeptSpans()
{
    // Most of a mask is 255 (pixels kept as they are): each row's one run of those is found here
    // once, so that a frame only touches the faded pixels around it.
    const int w = cachedMask.getWidth(), h = cachedMask.getHeight();
    keptSpans.assign((size_t) h, {0, 0});
    const juce::Image::BitmapData maskPixels(cachedMask, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < h; ++y)
    {
        const auto* line = maskPixels.getLinePointer(y);
        const auto at = [&](int x)
        { return (int) line[x * maskPixels.pixelStride]; };
        int first = 0;
        while (first < w && at(first) != 255)
            ++first;
        int last = w;
        while (last > first && at(last - 1) != 255)
            --last;
        bool whole = true;
        for (int x = first; x < last && whole; ++x)
            whole = at(x) == 255;
        // A row with more than one run of kept pixels is masked in full.
        keptSpans[(size_t) y] = whole ? std::pair<int, int>(first, last) : std::pair<int, int>(0, 0);
    }
}

void EdgeFadeFilter::applyCachedMask(juce::Image& image) const
{
    const int w = juce::jmin(image.getWidth(), cachedMask.getWidth());
    const int h = juce::jmin(image.getHeight(), cachedMask.getHeight(), (int) keptSpans.size());
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData maskPixels(cachedMask, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < h; ++y)
    {
        auto* line = pixels.getLinePointer(y);
        const auto* maskLine = maskPixels.getLinePointer(y);
        const auto [keptFrom, keptTo] = keptSpans[(size_t) y];
        const auto scaleRange = [&](int from, int to)
        {
            for (int x = from; x < to; ++x)
            {
                const int v = maskLine[x * maskPixels.pixelStride];
                if (v == 255)
                    continue;
                auto* p = line + x * pixels.pixelStride;
                for (int b = 0; b < 4; ++b)
                    p[b] = (juce::uint8)(v == 0 ? 0 : ((int) p[b] * (v + 1)) >> 8);
            }
        };
        if (keptFrom >= keptTo)
            scaleRange(0, w);
        else
        {
            scaleRange(0, juce::jmin(keptFrom, w));
            scaleRange(juce::jmin(keptTo, w), w);
        }
    }
}

void EdgeFadeFilter::applyMask(juce::Image& image, const juce::Image& mask)
{
    const int w = juce::jmin(image.getWidth(), mask.getWidth());
    const int h = juce::jmin(image.getHeight(), mask.getHeight());
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData maskPixels(mask, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < h; ++y)
    {
        auto* line = pixels.getLinePointer(y);
        const auto* maskLine = maskPixels.getLinePointer(y);
        for (int x = 0; x < w; ++x)
        {
            const int v = maskLine[x * maskPixels.pixelStride];
            if (v == 255)
                continue;
            auto* p = line + x * pixels.pixelStride;
            // All four bytes of a premultiplied pixel scale alike, whatever their order in memory.
            for (int b = 0; b < 4; ++b)
                p[b] = (juce::uint8)(v == 0 ? 0 : ((int) p[b] * (v + 1)) >> 8);
        }
    }
}

void EdgeFadeFilter::fadeInPlace(juce::Image& image)
{
    const int w = image.getWidth();
    const int h = image.getHeight();
    if (w != cachedWidth || h != cachedHeight || fadeFraction != cachedFraction || !cachedMask.isValid())
        rebuildMask(w, h);
    applyCachedMask(image);
}

void EdgeFadeFilter::applyEffect(juce::Image& image, juce::Graphics& g, float, float)
{
    // The image is the component's own picture, made for this one paint: it is faded where it is
    // (an opaque component's picture has no alpha and needs an ARGB copy first).
    if (image.getFormat() == juce::Image::ARGB)
    {
        fadeInPlace(image);
        g.drawImageAt(image, 0, 0, false);
        return;
    }
    auto copy = image.convertedToFormat(juce::Image::ARGB);
    fadeInPlace(copy);
    g.drawImageAt(copy, 0, 0, false);
}

//==================================================================================================
SyncRepaintComponent::SyncRepaintComponent()
    : vblank(this, [this]
             { vb_update(nowSeconds()); })
{
}

SyncRepaintComponent::~SyncRepaintComponent() = default;

void SyncRepaintComponent::vb_update(double)
{
    syncSharedData->markUiAlive();

    if (!isEnabled())
        return;

    const double now = nowSeconds();
    if (now - lastRepaintTime >= (double) (1.0f / rate))
    {
        lastRepaintTime = now;
        repaint();
    }
}

void SyncRepaintComponent::setEdgeFadeEnabled(bool enabled, bool byPaint)
{
    if (enabled)
        setOpaque(false);
    fadeByPaint = enabled && byPaint;
    setComponentEffect(enabled && !byPaint ? &edgeFade : nullptr);

    auto& mask = syncSharedData->edgeFadeMask;
    if (!mask.isValid())
        mask = EdgeFadeFilter::makeSharedMask();
}

//==================================================================================================
SyncRepaintProxy::SyncRepaintProxy(juce::Component* targetComponent)
    : vblank(targetComponent, [this]
             { vb_update(nowSeconds()); }),
      target(targetComponent)
{
}

SyncRepaintProxy::~SyncRepaintProxy() = default;

void SyncRepaintProxy::vb_update(double timestamp)
{
    if (sharedData->noGraphPainting.load(std::memory_order_relaxed))
        return;
    if (target == nullptr || !target->isEnabled())
        return;

    if (timestamp - lastRepaintTime >= (double) (1.0f / rate))
    {
        target->repaint();
        lastRepaintTime = timestamp;
    }
}
