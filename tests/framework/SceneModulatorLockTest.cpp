// A scene that builds modulator states from the internal block size does so under the processor's
// modPreparationLock, as every other preparation of modulators does: a host preparing the
// processor again meanwhile cannot leave a state sized for the old block.

#include "StateTestSupport.h"
#include "effects/dynamics/BitCrusherProcessor.h"
#include "framework/InternalPluginInstance.h"
#include "framework/StateKeys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace ovlin::test;

TEST(SceneModulatorLock, TheCrushersSceneWaitsForAPreparationHoldingTheModulatorLock)
{
    auto crusher = makeInternalPlugin<BitCrusherProcessor>();
    crusher->prepareToPlay(48000.0, 256);
    juce::ValueTree scene(StateKeys::scene);
    crusher->saveScene(scene);

    // This thread stands for a preparation in progress: it holds the lock while the load/save
    // thread's part, the scene, runs on another thread.
    std::atomic<bool> sceneDone{false};
    std::thread loader;
    {
        const juce::ScopedLock preparing(crusher->modPreparationLock);
        loader = std::thread([&]
                             {
                                 crusher->loadScene(scene);
                                 sceneDone.store(true); });
        juce::Thread::sleep(300);
        EXPECT_FALSE(sceneDone.load()) << "the scene sized modulator states while a preparation held the modulator lock";
    }
    loader.join();
    EXPECT_TRUE(sceneDone.load());

    // The scene still did its work once the lock was free.
    const ModListLock::ScopedLockType sl1(crusher->modList.lock);
    const ModListLock::ScopedLockType sl2(crusher->modList.stateLock);
    ASSERT_EQ(crusher->modList.states.size(), crusher->modList.mods.size());
    for (auto* state : crusher->modList.states)
        EXPECT_GE(state->getCapacity(), crusher->getInternalBlockSize());
    ASSERT_TRUE(waitUntilIdle(*crusher));
}
} // namespace
