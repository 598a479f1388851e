#pragma once

#include "framework/InternalPlugin.h"
#include "ui/look/kit/SyncRepaintComponent.h"

// An oscilloscope of a processor's output tap: the last 1000 scope samples as a glowing trace
// that leaves fading trails. Positive samples are drawn upward. Message thread; it is the single
// reader of the tap's first scope queue.
class OscScope : public SyncRepaintComponent
{
public:
    static constexpr int ringSize = 1000;

    explicit OscScope(InternalPlugin* processor);
    ~OscScope() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    const juce::Image& getPicture(int index) const noexcept { return pictures[index & 1]; }
    int getCurrentPicture() const noexcept { return currentPicture; }
    // The trace's bounds in picture coordinates after the last paint (empty when none was drawn).
    juce::Rectangle<float> getLastTraceBounds() const noexcept { return lastTraceBounds; }
    int getPaintCount() const noexcept { return paintCount; }

private:
    juce::Image pictures[2];
    int currentPicture = 0;
    juce::Random random{juce::Time::currentTimeMillis()};
    InternalPlugin* processor;
    juce::Array<float> ring;
    int writeIndex = 0;
    juce::Rectangle<float> lastTraceBounds;
    int paintCount = 0;
    LockFreeQueue::Ptr queue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OscScope)
};
