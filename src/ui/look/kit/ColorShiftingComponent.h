#pragma once

#include "framework/MySharedData.h"
#include "ui/look/StyleSheet.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Base of the panels, graphs and widgets that take their colours from the component they sit in:
// each nesting level turns the hue a little, saturates a little more and darkens a little, so
// nested panels stand apart without any colour chosen per panel. Colours are derived lazily:
// a subclass calls refreshColors() first thing in its paint, and since parents paint before
// their children, every level reads what its parent has just derived.
//
// It also holds the process-wide shared object, so that object outlives every component.
// Message thread only.
class ColorShiftingComponent : public juce::Component
{
public:
    static constexpr float initialHueShift = 0.01f;
    static constexpr float defaultBaseHueShift = 0.02f;
    static constexpr float defaultSaturationMultiplier = 1.01f;
    static constexpr float defaultBrightnessMultiplier = 0.95f;

    ColorShiftingComponent();
    ~ColorShiftingComponent() override;

    // Re-derives the own colour slots from the parent's. Does nothing but set the hue shift
    // without a parent, and nothing at all when the parent's shifted main colour equals this
    // component's own (the common case on every paint).
    void refreshColors();
    // Re-derives the text colours and the framework widgets' colours from the parent's.
    void refreshCompColors();

    // `colour` turned by (hueOffset + the current hue shift) x amount, saturation x (amount x the
    // saturation multiplier), brightness x the brightness multiplier.
    juce::Colour shiftColor(juce::Colour colour, float hueOffset, float amount) const;

    // Takes effect at the next refreshColors. Non-finite arguments are ignored.
    void setBaseColorShift(float hueShift, float saturationMultiplier);
    float getPositionalHueShift() const { return 0.0f; }

    // Puts a palette straight into the own slots, then re-derives the text and widget colours.
    void copyPalette(const StyleSheet::ColorPalette& palette);

    // A hook for subclasses; nothing calls it.
    virtual void addCallbacks() {}

    // Re-parenting does not re-derive colours; the next paint does.
    void parentHierarchyChanged() override {}

    float getCurrentHueShift() const noexcept { return hueShift; }
    float getSaturationMultiplier() const noexcept { return saturationMultiplier; }
    float getBrightnessMultiplier() const noexcept { return brightnessMultiplier; }

    // The own ids copied from the parent by refreshColors, in the order they are set.
    static constexpr int inheritedColourIds[] = {StyleSheet::mainColourId, StyleSheet::panelColourId,
                                                 StyleSheet::outlineColourId, StyleSheet::backgroundColourId,
                                                 StyleSheet::contrastColourId, StyleSheet::deepBackgroundColourId,
                                                 StyleSheet::accentFaintColourId, StyleSheet::accentLightColourId};

protected:
    juce::SharedResourcePointer<MySharedData> sharedData;

private:
    // One derivation step: hue turned, saturation and brightness multiplied, alpha kept.
    juce::Colour shifted(juce::Colour c) const;

    float hueShift = initialHueShift;
    float saturationMultiplier = defaultSaturationMultiplier;
    float brightnessMultiplier = defaultBrightnessMultiplier;
    float baseHueShift = defaultBaseHueShift;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ColorShiftingComponent)
};
