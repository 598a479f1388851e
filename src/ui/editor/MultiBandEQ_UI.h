#pragma once

#include "dsp/filters/processors/MultiBandEQProcessor.h"
#include "ui/graphs/FFTGraphView.h"
#include "ui/look/kit/QM_Slider.h"

#include <memory>

// The four-band crossover equaliser's editor: the live spectrum over the top 55 % and the four
// band gains as knobs along the bottom, low to high. The crossovers have no control here.
// Message thread; a 50 ms timer repaints the spectrum.
class MultiBandEQ_UI : public ColorShiftingComponent,
                       public juce::Timer
{
public:
    static constexpr int repaintIntervalMs = 50;
    static constexpr float spectrumFraction = 0.55f;

    explicit MultiBandEQ_UI(MultiBandEQProcessor* processor);
    ~MultiBandEQ_UI() override;

    void timerCallback() override { repaint(); }
    void resized() override;
    void paint(juce::Graphics& g) override;

    QM_Slider& getLowKnob() noexcept { return low; }
    QM_Slider& getMidKnob() noexcept { return mid; }
    QM_Slider& getMidHiKnob() noexcept { return midHi; }
    QM_Slider& getHiKnob() noexcept { return hi; }
    FFTGraphView* getSpectrumView() noexcept { return view.get(); }
    int getPaintCount() const noexcept { return paintCount; }

private:
    static MidiParam* paramAt(MultiBandEQProcessor* p, int index);

    // Member order is high to low; they are added low to high.
    QM_Slider hi, mid, midHi, low;
    std::unique_ptr<FFTGraphView> view;
    juce::WeakReference<InternalPlugin> processor;
    int paintCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MultiBandEQ_UI)
};
