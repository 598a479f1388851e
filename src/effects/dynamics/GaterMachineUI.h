#pragma once

#include "effects/dynamics/ChanceSequenceUI.h"
#include "effects/dynamics/GaterProcessor.h"
#include "ui/look/kit/QM_Slider.h"

// The chance gate's editor: the step display over the top half, one knob per gate parameter
// ("Attack", "Release") side by side under it. Message thread.
class GaterMachineUI : public ColorShiftingComponent,
                       public juce::SettableTooltipClient
{
public:
    static constexpr int defaultWidth = 450, defaultHeight = 200;

    explicit GaterMachineUI(GaterProcessor* processor);
    ~GaterMachineUI() override;

    void paint(juce::Graphics&) override {}
    void resized() override;

    ChanceSequenceUI chanceDisplay;
    juce::OwnedArray<QM_Slider> sliders;

private:
    GaterProcessor* processor = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GaterMachineUI)
};
