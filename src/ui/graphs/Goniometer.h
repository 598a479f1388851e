#pragma once

#include "dsp/filters/LockFreeQueue.h"
#include "ui/graphs/XY_Graph.h"

#include <vector>

// A stereo scatter display: every repaint draws the latest left/right pairs read from two scope
// queues as dots joined by a line, tinted by level, on top of a faded, rotated and zoomed copy
// of the previous picture. During the first beat of each bar the trail's turn, zoom and fade
// wander a little. Message thread; the graph is the single reader of both queues.
class Goniometer : public XY_Graph
{
public:
    static constexpr int initialArraySize = 200;
    static constexpr int minWaiting = 20;

    Goniometer(LockFreeQueue::Ptr left, LockFreeQueue::Ptr right);
    ~Goniometer() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void refreshGraph() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    float getTrailZoom() const noexcept { return zoom; }
    float getTrailTurn() const noexcept { return turn; }
    float getTrailFade() const noexcept { return fade; }
    float getSmoothedLevel() const noexcept { return level; }
    int getArraySize() const noexcept { return (int) leftSamples.size(); }
    int getPlottedCount() const noexcept { return plotted; }
    juce::Rectangle<float> getLastPathBounds() const noexcept { return lastPathBounds; }

private:
    juce::SharedResourcePointer<MySharedData> goniometerSharedData;
    LockFreeQueue::Ptr left, right;
    std::vector<float> leftSamples, rightSamples;
    float level = 0.0f;
    float zoom = 1.05f, turn = 0.0f, fade = 0.75f;
    int plotted = 0;
    juce::Rectangle<float> lastPathBounds;
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Goniometer)
};
