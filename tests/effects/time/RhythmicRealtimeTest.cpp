#include "effects/time/TimeEffectTestSupport.h"

#include "common/RealtimeAudit.h"
#include "effects/time/GlitchProcessor.h"
#include "effects/time/GrainProcessor.h"
#include "effects/time/StutterProcessor.h"

#include <thread>

using namespace timefx_test;

namespace
{
struct AuditCase
{
    int type;
    int block;
    int channels;
    bool master;
};

std::string caseName(const ::testing::TestParamInfo<AuditCase>& info)
{
    const auto& c = info.param;
    return "Type" + std::to_string(c.type) + "_Block" + std::to_string(c.block) + "_Ch" + std::to_string(c.channels) + (c.master ? "_Master" : "");
}

std::vector<AuditCase> auditCases()
{
    std::vector<AuditCase> cases;
    for (int type : {11, 35, 52, 53})
    {
        for (int block : {1, 64, 333, 512})
            for (int channels : {1, 2})
                cases.push_back({type, block, channels, false});
        cases.push_back({type, 512, 2, true});
    }
    return cases;
}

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

void pump()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
}
} // namespace

class RhythmicRealtime : public ::testing::TestWithParam<AuditCase>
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

    juce::AudioBuffer<float> buffer(c.channels, c.block);
    juce::MidiBuffer midi;
    juce::Random random(c.type * 100 + c.block);
    auto fill = [&]
    {
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.block; ++i)
                buffer.setSample(ch, i, random.nextFloat() - 0.5f);
    };

    const int total = juce::jmax(64, (int) (0.4 * 48000 / c.block));
    for (int i = 0; i < 16; ++i)
    {
        fill();
        p->processBlock(buffer, midi);
    }
    pump();

    std::atomic<bool> stop{false};
    std::thread jumper([&]
                       {
        juce::Random r(5);
        const auto& params = p->getParameters();
        while (!stop.load())
        {
            if (!params.isEmpty())
                params[r.nextInt(params.size())]->setValueNotifyingHost(r.nextFloat());
            // The trigger and the position, as an editor or host moves them.
            if (params.size() > 6)
            {
                params[0]->setValueNotifyingHost(r.nextBool() ? 1.0f : 0.0f);
                params[6]->setValueNotifyingHost(r.nextFloat());
            }
            transport.tempo = 40.0 + r.nextInt(200);
            transport.numerator = r.nextInt(8);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        } });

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

    rtaudit::Tally counted{};
    bool finite = true;
    for (int i = 0; i < total; ++i)
    {
        fill();
        if (i % 9 == 4)
            buffer.setSample(0, c.block / 2, std::numeric_limits<float>::quiet_NaN());
        // Slow tempos grow the measure beyond the prepared room.
        if (i % 16 == 3)
            shared.set(30.0 + random.nextInt(200), random.nextInt(12));
        if (i == total / 3)
            p->setStateInformation(state.getData(), (int) state.getSize());
        counted.add(rtaudit::audit([&]
                                   {
            if (i % 5 == 0 && p->getParameters().size() > 2)
                p->getParameters()[i % p->getParameters().size()]->setValue((float) (i % 7) / 6.0f);
            p->processBlock(buffer, midi); }));
        finite = finite && allFinite(buffer);
        largestRoom = juce::jmax(largestRoom, measureRoom());
        transport.samples += c.block;
        // Once a run: a tempo of 30 BPM needs four times the prepared room; the blocks go on
        // (audited) while the message thread hands the larger buffers over.
        if (i == total / 4 && c.type != 35)
            for (int wait = 0; wait < 200 && largestRoom <= roomBefore; ++wait)
            {
                shared.set(30.0, 4);
                juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
                fill();
                counted.add(rtaudit::audit([&]
                                           { p->processBlock(buffer, midi); }));
                finite = finite && allFinite(buffer);
                largestRoom = juce::jmax(largestRoom, measureRoom());
                transport.samples += c.block;
            }
        // The message thread's turn: the measure store's timer hands over larger buffers.
        if (i % 8 == 0)
            pump();
    }
    stop = true;
    jumper.join();
    settle(*p, 2000);

    EXPECT_TRUE(counted.clean()) << rtaudit::describe(counted);
    EXPECT_TRUE(finite);
    if (c.type != 35)
        EXPECT_GT(largestRoom, roomBefore) << "no longer measure arrived";
}

INSTANTIATE_TEST_SUITE_P(RhythmicEffects, RhythmicRealtime, ::testing::ValuesIn(auditCases()), caseName);
