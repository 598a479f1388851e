// A processor that asks for a state in its constructor (its built-in default preset) gets it
// applied only once the whole object exists: the load/save thread calls the effect's virtuals
// and must not start while the final wrapper's constructor still runs.

#include "StateTestSupport.h"
#include "framework/InternalPluginInstance.h"
#include "framework/StateFormat.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
using namespace ovlin::test;

// Gives itself a state in its constructor, then stays in the constructor a while, as a heavy
// effect does, so that a load/save thread started early reaches loadScene meanwhile.
class StatedInConstructor : public SceneEffect
{
public:
    static constexpr int lingerMs = 250;

    explicit StatedInConstructor(const juce::MemoryBlock& chunk)
    {
        accepted = applyStateChunk(chunk.getData(), (int) chunk.getSize());
        sceneLoaded.wait(lingerMs);
        constructorDone.store(true);
    }

    void loadScene(juce::ValueTree scene) override
    {
        if (!constructorDone.load())
            scenesDuringConstructor.fetch_add(1);
        if (!isConstructionComplete())
            scenesBeforeCompletion.fetch_add(1);
        SceneEffect::loadScene(scene);
        sceneLoaded.signal();
    }

    bool accepted = false;
    std::atomic<bool> constructorDone{false};
    std::atomic<int> scenesDuringConstructor{0}, scenesBeforeCompletion{0};
    juce::WaitableEvent sceneLoaded;
};

// Without modulators: the load/save thread would set their MIDI mappings through the message
// thread, which the constructor holds, and so reach the scene only after it anyway. Without them
// nothing keeps an early thread from the effect.
juce::MemoryBlock distinctiveChunk()
{
    SceneEffect source;
    makeDistinctive(source, 2.0f);
    const auto chunk = chunkOf(source);
    auto state = StateFormat::readChunk(chunk.getData(), (int) chunk.getSize());
    for (int i = state.getNumChildren(); --i >= 0;)
    {
        const auto type = state.getChild(i).getType();
        if (type != StateKeys::meta && type != StateKeys::params && type != StateKeys::taps && type != StateKeys::scene)
            state.removeChild(i, nullptr);
    }
    return StateFormat::writeChunk(state);
}

TEST(ConstructionState, AStateAskedForInTheConstructorIsAppliedOnceConstructionCompletesAndNotBefore)
{
    const auto chunk = distinctiveChunk();

    auto fx = makeInternalPlugin<StatedInConstructor>(chunk);
    ASSERT_TRUE(fx->accepted);
    EXPECT_EQ(fx->scenesDuringConstructor.load(), 0) << "the load/save thread reached the effect while its constructor ran";
    EXPECT_EQ(fx->scenesBeforeCompletion.load(), 0) << "the scene was applied before the final wrapper completed the processor";

    ASSERT_TRUE(runMessagesUntil([&]
                                 { return fx->loadSceneCalls.load() > 0 && !fx->isLoadingOrSaving(); },
                                 5000))
        << "the state asked for in the constructor was never applied";
    EXPECT_EQ(fx->loadSceneCalls.load(), 1);
    EXPECT_EQ(fx->colour.load(), 9);
    EXPECT_EQ(fx->label, "scene 2");
    EXPECT_FLOAT_EQ(fx->drive->getParamValue(), 7.0f);
}

// Nothing completes a processor built as a plain object (a member of another) before its first
// preparation: a state it is given meanwhile is still applied at once.
TEST(ConstructionState, AProcessorBuiltPlainAppliesAStateAtOnceWithoutBeingPrepared)
{
    const auto chunk = distinctiveChunk();

    SceneEffect fx;
    ASSERT_FALSE(fx.isConstructionComplete());
    ASSERT_TRUE(fx.applyStateChunk(chunk.getData(), (int) chunk.getSize()));
    ASSERT_TRUE(runMessagesUntil([&]
                                 { return fx.loadSceneCalls.load() > 0 && !fx.isLoadingOrSaving(); },
                                 5000))
        << "the state of a plain processor waited for a preparation that never came";
    EXPECT_EQ(fx.label, "scene 2");
    EXPECT_FALSE(fx.isConstructionComplete());
}
} // namespace
