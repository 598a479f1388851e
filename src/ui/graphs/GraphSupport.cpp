#include "ui/graphs/GraphSupport.h"

#include "ui/look/StyleSheet.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define OVLIN_GRAPHS_SSE 1
#else
#define OVLIN_GRAPHS_SSE 0
#endif

namespace ovlin::graphs
{
bool passesRefreshGate(const juce::Component& c, const MySharedData& shared)
{
    auto* peer = c.getPeer();
    if (peer == nullptr || peer->getNativeHandle() == nullptr)
        return false;
    if (juce::Time::getApproximateMillisecondCounter() <= 500)
        return false;
    if (c.getTopLevelComponent() == nullptr)
        return false;
    if (!shared.uiAlive.load())
        return false;
    return c.getWidth() > 0 && c.getHeight() > 0;
}

juce::Point<float> monitorCentreFor(const juce::Component& c)
{
    const auto screen = c.getScreenBounds().toFloat();
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(screen.getCentre().roundToInt()))
        return display->totalArea.toFloat().getCentre();
    return screen.getCentre();
}

namespace
{
std::array<double, 6> sheenKeyFor(const juce::Component& c)
{
    const auto centre = c.getScreenBounds().toFloat().getCentre();
    const auto monitor = monitorCentreFor(c);
    return {(double) c.getWidth(), (double) c.getHeight(), (double) (centre.x - monitor.x), (double) centre.y,
            (double) c.findColour(StyleSheet::outlineColourId).getARGB(), 1.0};
}
} // namespace

bool ScreenSheenCache::isKeptFor(const juce::Component& c) const { return image.isValid() && sheenKeyFor(c) == key; }

bool ScreenSheenCache::prepare(const juce::Component& c)
{
    const int w = c.getWidth(), h = c.getHeight();
    const auto now = sheenKeyFor(c);
    if (now != key)
    {
        // While the size or place keeps changing (an animation), an image would be made for
        // one picture only: the light is shaded directly until two pictures agree.
        key = now;
        image = {};
        return false;
    }
    if (!image.isValid())
    {
        // Shaded over transparent pixels, the image holds exactly what the gradient would blend.
        image = juce::Image(juce::Image::ARGB, w, h, true);
        juce::Graphics ig(image);
        paintScreenSheen(ig, c);
        key = now;
        ++generation;
    }
    return true;
}

void ScreenSheenCache::paint(juce::Graphics& g, const juce::Component& c)
{
    if (c.getWidth() <= 0 || c.getHeight() <= 0)
        return;
    if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f || !prepare(c))
    {
        paintScreenSheen(g, c);
        return;
    }
    // Full strength, as the shaded light: an image is drawn at the context's current opacity, which
    // the caller's last colour would otherwise set.
    g.setOpacity(1.0f);
    g.drawImageAt(image, 0, 0);
}

void ScreenSheenCache::blendInto(juce::Image& picture, const juce::Component& c)
{
    const int w = c.getWidth(), h = c.getHeight();
    if (w <= 0 || h <= 0 || !picture.isValid())
        return;
    if (picture.getWidth() != w || picture.getHeight() != h || picture.getFormat() != juce::Image::ARGB)
    {
        juce::Graphics g(picture);
        g.addTransform(juce::AffineTransform::scale((float) picture.getWidth() / (float) w, (float) picture.getHeight() / (float) h));
        paint(g, c);
        return;
    }
    blendPrepared(picture, c, prepare(c));
}

