#include "ui/look/kit/SyncRepaintComponent.h"

#include <algorithm>
#include <memory>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define OVLIN_FADE_SSE2 1
#else
#define OVLIN_FADE_SSE2 0
#endif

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
    {
        findKeptSpans();
        return;
    }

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

    // The centre slice is resampled only above and below its middle rows that are all 255 in the
    // shared mask: there every sample the resampling reads is 255, so those rows are set to 255
    // directly, and the rows left keep their whole width (the resampling steps along each row from
    // its start, so a row cut short would round differently).
    juce::Rectangle<int> keptRows;
    const int a = sharedKeptInset(shared);
    const auto& centre = slices[8];
    if (a > 0 && !centre.destination.isEmpty())
    {
        const float sy = (float) centre.destination.getHeight() / (float) centre.source.getHeight();
        // Two source rows of margin inside the all-255 band, for the resampling's footprint.
        const float from = (float) (a + 2 - centre.source.getY()), to = (float) (sharedMaskSize - a - 2 - centre.source.getY());
        const int y0 = centre.destination.getY() + (int) std::ceil(from * sy), y1 = centre.destination.getY() + (int) std::floor(to * sy);
        if (y1 > y0)
            keptRows = {centre.destination.getX(), y0, centre.destination.getWidth(), y1 - y0};
    }

    {
        juce::Graphics g(cachedMask);
        for (const auto& s : slices)
        {
            if (s.destination.isEmpty())
                continue;
            juce::Graphics::ScopedSaveState state(g);
            if (&s == &centre && !keptRows.isEmpty())
                g.excludeClipRegion(keptRows);
            g.drawImage(shared, s.destination.getX(), s.destination.getY(), s.destination.getWidth(), s.destination.getHeight(),
                        s.source.getX(), s.source.getY(), s.source.getWidth(), s.source.getHeight(), false);
        }
    }
    if (!keptRows.isEmpty())
    {
        juce::Image::BitmapData pixels(cachedMask, keptRows.getX(), keptRows.getY(), keptRows.getWidth(), keptRows.getHeight(),
                                       juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < keptRows.getHeight(); ++y)
        {
            auto* line = pixels.getLinePointer(y);
            for (int x = 0; x < keptRows.getWidth(); ++x)
                line[x * pixels.pixelStride] = 255;
        }
    }
    findKeptSpans();
}

int EdgeFadeFilter::sharedKeptInset(const juce::Image& shared)
{
    // The smallest inset a (from the centre slice's 16 inward) whose rows [a, size - a) are all
    // 255 across the centre slice's columns in the shared mask; 0 when there is none.
    if (!shared.isValid() || shared.getWidth() != sharedMaskSize || shared.getHeight() != sharedMaskSize)
        return 0;
    const juce::Image::BitmapData pixels(shared, juce::Image::BitmapData::readOnly);
    const auto at = [&](int x, int y)
    { return (int) pixels.getPixelPointer(x, y)[0]; };
    constexpr int sliceStart = 16, sliceEnd = sharedMaskSize - 16;
    for (int a = sliceStart; a < sharedMaskSize / 2; ++a)
    {
        bool whole = true;
        for (int y = a; y < sharedMaskSize - a && whole; ++y)
            for (int x = sliceStart; x < sliceEnd && whole; ++x)
                whole = at(x, y) == 255;
        if (whole)
            return a;
    }
    return 0;
}

juce::Rectangle<int> EdgeFadeFilter::keptAreaFor(int w, int h)
{
    if (w <= 0 || h <= 0)
        return {};
    if (w != cachedWidth || h != cachedHeight || fadeFraction != cachedFraction || !cachedMask.isValid())
        rebuildMask(w, h);
    if ((int) keptSpans.size() != h)
        return {};
    for (int inset = 0; 2 * inset < juce::jmin(w, h); ++inset)
    {
        bool kept = true;
        for (int y = inset; y < h - inset && kept; ++y)
            kept = keptSpans[(size_t) y].first <= inset && keptSpans[(size_t) y].second >= w - inset;
        if (kept)
            return juce::Rectangle<int>(w, h).reduced(inset);
    }
    return {};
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

void EdgeFadeFilter::applyCachedMask(juce::Image& image, int fromRow) const
{
    const int w = juce::jmin(image.getWidth(), cachedMask.getWidth());
    const int h = juce::jmin(image.getHeight(), cachedMask.getHeight(), (int) keptSpans.size());
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData maskPixels(cachedMask, juce::Image::BitmapData::readOnly);
    const bool packed = pixels.pixelStride == 4;
    for (int y = juce::jmax(0, fromRow); y < h; ++y)
    {
        auto* line = pixels.getLinePointer(y);
        const auto* maskLine = maskPixels.getLinePointer(y);
        const auto [keptFrom, keptTo] = keptSpans[(size_t) y];
        const auto scaleRange = [&](int from, int to)
        {
            int x = from;
#if OVLIN_FADE_SSE2
            // Four pixels at a time, each channel in a 16-bit lane with its pixel's factor: the
            // same products and shifts as the loop below.
            const __m128i zero = _mm_setzero_si128();
            const auto factor = [](int v)
            { return (short) (v == 0 ? 0 : v + 1); };
            for (; packed && x + 4 <= to; x += 4)
            {
                const int v0 = maskLine[x * maskPixels.pixelStride], v1 = maskLine[(x + 1) * maskPixels.pixelStride];
                const int v2 = maskLine[(x + 2) * maskPixels.pixelStride], v3 = maskLine[(x + 3) * maskPixels.pixelStride];
                if ((v0 & v1 & v2 & v3) == 255)
                    continue;
                auto* p = line + x * pixels.pixelStride;
                const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const short f0 = factor(v0), f1 = factor(v1), f2 = factor(v2), f3 = factor(v3);
                const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(px, zero), _mm_set_epi16(f1, f1, f1, f1, f0, f0, f0, f0)), 8);
                const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(px, zero), _mm_set_epi16(f3, f3, f3, f3, f2, f2, f2, f2)), 8);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(lo, hi));
            }
