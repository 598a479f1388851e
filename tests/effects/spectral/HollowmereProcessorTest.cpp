// The impulse-response reverb on the non-master road (as the product runs it): parameters and the
// fixed compressor, the pre-delay, the mix and "Out" rows, the feedback flag, the house checks, the
// scene (asset first, "convFile" as fallback, the asset mark under the preset lock) and the upload
// seam.

#include "ImpulseTestSupport.h"

#include "effects/spectral/HollowmereProcessor.h"

#include <gtest/gtest.h>

#include <thread>

using namespace irtest;
using H = HollowmereProcessor;
using C = CompressorProcessor;

namespace
{
constexpr double rate = 48000.0;

juce::File impulseFile(const char* name, int seed)
{
    return writeWav(scratchFolder().getChildFile(name), decayingNoise(400, seed), rate);
}

std::unique_ptr<H> reverbWith(const juce::File& file)
{
    auto h = makeInternalPlugin<H>();
    // The default preset is applied first, or its impulse could replace the one given here.
    settle(*h);
    if (file != juce::File())
        EXPECT_TRUE(h->loadImpulseFromFile(file));
    h->prepareToPlay(rate, 512);
    return h;
}

juce::AudioBuffer<float> silence(int length)
{
    juce::AudioBuffer<float> b(2, length);
    b.clear();
    return b;
}

juce::AudioBuffer<float> click(int length)
{
    juce::AudioBuffer<float> b(2, length);
    b.clear();
    b.setSample(0, 0, 0.5f);
    b.setSample(1, 0, 0.5f);
    return b;
}
} // namespace

TEST(HollowmereProcessor, ParametersAndFixedCompressorSettings)
{
    auto h = makeInternalPlugin<H>();
    ASSERT_EQ(h->getNumParams(), (int) H::numParams);
    EXPECT_EQ(h->getName(), "Hollowmere");
    EXPECT_EQ(h->INTERNAL_PLUGIN_TYPE, 39);
    EXPECT_FALSE(h->alwaysMix.load());
    EXPECT_NEAR(h->getMidiParam(H::mixIndex)->getValue(), 0.85f, 1e-6f);

    struct Row
    {
        int index;
        const char* shown;
        MidiParam* shares;
    };
    const Row rows[] = {{H::pushIndex, "Push", h->compressor.getMidiParam(C::preGainIndex)}, {H::hiIndex, "Hi", h->toneEQ.getGainParam(3)}, {H::midHiIndex, "Mid Hi", h->toneEQ.getGainParam(2)}, {H::midIndex, "Mid", h->toneEQ.getGainParam(1)}, {H::loIndex, "Lo", h->toneEQ.getGainParam(0)}, {H::outIndex, "Out", &h->outputTap.volumeParam}};
    for (const auto& r : rows)
    {
        EXPECT_EQ(h->getMidiParam(r.index)->getDisplayName(), r.shown);
        EXPECT_EQ(h->getMidiParam(r.index)->getParam(), r.shares->getParam()) << r.shown;
    }
    auto* pre = h->getMidiParam(H::preDelayIndex);
    EXPECT_EQ(pre->getHostName(), "PreDelay");
    EXPECT_FLOAT_EQ(pre->getCurrentRange().end, 200.0f);
    EXPECT_EQ(pre->getUnits(), "ms");
    EXPECT_EQ(pre->getParamValue(), 0.0f);
    EXPECT_NEAR(pre->getNormalisableRange().convertFrom0to1(0.5f), 15.0f, 0.01f);
    EXPECT_FLOAT_EQ(h->getMidiParam(H::outIndex)->getCurrentRange().start, -80.0f);
    EXPECT_FLOAT_EQ(h->getMidiParam(H::outIndex)->getCurrentRange().end, 6.0f);
    EXPECT_EQ(h->getMidiParam(H::outIndex)->getParamValue(), 0.0f);

    EXPECT_NEAR(h->compressor.getMidiParam(C::thresholdIndex)->getParamValue(), -16.0f, 1e-4f);
    EXPECT_NEAR(h->compressor.getMidiParam(C::ratioIndex)->getValue(), 0.75f, 1e-6f);
    EXPECT_EQ(h->compressor.getMidiParam(C::autoReleaseIndex)->getValue(), 1.0f);
    EXPECT_NEAR(h->compressor.getMidiParam(C::softClipIndex)->getParamValue(), 1.0f, 1e-4f);
    EXPECT_EQ(h->compressor.getMidiParam(C::postGainIndex)->getParamValue(), 0.0f);

    // Without an impulse the wet path is silent (a new reverb has its default one: see
    // HollowmereDefaultImpulseTest).
    settle(*h);
    h->convolution.reset();
    h->prepareToPlay(rate, 512);
    h->getMidiParam(H::mixIndex)->setValue(1.0f);
    auto out = runThrough(*h, sine(2, 9600, 440.0, rate), 512);
    EXPECT_LT(peakOf(out, 4800, 4800), 1e-7);
}

