#pragma once

#include "effects/time/StutterViewerUI.h"
#include "modulation/ui/ADSRModUI.h"
#include "ui/graphs/FilterGraph.h"
#include "ui/graphs/WaveGeneratorGraph.h"
#include "ui/look/kit/LevelIndicators.h"
#include "ui/look/kit/QM_Slider.h"

#include <memory>

class GlitchProcessor;

// The glitch machine's editor: the capture view, the through and glitch meters with their level
// knobs on either side, two knob rows ("Grain" and "Pitch Shift"), the LFO and cutoff graphs of
// the embedded filter with their knobs, and the envelope panel. The step-chance editor of the
// sequencer is not made yet (its widget is still to come); its area is kept free in the layout.
// Knobs of the parameters the meters, the envelope panel or nothing else shows get no bounds.
// Message thread only.
class GlitchMachineUI : public ColorShiftingComponent,
                        public juce::SettableTooltipClient,
                        public juce::ChangeListener
{
public:
    static constexpr int defaultWidth = 720, defaultHeight = 300;
    static constexpr int meterWidth = 40, graphEdge = 15;

    explicit GlitchMachineUI(GlitchProcessor* effect);
    ~GlitchMachineUI() override;

    void resized() override;
    void paint(juce::Graphics& g) override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override {}

    juce::OwnedArray<QM_Slider> sliders;

    StutterViewer& getViewer() noexcept { return viewer; }
    AudioLevelIndicator& getThruMeter() noexcept { return thruMeter; }
    AudioLevelIndicator& getGlitchMeter() noexcept { return glitchMeter; }
    FilterGraph& getFilterGraph() noexcept { return filterGraph; }
    WaveGeneratorGraph& getLfoGraph() noexcept { return *lfoGraph; }
    ADSR_ControlUI& getEnvelopeControls() noexcept { return envelopeControls; }
    AutoMod* getLfoModulator() const noexcept { return lfoModulator.get(); }
    // Where the step-chance editor goes.
    juce::Rectangle<int> getChanceArea() const noexcept { return chanceArea; }

private:
    void paintHeader(juce::Graphics& g, int firstKnob, int lastKnob, const juce::String& text);

    GlitchProcessor* processor;
    StutterViewer viewer;
    AudioLevelIndicator thruMeter;
    AudioLevelIndicator glitchMeter;
    FilterGraph filterGraph;
    AutoMod::Ptr lfoModulator;
    std::unique_ptr<WaveGeneratorGraph> lfoGraph;
    ADSR_ControlUI envelopeControls;
    juce::Rectangle<int> chanceArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GlitchMachineUI)
};
