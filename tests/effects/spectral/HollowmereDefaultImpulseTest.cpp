// The impulse-response reverb out of the box: a new reverb loads the preset "Default", which the
// binary carries when no folder has one, and its built-in impulse is written into the download
// cache where its asset's link leads. A new reverb plays a decaying reverb; an installed "Default"
// wins over the built-in one; states and presets saved before the built-in default existed still
// load the impulse they named.

#include "ImpulseTestSupport.h"

#include "effects/spectral/HollowmereProcessor.h"
#include "framework/StateFormat.h"

#include <gtest/gtest.h>

using namespace irtest;
using H = HollowmereProcessor;
using ovlin::test::rmsOf;

namespace
{
constexpr double rate = 48000.0;

juce::File builtInImpulseInCache()
{
    return downloadDirectory().getChildFile("API/Media/1/Hollowmere/Default.wav");
}

// A new reverb with its construction's state applied (the impulse waits in the convolution's slot
// until the preparation takes it).
std::unique_ptr<H> newReverb()
{
    auto h = makeInternalPlugin<H>();
    settle(*h);
    for (int i = 0; i < 4; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    return h;
}

// Energy decay (backward-integrated squared output, channel 0) from `start` on, in dB below its
// value at `start`; the time in seconds at which it first falls to `levelDb`, or a negative time
// when it never does.
double decayTime(const juce::AudioBuffer<float>& out, int start, double levelDb)
{
    const int n = out.getNumSamples();
    std::vector<double> tail((size_t) (n - start), 0.0);
    double sum = 0.0;
    for (int i = n - 1; i >= start; --i)
    {
        sum += (double) out.getSample(0, i) * out.getSample(0, i);
        tail[(size_t) (i - start)] = sum;
    }
    if (tail.front() <= 0.0)
        return -1.0;
    for (size_t i = 0; i < tail.size(); ++i)
        if (10.0 * std::log10(tail[i] / tail.front()) <= levelDb)
            return (double) i / rate;
    return -1.0;
}

// The output of a click after the road's output ramp has passed.
juce::AudioBuffer<float> clickResponse(H& h, double seconds)
{
    juce::AudioBuffer<float> quiet(2, 4800);
    quiet.clear();
    runThrough(h, quiet, 512);
    juce::AudioBuffer<float> in(2, (int) (seconds * rate));
    in.clear();
    in.setSample(0, 0, 0.5f);
    in.setSample(1, 0, 0.5f);
    return runThrough(h, in, 512);
}
} // namespace

TEST(HollowmereDefaultImpulse, ANewReverbPlaysADecayingReverb)
{
    // Not in the cache yet: the reverb puts it there.
    builtInImpulseInCache().deleteFile();
    auto h = newReverb();
    h->prepareToPlay(rate, 512);

    const auto out = clickResponse(*h, 3.0);
    ASSERT_TRUE(allFinite(out));
    const auto at = [](double ms)
    { return (int) (ms * rate / 1000.0); };
    const double early = dB(rmsOf(out, at(50), at(450)));
    const double late = dB(rmsOf(out, at(1000), at(500)));
    EXPECT_GT(early, -80.0) << "nothing comes out 50-500 ms after the click";
    EXPECT_LT(late, early - 6.0) << "the tail does not decay";

    // RT60 from the impulse response, extrapolated from its fall from -5 to -25 dB (T20); the
    // integration starts after the dry click.
    const double t5 = decayTime(out, at(1), -5.0), t25 = decayTime(out, at(1), -25.0);
    ASSERT_GT(t5, 0.0);
    ASSERT_GT(t25, t5);
    const double rt60 = 3.0 * (t25 - t5);
    EXPECT_GE(rt60, 0.8);
    EXPECT_LE(rt60, 3.0);

    // The impulse is the built-in one, now a file in the cache where the preset's asset leads.
    EXPECT_EQ(h->getCurrentPresetName(), "Default");
    EXPECT_EQ(h->getAssetFile(), builtInImpulseInCache());
    EXPECT_EQ(h->convolution.getImpulseFile(), builtInImpulseInCache());
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(builtInImpulseInCache()));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->numChannels, 1u);
    EXPECT_EQ(reader->sampleRate, 48000.0);
    EXPECT_EQ(reader->bitsPerSample, 24u);
    const double seconds = (double) reader->lengthInSamples / reader->sampleRate;
    EXPECT_GE(seconds, 1.5);
    EXPECT_LE(seconds, 2.0);
}

