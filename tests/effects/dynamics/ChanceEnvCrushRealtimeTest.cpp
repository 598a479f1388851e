/*
 * Runs the gate, follower and crusher through a few hundred audio blocks each while transport,
 * parameters or a second thread change under them, and requires the summed audit tally to pass.
 * Each test builds a processor, wraps it in a Host, drops the tallies of four warm-up blocks, then
 * adds up what Host::block returns. Each does this twice, first with the processor as master and
 * then without. The gate and crusher tests also run a thread that touches the same processor, so
 * it has to be joined before the processor is destroyed.
 */
#include "common/RealtimeAudit.h"
#include "effects/dynamics/BitCrusherProcessor.h"
#include "effects/dynamics/ChanceEnvCrushSupport.h"
#include "effects/dynamics/EnvFollowerProcessor.h"
#include "effects/dynamics/GaterProcessor.h"
#include "framework/InternalPluginInstance.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using namespace ovlin::test::dynamics;

namespace
{
void pumpMessages()
{
    auto* mm = juce::MessageManager::getInstance();
    if (mm->isThisTheMessageThread())
        mm->runDispatchLoopUntil(1);
}

// A host around one processor: a noisy sine in, each processBlock audited, messages pumped
// between blocks as a message thread would.
struct Host
{
    // The role, the play head and its first position are all in place before prepareToPlay, so
    // preparation already sees the setup that the blocks will use.
    Host(InternalPlugin& p, bool asMaster) : fx(p)
    {
        if (asMaster)
            fx.setAsMasterProcessor();
        fx.loadDefaultPresetOnPrepare = false;
        fx.setPlayHead(&head);
        head.set(true, 0.0);
        fx.prepareToPlay(rate, blockSize);
    }
    // The processor outlives the Host in these tests, while head is a member that dies with it, so
    // the pointer has to be cleared here.
    ~Host() { fx.setPlayHead(nullptr); }

    // Only inCallback and processBlock run inside the audit. Filling the buffer, the finite check
    // and the message pump stay outside, so their allocations or locks do not count against the
    // processor.
    rtaudit::Tally block(const std::function<void()>& inCallback = {}, bool poison = false)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample(ch, i, 0.5f * (float) std::sin(0.05 * (i + phase)) + 0.01f * random.nextFloat());
        // Carrying the phase over keeps the sine continuous from one block to the next.
        phase += blockSize;
        if (poison)
        {
            // NaN lands in the middle of the left channel and infinity on the very first sample of
            // the right, so both kinds of bad input arrive in one block.
            buffer.setSample(0, 100, std::numeric_limits<float>::quiet_NaN());
            buffer.setSample(1, 0, std::numeric_limits<float>::infinity());
        }
        const auto t = rtaudit::audit([&]
                                      {
            if (inCallback)
                inCallback();
            fx.processBlock(buffer, midi); });
        EXPECT_TRUE(allFinite(buffer));
        pumpMessages();
        return t;
    }

    InternalPlugin& fx;
    TestPlayHead head;
    juce::AudioBuffer<float> buffer{2, blockSize};
    juce::MidiBuffer midi;
    juce::Random random{5};
    int phase = 0;
};
} // namespace

TEST(ChanceEnvCrushRealtime, GateAcrossTransportAndProbabilityEdits)
{
    if (!rtaudit::available())
        GTEST_SKIP() << "sanitiser build";
    for (bool asMaster : {true, false})
    {
        auto fx = makeInternalPlugin<GaterProcessor>();
        Host host(*fx, asMaster);
        for (int i = 0; i < 4; ++i)
            host.block();
        std::atomic<bool> stop{false};
        // Rewrites the sixteen probabilities without pause while the main thread processes. The
        // checks inside the loop below are non-fatal EXPECTs, so a failed one still reaches the
        // join.
        std::thread editor([&]
                           {
            juce::Random r(9);
            while (!stop.load())
                for (int s = 0; s < 16; ++s)
                    fx->sequencer.probabilities.set(s, r.nextFloat()); });
        rtaudit::Tally total{};
        for (int b = 0; b < 200; ++b)
        {
            // Plays, stops, jumps back and runs backwards.
            const double ppq = b < 80 ? b * 0.3 : (b < 120 ? 5.0 : (b < 160 ? 40.0 - b * 0.2 : 0.0));
            // Going forward, 0.3 quarters a block is more than a sixteenth (0.25), so each block
            // lands on a new step. Blocks 80 to 119 are stopped at 5.0, 120 to 159 run back from
            // 16.0 to 8.2, and the rest play at 0.0.
            host.head.set(b < 80 || b >= 120, ppq);
            if (!asMaster)
                setSharedTransport(*fx, ppq, b < 80 || b >= 120);
            // Blocks 7, 57, 107 and 157 are poisoned, which covers forward, stopped and backward
            // transport.
            total.add(host.block({}, b % 50 == 7));
        }
        stop = true;
        editor.join();
        EXPECT_TRUE(total.clean()) << rtaudit::describe(total);
    }
}

