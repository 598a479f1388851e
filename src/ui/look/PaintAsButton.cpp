/*
 * Fills a component's body with a translucent gradient fading downwards, its colour picked from
 * the on, hover, press and enabled states in turn.
 */
#include "ui/look/PaintAsButton.h"

void paintAsButton(juce::Graphics& g, juce::Component& c, bool highlighted, bool down, bool on)
{
    const int w = c.getWidth();
    const int h = c.getHeight();
    if (w < 10 || h < 10)
        return;

    auto colour = on ? c.findColour(juce::TextButton::buttonOnColourId)
                     : c.findColour(juce::TextButton::buttonColourId);
    if (!on)
        colour = colour.withSaturation(juce::jlimit(0.0f, 0.33f, colour.getSaturation()));

    // Only the property's presence counts, so even a false value selects the on colour, free of
    // the saturation cap above.
    if (c.getProperties().contains("alwaysOn"))
        colour = c.findColour(juce::TextButton::buttonOnColourId);

    if (highlighted || down)
        colour = colour.brighter(0.2f);

    if (!c.isEnabled())
        colour = colour.withSaturation(colour.getSaturation() * 0.33f)
                     .withMultipliedAlpha(0.33f)
                     .withMultipliedBrightness(0.25f);

    // Neighbouring buttons differ slightly in hue.
    colour = colour.withRotatedHue((float) (c.getX() + c.getY()) / 15000.0f);

    // Caps opacity at 0.45; a disabled colour, already at 0.33 or less, passes unchanged.
    if (colour.getFloatAlpha() > 0.45f)
        colour = colour.withAlpha(0.45f);

    const float midX = (float) (w / 2);
    // For a 100 by 20 component the fade ends at y = 50, so the bottom edge keeps about 60% of the
    // alpha.
    g.setGradientFill(juce::ColourGradient(colour, midX, 0.0f, colour.withAlpha(0.0f), midX, (float) juce::jmax(h, w / 2), false));

    // An unset property reads as void and gives rounded corners, with radius 1 at the minimum
    // height of 10.
    const auto square = c.getProperties()["square"];
    if (!square.isVoid() && (bool) square)
        g.fillRect(1, 1, juce::jmax(0, w - 2), juce::jmax(0, h - 2));
    else
        g.fillRoundedRectangle(1.0f, 1.0f, (float) (w - 2), (float) (h - 2), (float) (h / 3 - 2));
}
