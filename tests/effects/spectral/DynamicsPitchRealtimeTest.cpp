#include "effects/time/TimeEffectTestSupport.h"

#include "common/RealtimeAudit.h"
#include "effects/dynamics/TovalithAP.h"
#include "effects/spectral/VocoderProcessor.h"

#include <thread>

using namespace timefx_test;

// The transfer-curve effect and the pitch shifter on the audio thread: no allocation, no lock,
// no file access, whatever the block, the channels, parameter jumps from another thread, table
// rebuilds and node drags while audio runs, bank switches, a state loaded mid-run and
// non-finite input.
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
    for (int type : {TovalithAP::typeId, Vocoder::typeId})
    {
        // 2048 is longer than prepared: it runs in pieces.
        for (int block : {1, 64, 333, 512, 2048})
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

class DynamicsPitchRealtime : public ::testing::TestWithParam<AuditCase>
{
};

TEST_P(DynamicsPitchRealtime, BlocksNeitherAllocateNorWait)
{
    if (!rtaudit::available())
        GTEST_SKIP() << "sanitiser build";

    const auto c = GetParam();
    auto p = makeEffect(c.type);
    ASSERT_NE(p, nullptr);
    HostTransport transport;
    if (c.master)
        p->setAsMasterProcessor();
    p->setPlayHead(&transport);
    p->prepareToPlay(48000.0, 512);
    auto* tovalith = dynamic_cast<TovalithAP*>(p.get());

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
    for (int i = 0; i < 16; ++i)
    {
        fill();
        p->processBlock(buffer, midi);
    }
    pump();

    // Parameter jumps (crossovers, morph, pitch) from one thread; node drags and table rebuilds
    // from another, as an editor does them, while the audio thread runs.
    std::atomic<bool> stop{false};
    std::thread jumper([&]
                       {
        juce::Random r(5);
        const auto& params = p->getParameters();
        while (!stop.load())
        {
            params[1 + r.nextInt(params.size() - 1)]->setValueNotifyingHost(r.nextFloat());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        } });
    std::thread dragger([&]
                        {
        if (tovalith == nullptr)
            return;
        juce::Random r(7);
        while (!stop.load())
        {
            const int bank = r.nextInt(2);
            auto& curve = tovalith->getCurve(bank);
            {
                const juce::ScopedLock sl(curve.getLock());
                if (auto* node = curve.getNode(1))
                    node->y = r.nextFloat();
            }
            tovalith->rebuildResponseLUT(bank);
            tovalith->setGainResponse(bank, r.nextInt(1000), -r.nextFloat() * 60.0f);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        } });

    const int total = juce::jmax(64, (int) (0.4 * 48000 / c.block));
    rtaudit::Tally counted{};
    bool finite = true;
    for (int i = 0; i < total; ++i)
    {
        fill();
        if (i % 9 == 4)
            buffer.setSample(0, c.block / 2, std::numeric_limits<float>::quiet_NaN());
        if (i == total / 3)
            p->setStateInformation(state.getData(), (int) state.getSize());
        // Bank switches come from the editor's A/B buttons on the message thread.
        if (i % 11 == 5)
            p->setPresetProperty("bankB", (i / 11) % 2 == 0);
        if (tovalith != nullptr && i % 13 == 2)
            tovalith->historyRate = 20.0f + (float) random.nextInt(1980);
        counted.add(rtaudit::audit([&]
                                   {
            if (i % 5 == 0 && p->getParameters().size() > 2)
                p->getParameters()[1 + i % (p->getParameters().size() - 1)]->setValue((float) (i % 7) / 6.0f);
            p->processBlock(buffer, midi); }));
        finite = finite && (i % 9 == 4 || allFinite(buffer));
        transport.samples += c.block;
        if (i % 8 == 0)
            pump();
    }
    stop = true;
    jumper.join();
    dragger.join();
    settle(*p, 2000);

    EXPECT_TRUE(counted.clean()) << rtaudit::describe(counted);
    EXPECT_TRUE(finite);
}

INSTANTIATE_TEST_SUITE_P(DynamicsPitch, DynamicsPitchRealtime, ::testing::ValuesIn(auditCases()), caseName);