TEST(HollowmereProcessor, PreDelayMovesTheWetResponseByWholeSamples)
{
    const auto file = impulseFile("hm-predelay.wav", 3);
    auto direct = reverbWith(file), delayed = reverbWith(file);
    EXPECT_EQ(delayed->getRingLength(), 24000);
    EXPECT_EQ(delayed->getLatencySamples(), 0);
    for (auto* h : {direct.get(), delayed.get()})
        h->getMidiParam(H::mixIndex)->setValue(1.0f);
    setPlain(*delayed, H::preDelayIndex, 200.0f);
    const auto a = runThrough(*direct, click(20000), 512);
    const auto b = runThrough(*delayed, click(20000), 512);
    EXPECT_GT(peakOf(a, 0, 400), 1e-3);
    EXPECT_LT(peakOf(b, 0, 9600), 1e-9);
    for (int i = 0; i < 20000 - 9600; ++i)
        ASSERT_NEAR(b.getSample(0, i + 9600), a.getSample(0, i), 1e-6f) << i;
}

TEST(HollowmereProcessor, MixAndOutRows)
{
    const auto file = impulseFile("hm-mix.wav", 4);
    struct Row
    {
        const char* label;
        float mix, outDb;
        double dryGainDb; // the dry part of the output
        bool wet;
    };
    // "Out" is applied by the effect and again by the road's output tap: -6 dB gives -12 dB.
    for (const auto& r : {Row{"mix 0", 0.0f, 0.0f, 0.0, false}, Row{"mix 0, out -6", 0.0f, -6.0f, -12.0, false}, Row{"mix 100", 1.0f, 0.0f, -1000.0, true}})
    {
        auto h = reverbWith(file);
        h->getMidiParam(H::mixIndex)->setValue(r.mix);
        setPlain(*h, H::outIndex, r.outDb);
        // Past the output gain ramp of the road.
        runThrough(*h, silence(4800), 512);
        const auto in = sine(2, 9600, 300.0, rate, 0.25f);
        auto out = runThrough(*h, in, 512);
        if (!r.wet)
        {
            const double g = std::pow(10.0, r.dryGainDb / 20.0);
            for (int i = 4800; i < 9600; ++i)
                ASSERT_NEAR(out.getSample(0, i), g * in.getSample(0, i), 1e-5) << r.label << " " << i;
        }
        else
        {
            // Only the reverb path: the output is not the input.
            double diff = 0.0;
            for (int i = 4800; i < 9600; ++i)
                diff = juce::jmax(diff, (double) std::abs(out.getSample(0, i) - in.getSample(0, i)));
            EXPECT_GT(diff, 0.01) << r.label;
            EXPECT_GT(peakOf(out, 4800, 4800), 1e-3) << r.label;
        }
    }

    // A mono block: only channel 0 is mixed back, and it carries the reverb.
    auto h = reverbWith(file);
    h->getMidiParam(H::mixIndex)->setValue(1.0f);
    auto mono = runThrough(*h, sine(1, 9600, 300.0, rate, 0.25f), 512);
    EXPECT_TRUE(allFinite(mono));
    EXPECT_GT(peakOf(mono, 4800, 4800), 1e-3);
}

