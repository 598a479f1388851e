#pragma once

#include "dsp/filters/processors/SarnwickProcessor.h"
#include "ui/graphs/FilterGraph.h"
#include "ui/look/kit/QM_Slider.h"

#include <memory>

// The swept filter's editor: four knobs for the filter's controls down the left, the filter graph
// in the middle and a slim "Mix" bar at the right; below 700 x 400 the graph alone. The knobs
// take the names and tooltips the filter model gives its controls. The "sync" button lives in the
// editor frame's toolbar (the processor's createEditor puts it there) and switches whether the
// effect follows the host's transport.
//
// Message thread. Changes of the processor arrive as change messages and are applied in an
// asynchronous update.
class SarnwickUI : public ColorShiftingComponent,
                   public juce::ChangeListener,
                   public juce::AsyncUpdater
{
public:
    static constexpr int compactWidth = 700, compactHeight = 400;

    explicit SarnwickUI(SarnwickProcessor* processor);
    ~SarnwickUI() override;

    void changeListenerCallback(juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override;
    void resized() override;
    void resized_mini();
    void paint(juce::Graphics&) override {}

    FilterGraph& getGraph() noexcept { return *graph; }
    juce::TextButton& getSyncButton() noexcept { return syncButton; }
    int getNumSliders() const noexcept { return sliders.size(); }
    QM_Slider* getSlider(int parameterIndex) const noexcept { return sliders[parameterIndex]; }
    bool isCompact() const noexcept { return getWidth() < compactWidth || getHeight() < compactHeight; }

private:
    juce::WeakReference<InternalPlugin> processor;
    juce::TextButton syncButton{"sync"};
    juce::OwnedArray<QM_Slider> sliders;
    std::unique_ptr<FilterGraph> graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SarnwickUI)
};