void ScreenSheenCache::blendPrepared(juce::Image& picture, const juce::Component& c, bool prepared)
{
    const int w = c.getWidth(), h = c.getHeight();
    if (w <= 0 || h <= 0 || !picture.isValid() || picture.getWidth() != w || picture.getHeight() != h || picture.getFormat() != juce::Image::ARGB)
        return;
    if (!prepared || !image.isValid())
    {
        // The light is smooth (a level or less over two pixels): while the size or place moves it
        // is shaded at half size and enlarged, a quarter of the gradient's work per picture.
        const int hw = juce::jmax(1, w / 2), hh = juce::jmax(1, h / 2);
        if (moving.getWidth() != hw || moving.getHeight() != hh)
            moving = juce::Image(juce::Image::ARGB, hw, hh, true);
        else
            moving.clear(moving.getBounds());
        {
            juce::Graphics g(moving);
            g.addTransform(juce::AffineTransform::scale((float) hw / (float) w, (float) hh / (float) h));
            paintScreenSheen(g, c);
        }
        blendEnlarged(picture, moving);
        return;
    }
    moving = {};
    // The same sums as drawing the image over the picture, four pixels at a time.
    const juce::Image::BitmapData src(image, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst(picture, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < h; ++y)
        blendRow(reinterpret_cast<juce::PixelARGB*>(dst.getLinePointer(y)), reinterpret_cast<const juce::PixelARGB*>(src.getLinePointer(y)), w);
}

void paintScreenSheen(juce::Graphics& g, const juce::Component& c)
{
    const float w = (float) c.getWidth(), h = (float) c.getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;
    const auto sheen = c.findColour(StyleSheet::outlineColourId).interpolatedWith(juce::Colours::white, 0.33f);
    const auto centre = c.getScreenBounds().toFloat().getCentre();
    const auto monitor = monitorCentreFor(c);
    const float a = std::atan2(centre.x - monitor.x, -centre.y);
    const float r = 1.25f * juce::jmin(w / 2.0f, h / 2.0f);
    const float s = std::sin(a + juce::MathConstants<float>::pi), co = std::cos(a + juce::MathConstants<float>::pi);
    const juce::Point<float> gc(w / 2.0f + s * r, h / 2.0f - co * r);
    const float R = 0.9f * juce::jmax(w / 2.0f, h / 2.0f);
    juce::ColourGradient grad(sheen.withAlpha(0.05f), gc, sheen.withAlpha(0.05f).withBrightness(0.0f).withRotatedHue(0.2f), gc + juce::Point<float>(R, R), true);
    grad.addColour(0.4, sheen.withAlpha(0.0f).withRotatedHue(0.1f));
    grad.addColour(0.6, sheen.withAlpha(0.0f).withRotatedHue(0.15f));
    g.setGradientFill(grad);
    g.fillRect(0.0f, 0.0f, w, h);
}

namespace
{
// n pixels of `in` with every channel c made (c * m) >> 8, into `out` (which may be `in`).
void scaleRow(juce::PixelARGB* out, const juce::PixelARGB* in, int n, int m) noexcept
{
    int x = 0;
#if OVLIN_GRAPHS_SSE
    auto* o = reinterpret_cast<std::uint8_t*>(out);
    const auto* i = reinterpret_cast<const std::uint8_t*>(in);
    const __m128i zero = _mm_setzero_si128(), by = _mm_set1_epi16((short) m);
    for (; x + 4 <= n; x += 4)
    {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(i + 4 * x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(p, zero)) == 0xffff)
        {
            if (o != i)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * x), zero);
            continue;
        }
        const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), by), 8);
        const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), by), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * x), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; x < n; ++x)
    {
        out[x] = in[x];
        out[x].multiplyAlpha(m - 1);
    }
}

// As PixelARGB::multiplyAlpha: every channel c becomes (c * (m + 1)) >> 8, m = (int) (255 f).
int alphaMultiplier(float factor) { return (int) (juce::jlimit(0.0f, 1.0f, factor) * 255.0f) + 1; }
} // namespace

void multiplyAlpha(juce::Image& image, float factor)
{
    if (!image.isValid())
        return;
    factor = juce::jlimit(0.0f, 1.0f, factor);
    if (image.getFormat() != juce::Image::ARGB)
    {
        image.multiplyAllAlphas(factor);
        return;
    }
    const int m = alphaMultiplier(factor);
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < image.getHeight(); ++y)
    {
        auto* line = reinterpret_cast<juce::PixelARGB*>(pixels.getLinePointer(y));
        scaleRow(line, line, image.getWidth(), m);
    }
}

