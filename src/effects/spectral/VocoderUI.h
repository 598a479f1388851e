#pragma once

#include "ui/look/kit/ColorShiftingComponent.h"
#include "ui/look/kit/QM_Slider.h"

class Vocoder;

// The pitch shifter's editor: one knob per parameter ("Mix", "Pitch Shift", "Pitch Shift 2") in
// one row at fixed places; the layout never depends on the processor's state. Message thread.
class VocoderUI : public ColorShiftingComponent,
                  public juce::ChangeListener
{
public:
    static constexpr int editorWidth = 600, editorHeight = 250;
    static constexpr int knobSize = 80;

    explicit VocoderUI(Vocoder* vocoder);
    ~VocoderUI() override;

    // The background is the frame's; the knobs draw themselves.
    void paint(juce::Graphics&) override {}
    void resized() override;

    // Lays the editor out again once the window is up and the interface alive; nothing before.
    void refreshUI();
    void changeListenerCallback(juce::ChangeBroadcaster*) override { refreshUI(); }

    const juce::OwnedArray<QM_Slider>& getSliders() const noexcept { return sliders; }
    int getLayoutCount() const noexcept { return layouts; }

private:
    bool canRefresh() const;

    Vocoder* processor;
    juce::OwnedArray<QM_Slider> sliders;
    int layouts = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VocoderUI)
};
