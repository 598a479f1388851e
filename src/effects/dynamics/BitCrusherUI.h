#pragma once

#include "effects/dynamics/BitCrusherProcessor.h"
#include "ui/graphs/FilterGraph.h"
#include "ui/graphs/Goniometer.h"
#include "ui/graphs/WaveGeneratorGraph.h"
#include "ui/look/kit/QM_Slider.h"

#include <memory>

// The bit crusher's editor: a goniometer of the crushed output whose drag sets "Bits" (across) and
// "Rate Reduction" (up), with those two as bars beside it; the "Noise" and "Spread" knobs; the
// "Noise Mode" switch; a graph of the filter stage's response plus its knobs; and the filter
// LFO's wave display plus its knobs. Below 620 x 300 only the goniometer shows, filling the editor.
// Message thread; the goniometer is the single reader of the crusher's scope queues.
class BitCrusherUI : public ColorShiftingComponent,
                     public juce::ChangeListener,
                     public juce::Button::Listener,
                     public juce::AsyncUpdater
{
public:
    static constexpr int defaultWidth = 620, defaultHeight = 300;

    explicit BitCrusherUI(BitCrusherProcessor* processor);
    ~BitCrusherUI() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void resized_mini();
    void buttonClicked(juce::Button* button) override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override;

    // What the noise button draws when off (a plus) and on (a cross).
    static juce::Path plusShape();
    static juce::Path crossShape();

    BitCrusherProcessor* processor;
    juce::OwnedArray<QM_Slider> sliders;
    std::unique_ptr<FilterGraph> filterGraph;
    std::unique_ptr<WaveGeneratorGraph> waveGraph;
    Goniometer goniometer;
    juce::DrawableButton noiseButton{"noise", juce::DrawableButton::ImageFitted};

private:
    juce::DrawablePath plusImage, crossImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BitCrusherUI)
};
