/*
 * Strokes the edge of a component with a vertical gradient whose two ends come from the
 * component's own look and are then scaled by its state.
 */
#include "ui/look/PanelOutline.h"

#include "ui/look/StyleSheet.h"

void paintPanelOutline(juce::Graphics& g, const juce::Component& c, bool hovered, bool focused)
{
    const auto w = (float) c.getWidth(), h = (float) c.getHeight();
    auto top = c.findColour(StyleSheet::outlineColourId).withMultipliedBrightness(0.5f);
    auto bottom = c.findColour(StyleSheet::panelColourId).withRotatedHue(w / 15000.0f);
    if (hovered)
    {
        top = top.withMultipliedBrightness(1.2f);
        bottom = bottom.withMultipliedBrightness(1.25f);
    }
    // The factors multiply when both states hold: the top end gets 0.5 * 1.2 * 1.4 = 0.84.
    if (focused)
    {
        bottom = bottom.withMultipliedBrightness(1.5f);
        top = top.withMultipliedBrightness(1.4f);
    }
    g.setGradientFill(juce::ColourGradient(top, 0.0f, 0.0f, bottom, 0.0f, h, false));
    g.drawRect(0.0f, 0.0f, w, h, 2.0f);
}
