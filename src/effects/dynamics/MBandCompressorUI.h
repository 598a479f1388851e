#pragma once

#include "ui/look/kit/ColorShiftingComponent.h"
#include "ui/look/kit/QM_Slider.h"

#include <memory>

class MBandCompressorProcessor;

// Three rows, one per band (high at the top, low at the bottom), each a bar from the band's
// normalised threshold to the right edge, shaded by its ratio. Dragging in a row sets that band's
// threshold from the pointer's column.
//
// Message thread only; repaints every 50 ms and writes the thresholds through their parameters.
class BandedAudioLevelIndicators : public ColorShiftingComponent, public juce::Timer
{
public:
    explicit BandedAudioLevelIndicators(MBandCompressorProcessor* processor);
    ~BandedAudioLevelIndicators() override;

    void timerCallback() override { repaint(); }
    void paint(juce::Graphics& g) override;
    void mouseDrag(const juce::MouseEvent& e) override;

    // The (threshold, ratio) parameter indices a row reads: row 0 high, 1 middle, 2 low.
    std::pair<int, int> getRowParams(int row) const;

private:
    MBandCompressorProcessor* processor;
};

// The multiband compressor's editor: the middle and high mix knobs and the low ratio knob beside
// the band panel.
class MBandCompressorUI : public ColorShiftingComponent
{
public:
    explicit MBandCompressorUI(MBandCompressorProcessor* processor);
    ~MBandCompressorUI() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    MBandCompressorProcessor* processor;
    std::unique_ptr<QM_Slider> midMixKnob, hiMixKnob, loRatioKnob;
    std::unique_ptr<BandedAudioLevelIndicators> indicators;
};
