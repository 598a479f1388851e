#pragma once

#include "dsp/filters/LockFreeQueue.h"
#include "modulation/WaveGenerator.h"
#include "ui/graphs/WaveformComboBox.h"
#include "ui/graphs/XY_Graph.h"

#include <memory>

// The waveform of a shared oscillator: a window of the wave around its current phase, or, with a
// level queue, the oscillator's recent output as a scrolling trace, filled toward the middle line.
// Values are drawn upward. While the pointer is over the graph a wave picker fades in, top right;
// wave type changes travel both ways between it and the generator without echoing.
// Message thread; with a level queue the graph is its single reader.
class WaveGeneratorGraph : public XY_Graph,
                           public juce::ChangeListener
{
public:
    explicit WaveGeneratorGraph(std::shared_ptr<WaveGenerator> generator);
    ~WaveGeneratorGraph() override;

    void setWaveGenerator(std::shared_ptr<WaveGenerator> generator);
    std::shared_ptr<WaveGenerator> getWaveGenerator() const { return generator; }
    void setLevelQueue(LockFreeQueue::Ptr queue) { levelQueue = std::move(queue); }
    LockFreeQueue::Ptr getLevelQueue() const { return levelQueue; }

    void refreshUI();
    void refreshGraph() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void resized() override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;

    WaveformComboBox& getPicker() noexcept { return picker; }
    const juce::Array<float>& getRing() const noexcept { return ring; }
    const juce::Path& getLastTrace() const noexcept { return lastTrace; }

private:
    void pickerTakesGenerator();

    std::shared_ptr<WaveGenerator> generator;
    WaveformComboBox picker{"wave"};
    juce::ComponentAnimator animator;
    juce::SharedResourcePointer<MySharedData> waveSharedData;
    juce::Array<float> ring;
    int writeIndex = 0;
    int ringSize = 512;
    LockFreeQueue::Ptr levelQueue;
    bool guard = false;
    juce::Path lastTrace;

    // Leaving the graph from over the picker reaches the graph through this.
    struct PickerExit : juce::MouseListener
    {
        explicit PickerExit(WaveGeneratorGraph& o) : owner(o) {}
        void mouseExit(const juce::MouseEvent& e) override { owner.mouseExit(e.getEventRelativeTo(&owner)); }
        WaveGeneratorGraph& owner;
    } pickerExit{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WaveGeneratorGraph)
};
