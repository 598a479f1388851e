#pragma once

#include "effects/time/StereoizerProcessor.h"
#include "ui/graphs/Goniometer.h"
#include "ui/look/kit/QM_Slider.h"

#include <memory>

// The widener's editor: a goniometer of its output fills the editor behind a row of one knob per
// parameter ("Mix", "Width", "Min Freq", "Max Freq") along the top. Message thread; the goniometer
// is the single reader of the widener's scope queues.
class StereoizerUI : public ColorShiftingComponent,
                     public juce::ChangeListener
{
public:
    static constexpr int defaultWidth = 400, defaultHeight = 300;
    static constexpr int rowHeight = 150;

    explicit StereoizerUI(StereoizerProcessor* processor);
    ~StereoizerUI() override;

    void resized() override;
    void paint(juce::Graphics& g) override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override { refreshUI(); }
    // Nothing to refresh yet: only checks that the editor is on screen.
    void refreshUI();

    StereoizerProcessor* processor;
    juce::OwnedArray<QM_Slider> sliders;
    std::unique_ptr<Goniometer> goniometer;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StereoizerUI)
};
