/*
 * Takes the state of one SceneEffect as a host chunk, a preset file or a child of an owner's tree,
 * gives it to another instance and compares the two. Applying a state only starts the work: a load
 * thread finishes it, partly with the help of the message thread. Most tests therefore apply, call
 * waitUntilIdle, which keeps the message loop running, and only then read the result. Checks
 * placed before that wait are deliberate and look at the state of things during a load.
 * SceneEffect records what its loadScene saw and on which thread, which lets the tests check order
 * as well as values.
 */
#include "StateTestSupport.h"

#include "framework/StateFormat.h"
#include "framework/TreeStream.h"

#include <thread>

using namespace ovlin::test;

namespace
{
// googletest calls TearDown even after a failed ASSERT in the test body, so presets saved by one
// test do not reach the next.
class StateTest : public ::testing::Test
{
protected:
    void SetUp() override { clearApplicationFolders(); }
    void TearDown() override { clearApplicationFolders(); }
};
} // namespace

TEST_F(StateTest, WholeStateRoundTripsThroughTheHostChunkIntoAFreshInstance)
{
    SceneEffect original;
    // Values away from the defaults are needed here, since a fresh instance would match default
    // ones even if nothing had been loaded.
    makeDistinctive(original);
    original.setPresetProperty("bankB", "B side");
    auto mod = original.getOrCreateModFor(AutoMod::LFO, original.drive);
    ASSERT_NE(mod, nullptr);

    const auto chunk = chunkOf(original);
    ASSERT_GT(chunk.getSize(), 0u);

    SceneEffect restored;
    ASSERT_TRUE(restored.applyStateChunk(chunk.getData(), (int) chunk.getSize()));
    ASSERT_TRUE(waitUntilIdle(restored));

    EXPECT_EQ(parameterValues(restored), parameterValues(original));
    EXPECT_EQ(restored.colour.load(), original.colour.load());
    EXPECT_EQ(restored.label, original.label);
    EXPECT_FLOAT_EQ(restored.level.load(), 0.8f);
    EXPECT_EQ(restored.getPresetProperty("bankB", {}).toString(), "B side");

    // Every key of the state, modulators and their links among them, comes out the same.
    const auto originalState = StateFormat::readChunk(chunk.getData(), (int) chunk.getSize());
    // Saving the restored effect again covers keys that the single checks above don't name. The
    // trees are compared and not the bytes, and a mismatch prints both.
    const auto again = chunkOf(restored);
    const auto restoredState = StateFormat::readChunk(again.getData(), (int) again.getSize());
    EXPECT_TRUE(restoredState.isEquivalentTo(originalState)) << StateFormat::dump(restoredState) << "\nvs\n"
                                                             << StateFormat::dump(originalState);
    // Shows that the LFO really was in the saved state; without it the comparison above could pass
    // with the modulator missing on both sides.
    EXPECT_TRUE(originalState.getChildWithName("mod0").isValid());
}

TEST_F(StateTest, StateAppliesOnTheLoadThreadWithParametersBeforeTheEffectsScene)
{
    SceneEffect original;
    original.drive->setParamValue(6.0f);
    const auto chunk = chunkOf(original);

    SceneEffect restored;
    ASSERT_TRUE(restored.applyStateChunk(chunk.getData(), (int) chunk.getSize()));
    EXPECT_TRUE(restored.isLoading());
    ASSERT_TRUE(waitUntilIdle(restored));

    // loadScene copies the drive it finds into driveSeenByLoadScene, which starts at -1. Reading 6
    // there means the parameters were already set when the scene was loaded. That member and the
    // thread id are not atomic, so they are read only once the load has ended.
    EXPECT_EQ(restored.loadSceneCalls.load(), 1);
    EXPECT_FLOAT_EQ(restored.driveSeenByLoadScene, 6.0f);
    EXPECT_NE(restored.loadSceneThread, juce::Thread::getCurrentThreadId());
    EXPECT_FALSE(restored.isApplyingState());
}

TEST_F(StateTest, SnapshotFollowsSavesAndLoadsAndTellsAModifiedPreset)
{
    SceneEffect fx;
    makeDistinctive(fx);
    const auto chunk = chunkOf(fx);
    // Taking the chunk counts as a save, so the effect is unmodified right after it although its
    // values are far from the defaults. Moving drive from 3.5 to 9 then makes it differ from that
    // snapshot.
    EXPECT_FALSE(fx.isPresetModified());

    fx.drive->setParamValue(9.0f);
    EXPECT_TRUE(fx.isPresetModified());

    SceneEffect restored;
    ASSERT_TRUE(restored.applyStateChunk(chunk.getData(), (int) chunk.getSize()));
    ASSERT_TRUE(waitUntilIdle(restored));
    {
        // The lock keeps both trees still while they are compared.
        const juce::ScopedLock sl(restored.presetLock);
        EXPECT_TRUE(restored.stateTree.isEquivalentTo(restored.savedStateSnapshot));
    }
    EXPECT_FALSE(restored.isPresetModified());
    // colour is a plain atomic that notifies nobody, so the change from 8 to 99 can be found only
    // by collecting the scene again when isPresetModified is called.
    restored.colour = 99;
    EXPECT_TRUE(restored.isPresetModified());
}

