#pragma once

#include "effects/spectral/IR_HistogramUI.h"
#include "ui/look/kit/ColorShiftingComponent.h"
#include "ui/look/kit/QM_Slider.h"

class ConvolutionProcessor;

// The convolution processor's own small editor (when it is edited on its own; the impulse-response
// reverb's editor does not show it): a knob per parameter ("Mix") and the impulse frame. 300 x 120.
// Message thread only.
class FIRImpulseFilterUI : public ColorShiftingComponent,
                           public juce::Button::Listener,
                           public juce::ChangeListener
{
public:
    static constexpr int defaultWidth = 300, defaultHeight = 120;

    explicit FIRImpulseFilterUI(ConvolutionProcessor* processor);
    ~FIRImpulseFilterUI() override;

    void paint(juce::Graphics&) override {}
    void resized() override;
    void refreshUI() {}
    void buttonClicked(juce::Button*) override {}
    void changeListenerCallback(juce::ChangeBroadcaster*) override {}

    IR_Histogram& getFrame() noexcept { return frame; }
    QM_Slider* getSlider(int index) const { return sliders[index]; }
    int getNumSliders() const { return sliders.size(); }

private:
    IR_Histogram frame;
    ConvolutionProcessor* processor;
    juce::OwnedArray<QM_Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FIRImpulseFilterUI)
};
