#include "effects/time/TimeEffectTestSupport.h"

#include "common/RealtimeAudit.h"
#include "effects/time/DelayProcessor.h"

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
    for (int type : {4, 8, 15, 21, 37, 38, 54})
    {
        for (int block : {1, 64, 333, 512})
            for (int channels : {1, 2})
                cases.push_back({type, block, channels, false});
        cases.push_back({type, 512, 2, true});
    }
    return cases;
}

void pump()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
}
} // namespace

class TimeEffectsRealtime : public ::testing::TestWithParam<AuditCase>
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
    ScopedSharedTempo shared(*p, 120.0, 4);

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

    // Another thread jumps the parameters and the host's tempo and time signature. The shared
    // transport has one writer, the audio thread (a master's road): it changes between blocks.
    std::atomic<bool> stop{false};
    std::thread jumper([&]
                       {
        juce::Random r(5);
        const auto& params = p->getParameters();
        while (!stop.load())
        {
            if (!params.isEmpty())
                params[r.nextInt(params.size())]->setValueNotifyingHost(r.nextFloat());
            transport.tempo = 40.0 + r.nextInt(200);
            transport.numerator = r.nextInt(8);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        } });

    rtaudit::Tally counted{};
    bool finite = true;
    for (int i = 0; i < total; ++i)
    {
        fill();
        if (i % 9 == 4)
            buffer.setSample(0, c.block / 2, std::numeric_limits<float>::quiet_NaN());
        if (i % 16 == 3)
            shared.set(40.0 + random.nextInt(200), random.nextInt(8));
        if (i == total / 3)
            p->setStateInformation(state.getData(), (int) state.getSize());
        if (i == total / 2)
            if (auto* delay = dynamic_cast<DelayProcessor*>(p.get()))
                delay->getTap(0)->setTopology((FilterTopologyType) 4);
        counted.add(rtaudit::audit([&]
                                   {
            // A host's automation inside its callback.
            if (i % 5 == 0 && p->getParameters().size() > 2)
                p->getParameters()[1 + i % (p->getParameters().size() - 1)]->setValue((float) (i % 7) / 6.0f);
            p->processBlock(buffer, midi); }));
        finite = finite && allFinite(buffer);
        transport.samples += c.block;
        if (i % 8 == 0)
            pump();
    }
    stop = true;
    jumper.join();
    settle(*p, 2000);

    EXPECT_TRUE(counted.clean()) << rtaudit::describe(counted);
    EXPECT_TRUE(finite);
}

INSTANTIATE_TEST_SUITE_P(TimeEffects, TimeEffectsRealtime, ::testing::ValuesIn(auditCases()), caseName);
