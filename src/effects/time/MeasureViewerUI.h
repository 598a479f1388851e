#pragma once

#include "ui/look/kit/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MidiParam;

namespace timefx
{
// The measure view and performance pad that the stutter's and the grain effect's editors share:
// the recorded measure as a level envelope mirrored about the middle line, the record head, the
// grain with its play head, the window and grain grids, and the sheen. Pressing triggers the loop;
// the horizontal position picks where the grain sits, the vertical one its length.
//
// The envelope is an image drawn a few columns at a time, only what was recorded since the last
// 50 ms tick, so a repaint blits it twice. `Effect` is StutterProcessor or GrainProcessor (both
// instantiated in the source file); the two viewers differ in the two switches below.
//
// Threads: message thread only. The effect's positions are relaxed atomics; the recording is the
// copy the effect hands over to its views, read holding the feed's lock (the audio thread only
// tries it), with the position recorded up to handed over with it. A stale value misdraws at most
// one frame.
template <typename Effect>
class MeasureViewerBase : public ColorShiftingComponent,
                          public juce::Timer,
                          public juce::ChangeListener
{
public:
    static constexpr int timerIntervalMs = 50;
    static constexpr int initialImageWidth = 300, initialImageHeight = 50;

    struct Behaviour
    {
        // The release always switches the trigger off (else only while "Live" is on).
        bool releaseAlwaysStops = false;
        // The envelope image follows every size (else only sizes of at least 100 x 20).
        bool rescaleAtAnySize = false;
    };

    MeasureViewerBase(Effect* effect, Behaviour behaviour);
    ~MeasureViewerBase() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void timerCallback() override { updateEnvelope(); }
    void changeListenerCallback(juce::ChangeBroadcaster*) override { repaint(); }

    // One tick of the envelope (the timer's work; tests call it directly).
    void updateEnvelope();

    const juce::Image& getEnvelopeImage() const noexcept { return envelope; }
    int getLastDrawn() const noexcept { return lastDrawn; }
    juce::Point<float> getLastPoint() const noexcept { return lastPoint; }
    // Envelope columns drawn so far (counts the work the ticks did).
    int getColumnsDrawn() const noexcept { return columnsDrawn; }

protected:
    Effect* processor;

private:
    // The handed-over copy of the recording that holds the current measure, or null. Hold the
    // feed's lock.
    const juce::AudioBuffer<float>* currentMeasure(int& length) const;
    void setPadFrom(juce::Point<float> position);

    Behaviour behaviour;
    int lastDrawn = 0;
    MidiParam* lengthParam;
    MidiParam* triggerParam;
    juce::Image envelope;
    juce::Point<float> lastPoint;
    MidiParam* positionParam;
    int columnsDrawn = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MeasureViewerBase)
};
} // namespace timefx