TEST(ChanceEnvCrushRealtime, FollowerWithModeToggledAndTimesMovedByTheHost)
{
    if (!rtaudit::available())
        GTEST_SKIP() << "sanitiser build";
    for (bool asMaster : {true, false})
    {
        auto fx = makeInternalPlugin<EnvFollowerProcessor>();
        fx->enabledParam.setParamValue(1.0f);
        Host host(*fx, asMaster);
        for (int i = 0; i < 4; ++i)
            host.block();
        auto queueLevel = fx->levelQueue;
        rtaudit::Tally total{};
        juce::Array<float> drained;
        drained.resize(1000);
        for (int b = 0; b < 200; ++b)
        {
            total.add(host.block([&]
                                 {
                // These writes are inside the audited callback, so setting a parameter is held to
                // the same standard as processing. The mode flips every ten blocks. The other
                // three cycle through 0 to 1 with periods 17, 13 and 7, whose combinations repeat
                // only after 1547 blocks, so no trio recurs in this run.
                fx->getMidiParam(EnvFollowerProcessor::modeIndex)->setValue((b / 10) % 2 == 0 ? 1.0f : 0.0f);
                fx->getMidiParam(EnvFollowerProcessor::attackIndex)->setValue((float) (b % 17) / 16.0f);
                fx->getMidiParam(EnvFollowerProcessor::releaseIndex)->setValue((float) (b % 13) / 12.0f);
                fx->getMidiParam(EnvFollowerProcessor::thresholdIndex)->setValue((float) (b % 7) / 6.0f); },
                                 b % 50 == 9));
            // Drained after block has returned, so the reading side is not part of the tally.
            queueLevel->readToArray(&drained, 0);
        }
        EXPECT_TRUE(total.clean()) << rtaudit::describe(total);
    }
}

TEST(ChanceEnvCrushRealtime, CrusherWithEveryParameterMovedAndTheLfoRunning)
{
    if (!rtaudit::available())
        GTEST_SKIP() << "sanitiser build";
    for (bool asMaster : {true, false})
    {
        auto fx = makeInternalPlugin<BitCrusherProcessor>();
        Host host(*fx, asMaster);
        // The LFO sweeps the filter frequency at full depth.
        fx->getMidiParam(BitCrusherProcessor::firstLfoIndex + 1)->setValue(1.0f);
        for (int i = 0; i < 4; ++i)
            host.block();

        std::atomic<bool> stop{false};
        // Empties both scope queues while the main thread is processing, so reads and writes
        // overlap.
        std::thread reader([&]
                           {
            float scratch[1000];
            while (!stop.load())
            {
                fx->scopeLeft->readFrom(scratch, fx->scopeLeft->getNumReady());
                fx->scopeRight->readFrom(scratch, fx->scopeRight->getNumReady());
                std::this_thread::yield();
            } });
        rtaudit::Tally total{};
        juce::Random r(11);
        for (int b = 0; b < 300; ++b)
        {
            // Topology and type change on the message thread between blocks.
            if (b % 40 == 20)
            {
                // Runs before host.block, outside the audit. It happens at b = 20, 60, 100 and so
                // on, where b / 40 counts 0, 1, 2, stepping the topology and alternating high pass
                // with low pass.
                fx->filter.setTopology((FilterTopologyType) ((b / 40) % numFilterTopologies));
                fx->filter.setFilterType((b / 40) % 2 == 0 ? highPass : lowPass);
            }
            total.add(host.block([&]
                                 {
                for (int i = 0; i < fx->getNumParams(); ++i)
                    if (i != BitCrusherProcessor::firstFilterIndex) // the filter stays on
                        fx->getMidiParam(i)->setValue(r.nextFloat());
                // The widener's path and the mid/side path in turn.
                fx->getMidiParam(BitCrusherProcessor::spreadIndex)->setValue(b % 2 == 0 ? 0.8f : 0.3f); },
                                 b % 60 == 11));
        }
        stop = true;
        reader.join();
        EXPECT_TRUE(total.clean()) << rtaudit::describe(total);
    }
}
