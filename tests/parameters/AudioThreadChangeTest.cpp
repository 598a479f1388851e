#include <gtest/gtest.h>

#include "parameters/AudioThread.h"
#include "parameters/MidiParam.h"

#include <thread>

namespace
{
struct CountingListener : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
};
} // namespace

// A host setting a value from its audio thread must not post the parameter's change message there
// (posting takes the message queue's lock): it waits for the owner's delivery on the message thread.
TEST(AudioThreadChange, ChangeMessageFromAnAudioThreadWaitsForTheMessageThreadDelivery)
{
    MidiParam param("Level", juce::NormalisableRange<float>(0.0f, 1.0f));
    CountingListener listener;
    param.addChangeListener(&listener);

    std::thread audio([&]
                      {
                          AudioThread::markCurrent();
                          param.setValue(0.7f); });
    audio.join();

    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(listener.count, 0) << "nothing was posted from the audio thread";
    EXPECT_NEAR(param.getValue(), 0.7f, 1.0e-6f) << "the value itself is there at once";

    param.deliverPendingMidiChange();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(listener.count, 1);

    // From any other thread the message is sent as before.
    std::thread other([&]
                      { param.setValue(0.2f); });
    other.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(listener.count, 2);
    param.removeChangeListener(&listener);
}
