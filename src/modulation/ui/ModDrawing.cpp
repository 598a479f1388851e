/*
 * Paints a soft light spot and a filled, stroked curve, both in shades derived from the
 * component's style colours. Neither function keeps anything between calls, but each leaves its
 * last gradient set as the fill of the graphics context.
 */
#include "modulation/ui/ModDrawing.h"

#include "ui/look/StyleSheet.h"

#include <cmath>

namespace moddraw
{
void paintShine(juce::Graphics& g, juce::Component* c)
{
    if (c == nullptr)
        return;

    const int w = c->getWidth();
    const int h = c->getHeight();
    const int halfW = w / 2;
    const int halfH = h / 2;

    const auto base = c->findColour(StyleSheet::outlineColourId).interpolatedWith(juce::Colours::white, 0.33f);

    // Which way the light falls depends on where the component sits on its monitor.
    const auto screen = c->getScreenBounds().toFloat();
    const float sx = screen.getX() + screen.getWidth() * 0.5f;
    const float sy = screen.getY() + screen.getHeight() * 0.5f;
    // Without a display the component counts as centred, which puts the spot straight above its
    // middle.
    float mx = sx;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(c->getScreenBounds()))
        mx = (float) (display->totalArea.getX() + display->totalArea.getWidth() / 2);
    // A component centred on its monitor at sy = 500 gives an angle of pi; adding pi below makes s
    // = 0 and k = 1, so the spot lies r above the centre. One further right gets a negative s,
    // moving the spot left.
    const float angle = std::atan2(sx - mx, -sy);

    // At 200 x 100 this is 50 * 1.25 = 62.5, which puts a spot straight above the centre just
    // outside the top edge.
    const float r = (float) juce::jmin(halfW, halfH) * 1.25f;
    const float s = std::sin(angle + juce::MathConstants<float>::pi);
    const float k = std::cos(angle + juce::MathConstants<float>::pi);
    const juce::Point<float> spot((float) (w / 2) + s * r, (float) (h / 2) - k * r);
    const float u = (float) juce::jmax(halfW, halfH) * 0.9f;

    juce::ColourGradient shine(base.withAlpha(0.05f), spot,
                               base.withAlpha(0.05f).withBrightness(0.0f).withRotatedHue(0.2f),
                               spot + juce::Point<float>(u, u), true);
    shine.addColour(0.4, base.withAlpha(0.0f).withRotatedHue(0.1f));
    shine.addColour(0.6, base.withAlpha(0.0f).withRotatedHue(0.15f));
    g.setGradientFill(shine);
    g.fillAll();
}

void fillAndStrokeCurve(juce::Graphics& g, juce::Component* c, const juce::Path& curve, float baselineY)
{
    if (c == nullptr)
        return;
    const float w = (float) c->getWidth();
    const float h = (float) c->getHeight();
    const auto bounds = curve.getBounds();
    // A flat line has no height but does have width, so it is still drawn.
    if (w < 20.0f || h < 10.0f || (bounds.getWidth() == 0.0f && bounds.getHeight() == 0.0f))
        return;

    // A shade that stands out from the deepest background.
    auto shade = c->findColour(StyleSheet::deepBackgroundColourId);
    float brightness = shade.getBrightness() + 0.5f;
    // Keeps only the fraction: a brightness of 0.1 becomes 0.6, and 0.8 becomes 1.3 and then 0.3.
    brightness -= std::floor(brightness);
    shade = shade.withBrightness(brightness);

    juce::Path area;
    area.startNewSubPath(bounds.getX(), baselineY);
    // Sub-path starts become lines and closing is dropped, so the area stays one outline that can
    // still run down to the baseline at its right end.
    for (juce::Path::Iterator it(curve); it.next();)
    {
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
            case juce::Path::Iterator::lineTo:
                area.lineTo(it.x1, it.y1);
                break;
            case juce::Path::Iterator::quadraticTo:
                area.quadraticTo(it.x1, it.y1, it.x2, it.y2);
                break;
            case juce::Path::Iterator::cubicTo:
                area.cubicTo(it.x1, it.y1, it.x2, it.y2, it.x3, it.y3);
                break;
            case juce::Path::Iterator::closePath:
                break;
        }
    }
    area.lineTo(bounds.getRight(), baselineY);

    const auto fillColour = shade.withAlpha(0.4f).withRotatedHue(0.1f);
    juce::ColourGradient fill(fillColour, 0.0f, 0.0f, fillColour, 0.0f, h, false);
    // The transparent stop sits at the baseline. At the top or bottom edge it replaces that end's
    // colour; in between it is a third stop, at 0.5 for a baseline halfway down.
    if (baselineY <= 1.0f)
        fill.setColour(0, shade.withAlpha(0.0f));
    else if (baselineY >= h - 1.0f)
        fill.setColour(fill.getNumColours() - 1, shade.withAlpha(0.0f));
    else
        fill.addColour(juce::jlimit(0.01, 0.99, (double) (baselineY / h)), shade.withAlpha(0.0f));
    g.setGradientFill(fill);
    g.fillPath(area);

    juce::ColourGradient stroke(shade, w * 0.5f, h * 0.5f, shade.withRotatedHue(0.2f).withAlpha(0.2f), 0.0f, 0.0f, true);
    stroke.addColour(0.7, shade.withAlpha(0.8f));
    g.setGradientFill(stroke);
    g.strokePath(curve, juce::PathStrokeType(1.5f));
}
} // namespace moddraw