void fadeAndDrift(juce::Image& image, float factor, int d) { fadeAndDrift(image, image, factor, d); }

void fadeAndDrift(const juce::Image& source, juce::Image& target, float factor, int d)
{
    const bool sameSize = source.isValid() && target.isValid() && source.getBounds() == target.getBounds() && source.getFormat() == target.getFormat();
    if (!sameSize || target.getFormat() != juce::Image::ARGB || d < 0 || d >= target.getWidth() || d >= target.getHeight())
    {
        if (!(source == target))
        {
            target.clear(target.getBounds());
            juce::Graphics g(target);
            g.drawImageAt(source, 0, 0);
        }
        multiplyAlpha(target, factor);
        if (d > 0)
            target.moveImageSection(d, -d, 0, 0, target.getWidth(), target.getHeight());
        return;
    }
    const int m = alphaMultiplier(factor);
    const int W = target.getWidth(), H = target.getHeight();
    const juce::Image::BitmapData from(source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to(target, juce::Image::BitmapData::readWrite);
    // Top down, a row takes the faded row d below it moved d right (in place, that row is not yet
    // touched); the d columns it leaves and the d rows at the bottom keep their own pixels, faded.
    for (int y = 0; y < H; ++y)
    {
        auto* line = reinterpret_cast<juce::PixelARGB*>(to.getLinePointer(y));
        const auto* own = reinterpret_cast<const juce::PixelARGB*>(from.getLinePointer(y));
        if (d > 0 && y + d < H)
        {
            scaleRow(line, own, d, m);
            scaleRow(line + d, reinterpret_cast<const juce::PixelARGB*>(from.getLinePointer(y + d)), W - d, m);
        }
        else
            scaleRow(line, own, W, m);
    }
}

int blendEnlarged(juce::Image& picture, const juce::Image& source)
{
    if (!picture.isValid() || !source.isValid() || picture.getFormat() != juce::Image::ARGB || source.getFormat() != juce::Image::ARGB)
        return picture.getHeight();
    int firstChanged = picture.getHeight();
    const int W = picture.getWidth(), H = picture.getHeight();
    const int sw = source.getWidth(), sh = source.getHeight();
    // The enlarged row is kept between calls (one per thread).
    thread_local std::vector<juce::PixelARGB> wide;
    if ((int) wide.size() < W)
        wide.resize((size_t) W);
    const juce::Image::BitmapData src(source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst(picture, juce::Image::BitmapData::readWrite);
    int lastRow = -1;
    bool rowEmpty = true;
    int from = 0, to = 0; // the picture columns the source row's covered pixels reach
    for (int y = 0; y < H; ++y)
    {
        // Pixel centres map onto pixel centres, as a nearest-neighbour fill does.
        const int sy = juce::jlimit(0, sh - 1, (int) (((float) y + 0.5f) * (float) sh / (float) H));
        const auto* in = reinterpret_cast<const juce::PixelARGB*>(src.getLinePointer(sy));
        if (sy != lastRow)
        {
            lastRow = sy;
            int first = 0, last = sw - 1;
            while (first < sw && in[first].getAlpha() == 0)
                ++first;
            while (last > first && in[last].getAlpha() == 0)
                --last;
            rowEmpty = first >= sw;
            if (!rowEmpty)
            {
                // Outside its covered pixels a row is transparent (premultiplied, so all zero),
                // which blends to what was there: only the span between is blended. The span is
                // widened by a pixel each way, which blends nothing more.
                from = W == sw ? first : juce::jmax(0, (int) ((double) first * W / sw) - 1);
                to = W == sw ? last + 1 : juce::jmin(W, (int) ((double) (last + 1) * W / sw) + 2);
            }
            // The source row enlarged once for every picture row it covers; at twice the width
            // each source pixel is blended over its two picture pixels straight from the row.
            if (!rowEmpty && W != sw)
            {
                if (W == 2 * sw)
                {
                    from = 2 * first;
                    to = 2 * last + 2;
                }
                else
                    for (int x = from; x < to; ++x)
                        wide[(size_t) x] = in[juce::jlimit(0, sw - 1, (int) (((float) x + 0.5f) * (float) sw / (float) W))];
            }
        }
        if (rowEmpty || to <= from)
            continue;
        auto* out = reinterpret_cast<juce::PixelARGB*>(dst.getLinePointer(y));
        if (W == 2 * sw)
            ovlin::look::blendRowDoubled(out + from, in + from / 2, (to - from) / 2);
        else
            blendRow(out + from, (W == sw ? in : wide.data()) + from, to - from);
        firstChanged = juce::jmin(firstChanged, y);
    }
    return firstChanged;
}
namespace
{
// The colour a horizontal gradient gives each column 0 .. W - 1 at `opacity`, as JUCE's gradient
// fill finds it (opacity in the colours, pixel centres half a pixel in, the same lookup table and
// fixed-point steps); null when the gradient does not run along x. Kept per thread: the table
// while the gradient stays the same (a view draws with one gradient picture after picture), the
// columns until the next call.
const juce::PixelARGB* columnColours(const juce::ColourGradient& gradient, float opacity, int W)
{
    auto colours = gradient;
    colours.multiplyOpacity(juce::jlimit(0.0f, 1.0f, opacity));
    colours.point1 -= juce::Point<float>(0.5f, 0.5f);
    colours.point2 -= juce::Point<float>(0.5f, 0.5f);
    if (W <= 0 || colours.getNumColours() < 2 || colours.isRadial || std::abs(colours.point1.y - colours.point2.y) >= 0.001f || std::abs(colours.point1.x - colours.point2.x) < 0.001f)
        return nullptr;

    struct KeptTable
    {
        juce::ColourGradient gradient;
        juce::HeapBlock<juce::PixelARGB> table;
        int entries = 0;
    };
    thread_local KeptTable kept;
    if (kept.entries == 0 || !(kept.gradient == colours))
    {
        kept.gradient = colours;
        kept.entries = colours.createLookupTable({}, kept.table);
    }
    // JUCE's linear iterator is given one entry less than the table holds: its last index.
    const int last = kept.entries - 1;
    const int scale = juce::roundToInt((double) ((int64_t) last << 12) / (double) (colours.point2.x - colours.point1.x));
    const int start = juce::roundToInt(colours.point1.x * (float) scale);
    thread_local std::vector<juce::PixelARGB> columns;
    columns.resize((size_t) W);
    for (int x = 0; x < W; ++x)
        columns[(size_t) x] = kept.table[juce::jlimit(0, last, (x * scale - start) >> 12)];
    return columns.data();
}
} // namespace

bool strokePolylineInto(juce::Image& picture, const juce::Path& path, const juce::AffineTransform& transform, const juce::ColourGradient& gradient,
                        float opacity, float width)
{
    if (!picture.isValid() || picture.getFormat() != juce::Image::ARGB || !(width > 0.0f) || !std::isfinite(width))
        return false;

    const int W = picture.getWidth(), H = picture.getHeight();
    const auto* columns = columnColours(gradient, opacity, W);
    if (columns == nullptr)
        return false;

    struct Segment
    {
        float x0, y0, x1, y1;
        float minX() const noexcept { return juce::jmin(x0, x1); }
        float maxX() const noexcept { return juce::jmax(x0, x1); }
    };
    // Kept per thread between strokes, so a stroke allocates nothing once they have grown.
    thread_local std::vector<Segment> segments;
    segments.clear();
    {
        juce::Path::Iterator it(path);
        float px = 0.0f, py = 0.0f, sx = 0.0f, sy = 0.0f;
        bool open = false;
        auto add = [&](float x, float y)
        {
            if (open && std::isfinite(px) && std::isfinite(py) && std::isfinite(x) && std::isfinite(y))
                segments.push_back({px, py, x, y});
            px = x;
            py = y;
        };
        while (it.next())
        {
            float x = it.x1, y = it.y1;
            switch (it.elementType)
            {
                case juce::Path::Iterator::startNewSubPath:
                    transform.transformPoint(x, y);
                    px = sx = x;
                    py = sy = y;
                    open = true;
                    break;
                case juce::Path::Iterator::lineTo:
                    transform.transformPoint(x, y);
                    add(x, y);
                    break;
                case juce::Path::Iterator::closePath:
                    add(sx, sy);
                    break;
                default:
                    return false;
            }
        }
    }
    if (segments.empty())
        return true;

    std::sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b)
              { return a.minX() < b.minX(); });
    // The furthest right any segment up to each index reaches, so the sweep can drop what lies behind.
    thread_local std::vector<float> reach;
    reach.resize(segments.size());
    float furthest = -std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < segments.size(); ++i)
        reach[i] = furthest = juce::jmax(furthest, segments[i].maxX());

    const float half = width * 0.5f, R = half + 0.5f;
    juce::Image::BitmapData data(picture, juce::Image::BitmapData::readWrite);
    // Padded by three rows for the four-row groups.
    thread_local std::vector<float> cover;
    cover.assign((size_t) H + 3, 0.0f);

    const int firstColumn = juce::jmax(0, (int) std::floor(segments.front().minX() - R));
    const int lastColumn = juce::jmin(W - 1, (int) std::ceil(furthest + R));
    size_t from = 0;
    for (int cx = firstColumn; cx <= lastColumn; ++cx)
    {
        const float xc = (float) cx + 0.5f;
        while (from < segments.size() && reach[from] + R <= xc)
            ++from;
        int top = H, bottom = -1;
        for (size_t i = from; i < segments.size() && segments[i].minX() - R < xc; ++i)
        {
            const auto& s = segments[i];
            if (s.maxX() + R <= xc)
                continue;
            const float dx = s.x1 - s.x0, dy = s.y1 - s.y0;
            float ya = s.y0, yb = s.y1;
            if (std::abs(dx) > 1.0e-6f)
            {
                // Only the part of the segment within reach of this column's centres matters.
                const float t0 = juce::jlimit(0.0f, 1.0f, (xc - R - s.x0) / dx), t1 = juce::jlimit(0.0f, 1.0f, (xc + R - s.x0) / dx);
                ya = s.y0 + t0 * dy;
                yb = s.y0 + t1 * dy;
            }
            const int r0 = juce::jmax(0, (int) std::ceil(juce::jmin(ya, yb) - R - 0.5f));
            const int r1 = juce::jmin(H - 1, (int) std::floor(juce::jmax(ya, yb) + R - 0.5f));
            const float length2 = dx * dx + dy * dy, inverse = length2 > 0.0f ? 1.0f / length2 : 0.0f;
            const float ox = xc - s.x0, reach2 = R * R;
            int r = r0;
#if OVLIN_GRAPHS_SSE
            // Four rows at a time, each lane with the same operations as the row loop below (the
            // cover rows are padded, so the last group may run past the picture's bottom).
            {
                const __m128 vox = _mm_set1_ps(ox), vdx = _mm_set1_ps(dx), vdy = _mm_set1_ps(dy), vinv = _mm_set1_ps(inverse);
                const __m128 vreach2 = _mm_set1_ps(reach2), vedge = _mm_set1_ps(half + 0.5f), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
                const __m128 steps = _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f);
                const __m128 last = _mm_set1_ps((float) r1);
                for (; r <= r1; r += 4)
                {
                    const __m128 rows = _mm_add_ps(_mm_set1_ps((float) r), steps);
                    const __m128 oy = _mm_sub_ps(_mm_add_ps(rows, _mm_set1_ps(0.5f)), _mm_set1_ps(s.y0));
                    const __m128 t = _mm_min_ps(one, _mm_max_ps(zero, _mm_mul_ps(_mm_add_ps(_mm_mul_ps(vox, vdx), _mm_mul_ps(oy, vdy)), vinv)));
                    const __m128 ex = _mm_sub_ps(vox, _mm_mul_ps(t, vdx)), ey = _mm_sub_ps(oy, _mm_mul_ps(t, vdy));
                    const __m128 d2 = _mm_add_ps(_mm_mul_ps(ex, ex), _mm_mul_ps(ey, ey));
                    // Rows past r1 (the group's tail) take nothing, as the row loop never reaches them.
                    const __m128 inside = _mm_and_ps(_mm_cmplt_ps(d2, vreach2), _mm_cmple_ps(rows, last));
                    const __m128 c = _mm_and_ps(inside, _mm_min_ps(one, _mm_sub_ps(vedge, _mm_sqrt_ps(d2))));
                    float* at = cover.data() + r;
                    _mm_storeu_ps(at, _mm_max_ps(_mm_loadu_ps(at), c));
                }
            }
#endif
            for (; r <= r1; ++r)
            {
                const float oy = (float) r + 0.5f - s.y0;
                const float t = juce::jlimit(0.0f, 1.0f, (ox * dx + oy * dy) * inverse);
                const float ex = ox - t * dx, ey = oy - t * dy, d2 = ex * ex + ey * ey;
                if (d2 >= reach2)
                    continue;
                const float c = juce::jmin(1.0f, half + 0.5f - std::sqrt(d2));
                if (c > cover[(size_t) r])
                    cover[(size_t) r] = c;
            }
            if (r0 <= r1)
            {
                top = juce::jmin(top, r0);
                bottom = juce::jmax(bottom, r1);
            }
        }
        if (bottom < top)
            continue;
        blendCoverColumn(data, cx, top, bottom, cover.data(), columns[cx]);
    }
    return true;
}

