#pragma once

#include "effects/time/MeasureViewerUI.h"
#include "ui/look/kit/QM_Slider.h"

#include <memory>

class GrainProcessor;

// The grain effect's editor: the measure view and pad, the "Gate" and "Dynamics" switches, the six
// grain knobs, and the "RIAA" and "AA" switches, which are made but never placed and control
// nothing. No meters. Message thread only.
class GrainUI : public ColorShiftingComponent,
                public juce::Value::Listener,
                public juce::Button::Listener
{
public:
    static constexpr int defaultWidth = 700, defaultHeight = 250;
    static constexpr int knobSize = 80, knobStep = 80, firstKnobX = 150;
    static constexpr int firstKnobParam = 2, lastKnobParam = 7;

    // The grain effect's viewer: its release always stops the loop, and its image follows every
    // size.
    class MeasureViewer : public timefx::MeasureViewerBase<GrainProcessor>
    {
    public:
        explicit MeasureViewer(GrainProcessor* effect);
    };

    explicit GrainUI(GrainProcessor* effect);
    ~GrainUI() override;

    // Another editor on the same processor.
    std::unique_ptr<GrainUI> clone() const { return std::make_unique<GrainUI>(processor); }

    void resized() override;
    void paint(juce::Graphics&) override {}
    void valueChanged(juce::Value&) override {}
    void buttonClicked(juce::Button*) override {}

    juce::OwnedArray<QM_Slider> sliders;

    MeasureViewer& getViewer() noexcept { return viewer; }
    juce::TextButton& getGateButton() noexcept { return gateButton; }
    juce::TextButton& getRiaaButton() noexcept { return riaaButton; }
    juce::TextButton& getAaButton() noexcept { return aaButton; }
    juce::TextButton& getDynamicsButton() noexcept { return dynamicsButton; }

private:
    GrainProcessor* processor;
    MeasureViewer viewer;
    juce::TextButton gateButton{"Gate"};
    juce::TextButton riaaButton;
    juce::TextButton aaButton;
    juce::TextButton dynamicsButton{"Dynamics"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GrainUI)
};
