/*
 * Plays seven effect types through the stress cases while a second thread jumps their parameters
 * and the host's tempo. The block loop adds its own disturbances: shared tempo changes, a state
 * restore and, for the Delay, a filter topology swap. The verdict comes at the end, from the run's
 * audit count and its finite flag.
 */
#include "effects/time/TimeEffectTestSupport.h"

#include "common/RealtimeStress.h"
#include "effects/time/DelayProcessor.h"

using namespace timefx_test;
namespace rtstress = ovlin::test::rtstress;

class TimeEffectsRealtime : public ::testing::TestWithParam<rtstress::Case>
{
};

TEST_P(TimeEffectsRealtime, BlocksNeitherAllocateNorWait)
{
    if (!rtaudit::available())
        GTEST_SKIP() << "sanitiser build";

    const auto c = GetParam();
    auto p = makeEffect(c.type);
    HostTransport transport;
    if (c.master)
        p->setAsMasterProcessor();
    p->setPlayHead(&transport);
    p->prepareToPlay(48000.0, 512);
    // Declared after the processor, so it goes first and can still reach the shared transport to
    // restore it.
    ScopedSharedTempo shared(*p, 120.0, 4);

    // Taken before the jumps start, so the later restore pulls the parameters back to their
    // initial values in mid-run.
    juce::MemoryBlock state;
    p->getStateInformation(state);

    rtstress::Run run(*p, c, &transport.samples);
    const int total = rtstress::blockCount(c.block);
    run.warmUp();

    // Another thread jumps the parameters and the host's tempo and time signature. The shared
    // transport has one writer, the audio thread (a master's road): it changes between blocks.
    rtstress::RepeatingThread jumper(5, std::chrono::microseconds(200), [&](juce::Random& r)
                                     {
        rtstress::jumpParameter(p->getParameters(), r);
        transport.jumpTempoAndSignature(r); });

    run.play(
        total,
        [&](int i)
        {
            // Blocks 3, 19, 35 and so on; the numerator can be 0.
            if (i % 16 == 3)
                shared.set(40.0 + run.random.nextInt(200), run.random.nextInt(8));
            if (i == total / 3)
                p->setStateInformation(state.getData(), (int) state.getSize());
            if (i == total / 2)
                if (auto* delay = dynamic_cast<DelayProcessor*>(p.get()))
                    delay->getTap(0)->setTopology((FilterTopologyType) 4);
        },
        [](int) {});
    // Stops the parameter writes before settle lets the restored state finish loading.
    jumper.stop();
    settle(*p, 2000);

    EXPECT_TRUE(run.counted.clean()) << rtaudit::describe(run.counted);
    EXPECT_TRUE(run.finite);
}

INSTANTIATE_TEST_SUITE_P(TimeEffects, TimeEffectsRealtime, ::testing::ValuesIn(rtstress::cases({4, 8, 15, 21, 37, 38, 54})), rtstress::caseName);
