#pragma once

#include "ui/look/kit/ColorShiftingComponent.h"

// A panel that shows the tooltip of whichever component last took the keyboard focus, as wrapped
// text. It listens to the desktop's focus changes from construction on and keeps the last
// non-empty tooltip it saw. Message thread.
class HelpWindow : public ColorShiftingComponent,
                   public juce::FocusChangeListener
{
public:
    HelpWindow();
    ~HelpWindow() override;

    void paint(juce::Graphics& g) override;
    void globalFocusChanged(juce::Component* focused) override;

    const juce::String& getText() const noexcept { return text; }

private:
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HelpWindow)
};

// A box that pops up under a slider at every value change while enabled, shows the slider's name
// and value, and shrinks and fades away over two seconds. Attach it with slider.addListener; it
// must outlive the sliders it listens to or be removed from them. Message thread.
class Tooltip : public ColorShiftingComponent,
                public juce::Slider::Listener,
                public juce::DeletedAtShutdown
{
public:
    static constexpr int fadeMs = 2000;

    Tooltip();
    ~Tooltip() override;

    void paint(juce::Graphics& g) override;
    void sliderValueChanged(juce::Slider* slider) override;

    const juce::String& getText() const noexcept { return text; }

    // Only while set does a value change show the tooltip.
    bool enabled = true;

private:
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Tooltip)
};
