#pragma once

#include "effects/time/MeasureViewerUI.h"
#include "ui/look/kit/LevelIndicators.h"
#include "ui/look/kit/QM_Slider.h"

class StutterProcessor;

// The stutter's editor: the measure view (also the pad that plays the loop), the "Thru" and
// "Stutters" meters, the "Gate" and "Dynamics" switches and the six grain knobs. The trigger, the
// mix and the two strip levels have knobs without bounds (the meters carry the level sliders, the
// pad the trigger). Message thread only; the switches write the processor's atomics.
class StutterUI : public ColorShiftingComponent,
                  public juce::Value::Listener,
                  public juce::Button::Listener
{
public:
    static constexpr int defaultWidth = 700, defaultHeight = 250;
    static constexpr int meterWidth = 30, knobSize = 80, knobStep = 80, firstKnobX = 150;
    static constexpr int firstKnobParam = 2, lastKnobParam = 7;

    // The viewer of the stutter: momentary only while "Live" is on, its image resized only at
    // sizes of at least 100 x 20.
    class MeasureViewer : public timefx::MeasureViewerBase<StutterProcessor>
    {
    public:
        explicit MeasureViewer(StutterProcessor* effect);
    };

    explicit StutterUI(StutterProcessor* effect);
    ~StutterUI() override;

    void resized() override;
    void paint(juce::Graphics&) override {}
    void valueChanged(juce::Value&) override {}
    void buttonClicked(juce::Button*) override {}

    juce::OwnedArray<QM_Slider> sliders;

    AudioLevelIndicator& getThruMeter() noexcept { return thruMeter; }
    AudioLevelIndicator& getStutterMeter() noexcept { return stutterMeter; }
    MeasureViewer& getViewer() noexcept { return viewer; }
    juce::TextButton& getGateButton() noexcept { return gateButton; }
    juce::TextButton& getDynamicsButton() noexcept { return dynamicsButton; }

private:
    StutterProcessor* processor;
    AudioLevelIndicator thruMeter;
    AudioLevelIndicator stutterMeter;
    MeasureViewer viewer;
    juce::TextButton gateButton{"Gate"};
    juce::TextButton dynamicsButton{"Dynamics"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StutterUI)
};
