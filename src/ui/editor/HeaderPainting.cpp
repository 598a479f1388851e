/*
 * Paints two styles of title bar with one shared italic font, looking the colours up in the given
 * component on each call so that they follow its look. A null component draws nothing. Both
 * functions leave their own colour or gradient and font set in the graphics context, so callers
 * must set theirs again afterwards.
 */
#include "ui/editor/HeaderPainting.h"

#include "ui/look/StyleSheet.h"

namespace
{
juce::Font titleFont()
{
    return juce::Font(10.0f, juce::Font::italic);
}
} // namespace

void paintHeader(juce::Graphics& g, juce::Component* component, const juce::String& title, juce::Rectangle<float> area, bool)
{
    if (component == nullptr)
        return;
    g.setColour(component->findColour(StyleSheet::accentFaintColourId));
    g.fillRoundedRectangle(area, 4.0f);
    g.setColour(component->findColour(StyleSheet::accentLightColourId));
    g.setFont(titleFont());
    // The inset takes 20 px in total; a bar only 15 wide gets a text width of 0 instead of -5.
    const juce::Rectangle<float> text(area.getX() + 10.0f, area.getY(), juce::jmax(area.getWidth() - 20.0f, 0.0f), area.getHeight());
    g.drawText(title.toUpperCase(), text, juce::Justification::centred, false);
}

void paintHeader2(juce::Graphics& g, juce::Component* component, const juce::String& title, juce::Rectangle<float> area)
{
    if (component == nullptr)
        return;
    // The final true makes the gradient radial: it starts at the top middle and reaches the panel
    // colour half the bar's width away, so 100 px out on a bar 200 wide.
    g.setGradientFill(juce::ColourGradient(component->findColour(StyleSheet::outlineColourId), area.getCentreX(), area.getY(),
                                           component->findColour(StyleSheet::panelColourId), area.getX(), area.getY(), true));
    g.fillRect(area);
    g.setColour(component->findColour(StyleSheet::accentMix25ColourId));
    g.setFont(titleFont());
    g.drawText(title.toUpperCase(), area.toNearestInt(), juce::Justification::centred, true);
    g.setColour(component->findColour(StyleSheet::textColourId).withAlpha(0.5f));
    g.drawLine(area.getX(), area.getBottom(), area.getRight(), area.getBottom(), 1.0f);
}
