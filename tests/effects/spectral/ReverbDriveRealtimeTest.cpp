// Real-time safety of the reverbs, the convolution, the overdrive and the saturator through the
// road: the shared audit counts what the audio callbacks (and the host's parameter changes made
// inside them) allocate, wait for or write, while other threads swap impulses, take downloads,
// set reverb parameters and change shaper orders. Also: the factory makes the four new types.

#include "ImpulseTestSupport.h"

#include "common/RealtimeAudit.h"
#include "effects/distortion/KelvaneProcessor.h"
#include "effects/distortion/OverdriveProcessor.h"
#include "effects/spectral/HollowmereProcessor.h"
#include "effects/time/ReverbProcessor.h"
#include "framework/InternalPluginFactory.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using namespace irtest;

namespace
{
// The tests below prepare their effects at this rate, so a time in ms times 48 gives samples.
constexpr double rate = 48000.0;

// The round number is the seed, so equal arguments give equal samples and a failing round can be
// repeated. The noise stays within -0.25 to 0.25.
juce::AudioBuffer<float> signalBlock(int channels, int n, int round)
{
    juce::Random random(round);
    juce::AudioBuffer<float> b(channels, n);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample(ch, i, 0.5f * (random.nextFloat() - 0.5f));
    // Audited rounds 10, 17 and 24 carry a NaN, so the recovery from non-finite input is audited
    // too. Round 3 qualifies as well, but its audited block has one sample and the length check
    // keeps the write to sample 1 inside the buffer; the warm-up's round 3 has 512 samples and
    // gets it.
    if (round % 7 == 3 && n > 2)
        b.setSample(0, 1, std::numeric_limits<float>::quiet_NaN());
    return b;
}

// Another thread doing `work` until the audit is over.
class Meddler
{
public:
    // The thread starts in the body, once all members exist, because its loop reads `work` and
    // `stop` through `this`.
    explicit Meddler(std::function<void(juce::Random&)> w) : work(std::move(w))
    {
        thread = std::thread([this]
                             {
            // The fixed seed repeats the sequence of choices, but how they interleave with the
            // audio blocks still varies from run to run.
            juce::Random random(17);
            while (!stop.load())
            {
                work(random);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } });
    }
    // Joining here means `work` can no longer run once the object is gone. What `work` captures by
    // reference must therefore be declared before the Meddler, so that it is destroyed after it.
    ~Meddler()
    {
        stop = true;
        thread.join();
    }

private:
    std::function<void(juce::Random&)> work;
    std::atomic<bool> stop{false};
    std::thread thread;
};

// Warm-up blocks, then audited blocks of several lengths; `host` runs inside the audit first.
rtaudit::Tally auditRoad(InternalPlugin& fx, int channels, const std::function<void(int round)>& host = {})
{
    juce::MidiBuffer midi;
    // These four blocks run outside the audit, so whatever an effect does only at its first blocks
    // is not counted.
    for (int round = 0; round < 4; ++round)
    {
        auto b = signalBlock(channels, 512, round);
        fx.processBlock(b, midi);
    }
    rtaudit::Tally total{};
    // Counts on across the lengths, from 0 to 29, and `host` derives its parameter values from it.
    int round = 0;
    // No length exceeds the 512 samples the effects are prepared for.
    for (int n : {1, 64, 512, 333, 512, 64})
        for (int k = 0; k < 5; ++k, ++round)
        {
            // Built before the audit starts, since the buffer allocates its own memory.
            auto b = signalBlock(channels, n, round);
            total.add(rtaudit::audit([&]
                                     {
                // Within the same audit as the block, so the cost of a parameter change counts as
                // the callback's.
                if (host)
                    host(round);
                fx.processBlock(b, midi); }));
            // Gives the convolution's loader thread time to build engines between blocks.
            if (round % 3 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    return total;
}
} // namespace

TEST(ReverbDriveFactory, MakesTheFourTypes)
{
    struct Row
    {
        int type;
        const char* name;
    };
    for (const auto& r : {Row{10, "Reverb"}, Row{18, "Overdrive 5"}, Row{39, "Hollowmere"}, Row{41, "Kelvane"}})
    {
        auto fx = createInternalPlugin(r.type);
        ASSERT_NE(fx, nullptr) << r.type;
        EXPECT_EQ(fx->getName(), r.name);
        EXPECT_EQ(fx->INTERNAL_PLUGIN_TYPE, r.type);
    }
    // A type number the factory does not make gives null, not a substitute effect.
    EXPECT_EQ(createInternalPlugin(36), nullptr);
}

TEST(ReverbDriveRealtime, SteadyStateStereoAndMono)
{
    if (!rtaudit::available())
        GTEST_SKIP() << "sanitiser build";
    const auto impulse = writeWav(scratchFolder().getChildFile("rt.wav"), decayingNoise(3000, 2), rate);
    for (bool master : {false, true})
        for (int channels : {1, 2})
        {
            // New effects for each of the four combinations, so no master setting or signal state
            // carries over from the one before.
            std::vector<std::unique_ptr<InternalPlugin>> effects;
            auto conv = makeInternalPlugin<ConvolutionProcessor>();
            conv->loadImpulseFromFile(impulse);
            effects.push_back(std::move(conv));
            auto hm = makeInternalPlugin<HollowmereProcessor>();
            hm->loadImpulseFromFile(impulse);
            // 30 ms is 1440 samples, longer than the largest block, so the delayed signal has to
            // survive several calls.
            hm->getMidiParam(HollowmereProcessor::preDelayIndex)->setParamValue(30.0f);
            effects.push_back(std::move(hm));
            auto rv = makeInternalPlugin<ReverbProcessor>();
            rv->getMidiParam(ReverbProcessor::firstFilterIndex + 8)->setValue(0.6f);
            effects.push_back(std::move(rv));
            auto od = makeInternalPlugin<OverdriveProcessor>();
            od->enabledParam.setParamValue(1.0f);
            for (int i = 0; i < 4; ++i)
                od->getMidiParam(OverdriveProcessor::firstDistIndex + i)->setParamValue(50.0f);
            od->getMidiParam(OverdriveProcessor::fattenIndex)->setParamValue(40.0f);
            effects.push_back(std::move(od));
            auto k = makeInternalPlugin<KelvaneProcessor>();
            k->enabledParam.setParamValue(1.0f);
            k->getMidiParam(KelvaneProcessor::limitIndex)->setValue(1.0f);
            effects.push_back(std::move(k));

            for (auto& fx : effects)
            {
                // Must come before prepareToPlay, or the default preset could replace the impulse
                // and the values set above.
                fx->loadDefaultPresetOnPrepare = false;
                if (master)
                    fx->setAsMasterProcessor();
                fx->prepareToPlay(rate, 512);
                const auto tally = auditRoad(*fx, channels);
                EXPECT_TRUE(tally.clean()) << fx->getName() << (master ? " master " : " embedded ") << channels << ": " << rtaudit::describe(tally);
            }
        }
}

TEST(ReverbDriveRealtime, ImpulseSwapsAndDownloadsWhileAudioRuns)
{
    if (!rtaudit::available())
        GTEST_SKIP() << "sanitiser build";
    const auto a = writeWav(ConvolutionProcessor::impulseFolder().getChildFile("rt-a.wav"), decayingNoise(5000, 3), rate);
    // At 44.1 kHz, unlike the processor, so the swaps also bring in an impulse whose rate differs
    // from the running one.
    const auto b = writeWav(ConvolutionProcessor::impulseFolder().getChildFile("rt-b.wav"), decayingNoise(2000, 4), 44100.0);
    auto hm = makeInternalPlugin<HollowmereProcessor>();
    hm->loadDefaultPresetOnPrepare = false;
    hm->loadImpulseFromFile(a);
    hm->prepareToPlay(rate, 512);
    juce::Array<std::pair<juce::String, juce::String>> replies;
    // Each pair is an address and the local path of the file it stands for; here both name the
    // same file on disk.
    for (const auto& f : {a, b})
        replies.add({"file://" + f.getFullPathName(), f.getFullPathName()});
    // Starts at once, so the swaps already run during the warm-up and go on between and inside the
    // audited blocks.
    Meddler swapper([&](juce::Random& random)
                    {
        switch (random.nextInt(4))
        {
            case 0: hm->loadImpulseFromFile(a); break;
            case 1: hm->loadImpulseFromFile(b); break;
            // Leaves the reverb without an impulse until a later swap, so the audit also meets
            // that state.
            case 2: hm->convolution.reset(); break;
            default: hm->convolution.takeFinishedDownloads(replies); break;
        } });
    // The normalised value steps through 0, 0.25, 0.5, 0.75 and 1; round 7 gives 0.5, which is
    // about 15 ms on this skewed range. The last step to 0 jumps back from the full 200 ms.
    const auto tally = auditRoad(*hm, 2, [&](int round)
                                 { hm->getMidiParam(HollowmereProcessor::preDelayIndex)->setValue((float) (round % 5) / 4.0f); });
    EXPECT_TRUE(tally.clean()) << rtaudit::describe(tally);
}

TEST(ReverbDriveRealtime, ParameterChangesFromOtherThreadsAndTheHost)
{
    if (!rtaudit::available())
        GTEST_SKIP() << "sanitiser build";
    {
        auto rv = makePrepared<ReverbProcessor>(rate);
        // Writes from this thread race with the host's damping changes below, which are made on
        // the audio thread.
        Meddler setter([&](juce::Random& random)
                       {
            rv->getMidiParam(ReverbProcessor::sizeIndex + random.nextInt(4))->setValue(random.nextFloat());
            rv->getMidiParam(ReverbProcessor::firstFilterIndex + 2)->setValue(random.nextFloat()); });
        const auto tally = auditRoad(*rv, 2, [&](int round)
                                     { rv->getMidiParam(ReverbProcessor::dampingIndex)->setValue((float) (round % 3) / 2.0f); });
        EXPECT_TRUE(tally.clean()) << "reverb: " << rtaudit::describe(tally);
    }
    {
        auto od = makePrepared<OverdriveProcessor>(rate);
        od->enabledParam.setParamValue(1.0f);
        // Picks one of the four shapers and an order from 2 to 5 while the audio thread may be
        // using that shaper.
        Meddler orders([&](juce::Random& random)
                       { od->getShaper(random.nextInt(4)).setOrder(2 + random.nextInt(4)); });
        // Four parameters against three values: as 4 and 3 share no factor, twelve rounds cover
        // every pairing. Round 7 sets the fourth parameter to 0.5.
        const auto tally = auditRoad(*od, 2, [&](int round)
                                     { od->getMidiParam(OverdriveProcessor::firstDistIndex + round % 4)->setValue((float) (round % 3) / 2.0f); });
        EXPECT_TRUE(tally.clean()) << "overdrive: " << rtaudit::describe(tally);
    }
    {
        auto k = makePrepared<KelvaneProcessor>(rate);
        k->enabledParam.setParamValue(1.0f);
        // The limit flips each round and the filter every second one, so rounds 0 to 3 go through
        // all four on/off combinations. No second thread is needed here, as only the host's
        // changes are under test.
        const auto tally = auditRoad(*k, 2, [&](int round)
                                     {
            k->getMidiParam(KelvaneProcessor::limitIndex)->setValue((float) (round % 2));
            k->getMidiParam(KelvaneProcessor::filterIndex)->setValue((float) ((round / 2) % 2)); });
        EXPECT_TRUE(tally.clean()) << "saturator: " << rtaudit::describe(tally);
    }
}
