#include "effects/time/TimeEffectTestSupport.h"

#include "common/RealtimeStress.h"
#include "effects/time/GlitchProcessor.h"
#include "effects/time/GrainProcessor.h"
#include "effects/time/StutterProcessor.h"

using namespace timefx_test;
namespace rtstress = ovlin::test::rtstress;

namespace
{
// The grain effect has no factory entry: it is built directly, as its hosts do.
std::unique_ptr<InternalPlugin> make(int type)
{
    if (type == GrainProcessor::typeId)
    {
        auto p = makeInternalPlugin<GrainProcessor>();
        p->loadDefaultPresetOnPrepare = false;
        return p;
    }
    return makeEffect(type);
}
} // namespace

class RhythmicRealtime : public ::testing::TestWithParam<rtstress::Case>
{
};

// Steady blocks, measures that grow and shrink (tempo and time signature from the host and the
// shared transport), trigger and position changes from another thread and inside the callback,
// a state loaded while audio runs and non-finite input: nothing allocates or waits.
TEST_P(RhythmicRealtime, BlocksNeitherAllocateNorWait)
{
    if (!rtaudit::available())
        GTEST_SKIP() << "sanitiser build";

    const auto c = GetParam();
    auto p = make(c.type);
    HostTransport transport;
    if (c.master)
        p->setAsMasterProcessor();
    p->setPlayHead(&transport);
    ScopedSharedTempo shared(*p, 120.0, 4);
    p->prepareToPlay(48000.0, 512);
    // Trigger changes start grains only with "Live" on.
    p->liveParam.setParamValue(1.0f);
    if (auto* s = dynamic_cast<StutterProcessor*>(p.get()))
        s->dynamicsEnabled = true;
    if (auto* g = dynamic_cast<GrainProcessor*>(p.get()))
        g->gateEnabled = true;

    juce::MemoryBlock state;
    p->getStateInformation(state);

    rtstress::Run run(*p, c, &transport.samples);
    run.automateFrom = 0;
    const int total = rtstress::blockCount(c.block);
    run.warmUp();

    rtstress::RepeatingThread jumper(5, std::chrono::microseconds(200), [&](juce::Random& r)
                                     {
        const auto& params = p->getParameters();
        rtstress::jumpParameter(params, r);
        // The trigger and the position, as an editor or host moves them.
        if (params.size() > 6)
        {
            params[0]->setValueNotifyingHost(r.nextBool() ? 1.0f : 0.0f);
            params[6]->setValueNotifyingHost(r.nextFloat());
        }
        transport.jumpTempoAndSignature(r); });

    // The measure-sized room the effect works in, to see that a larger one arrived mid-run.
    auto measureRoom = [&]() -> int
    {
        if (auto* g = dynamic_cast<GlitchProcessor*>(p.get()))
            return g->getRingLength() / 2;
        if (auto* s = dynamic_cast<StutterProcessor*>(p.get()))
            return s->measureLength.load();
        if (auto* g = dynamic_cast<GrainProcessor*>(p.get()))
            return g->measureLength.load();
        return 0;
    };
    const int roomBefore = measureRoom();
    int largestRoom = roomBefore;

    // The measure store's timer hands the larger buffers over in the message thread's turns.
    run.play(
        total,
        [&](int i)
        {
            // Slow tempos grow the measure beyond the prepared room.
            if (i % 16 == 3)
                shared.set(30.0 + run.random.nextInt(200), run.random.nextInt(12));
            if (i == total / 3)
                p->setStateInformation(state.getData(), (int) state.getSize());
        },
        [&](int i)
        {
            largestRoom = juce::jmax(largestRoom, measureRoom());
            // Once a run: a tempo of 30 BPM needs four times the prepared room; the blocks go on
            // (audited) while the message thread hands the larger buffers over.
            if (i == total / 4 && c.type != 35)
                for (int wait = 0; wait < 200 && largestRoom <= roomBefore; ++wait)
                {
                    shared.set(30.0, 4);
                    juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
                    run.fill();
                    run.auditBlock();
                    largestRoom = juce::jmax(largestRoom, measureRoom());
                }
        });
    jumper.stop();
    settle(*p, 2000);

    EXPECT_TRUE(run.counted.clean()) << rtaudit::describe(run.counted);
    EXPECT_TRUE(run.finite);
    if (c.type != 35)
        EXPECT_GT(largestRoom, roomBefore) << "no longer measure arrived";
}

INSTANTIATE_TEST_SUITE_P(RhythmicEffects, RhythmicRealtime, ::testing::ValuesIn(rtstress::cases({11, 35, 52, 53})), rtstress::caseName);