TEST(HollowmereDefaultImpulse, AnInstalledDefaultPresetWinsOverTheBuiltInOne)
{
    const auto factory = scratchFolder().getChildFile("factory-install");
    factory.deleteRecursively();
    const auto hall = writeWav(downloadDirectory().getChildFile("API/Media/1/Hollowmere/Stone Hall.wav"), decayingNoise(400, 11), rate);
    const auto preset = factory.getChildFile("Presets/Hollowmere/Default.fx");
    preset.getParentDirectory().createDirectory();
    preset.replaceWithText(R"(<?xml version="1.0" encoding="UTF-8"?>
<pluginState version="1" plugType="39" plugName="Hollowmere">
  <meta name="Default" preset_name="Default" product_name="Hollowmere">
    <asset download_link="https://api.quenmoor.example/API/Media/1/Hollowmere/Stone_Hall.wav"/>
  </meta>
  <scene/>
</pluginState>
)");
    setFactoryAppDirOverride(factory);
    auto h = newReverb();
    setFactoryAppDirOverride({});
    EXPECT_EQ(h->convolution.getImpulseFile(), hall);
    EXPECT_EQ(h->getCurrentPresetName(), "Default");
    factory.deleteRecursively();
}

TEST(HollowmereDefaultImpulse, StatesAndPresetsSavedBeforeStillLoadWhatTheyNamed)
{
    // As the reverb wrote them before it had a default impulse: an impulse picked by hand (its path
    // in "convFile", no asset) or a preset's downloaded asset; "Hi" at -9 dB either way.
    const auto byHand = writeWav(scratchFolder().getChildFile("Old Hall.wav"), decayingNoise(400, 12), rate);
    const auto downloaded = writeWav(downloadDirectory().getChildFile("API/Media/1/Hollowmere/Big Hall.wav"), decayingNoise(400, 13), rate);
    const juce::String oldState = R"(<?xml version="1.0" encoding="UTF-8"?>
<pluginState version="1" plugType="39" plugName="Hollowmere">
  <meta>%ASSET%</meta>
  <params>
    <Mix value="85.0" normalised="0.8500000238418579" beatQuant="0" pitchQuant="1" qKey="0" rangeStart="0.0" rangeEnd="100.0" enabled="1" inverted="0"/>
    <Hi value="-9.0" normalised="0.1592930555343628" beatQuant="0" pitchQuant="1" qKey="0" rangeStart="-80.0" rangeEnd="6.0" enabled="1" inverted="0"/>
  </params>
  <scene%CONVFILE%>
    <MultiBandEQ version="1" plugType="5" plugName="MultiBand EQ">
      <meta/>
      <params>
        <Hi value="-9.0" normalised="0.1592930555343628" beatQuant="0" pitchQuant="1" qKey="0" rangeStart="-80.0" rangeEnd="6.0" enabled="1" inverted="0"/>
      </params>
      <scene/>
    </MultiBandEQ>
  </scene>
</pluginState>
)";
    struct Case
    {
        const char* label;
        juce::String asset, convFile;
        bool asPresetFile;
        juce::File expected;
    };
    const juce::String link = R"(<asset id="31" download_link="https://api.quenmoor.example/API/Media/1/Hollowmere/Big_Hall.wav"/>)";
    const juce::String stored = " convFile=\"" + byHand.getFullPathName() + "\"";
    const Case cases[] = {
        {"host state, impulse picked by hand", "", stored, false, byHand},
        {"host state, downloaded asset", link, "", false, downloaded},
        {"preset file, impulse picked by hand", "", stored, true, byHand},
        {"preset file, downloaded asset", link, stored, true, downloaded},
    };
    for (const auto& c : cases)
    {
        const auto text = oldState.replace("%ASSET%", c.asset).replace("%CONVFILE%", c.convFile);
        const auto state = StateFormat::parsePreset(text);
        ASSERT_EQ(StateFormat::check(state, H::typeId), StateFormat::Verdict::usable) << c.label;

        auto h = newReverb();
        if (c.asPresetFile)
        {
            const auto file = h->getUserPresetFolder().getChildFile("Old Room.fx");
            ASSERT_TRUE(StateFormat::writePreset(file, state)) << c.label;
            ASSERT_TRUE(h->loadPreset("Old Room", false)) << c.label;
            file.deleteFile();
        }
        else
        {
            const auto chunk = StateFormat::writeChunk(state);
            ASSERT_TRUE(h->applyStateChunk(chunk.getData(), (int) chunk.getSize())) << c.label;
        }
        settle(*h);
        for (int i = 0; i < 4; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        EXPECT_EQ(h->convolution.getImpulseFile(), c.expected) << c.label;
        EXPECT_NEAR(h->toneEQ.getGainParam(3)->getParamValue(), -9.0f, 0.01f) << c.label;
    }
}
