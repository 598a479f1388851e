#pragma once

#include "effects/dynamics/GaterProcessor.h"
#include "ui/look/kit/ColorShiftingComponent.h"

// The step display of a ProbabilitySequencer: one bar per step (16), as tall as that step's
// chance, which a click or drag sets; the step that fired last is lit and a line follows the shared transport through the bar. The chance gate's editor holds one and so does
// the glitch effect's. Message thread; the probabilities it writes are atomics the audio thread
// reads.
class ChanceSequenceUI : public ColorShiftingComponent,
                         public juce::Timer
{
public:
    static constexpr int refreshIntervalMs = 100;
    static constexpr int minDrawWidth = 80;

    explicit ChanceSequenceUI(ProbabilitySequencer* sequencer);
    ~ChanceSequenceUI() override;

    void setSequencer(ProbabilitySequencer* newSequencer);
    ProbabilitySequencer* getSequencer() const noexcept { return sequencer; }

    // Sets the step under the pointer from its height (top 1, bottom 0); ignored left or right of
    // the display.
    void setProbability(const juce::MouseEvent& e);

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void timerCallback() override;

    // Where the playhead line sits for a transport position and bar length (for tests as well).
    static int playheadX(int width, double ppqPosition, int beatsPerMeasure);
    // The bar rectangle of step i for a display of w x h and probability q.
    static juce::Rectangle<float> barBounds(int step, float q, int w, int h);

private:
    ProbabilitySequencer* sequencer = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ChanceSequenceUI)
};