TEST_F(StateTest, HostAskingDuringALoadGetsTheStateBeingLoaded)
{
    SceneEffect source;
    makeDistinctive(source, 2.0f);
    const auto chunk = chunkOf(source);

    SceneEffect fx;
    fx.prepareToPlay(44100.0, 256); // prepared but not played: the load waits for the fade first
    ASSERT_TRUE(fx.applyStateChunk(chunk.getData(), (int) chunk.getSize()));
    // Asked for before any message is dispatched. The answer must match the pending chunk byte for
    // byte; saving the live values would give the old ones, and a host storing them would lose the
    // state it had just set.
    const auto during = chunkOf(fx);
    ASSERT_TRUE(waitUntilIdle(fx));

    EXPECT_EQ(during, chunk);
    EXPECT_EQ(parameterValues(fx), parameterValues(source));
}

TEST_F(StateTest, NewestOfSeveralRequestsWins)
{
    SceneEffect a, b, c;
    a.drive->setParamValue(1.0f);
    b.drive->setParamValue(2.0f);
    c.drive->setParamValue(3.0f);

    SceneEffect fx;
    // The three requests follow each other without a wait, so later ones can arrive while an
    // earlier one is unfinished. Whether the first two are ever applied is left open; only the
    // final value, 3, is required.
    for (auto* source : {&a, &b, &c})
    {
        const auto chunk = chunkOf(*source);
        ASSERT_TRUE(fx.applyStateChunk(chunk.getData(), (int) chunk.getSize()));
    }
    ASSERT_TRUE(waitUntilIdle(fx));
    EXPECT_FLOAT_EQ(fx.drive->getParamValue(), 3.0f);
}

TEST_F(StateTest, EmbeddedStateIsKeptInTheOwnersTreeAndAppliedAfterTheCallReturns)
{
    SceneEffect inner;
    makeDistinctive(inner, 3.0f);
    juce::ValueTree asset("asset");
    asset.setProperty("id", 42, nullptr);
    // An asset in the effect's metadata is expected to turn up in the owner's scene, beside the
    // child named after the effect's ID.
    inner.getCurrentMetadata().appendChild(asset, nullptr);

    juce::ValueTree ownerScene("scene");
    inner.saveToTree(ownerScene);
    inner.saveToTree(ownerScene); // saving twice leaves one child and one asset
    EXPECT_EQ(ownerScene.getNumChildren(), 2);
    ASSERT_TRUE(ownerScene.getChildWithName(inner.getPlugID()).isValid());
    EXPECT_EQ((int) ownerScene.getChildWithName("asset").getProperty("id"), 42);

    SceneEffect embedded;
    // Keeps prepareToPlay from starting a load of the default preset, which could otherwise be the
    // one that isLoading() reports below.
    embedded.loadDefaultPresetOnPrepare = false;
    embedded.prepareToPlay(44100.0, 256); // so the state cannot be there before the call returns
    ASSERT_TRUE(embedded.loadFromTree(ownerScene));
    // The old drive value is still there, so the call has only queued the state.
    EXPECT_NE(embedded.drive->getParamValue(), inner.drive->getParamValue());
    EXPECT_TRUE(embedded.isLoading());

    ASSERT_TRUE(waitUntilIdle(embedded));
    EXPECT_EQ(parameterValues(embedded), parameterValues(inner));
    EXPECT_EQ(embedded.label, inner.label);

    // Has no child named after the effect's ID, so there is nothing to load and the call must say
    // so.
    juce::ValueTree unrelated("scene");
    EXPECT_FALSE(embedded.loadFromTree(unrelated));
}

TEST_F(StateTest, PlugIdKeepsLettersDigitsAndUnderscore)
{
    SceneEffect fx;
    // The name "State Test FX" loses its two spaces. saveToTree uses the result as the type of a
    // child tree, so a changed ID would no longer find states saved under the old one.
    EXPECT_EQ(fx.getPlugID(), "StateTestFX");
}