void blendCoverColumn(juce::Image::BitmapData& pixels, int x, int top, int bottom, float* cover, juce::PixelARGB colour)
{
    int r = top;
#if OVLIN_GRAPHS_SSE
    // Four rows of the column a step, in 16-bit lanes: juce's blend works on the pairs 00rr00bb and
    // 00aa00gg, whose products with a level or an inverse alpha (at most 256) never carry from one
    // component into the next, so each lane holds one component and the same shifts, masks and
    // clamps give the same bytes.
    if (bottom - top >= 3)
    {
        const juce::uint32 argb = colour.getNativeARGB();
        const __m128i sourceEven = _mm_set1_epi32((int) (argb & 0x00ff00ffu)), sourceOdd = _mm_set1_epi32((int) ((argb >> 8) & 0x00ff00ffu));
        const __m128i lowBytes = _mm_set1_epi32(0x00ff00ff), limit = _mm_set1_epi16(255), full = _mm_set1_epi16(256);
        const __m128 scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
        const int stride = pixels.lineStride;
        for (; r + 3 <= bottom; r += 4)
        {
            // (int) (c * 255 + 0.5) for the non-negative cover values: truncation, as the cast does.
            const __m128i level = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(cover + r), scale), half));
            _mm_storeu_ps(cover + r, _mm_setzero_ps());
            // The level in both 16-bit halves of each lane.
            const __m128i levels = _mm_or_si128(level, _mm_slli_epi32(level, 16));
            auto* p0 = reinterpret_cast<juce::uint32*>(pixels.getPixelPointer(x, r));
            auto* p1 = reinterpret_cast<juce::uint32*>(reinterpret_cast<juce::uint8*>(p0) + stride);
            auto* p2 = reinterpret_cast<juce::uint32*>(reinterpret_cast<juce::uint8*>(p1) + stride);
            auto* p3 = reinterpret_cast<juce::uint32*>(reinterpret_cast<juce::uint8*>(p2) + stride);
            const __m128i dst = _mm_set_epi32((int) *p3, (int) *p2, (int) *p1, (int) *p0);
            const __m128i rb = _mm_srli_epi16(_mm_mullo_epi16(sourceEven, levels), 8);
            const __m128i ag = _mm_srli_epi16(_mm_mullo_epi16(sourceOdd, levels), 8);
            // 0x100 less the scaled source alpha (the high half of ag), in both halves.
            const __m128i alphaHigh = _mm_srli_epi32(ag, 16);
            const __m128i inverse = _mm_sub_epi16(full, _mm_or_si128(alphaHigh, _mm_slli_epi32(alphaHigh, 16)));
            const __m128i dstEven = _mm_and_si128(dst, lowBytes), dstOdd = _mm_and_si128(_mm_srli_epi32(dst, 8), lowBytes);
            const __m128i even = _mm_min_epi16(limit, _mm_add_epi16(rb, _mm_srli_epi16(_mm_mullo_epi16(dstEven, inverse), 8)));
            const __m128i odd = _mm_min_epi16(limit, _mm_add_epi16(ag, _mm_srli_epi16(_mm_mullo_epi16(dstOdd, inverse), 8)));
            const __m128i out = _mm_or_si128(even, _mm_slli_epi32(odd, 8));
            *p0 = (juce::uint32) _mm_cvtsi128_si32(out);
            *p1 = (juce::uint32) _mm_cvtsi128_si32(_mm_srli_si128(out, 4));
            *p2 = (juce::uint32) _mm_cvtsi128_si32(_mm_srli_si128(out, 8));
            *p3 = (juce::uint32) _mm_cvtsi128_si32(_mm_srli_si128(out, 12));
        }
    }
