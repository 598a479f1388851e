// Modulators that join a processor's lists on the load/save thread are prepared at the rate and
// block size the processor is prepared at, even when the host prepares it again while the state
// is being applied.

#include "StateTestSupport.h"
#include "modulation/AutoMod.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
using namespace ovlin::test;

bool onLoadSaveThread()
{
    auto* thread = juce::Thread::getCurrentThread();
    return thread != nullptr && thread->getThreadName() == "Plug Load-Save Thread";
}

// An effect whose modulation sources an AUDIO modulator asks for while it is prepared. On the
// load/save thread, once armed, the first ask is held until the test has prepared the processor
// again (or a short while, when preparation has to wait for the modulators being joined).
class PreparationProbe : public InternalPlugin
{
public:
    static constexpr int holdMs = 300;

    PreparationProbe()
        : InternalPlugin(BusesProperties()
                             .withInput("In", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Out", juce::AudioChannelSet::stereo(), true))
    {
        INTERNAL_PLUGIN_TYPE = 94;
        loadDefaultPresetOnPrepare = false;
        initParams();
    }

    ~PreparationProbe() override { shutdown(); }

    const juce::String getName() const override { return "Preparation Probe"; }

    juce::Array<ModSource> getModSources() const override
    {
        if (armed.load() && onLoadSaveThread() && !held.exchange(true))
        {
            joiningPrepared.signal();
            preparedAgain.wait(holdMs);
        }
        return InternalPlugin::getModSources();
    }

    std::atomic<bool> armed{false};
    mutable std::atomic<bool> held{false};
    mutable juce::WaitableEvent joiningPrepared, preparedAgain;
};

TEST(ModulatorPreparation, AHostPreparingRightAfterAStateGetsTheStatesModulatorsPreparedAtItsNewRate)
{
    struct Case
    {
        const char* label;
        double firstRate;
        int firstBlock;
        double secondRate;
        int secondBlock;
    };
    for (const auto& c : {Case{"a larger block at a higher rate", 44100.0, 64, 96000.0, 1024},
                          Case{"a larger block at the same rate", 48000.0, 32, 48000.0, 512}})
    {
        SCOPED_TRACE(c.label);

        // A state whose lists hold an AUDIO modulator first, and modulators of the other lists.
        juce::MemoryBlock chunk;
        {
            PreparationProbe source;
            source.setMod(0, AutoMod::AUDIO);
            source.addMod(AutoMod::LFO);
            source.addMetaMod();
            source.addMidiMod();
            source.getStateInformation(chunk);
        }

        PreparationProbe fx;
        fx.prepareToPlay(c.firstRate, c.firstBlock);
        fx.armed.store(true);
        ASSERT_TRUE(fx.applyStateChunk(chunk.getData(), (int) chunk.getSize()));
        // The load/save thread needs the message thread for part of its work.
        ASSERT_TRUE(runMessagesUntil([&]
                                     { return fx.joiningPrepared.wait(0); },
                                     5000))
            << "the load/save thread never prepared the AUDIO modulator";

        // The host prepares again while the load/save thread is preparing the state's modulators.
        fx.prepareToPlay(c.secondRate, c.secondBlock);
        fx.preparedAgain.signal();
        ASSERT_TRUE(waitUntilIdle(fx));

        EXPECT_EQ(fx.getInternalSampleRate(), c.secondRate);
        ASSERT_EQ(fx.getInternalBlockSize(), c.secondBlock);
        const std::pair<const char*, ModList*> lists[] = {{"ordinary", &fx.modList}, {"meta", &fx.metaModList}, {"midi", &fx.midiModList}};
        int modulators = 0;
        for (const auto& [name, list] : lists)
        {
            const ModListLock::ScopedLockType sl1(list->lock);
            const ModListLock::ScopedLockType sl2(list->stateLock);
            ASSERT_EQ(list->states.size(), list->mods.size()) << name;
            for (int i = 0; i < list->states.size(); ++i)
            {
                ++modulators;
                EXPECT_GE(list->states[i]->getCapacity(), c.secondBlock) << name << " modulator " << i << " was prepared for a block of the old size";
            }
        }
        EXPECT_EQ(modulators, 4);
        ASSERT_GT(fx.modList.mods.size(), 0);
        EXPECT_EQ(fx.modList.mods[0]->getType(), AutoMod::AUDIO);
    }
}
} // namespace
