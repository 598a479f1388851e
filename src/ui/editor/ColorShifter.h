#pragma once

#include "ui/look/kit/ColorShiftingComponent.h"

// The floating panel of the frame menu's "Colors" row: hue, saturation and brightness of the
// look's seed colour. Every change re-seeds the whole look and makes the window redraw in it. It
// closes itself once neither it nor a child has the keyboard focus (checked every 100 ms), from a
// posted message so that it is never deleted inside its own callbacks. Message thread.
class ColorShifter : public ColorShiftingComponent,
                     public juce::Button::Listener,
                     public juce::Slider::Listener,
                     public juce::Timer,
                     public juce::DeletedAtShutdown
{
public:
    static constexpr int timerIntervalMs = 100;
    static constexpr double minSaturation = 0.1, maxSaturation = 0.66;
    static constexpr double minBrightness = 0.05, maxBrightness = 0.95;

    explicit ColorShifter(juce::Colour seed);
    ~ColorShifter() override;

    void mouseDrag(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button*) override { applyColour(); }
    void sliderValueChanged(juce::Slider*) override { applyColour(); }
    void timerCallback() override;

    juce::Slider& getHueSlider() noexcept { return hue; }
    juce::Slider& getSaturationSlider() noexcept { return saturation; }
    juce::Slider& getBrightnessSlider() noexcept { return brightness; }
    juce::Colour getCurrentColour() const noexcept { return current; }

private:
    void applyColour();

    juce::Slider hue, saturation, brightness;
    juce::Colour current{juce::Colours::black};
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ColorShifter)
};
