#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class ConvolutionProcessor;

// The impulse frame: a 2-pixel gradient border that brightens under the mouse and with keyboard
// focus, around the loaded impulse's level envelope (the peak of each column, -60..0 dB relative to
// the impulse's own peak). With no impulse the inside stays the plain panel colour. Repaints every
// 500 ms and copies the processor's display envelope only when it changed. Opaque. Message thread.
class IR_Histogram : public juce::Component,
                     public juce::Timer
{
public:
    static constexpr int repaintIntervalMs = 500;
    static constexpr float floorDb = -60.0f;

    explicit IR_Histogram(ConvolutionProcessor* processor);
    ~IR_Histogram() override;

    void paint(juce::Graphics& g) override;
    void timerCallback() override { repaint(); }

    // The border's gradient colours for the current hover and focus state.
    juce::Colour getTopColour() const;
    juce::Colour getBottomColour() const;

private:
    void borderColours(juce::Colour& top, juce::Colour& bottom) const;
    void refreshEnvelope();

    ConvolutionProcessor* processor;
    std::vector<float> envelope;
    int envelopeVersion = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(IR_Histogram)
};
