#pragma once

#include "parameters/MidiParam.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>
#include <vector>

namespace ovlin::test
{
// Runs the message loop until `done` answers true or `maxMs` passed; returns `done()`.
inline bool pumpMessagesUntil(const std::function<bool()>& done, int maxMs = 2000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) maxMs;
    while (!done() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    return done();
}

// Delivers the change messages already posted.
inline void pumpPendingMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
}

// Records what a parameter tells its JUCE listeners or its owner.
struct RecordingParameterListener final : juce::AudioProcessorParameter::Listener
{
    struct Event
    {
        enum Kind
        {
            value,
            gestureBegin,
            gestureEnd
        } kind;
        int index;
        float newValue;
    };

    void parameterValueChanged(int index, float newValue) override { events.push_back({Event::value, index, newValue}); }
    void parameterGestureChanged(int index, bool starting) override { events.push_back({starting ? Event::gestureBegin : Event::gestureEnd, index, 0.0f}); }

    int count(Event::Kind kind) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.kind == kind ? 1 : 0;
        return n;
    }

    std::vector<Event> events;
};

struct CountingChangeListener final : juce::ChangeListener
{
    void changeListenerCallback(juce::ChangeBroadcaster* source) override
    {
        ++count;
        lastSource = source;
    }

    int count = 0;
    juce::ChangeBroadcaster* lastSource = nullptr;
};

// The least processor a parameter can be published to, so that the host-facing paths (host
// index, gestures) run as they do in a plug-in.
class PublishingProcessor : public juce::AudioProcessor
{
public:
    PublishingProcessor() = default;

    const juce::String getName() const override { return "publishing"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};
} // namespace ovlin::test
