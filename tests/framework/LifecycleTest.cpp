// A processor's life cycle: its timers start once it is complete, and everything that calls into
// it stops before any member of its effect goes, even while its state work is in flight.

#include "FrameworkTestSupport.h"
#include "StateTestSupport.h"
#include "framework/InternalPluginFactory.h"
#include "framework/InternalPluginInstance.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace
{
using namespace ovlin::test;

// What happened, in order, across threads.
struct EventLog
{
    void add(const std::string& event)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    }
    std::vector<std::string> get()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

    std::mutex mutex;
    std::vector<std::string> events;
};

bool onLoadSaveThread()
{
    auto* thread = juce::Thread::getCurrentThread();
    return thread != nullptr && thread->getThreadName() == "Plug Load-Save Thread";
}

// An effect whose state work on the load/save thread is slow and uses the effect's own members:
// applying a scene, and answering getName() for the settings the load thread reads.
class SlowStateEffect : public InternalPlugin
{
public:
    SlowStateEffect(EventLog& eventLog, juce::WaitableEvent& workStarted)
        : InternalPlugin(BusesProperties()
                             .withInput("In", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
          log(eventLog), started(workStarted)
    {
        INTERNAL_PLUGIN_TYPE = 96;
        initParams();
    }

    ~SlowStateEffect() override { log.add("effect destroyed"); }

    const juce::String getName() const override
    {
        if (onLoadSaveThread())
            slowWork("settings read");
        return name;
    }

    void loadScene(juce::ValueTree scene) override
    {
        InternalPlugin::loadScene(scene);
        if (onLoadSaveThread())
            slowWork("scene applied");
    }

private:
    void slowWork(const char* what) const
    {
        started.signal();
        for (int i = 0; i < 20; ++i)
        {
            juce::Thread::sleep(5);
            touched.push_back(i);
        }
        log.add(what);
    }

    EventLog& log;
    juce::WaitableEvent& started;
    const juce::String name{"Slow State FX"};
    mutable std::vector<int> touched;
};

TEST(Lifecycle, OwnersGetCompleteProcessorsAndPlainOnesCompleteWhenPrepared)
{
    for (int type : {6, 9, 12})
    {
        auto effect = createInternalPlugin(type);
        ASSERT_NE(effect, nullptr);
        EXPECT_TRUE(effect->isConstructionComplete()) << type;
        EXPECT_FALSE(effect->hasShutDown()) << type;
    }

    GainEffect plain;
    EXPECT_FALSE(plain.isConstructionComplete());
    plain.prepareToPlay(48000.0, 256);
    EXPECT_TRUE(plain.isConstructionComplete());

    plain.shutdown();
    EXPECT_TRUE(plain.hasShutDown());
    plain.completeConstruction();
    EXPECT_TRUE(plain.hasShutDown()) << "nothing starts again after the shutdown";
}

TEST(Lifecycle, CallbacksPostedForAProcessorThatShutDownDoNotRun)
{
    GainEffect effect;
    int ran = 0;
    effect.callAsyncWhileAlive([&](InternalPlugin&)
                               { ++ran; });
    runMessagesUntil([&]
                     { return ran > 0; },
                     2000);
    EXPECT_EQ(ran, 1);

    effect.callAsyncWhileAlive([&](InternalPlugin&)
                               { ++ran; });
    effect.shutdown();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(ran, 1);
}

// The processor is deleted while the load/save thread is in the middle of the effect's slow state
// work: the work finishes (or stops) before the effect's destructor runs.
TEST(Lifecycle, DeletingAProcessorWhoseStateWorkIsInFlightWaitsForItFirst)
{
    struct Case
    {
        const char* label;
        const char* work;
        bool applyState; // else the settings the load thread reads when the processor becomes master
    };
    for (const auto& c : {Case{"a state being applied", "scene applied", true}, Case{"the settings being read", "settings read", false}})
    {
        SCOPED_TRACE(c.label);
        EventLog log;
        juce::WaitableEvent started;
        auto effect = makeInternalPlugin<SlowStateEffect>(log, started);

        if (c.applyState)
        {
            juce::MemoryBlock chunk;
            effect->getStateInformation(chunk);
            effect->setStateInformation(chunk.getData(), (int) chunk.getSize());
        }
        else
        {
            effect->setAsMasterProcessor();
        }
        ASSERT_TRUE(runMessagesUntil([&]
                                     { return started.wait(0); }));

        effect.reset();
        const auto events = log.get();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), c.work);
        EXPECT_EQ(events.back(), "effect destroyed");
    }
}
} // namespace