TEST(HollowmereProcessor, FeedbackFlagSilencesUntilClearedAndNonFiniteRecovers)
{
    auto h = reverbWith(impulseFile("hm-feedback.wav", 5));
    h->getMidiParam(H::mixIndex)->setValue(0.0f);
    runThrough(*h, silence(4800), 512);
    EXPECT_FALSE(h->isFeedbackFlagged());
    // +17 dB RMS at the output: above the +12 dB bound.
    runThrough(*h, sine(2, 4800, 200.0, rate, 10.0f), 512);
    EXPECT_TRUE(h->isFeedbackFlagged());
    EXPECT_LT(peakOf(runThrough(*h, sine(2, 4800, 200.0, rate, 0.5f), 512), 0, 4800), 1e-9);
    h->clearFeedbackFlag();
    EXPECT_GT(peakOf(runThrough(*h, sine(2, 4800, 200.0, rate, 0.5f), 512), 0, 4800), 0.1);

    auto bad = sine(2, 1024, 200.0, rate);
    bad.setSample(1, 3, std::numeric_limits<float>::quiet_NaN());
    runThrough(*h, bad, 512);
    auto after = runThrough(*h, sine(2, 9600, 200.0, rate, 0.5f), 512);
    EXPECT_TRUE(allFinite(after));
    EXPECT_GT(peakOf(after, 4800, 4800), 0.1);
    EXPECT_FALSE(h->isFeedbackFlagged());

    // Silence in, silence out.
    auto quiet = reverbWith(impulseFile("hm-feedback.wav", 5));
    EXPECT_LT(peakOf(runThrough(*quiet, silence(9600), 512), 0, 9600), 1e-9);
}

TEST(HollowmereProcessor, SceneTakesTheAssetFirstAndTheStoredPathAsFallback)
{
    const auto loaded = impulseFile("hm-loaded.wav", 6);
    const auto asset = impulseFile("hm-asset.wav", 7);
    auto source = reverbWith(loaded);
    // A file picked by the user starts a new preset, without the default preset's asset.
    source->newProgram();
    setPlain(*source, H::hiIndex, -9.0f);
    juce::MemoryBlock chunk;
    source->getStateInformation(chunk);

    for (bool withAsset : {false, true})
    {
        auto target = makeInternalPlugin<H>();
        target->loadDefaultPresetOnPrepare = false;
        if (withAsset)
            target->web.assetFile = [asset]
            { return asset; };
        ASSERT_TRUE(target->applyStateChunk(chunk.getData(), (int) chunk.getSize()));
        settle(*target);
        for (int i = 0; i < 4; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        EXPECT_EQ(target->convolution.getImpulseFile(), withAsset ? asset : loaded);
        EXPECT_NEAR(target->toneEQ.getGainParam(3)->getParamValue(), -9.0f, 0.01f);
        EXPECT_TRUE(target->mixParam.getParam()->getWholeNumbersFlag());
        EXPECT_TRUE(target->getCurrentMetadata().getChildWithName("asset").isValid());
    }

    // Uploads go through the seam with the pack name; a valid reply becomes the asset.
    auto h = reverbWith(loaded);
    juce::File uploaded;
    juce::String pack;
    juce::ValueTree stored;
    h->web.uploadAudio = [&](const juce::File& f, const juce::String& p)
    {
        uploaded = f;
        pack = p;
        juce::ValueTree reply("asset");
        reply.setProperty("id", 12, nullptr);
        return reply;
    };
    h->web.addAssetMetaData = [&](juce::ValueTree reply)
    { stored = reply; };
    h->uploadAssets(false);
    EXPECT_EQ(uploaded, loaded);
    EXPECT_EQ(pack, "Hollowmere");
    EXPECT_EQ((int) stored.getProperty("id"), 12);
}

TEST(HollowmereProcessor, SceneMarksTheAssetUnderThePresetLock)
{
    // Watches the metadata: when the scene adds its "asset" child, another thread tries the preset
    // lock, which it must find held.
    struct Watcher : juce::ValueTree::Listener
    {
        H* reverb = nullptr;
        int added = 0;
        bool lockWasFree = false;
        void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree& child) override
        {
            if (child.getType().toString() != "asset")
                return;
            ++added;
            std::thread other([this]
                              {
                if (reverb->presetLock.tryEnter())
                {
                    lockWasFree = true;
                    reverb->presetLock.exit();
                } });
            other.join();
        }
    };

    auto h = makeInternalPlugin<H>();
    // Away from the default preset, whose metadata has an asset.
    settle(*h);
    h->newProgram();
    auto meta = h->getCurrentMetadata();
    ASSERT_TRUE(meta.isValid());
    ASSERT_FALSE(meta.getChildWithName("asset").isValid());
    Watcher watcher;
    watcher.reverb = h.get();
    meta.addListener(&watcher);
    h->loadScene(juce::ValueTree("scene"));
    meta.removeListener(&watcher);
    EXPECT_EQ(watcher.added, 1);
    EXPECT_FALSE(watcher.lockWasFree);
    EXPECT_TRUE(h->getCurrentMetadata().getChildWithName("asset").isValid());
}