#endif
    for (; r <= bottom; ++r)
    {
        const int level = (int) (cover[r] * 255.0f + 0.5f);
        cover[r] = 0.0f;
        if (level > 0)
            reinterpret_cast<juce::PixelARGB*>(pixels.getPixelPointer(x, r))->blend(colour, (juce::uint32) level);
    }
}

bool fillBelowPolylineInto(juce::Image& picture, const std::vector<juce::Point<float>>& points, const juce::ColourGradient& gradient, float opacity)
{
    if (!picture.isValid() || picture.getFormat() != juce::Image::ARGB)
        return false;
    for (size_t i = 0; i < points.size(); ++i)
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y) || (i > 0 && points[i].x < points[i - 1].x))
            return false;
    const int W = picture.getWidth(), H = picture.getHeight();
    const auto* columns = columnColours(gradient, opacity, W);
    if (columns == nullptr)
        return false;
    if (points.size() < 2 || points.back().x <= points.front().x)
        return true;

    // Each column's pieces of the polyline (width and heights at both ends), the rows the line
    // passes through and the first row the area covers whole.
    struct Piece
    {
        float width, y0, y1;
    };
    thread_local std::vector<Piece> pieces;
    thread_local std::vector<int> pieceFrom, partFrom, fullFrom;
    pieces.clear();
    pieceFrom.assign((size_t) W + 1, 0);
    partFrom.assign((size_t) W, H);
    fullFrom.assign((size_t) W, H);
    const float left = points.front().x, right = points.back().x;
    const auto heightAt = [](juce::Point<float> a, juce::Point<float> b, float x)
    { return b.x > a.x ? a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x) : b.y; };
    size_t segment = 0;
    for (int c = 0; c < W; ++c)
    {
        pieceFrom[(size_t) c] = (int) pieces.size();
        const float x0 = juce::jmax((float) c, left), x1 = juce::jmin((float) (c + 1), right);
        if (x1 <= x0)
            continue;
        while (segment + 2 < points.size() && points[segment + 1].x <= x0)
            ++segment;
        float lowest = std::numeric_limits<float>::infinity(), highest = -lowest, covered = 0.0f;
        for (size_t k = segment; k + 1 < points.size() && points[k].x < x1; ++k)
        {
            const auto a = points[k], b = points[k + 1];
            const float from = juce::jmax(a.x, x0), to = juce::jmin(b.x, x1);
            if (to <= from)
                continue;
            const Piece piece{to - from, heightAt(a, b, from), heightAt(a, b, to)};
            pieces.push_back(piece);
            covered += piece.width;
            lowest = juce::jmin(lowest, piece.y0, piece.y1);
            highest = juce::jmax(highest, piece.y0, piece.y1);
        }
        if (pieces.size() == (size_t) pieceFrom[(size_t) c])
            continue;
        partFrom[(size_t) c] = juce::jlimit(0, H, (int) std::floor(lowest));
        // A column the line crosses only in part is never covered whole.
        fullFrom[(size_t) c] = covered >= 1.0f - 1.0e-4f ? juce::jlimit(0, H, (int) std::ceil(highest)) : H;
    }
    pieceFrom[(size_t) W] = (int) pieces.size();

    juce::Image::BitmapData data(picture, juce::Image::BitmapData::readWrite);
    // The pixels on the line take the share of their area below it (exactly, piece by piece),
    // column by column: a few per column.
    const auto below = [](float t)
    {
        // The integral of clamp(1 - u, 0, 1) from u = -inf (offset) to t, for a row starting at 0.
        return t <= 0.0f ? t : t >= 1.0f ? 0.5f
                                         : t - 0.5f * t * t;
    };
    int firstFull = H;
    for (int c = 0; c < W; ++c)
    {
        const int full = fullFrom[(size_t) c];
        firstFull = juce::jmin(firstFull, full);
        const int p0 = pieceFrom[(size_t) c], p1 = pieceFrom[(size_t) c + 1];
        for (int r = partFrom[(size_t) c]; r < full; ++r)
        {
            float cover = 0.0f;
            for (int i = p0; i < p1; ++i)
            {
                const auto& piece = pieces[(size_t) i];
                const float t0 = piece.y0 - (float) r, t1 = piece.y1 - (float) r;
                cover += std::abs(t1 - t0) < 1.0e-4f ? piece.width * juce::jlimit(0.0f, 1.0f, 1.0f - t0)
                                                     : piece.width * (below(t1) - below(t0)) / (t1 - t0);
            }
            const int level = (int) (juce::jlimit(0.0f, 1.0f, cover) * 255.0f + 0.5f);
            auto* p = reinterpret_cast<juce::PixelARGB*>(data.getPixelPointer(c, r));
            if (level >= 255)
                p->blend(columns[c]);
            else if (level > 0)
                p->blend(columns[c], (juce::uint32) level);
        }
    }

    // Below the line, row by row: each run of whole pixels blends as a row of its columns' colours.
    for (int r = firstFull; r < H; ++r)
    {
        auto* line = reinterpret_cast<juce::PixelARGB*>(data.getLinePointer(r));
        int c = 0;
        while (c < W)
        {
            // Past the columns not yet whole in this row, four at a time where possible.
#if OVLIN_GRAPHS_SSE
            const __m128i row = _mm_set1_epi32(r);
            while (c + 4 <= W && _mm_movemask_epi8(_mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(fullFrom.data() + c)), row)) == 0xffff)
                c += 4;
#endif
            while (c < W && fullFrom[(size_t) c] > r)
                ++c;
            const int from = c;
#if OVLIN_GRAPHS_SSE
            while (c + 4 <= W && _mm_movemask_epi8(_mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(fullFrom.data() + c)), row)) == 0)
                c += 4;
#endif
            while (c < W && fullFrom[(size_t) c] <= r)
                ++c;
            if (c > from)
                ovlin::look::blendRow(line + from, columns + from, c - from);
        }
    }
    return true;
}
juce::Rectangle<float> frequencyLabelBox(float linePosition, const juce::String& label, const juce::Font& font, float graphWidth, float graphHeight)
{
    const float textWidth = std::ceil(font.getStringWidthFloat(label)) + 2.0f;
    const float h = font.getHeight();
    const float y = graphHeight - h - 2.0f;
    if (linePosition + 2.0f + textWidth <= graphWidth)
        return {linePosition + 2.0f, y, textWidth, h};
    return {juce::jmax(0.0f, linePosition - 2.0f - textWidth), y, textWidth, h};
}
} // namespace ovlin::graphs
