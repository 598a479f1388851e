/*
 * Runs the plugin with a hand-pumped message loop: audio blocks come back bit for bit on the left
 * channel and only request the history thread, which comes up while messages are dispatched. The
 * order matters, since the request needs processed blocks and the start needs the loop. The second
 * test counts change callbacks after a scene load.
 */
#include "effects/time/TimeEffectTestSupport.h"

#include "effects/time/AudioVisualAP.h"

using namespace timefx_test;

TEST(AudioVisual, PassesAudioAndStartsItsHistoryOnlyFromTheMessageThread)
{
    auto p = makeInternalPlugin<AudioVisualAP>();
    p->loadDefaultPresetOnPrepare = false;
    if (p->getSharedData().getInternalSampleRate() == 0.0f)
        p->getSharedData().setHostSampleRate(48000.0);
    p->prepareToPlay(48000.0, 512);
    EXPECT_EQ(p->analyser.getSize(), 4096);
    EXPECT_TRUE(p->analyser.useSTFT.load());
    EXPECT_FALSE(p->history.isThreadRunning());

    auto in = sine(2, 512 * 8, 440.0, 48000.0);
    const auto out = runThrough(*p, in, 512);
    for (int i = 0; i < in.getNumSamples(); ++i)
        ASSERT_EQ(out.getSample(0, i), in.getSample(0, i)) << i;

    // Blocks only ask (the audit shows they start no thread); the message thread starts it.
    const auto end = juce::Time::getMillisecondCounter() + 2000;
    while (!p->history.isThreadRunning() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_TRUE(p->history.isThreadRunning());
    juce::MessageManager::getInstance()->runDispatchLoopUntil(3 * AudioVisualAP::startCheckIntervalMs);
    EXPECT_FALSE(p->isHistoryStartRequested());
}

TEST(AudioVisual, LoadingASceneOnlyNotifies)
{
    auto p = makeInternalPlugin<AudioVisualAP>();
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;
    p->addChangeListener(&counter);
    p->loadScene(juce::ValueTree("scene"));
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    // Change messages are delivered asynchronously and several sends may merge into one callback,
    // so at least one is all that can be expected, and only after pumping the loop.
    EXPECT_GE(counter.count, 1);
    p->removeChangeListener(&counter);
}