#endif
            for (; x < to; ++x)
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

void EdgeFadeFilter::fadeInPlace(juce::Image& image, int fromRow)
{
    const int w = image.getWidth();
    const int h = image.getHeight();
    if (w != cachedWidth || h != cachedHeight || fadeFraction != cachedFraction || !cachedMask.isValid())
        rebuildMask(w, h);
    applyCachedMask(image, fromRow);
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
BlankClock& BlankClock::of(juce::Component* component, BlankClock& fallback)
{
    auto* peer = component != nullptr ? component->getPeer() : nullptr;
    if (peer == nullptr)
        return fallback;
    struct Entry
    {
        const juce::ComponentPeer* peer;
        juce::uint32 peerId;
        std::unique_ptr<BlankClock> clock;
        juce::uint32 lastUsed;
    };
    // One clock per window (known by its peer's address and id, so a new window at a freed address
    // starts afresh), dropped a while after its window's blanks stop.
    static std::vector<Entry> clocks;
    const auto now = juce::Time::getMillisecondCounter();
    for (auto& e : clocks)
        if (e.peer == peer && e.peerId == peer->getUniqueID())
        {
            e.lastUsed = now;
            return *e.clock;
        }
    clocks.erase(std::remove_if(clocks.begin(), clocks.end(), [now](const Entry& e)
                                { return now - e.lastUsed > 5000; }),
                 clocks.end());
    clocks.push_back({peer, peer->getUniqueID(), std::make_unique<BlankClock>(), now});
    return *clocks.back().clock;
}

void BlankClock::noteCall(double now, int& lastSeen) noexcept
{
    if (lastSeen == blank || blankStart < 0.0)
    {
        ++blank;
        const double gap = blankStart >= 0.0 ? now - blankStart : -1.0;
        const bool afterRepaint = askedNow;
        blankStart = now;
        askedNow = false;
        bool late = false;
        // (A gap under a millisecond is a component that moved here from another window, or a
        // blank JUCE's timer queued behind a long frame, not the blank's spacing.)
        if (gap >= 0.001)
        {
            if (!afterRepaint)
            {
                // A blank that asked for nothing mostly left a short frame, so the gap after it is
                // the blank's own spacing, give or take the jitter of the timer behind it: its
                // mean, with a pause (no blanks while the window was away) counting as four
                // blanks. A gap longer than any display's spacing is a pause or a frame that
                // something else had painted, and teaches nothing.
                if (gap <= longestSpacing)
                    typicalGap = typicalGap <= 0.0 ? gap : typicalGap + 0.1 * (juce::jmin(gap, 4.0 * typicalGap) - typicalGap);
            }
            else
                // Before the spacing is known, a blank after a repaint counts as late: it asks for
                // nothing, and the gap after it teaches the spacing.
                late = typicalGap <= 0.0 || gap > lateFactor * typicalGap;
        }
        if (late)
            holdUntil = now + juce::jmax(0.0, gap - typicalGap);
        held = late || now < holdUntil;
    }
    lastSeen = blank;
}

bool BlankPacer::repaintDue(BlankClock& clock, double now, float rate) noexcept
{
    clock.noteCall(now, lastSeen);
    if (clock.isHeld() || now - lastRepaintTime < (double) (1.0f / rate))
        return false;
    lastRepaintTime = now;
    clock.noteRepaintAsked();
    return true;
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

    const double now = nowSeconds();
    auto& clock = BlankClock::of(this, pacer.ownClock);
    if (!isEnabled())
    {
        pacer.noteBlank(clock, now);
        return;
    }
    if (pacer.repaintDue(clock, now, rate))
        repaint(getLiveArea());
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
    auto& clock = BlankClock::of(target, pacer.ownClock);
    if (sharedData->noGraphPainting.load(std::memory_order_relaxed) || target == nullptr || !target->isEnabled())
    {
        pacer.noteBlank(clock, timestamp);
        return;
    }
    if (pacer.repaintDue(clock, timestamp, rate))
        target->repaint();
}
