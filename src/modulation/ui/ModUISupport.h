#pragma once

#include "ui/look/StyleSheet.h"
#include "ui/look/kit/QM_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace modui
{
// The look installed for the whole program, or null before the shared object installed it.
inline StyleSheet* defaultLook()
{
    return dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel());
}

// Gives a slider's name label a font small enough for the name to fit the room the label draws
// it in (its whole width as a knob caption, 3 px in from each side as a bar caption), never
// larger than the usual 12 px and never below 7 px. Call after the slider got its bounds.
inline void fitNameLabel(QM_Slider& slider)
{
    auto& label = slider.getLabel();
    const bool bar = slider.getHeight() > 0 && slider.getWidth() >= 2 * slider.getHeight();
    const float room = (float) label.getWidth() - (bar ? 6.0f : 0.0f);
    auto fontAt = [](float height)
    { return StyleSheet::getFont(juce::Font(height), 0.075f); };
    float height = 12.0f;
    while (height > 7.0f && fontAt(height).getStringWidthFloat(label.getNameText()) > room)
        height -= 0.5f;
    label.setFont(fontAt(height));
}

// A copy of one of the look's icons with the given stroke and fill.
inline std::unique_ptr<juce::Drawable> iconCopy(const juce::DrawablePath& icon, juce::Colour stroke, float thickness,
                                                juce::Colour fill = juce::Colours::transparentBlack)
{
    auto copy = std::make_unique<juce::DrawablePath>(icon);
    copy->setStrokeFill(stroke);
    copy->setStrokeThickness(thickness);
    copy->setFill(fill);
    return copy;
}

inline std::unique_ptr<juce::Drawable> iconCopyFilled(const juce::DrawablePath& icon, juce::Colour fill)
{
    auto copy = std::make_unique<juce::DrawablePath>(icon);
    copy->setFill(fill);
    copy->setStrokeFill(juce::Colours::transparentBlack);
    copy->setStrokeThickness(0.0f);
    return copy;
}

// Stroked normal and on images for an image-fitted button (the on image 0.2 px heavier).
inline void setStrokedImages(juce::DrawableButton& button, const juce::DrawablePath& icon, juce::Colour off, juce::Colour on,
                             float thickness, float onThickness)
{
    auto normal = iconCopy(icon, off, thickness);
    auto lit = iconCopy(icon, on, onThickness);
    button.setImages(normal.get(), nullptr, nullptr, nullptr, lit.get());
}

// The strip's collapse toggle: a transparent text button whose label is grey when open and white when collapsed.
inline void styleCollapseButton(juce::TextButton& button)
{
    button.setClickingTogglesState(true);
    button.setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour(juce::TextButton::textColourOffId, juce::Colours::grey);
    button.setColour(juce::TextButton::textColourOnId, juce::Colours::white);
}

// The strip's link toggle: the look's link icon, grey when off and white when on, on a transparent background.
inline void styleLinkButton(juce::DrawableButton& button, const juce::String& tooltip)
{
    if (auto* look = defaultLook())
        setStrokedImages(button, look->linkIcon, juce::Colours::grey, juce::Colours::white, 2.3f, 2.5f);
    button.setClickingTogglesState(true);
    button.setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setTooltip(tooltip);
}

// The framework's refresh gate: on screen with a native window, past start-up, UI alive, sized.
inline bool passesRefreshGate(const juce::Component& c, bool uiAlive)
{
    auto* peer = c.getPeer();
    return peer != nullptr && peer->getNativeHandle() != nullptr && juce::Time::getApproximateMillisecondCounter() > 500 && c.getTopLevelComponent() != nullptr && uiAlive && c.getWidth() > 0 && c.getHeight() > 0;
}

inline juce::Font stripFont()
{
    return StyleSheet::getFont(juce::Font(12.0f, juce::Font::italic), 0.075f);
}
} // namespace modui
