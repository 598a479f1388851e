#pragma once

#include "effects/time/ChorusProcessor.h"
#include "effects/time/FlangerProcessor.h"
#include "effects/time/TremoloProcessor.h"
#include "effects/time/VibratoProcessor.h"
#include "ui/graphs/Goniometer.h"
#include "ui/graphs/WaveGeneratorGraph.h"
#include "ui/look/kit/QM_Slider.h"

#include <memory>

class AP_Editor;

// The editors of the four LFO effects. Each shows one control per processor parameter, in
// parameter order, and a wave display of the effect's LFO; the flanger adds a goniometer of its wet
// output. Message thread; the graphs read the processors' queues as their single readers.
namespace lfofx
{
// The editor window of an LFO effect: the look re-seeded from `named` (violet-tinted and dark),
// the native editor sized when a size is given, and the frame around it.
AP_Editor* makeEditor(InternalPlugin& processor, juce::Colour named, juce::Component* nativeUI, int width = 0, int height = 0);

// Adds one slider per parameter of `processor` to `owner`, in order.
void addSliders(juce::Component& owner, InternalPlugin& processor, juce::OwnedArray<QM_Slider>& sliders, bool refreshLabels);
} // namespace lfofx

// Wave display over the top half, "Mix", "Freq", "Delay" and "Depth" knobs under it; "Stereo" has
// no place. Two markers at the top show the current delay against the centre line; the editor
// repaints them only when it repaints for another reason (its timer is never started).
class ChorusUI : public ColorShiftingComponent,
                 public juce::Button::Listener,
                 public juce::Timer
{
public:
    static constexpr int defaultWidth = 450, defaultHeight = 200;
    static constexpr int markerHeight = 40;

    explicit ChorusUI(ChorusProcessor* processor);
    ~ChorusUI() override;

    void paint(juce::Graphics&) override {}
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override { repaint(); }
    void buttonClicked(juce::Button*) override {}

    // Where the delay marker sits across a width w, from the ring length and the two positions.
    static int delayMarkerX(int w, float ringLength, float writePosition, float readPosition);

    ChorusProcessor* processor;
    juce::OwnedArray<QM_Slider> sliders;
    std::unique_ptr<WaveGeneratorGraph> graph;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ChorusUI)
};

// The LFO's wave (dragging "Freq" across, "Depth" up) with its bars on the left half and four
// knobs under it; the goniometer of the wet output (dragging "Feedback" across, "Spread" up) on the
// right half.
class FlangerUI : public ColorShiftingComponent,
                  public juce::Button::Listener,
                  public juce::SettableTooltipClient
{
public:
    static constexpr int defaultWidth = 500, defaultHeight = 200;

    explicit FlangerUI(FlangerProcessor* processor);
    ~FlangerUI() override;

    void resized() override;
    void buttonClicked(juce::Button*) override {}

    FlangerProcessor* processor;
    WaveGeneratorGraph waveGraph;
    Goniometer goniometer;
    juce::OwnedArray<QM_Slider> sliders;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FlangerUI)
};

// Wave display over the top half (dragging "Freq" across and the vibrato's own "Depth" up) and
// five knobs under it.
class VibratoUI : public ColorShiftingComponent
{
public:
    static constexpr int defaultWidth = 450, defaultHeight = 200;

    explicit VibratoUI(VibratoProcessor* processor);
    ~VibratoUI() override;

    void paint(juce::Graphics&) override {}
    void resized() override;

    VibratoProcessor* processor;
    juce::OwnedArray<QM_Slider> sliders;
    std::unique_ptr<WaveGeneratorGraph> graph;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VibratoUI)
};

// "Skew" and "Mix" bars along the top, "Depth" as an upright bar on the left, the wave display
// beside it and "Freq" as a bar under it.
class TremoloUI : public ColorShiftingComponent,
                  public juce::Value::Listener,
                  public juce::SettableTooltipClient
{
public:
    static constexpr int defaultWidth = 450, defaultHeight = 200;

    explicit TremoloUI(TremoloProcessor* processor);
    ~TremoloUI() override;

    void paint(juce::Graphics&) override {}
    void resized() override;
    void valueChanged(juce::Value&) override {}

    TremoloProcessor* processor;
    juce::OwnedArray<QM_Slider> sliders;
    std::unique_ptr<WaveGeneratorGraph> graph;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TremoloUI)
};
