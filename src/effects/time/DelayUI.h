#pragma once

#include "effects/time/DelayProcessor.h"
#include "ui/graphs/FilterGraph.h"
#include "ui/look/kit/QM_Slider.h"

// The two-tap delay's editor: per tap its level, feedback, pan and time knobs, its band-pass
// filter's response graph (dragging the tap's "Sweep" across and "Res" up) and the four filter
// knobs under it; "Dry" and "Wet" as two narrow bars at the right edge. The filter knobs follow
// each tap's filter model in their labels and tooltips. Message thread.
class DelayUI : public ColorShiftingComponent,
                public juce::ChangeListener,
                public juce::AsyncUpdater
{
public:
    static constexpr int defaultWidth = 880, defaultHeight = 400;

    // The colour the delay's window seeds the default look with.
    static juce::Colour seedColour();
    // The delay's window: the look seeded, this editor in the frame, and the modulation strip open
    // so the two taps' LFOs are in view from the start.
    static juce::AudioProcessorEditor* makeWindow(DelayProcessor& processor);

    explicit DelayUI(DelayProcessor* processor);
    ~DelayUI() override;

    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override;

    // The label a parameter's host name gives: without a trailing tap number or a leading "LFO ".
    static juce::String labelFor(const juce::String& hostName);

    DelayProcessor* processor;
    juce::OwnedArray<QM_Slider> sliders;
    juce::OwnedArray<FilterGraph> graphs;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DelayUI)
};
