#include "effects/time/TimeEffectTestSupport.h"

#include "common/RealtimeStress.h"
#include "effects/dynamics/TovalithAP.h"
#include "effects/spectral/VocoderProcessor.h"

#include <optional>

using namespace timefx_test;
namespace rtstress = ovlin::test::rtstress;

// The transfer-curve effect and the pitch shifter on the audio thread: no allocation, no lock,
// no file access, whatever the block, the channels, parameter jumps from another thread, table
// rebuilds and node drags while audio runs, bank switches, a state loaded mid-run and
// non-finite input.
class DynamicsPitchRealtime : public ::testing::TestWithParam<rtstress::Case>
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

    rtstress::Run run(*p, c, &transport.samples);
    run.nanInputMayStayInOutput = true;
    run.warmUp();

    // Parameter jumps (crossovers, morph, pitch) from one thread; node drags and table rebuilds
    // from another, as an editor does them, while the audio thread runs.
    rtstress::RepeatingThread jumper(5, std::chrono::microseconds(200), [&](juce::Random& r)
                                     { rtstress::jumpParameter(p->getParameters(), r, 1); });
    std::optional<rtstress::RepeatingThread> dragger;
    if (tovalith != nullptr)
        dragger.emplace(7, std::chrono::microseconds(100), [tovalith](juce::Random& r)
                        {
            const int bank = r.nextInt(2);
            auto& curve = tovalith->getCurve(bank);
            {
                const juce::ScopedLock sl(curve.getLock());
                if (auto* node = curve.getNode(1))
                    node->y = r.nextFloat();
            }
            tovalith->rebuildResponseLUT(bank);
            tovalith->setGainResponse(bank, r.nextInt(1000), -r.nextFloat() * 60.0f); });

    const int total = rtstress::blockCount(c.block);
    run.play(
        total,
        [&](int i)
        {
            if (i == total / 3)
                p->setStateInformation(state.getData(), (int) state.getSize());
            // Bank switches come from the editor's A/B buttons on the message thread.
            if (i % 11 == 5)
                p->setPresetProperty("bankB", (i / 11) % 2 == 0);
            if (tovalith != nullptr && i % 13 == 2)
                tovalith->historyRate = 20.0f + (float) run.random.nextInt(1980);
        },
        [](int) {});
    jumper.stop();
    dragger.reset();
    settle(*p, 2000);

    EXPECT_TRUE(run.counted.clean()) << rtaudit::describe(run.counted);
    EXPECT_TRUE(run.finite);
}

// 2048 is longer than prepared: it runs in pieces.
INSTANTIATE_TEST_SUITE_P(DynamicsPitch, DynamicsPitchRealtime, ::testing::ValuesIn(rtstress::cases({TovalithAP::typeId, Vocoder::typeId}, {1, 64, 333, 512, 2048})), rtstress::caseName);
