#pragma once

#include "ui/look/kit/ColorShiftingComponent.h"

#include <utility>

class GlitchProcessor;

// The strip at the top of the glitch machine's editor: the level profile of the capture ring as a
// colour-graded shape mirrored about the middle line, the current glitch segment marked with the
// rest shaded, and the read head. Repainted every 100 ms.
//
// Message thread only. It reads the ring the processor publishes at each paint and the segment
// bounds and read head (relaxed atomics) while the audio thread writes them; a frame may show a
// half-written block.
class StutterViewer : public ColorShiftingComponent,
                      private juce::Timer
{
public:
    static constexpr int timerIntervalMs = 100;

    explicit StutterViewer(GlitchProcessor* effect);
    ~StutterViewer() override;

    void paint(juce::Graphics& g) override;

    // The x of the segment's start and end markers for a view `width` wide (tests read them).
    std::pair<float, float> segmentMarkers(float width) const;

private:
    void timerCallback() override { repaint(); }

    GlitchProcessor* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StutterViewer)
};
