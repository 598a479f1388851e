#pragma once

#include "ui/graphs/FilterGraph.h"
#include "ui/graphs/WaveGeneratorGraph.h"
#include "ui/look/kit/ColorShiftingComponent.h"
#include "ui/look/kit/QM_Button.h"
#include "ui/look/kit/QM_Slider.h"

#include <memory>

class ReverbProcessor;

// The algorithmic reverb's editor, 400 x 200: the reverb's knobs in two rows at the left, the
// embedded filter's graph with its on/off button and "Filter" header, the filter and LFO knobs
// along the bottom, and one cycle of the LFO's wave under the graph. The last parameter (the LFO's
// phase), "Freeze" and the other filter copies get no place. Message thread only.
class Reverb_Editor : public ColorShiftingComponent,
                      public juce::ChangeListener
{
public:
    static constexpr int defaultWidth = 400, defaultHeight = 200;

    explicit Reverb_Editor(ReverbProcessor* processor);
    ~Reverb_Editor() override;

    void changeListenerCallback(juce::ChangeBroadcaster*) override { refreshUI(); }
    // Enables the two graphs while the filter is on (behind the refresh gate).
    void refreshUI();
    void paint(juce::Graphics& g) override;
    void resized() override;

    QM_Slider* getSlider(int index) const { return sliders[index]; }
    int getNumSliders() const { return sliders.size(); }
    FilterGraph& getFilterGraph() noexcept { return filterGraph; }
    QM_Button& getFilterButton() noexcept { return filterButton; }
    WaveGeneratorGraph* getLfoGraph() const noexcept { return lfoGraph.get(); }
    // The header strip "Filter" is drawn in.
    juce::Rectangle<int> getHeaderArea() const;

private:
    ReverbProcessor* processor;
    // Declared so that they go in reverse: the button, the LFO graph, the filter graph, the sliders.
    juce::OwnedArray<QM_Slider> sliders;
    FilterGraph filterGraph;
    std::unique_ptr<WaveGeneratorGraph> lfoGraph;
    QM_Button filterButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Reverb_Editor)
};
