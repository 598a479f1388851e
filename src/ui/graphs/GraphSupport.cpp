#include "ui/graphs/GraphSupport.h"

#include "ui/look/StyleSheet.h"

#include <vector>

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

void ScreenSheenCache::paint(juce::Graphics& g, const juce::Component& c)
{
    const int w = c.getWidth(), h = c.getHeight();
    if (w <= 0 || h <= 0)
        return;
    if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
    {
        paintScreenSheen(g, c);
        return;
    }
    const auto centre = c.getScreenBounds().toFloat().getCentre();
    const auto monitor = monitorCentreFor(c);
    const std::array<double, 6> now{(double) w, (double) h, (double) (centre.x - monitor.x), (double) centre.y,
                                    (double) c.findColour(StyleSheet::outlineColourId).getARGB(), 1.0};
    if (now != key)
    {
        // While the size or place keeps changing (an animation), an image would be made for
        // one picture only: the light is shaded directly until two pictures agree.
        key = now;
        image = {};
        paintScreenSheen(g, c);
        return;
    }
    if (!image.isValid())
    {
        // Shaded over transparent pixels, the image holds exactly what the gradient would blend.
        image = juce::Image(juce::Image::ARGB, w, h, true);
        juce::Graphics ig(image);
        paintScreenSheen(ig, c);
        key = now;
    }
    g.drawImageAt(image, 0, 0);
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

void multiplyAlpha(juce::Image& image, float factor)
{
    if (!image.isValid())
        return;
    image.multiplyAllAlphas(juce::jlimit(0.0f, 1.0f, factor));
}

void blendEnlarged(juce::Image& picture, const juce::Image& source)
{
    if (!picture.isValid() || !source.isValid() || picture.getFormat() != juce::Image::ARGB || source.getFormat() != juce::Image::ARGB)
        return;
    const int W = picture.getWidth(), H = picture.getHeight();
    const int sw = source.getWidth(), sh = source.getHeight();
    // Pixel centres map onto pixel centres, as a nearest-neighbour fill does.
    std::vector<int> columns((size_t) W);
    for (int x = 0; x < W; ++x)
        columns[(size_t) x] = juce::jlimit(0, sw - 1, (int) (((float) x + 0.5f) * (float) sw / (float) W));
    const juce::Image::BitmapData src(source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst(picture, juce::Image::BitmapData::readWrite);
    int lastRow = -1;
    bool rowEmpty = true;
    for (int y = 0; y < H; ++y)
    {
        const int sy = juce::jlimit(0, sh - 1, (int) (((float) y + 0.5f) * (float) sh / (float) H));
        const auto* in = reinterpret_cast<const juce::PixelARGB*>(src.getLinePointer(sy));
        if (sy != lastRow)
        {
            lastRow = sy;
            rowEmpty = true;
            for (int x = 0; x < sw && rowEmpty; ++x)
                rowEmpty = in[x].getAlpha() == 0;
        }
        if (rowEmpty)
            continue;
        auto* out = reinterpret_cast<juce::PixelARGB*>(dst.getLinePointer(y));
        if (W == 2 * sw)
        {
            // The usual case, exactly twice as wide: each source pixel covers two neighbours.
            for (int x = 0; x < sw; ++x)
            {
                const auto& p = in[x];
                if (p.getAlpha() != 0)
                {
                    out[2 * x].blend(p);
                    out[2 * x + 1].blend(p);
                }
            }
            continue;
        }
        for (int x = 0; x < W; ++x)
        {
            const auto& p = in[columns[(size_t) x]];
            if (p.getAlpha() != 0)
                out[x].blend(p);
        }
    }
}
} // namespace ovlin::graphs