TEST_F(StateTest, LoadingWhileAudioRunsNeverClicks)
{
    constexpr double rate = 44100.0;
    constexpr int block = 64;
    // A 441 Hz sine of amplitude 0.9 moves by at most 0.057 per sample; a level jump from 0.2
    // to 1.0 at the wrong moment would move by up to 0.72.
    constexpr float maxStep = 0.1f;

    SceneEffect source;
    source.level = 1.0f;
    const auto chunk = chunkOf(source);

    SceneEffect fx;
    // The test signal peaks at 0.18 at this level and at 0.9 after the load. processBlock_internal
    // applies the level without a ramp, so only the fade around the load can hide the jump.
    fx.level = 0.2f;
    fx.prepareToPlay(rate, block);

    std::atomic<bool> stop{false};
    std::atomic<float> largestStep{0.0f};
    std::atomic<float> loudest{0.0f}; // after the load
    std::atomic<bool> loaded{false};

    // `phase` and `previous` live outside the loop, so the sine runs on from block to block and a
    // step across a block's edge is measured too. Only this thread writes the two maxima, which is
    // why a separate load and store are enough.
    std::thread audio([&]
                      {
        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        double phase = 0.0;
        float previous = 0.0f;
        bool first = true;
        while (!stop.load())
        {
            for (int i = 0; i < block; ++i)
            {
                const float x = 0.9f * (float) std::sin(phase);
                phase += juce::MathConstants<double>::twoPi * 441.0 / rate;
                buffer.setSample(0, i, x);
                buffer.setSample(1, i, x);
            }
            fx.processBlock(buffer, midi);
            for (int i = 0; i < block; ++i)
            {
                const float y = buffer.getSample(0, i);
                // The very first sample has no predecessor, and comparing it with 0 would count a
                // step that was never heard.
                if (!first)
                    largestStep = juce::jmax(largestStep.load(), std::abs(y - previous));
                if (loaded.load())
                    loudest = juce::jmax(loudest.load(), std::abs(y));
                previous = y;
                first = false;
            }
            // Roughly real time, so the fade has blocks to run in.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        } });

    // A first step above zero proves that audio is running, so the load really has sound to fade.
    ASSERT_TRUE(runMessagesUntil([&]
                                 { return largestStep.load() > 0.0f; }));
    ASSERT_TRUE(fx.applyStateChunk(chunk.getData(), (int) chunk.getSize()));
    // Kept in a variable and asserted after the join: leaving the test while the thread is
    // joinable would end the whole program through std::terminate.
    const bool idle = waitUntilIdle(fx);
    loaded = true;
    // Long enough for the 50 ms ramp to bring the sound back.
    runMessagesUntil([&]
                     { return loudest.load() > 0.85f; });
    stop = true;
    audio.join();

    ASSERT_TRUE(idle);
    EXPECT_FLOAT_EQ(fx.level.load(), 1.0f);
    // The old level could reach only 0.18, so passing 0.85 shows both that the sound came back and
    // that it has the new level.
    EXPECT_GT(loudest.load(), 0.85f);
    EXPECT_LT(largestStep.load(), maxStep);
}

TEST_F(StateTest, StateTreeCarriesItsVersionTypeAndNodes)
{
    SceneEffect fx;
    const auto chunk = chunkOf(fx);
    // Read with TreeStream directly, so the test also fixes that a chunk is a plain tree stream.
    const auto state = TreeStream::read(chunk);

    ASSERT_TRUE(state.hasType(StateKeys::pluginState));
    EXPECT_EQ((int) state.getProperty(StateKeys::version), StateKeys::currentVersion);
    EXPECT_EQ((int) state.getProperty(StateKeys::plugType), SceneEffect::typeId);
    EXPECT_EQ(state.getProperty(StateKeys::plugName).toString(), "State Test FX");
    for (const auto& node : {StateKeys::meta, StateKeys::params, StateKeys::taps, StateKeys::scene})
        EXPECT_TRUE(state.getChildWithName(node).isValid()) << node.toString();

    const auto params = state.getChildWithName(StateKeys::params);
    for (const auto* id : {"intPlugEnabled", "Gain", "Mix", "Live", "Drive", "Tone", "Mode"})
        EXPECT_TRUE(params.getChildWithName(id).isValid()) << id;
    // getChildWithName on an invalid tree returns another invalid tree, so a missing node anywhere
    // in this chain fails the check and does not crash.
    for (const auto* tap : {"in", "out"})
        EXPECT_TRUE(state.getChildWithName(StateKeys::taps).getChildWithName(tap).getChildWithName("Volume").isValid()) << tap;
    EXPECT_TRUE(state.getChildWithName(StateKeys::scene).hasProperty("colour"));
}

TEST_F(StateTest, AKeyThatWentNonFiniteIsLeftOutInsteadOfSpoilingTheState)
{
    SceneEffect fx;
    fx.drive->setParamValue(5.0f);
    // Only the level is spoiled. The drive of 5 beside it must survive, which shows that one bad
    // key does not cost the rest of the state.
    fx.level = std::numeric_limits<float>::infinity();
    const auto chunk = chunkOf(fx);

    SceneEffect restored;
    ASSERT_TRUE(restored.applyStateChunk(chunk.getData(), (int) chunk.getSize()));
    ASSERT_TRUE(waitUntilIdle(restored));
    EXPECT_FLOAT_EQ(restored.drive->getParamValue(), 5.0f);
    EXPECT_FLOAT_EQ(restored.level.load(), 0.5f) << "missing, so the effect's default";

    // The same effect, its level still infinite, now goes through a preset file, so that way of
    // saving is held to the same rule.
    fx.setPresetProperty("name", "Finite");
    ASSERT_TRUE(fx.saveCurrentPreset());
    SceneEffect fromPreset;
    ASSERT_TRUE(fromPreset.loadPreset("Finite", false));
    ASSERT_TRUE(waitUntilIdle(fromPreset));
    EXPECT_FLOAT_EQ(fromPreset.drive->getParamValue(), 5.0f);
}
