#pragma once

#include "effects/dynamics/EnvFollowerProcessor.h"
#include "ui/look/kit/QM_Slider.h"

// The envelope follower's history graph: the follower's input level (lower two thirds) and its
// followed envelope (top third) over the last 300 queued values, drained from the processor's two
// queues at every repaint (25 a second). With a threshold parameter the mouse sets it from the
// height (top 1, bottom 0) and the level trace's floor follows it; without one the mouse does
// nothing. Message thread; the graph is the single reader of both queues.
class EnvGraph : public ColorShiftingComponent,
                 public juce::Timer
{
public:
    static constexpr int historyLength = 300;
    static constexpr int refreshIntervalMs = 40;
    static constexpr float floorBelowThresholdDb = 15.0f;

    EnvGraph(EnvFollowerProcessor* processor, MidiParam* thresholdParam);
    ~EnvGraph() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void timerCallback() override { repaint(); }

    // Drains both queues into the rings (paint does it too).
    void readQueues();

    const juce::Array<float>& getLevelHistory() const noexcept { return levelHistory; }
    const juce::Array<float>& getEnvelopeHistory() const noexcept { return envelopeHistory; }
    int getLevelWritePos() const noexcept { return levelWritePos; }
    int getEnvelopeWritePos() const noexcept { return envelopeWritePos; }
    MidiParam* getThresholdParam() const noexcept { return thresholdParam; }
    // The level trace's floor in dB: the threshold less 15 dB within -100..0, -100 without one.
    float getFloorDb() const;

private:
    void setThresholdFrom(const juce::MouseEvent& e);

    EnvFollowerProcessor* processor = nullptr;
    MidiParam* thresholdParam = nullptr;
    juce::Array<float> levelHistory, envelopeHistory;
    int levelWritePos = 0, envelopeWritePos = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EnvGraph)
};

// The envelope follower's editor: the history graph over the top half and one control per
// parameter in a row under it ("Mode" shows as a switch). Message thread.
class EnvFollowerUI : public ColorShiftingComponent
{
public:
    // The follower gives no size of its own; this one fits eight controls under the graph.
    static constexpr int defaultWidth = 480, defaultHeight = 240;

    explicit EnvFollowerUI(EnvFollowerProcessor* processor);
    ~EnvFollowerUI() override;

    void resized() override;

    juce::OwnedArray<QM_Slider> sliders;
    EnvGraph graph;

private:
    EnvFollowerProcessor* processor = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EnvFollowerUI)
};
