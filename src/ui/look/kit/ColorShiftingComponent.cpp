/*
 * Derives a component's colours from its parent's by one small shift and stores them in the
 * component's own slots. refreshColors tests whether the parent's shifted main colour differs from
 * the own one, and if so fills the inherited slots and lets refreshCompColors do the text and
 * widget colours. Each derivation starts from the parent's colours, not the own ones, so repeating
 * it does not pile up; the shift builds up through nesting, which is why a parent must refresh
 * before its children.
 */
#include "ui/look/kit/ColorShiftingComponent.h"

#include <cmath>

ColorShiftingComponent::ColorShiftingComponent() = default;

ColorShiftingComponent::~ColorShiftingComponent() = default;

juce::Colour ColorShiftingComponent::shifted(juce::Colour c) const
{
    // Applied once per level: at the default brightness factor of 0.95, three levels leave 0.95 x
    // 0.95 x 0.95, about 0.86, of the brightness.
    return c.withRotatedHue(hueShift).withMultipliedSaturation(saturationMultiplier).withMultipliedBrightness(brightnessMultiplier);
}

void ColorShiftingComponent::refreshColors()
{
    // Set before the parent test, so shiftColor has the current shift even in a component without
    // a parent.
    hueShift = baseHueShift + getPositionalHueShift();

    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    // Only a change of the parent's main colour triggers the derivation; everything else rides on it.
    const auto main = shifted(parent->findColour(StyleSheet::mainColourId, false));
    // With false, findColour does not search the parents, so a component with no main colour of
    // its own is compared by its look and feel's. Equality skips the widget colours as well.
    if (main.getARGB() == findColour(StyleSheet::mainColourId, false).getARGB())
        return;

    for (const int id : inheritedColourIds)
        setColour(id, shifted(parent->findColour(id, false)));

    refreshCompColors();
}

void ColorShiftingComponent::refreshCompColors()
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    const auto from = [parent, this](int id)
    { return shifted(parent->findColour(id, false)); };

    const auto text = from(StyleSheet::textColourId);
    const auto altText = from(StyleSheet::altTextColourId);

    setColour(StyleSheet::textColourId, text);
    setColour(StyleSheet::altTextColourId, altText);
    setColour(juce::ComboBox::outlineColourId, from(juce::ComboBox::outlineColourId));
    setColour(juce::ComboBox::textColourId, text);
    setColour(juce::ListBox::backgroundColourId, from(juce::ListBox::backgroundColourId));
    setColour(juce::ListBox::outlineColourId, from(juce::ListBox::outlineColourId));
    setColour(juce::ListBox::textColourId, text);
    setColour(juce::Slider::backgroundColourId, from(juce::Slider::backgroundColourId));
    setColour(juce::Slider::thumbColourId, from(juce::Slider::thumbColourId));
    setColour(juce::Slider::trackColourId, from(juce::Slider::trackColourId));
    setColour(juce::Slider::rotarySliderFillColourId, from(juce::Slider::rotarySliderFillColourId));
    setColour(juce::Slider::rotarySliderOutlineColourId, from(juce::Slider::rotarySliderOutlineColourId));
    setColour(juce::Slider::textBoxTextColourId, text);
    setColour(juce::Slider::textBoxBackgroundColourId, from(juce::Slider::textBoxBackgroundColourId));
    setColour(juce::Slider::textBoxHighlightColourId, from(juce::Slider::textBoxHighlightColourId));
    setColour(juce::Slider::textBoxOutlineColourId, from(juce::Slider::textBoxOutlineColourId));
    // Editor and label backgrounds come from the StyleSheet ids, whereas the list and slider
    // backgrounds above shift the parent's colour of the same widget id.
    setColour(juce::TextEditor::backgroundColourId, from(StyleSheet::backgroundColourId));
    setColour(juce::TextEditor::textColourId, text);
    setColour(juce::TextEditor::highlightColourId, text.withAlpha(0.4f));
    setColour(juce::TextEditor::highlightedTextColourId, altText);
    setColour(juce::TextEditor::focusedOutlineColourId, from(StyleSheet::contrastColourId));
    setColour(juce::TextEditor::outlineColourId, from(StyleSheet::outlineColourId));
    setColour(juce::Label::backgroundColourId, from(StyleSheet::backgroundColourId));
    setColour(juce::Label::textColourId, text);
    setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
}

juce::Colour ColorShiftingComponent::shiftColor(juce::Colour colour, float hueOffset, float amount) const
{
    // With a hue shift of 0.02, an offset of 0.1 and an amount of 0.5, the hue turns by 0.06 and
    // the default saturation factor becomes 0.505. The amount leaves brightness alone, and an
    // amount of 0 gives a grey.
    return colour.withRotatedHue((hueOffset + hueShift) * amount)
        .withMultipliedSaturation(amount * saturationMultiplier)
        .withMultipliedBrightness(brightnessMultiplier);
}

void ColorShiftingComponent::setBaseColorShift(float newHueShift, float newSaturationMultiplier)
{
    // Both are checked before either is stored, so one bad argument leaves the old pair whole.
    if (!std::isfinite(newHueShift) || !std::isfinite(newSaturationMultiplier))
        return;
    baseHueShift = newHueShift;
    saturationMultiplier = newSaturationMultiplier;
}

void ColorShiftingComponent::copyPalette(const StyleSheet::ColorPalette& palette)
{
    setColour(StyleSheet::mainColourId, palette.main);
    setColour(StyleSheet::panelColourId, palette.panel);
    setColour(StyleSheet::outlineColourId, palette.outline);
    setColour(StyleSheet::backgroundColourId, palette.background);
    setColour(StyleSheet::contrastColourId, palette.contrast);
    setColour(StyleSheet::deepBackgroundColourId, palette.deepBackground);
    setColour(StyleSheet::textColourId, palette.text);
    setColour(StyleSheet::altTextColourId, palette.altText);
    setColour(StyleSheet::accentMix25ColourId, palette.accentMix25);
    setColour(StyleSheet::accentMix50ColourId, palette.accentMix50);
    setColour(StyleSheet::accentMix75ColourId, palette.accentMix75);
    // With a parent, this replaces the two text colours just set with the parent's shifted ones;
    // without one they stay. A later refreshColors also overwrites main and the other inherited
    // slots if the parent's shifted main differs, but not the three accent mixes.
    refreshCompColors();
}
