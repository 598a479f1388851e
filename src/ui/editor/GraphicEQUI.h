#pragma once

#include "dsp/filters/processors/GraphicEQProcessor.h"
#include "ui/graphs/FFTGraphView.h"
#include "ui/look/kit/QM_Slider.h"

#include <memory>

// One band of the graphic equaliser: a filled column as high as the band's gain. It leaves
// presses and drags to its editor, which paints gains across all bars in one stroke.
class EQSlider : public QM_Slider
{
public:
    explicit EQSlider(MidiParam* param);

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent&) override {}
    void mouseDrag(const juce::MouseEvent&) override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EQSlider)
};

// The graphic equaliser's editor: a row of band bars over the live spectrum of the effect's
// output. Pressing anywhere over the row and dragging sets each band under the pointer to the
// pointer's height. Values go to the parameters without a host gesture: hosts still record them,
// only touch-mode automation would tell the difference. Message thread; the 50 ms timer repaints
// the spectrum behind the bars.
class GraphicEQUI : public ColorShiftingComponent,
                    public juce::Timer
{
public:
    static constexpr int repaintIntervalMs = 50;
    static constexpr int margin = 4;

    explicit GraphicEQUI(GraphicEQProcessor* processor);
    ~GraphicEQUI() override;

    void resized() override;
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override { handleMouse(e); }
    void mouseDrag(const juce::MouseEvent& e) override { handleMouse(e); }
    void timerCallback() override;

    int getNumBars() const noexcept { return bars.size(); }
    EQSlider* getBar(int index) const noexcept { return bars[index]; }
    FFTGraphView& getSpectrumView() noexcept { return *view; }
    int getPaintCount() const noexcept { return paintCount; }

private:
    void handleMouse(const juce::MouseEvent& e);

    juce::WeakReference<InternalPlugin> processor;
    std::unique_ptr<FFTGraphView> view;
    juce::OwnedArray<EQSlider> bars;
    int paintCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GraphicEQUI)
};
