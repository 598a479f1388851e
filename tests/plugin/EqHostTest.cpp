// The built bundles in JUCE's own plug-in hosting, as a DAW loads them: the equaliser's
// parameters, its sound against its own response curve, the fade-in of the first block and the
// host state chunk. The expected curve comes from an equaliser built in this process with the same
// settings.

#include "PluginHostSupport.h"
#include "HostedVst3State.h"
#include "common/Levels.h"
#include "dsp/filters/processors/OvlinEQAP.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
using namespace ovlin::hosting;
using namespace ovlin::test;

// A stepped sine sweep: one tone per frequency, each held long enough to settle, continuous from
// step to step. Runs through the plug-in in host-sized blocks and returns, per step, the gain of
// the settled second half of the step in dB (both channels averaged).
std::vector<float> measureSteppedSweep(juce::AudioPluginInstance& plugin, double rate, int block, const std::vector<double>& frequencies, int stepSamples, int preRollSamples)
{
    constexpr float amplitude = 0.05f;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer(2, block);
    double phase = 0.0;

    auto runTone = [&](double hz, int numSamples, double* sumIn, double* sumOut, int measureFrom)
    {
        const double increment = juce::MathConstants<double>::twoPi * hz / rate;
        for (int start = 0; start < numSamples; start += block)
        {
            const int n = juce::jmin(block, numSamples - start);
            buffer.setSize(2, n, false, false, true);
            std::vector<float> input((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                input[(size_t) i] = amplitude * (float) std::sin(phase);
                phase = std::fmod(phase + increment, juce::MathConstants<double>::twoPi);
                buffer.setSample(0, i, input[(size_t) i]);
                buffer.setSample(1, i, input[(size_t) i]);
            }
            midi.clear();
            plugin.processBlock(buffer, midi);
            if (sumIn == nullptr)
                continue;
            for (int i = 0; i < n; ++i)
            {
                if (start + i < measureFrom)
                    continue;
                *sumIn += 2.0 * (double) input[(size_t) i] * input[(size_t) i];
                *sumOut += (double) buffer.getSample(0, i) * buffer.getSample(0, i) + (double) buffer.getSample(1, i) * buffer.getSample(1, i);
            }
        }
    };

    // The fade-in and the limiter's first hold pass during the pre-roll.
    runTone(frequencies.front(), preRollSamples, nullptr, nullptr, 0);

    std::vector<float> gains;
    for (const double hz : frequencies)
    {
        double in = 0.0, out = 0.0;
        runTone(hz, stepSamples, &in, &out, stepSamples / 2);
        gains.push_back((float) (10.0 * std::log10(out / in)));
    }
    return gains;
}

// A state is applied on the processor's load/save thread: keeps the message loop running until the
// saved scene shows what was applied (at most 2 s).
std::vector<float> parameterValues(juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* p : plugin.getParameters())
        values.push_back(p->getValue());
    return values;
}

// A host asking for the state while a load runs gets the state being loaded, so the scene alone
// does not tell that the load finished: this also waits (at most 5 s, message loop running) until
// the host sees the parameter values it expects. JUCE's VST3 wrapper hands parameter changes made
// off the message thread to the host inside process(), so silent blocks keep running meanwhile.
bool waitForParameters(juce::AudioPluginInstance& plugin, const std::vector<float>& wanted)
{
    juce::AudioBuffer<float> silence(2, 512);
    juce::MidiBuffer midi;
    for (int attempt = 0; attempt < 500; ++attempt)
    {
        silence.clear();
        plugin.processBlock(silence, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        const auto now = parameterValues(plugin);
        bool same = now.size() == wanted.size();
        for (size_t i = 0; same && i < now.size(); ++i)
            same = std::abs(now[i] - wanted[i]) <= 1.0e-5f;
        if (same)
            return true;
    }
    return false;
}

// Runs silent blocks and the message loop until the host's parameter values have stayed the same
// for 300 ms (at most 5 s): a load whose outcome the test does not know in advance has finished.
void waitForSettledParameters(juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> silence(2, 512);
    juce::MidiBuffer midi;
    auto last = parameterValues(plugin);
    int unchanged = 0;
    for (int attempt = 0; attempt < 500 && unchanged < 30; ++attempt)
    {
        silence.clear();
        plugin.processBlock(silence, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        const auto now = parameterValues(plugin);
        unchanged = now == last ? unchanged + 1 : 0;
        last = now;
    }
}

bool waitForScene(juce::AudioPluginInstance& plugin, const juce::ValueTree& wanted)
{
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        const auto now = savedScene(plugin);
        if (now.isValid() && now.isEquivalentTo(wanted))
            return true;
    }
    return false;
}
} // namespace

//==================================================================================================
TEST(EqHost, Vst3ListsTheParametersInArrayOrderWithTheirHostNames)
{
    OvlinEQAP reference;
    auto plugin = loadOvlinEq(Format::vst3, 48000.0, 512);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getName(), juce::String("Ovlin EQ"));

    juce::StringArray names;
    for (auto* p : plugin->getParameters())
        names.add(p->getName(100));

    // VST3 may add a bypass parameter of its own; ours come as one run in array order.
    const int first = names.indexOf("Mix");
    ASSERT_GE(first, 0) << names.joinIntoString(", ");
    ASSERT_GE(names.size() - first, reference.getNumParams()) << names.joinIntoString(", ");
    for (int i = 0; i < reference.getNumParams(); ++i)
        EXPECT_EQ(names[first + i], reference.getMidiParam(i)->getName(100)) << "index " << i;
    EXPECT_EQ(names[first + 1], juce::String("Post Gain"));
    EXPECT_EQ(names[first + 2], juce::String("Freq 1"));
    EXPECT_EQ(names[first + reference.getNumParams() - 1], juce::String("Slope 10"));
}

TEST(EqHost, Lv2PublishesTheParametersInArrayOrderWithTheirHostNames)
{
    OvlinEQAP reference;
    auto plugin = loadOvlinEq(Format::lv2, 48000.0, 512);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getName(), juce::String("Ovlin EQ"));

    // JUCE's LV2 host lists parameters in its own order; the bundle's description holds ours.
    juce::StringArray hosted;
    for (auto* p : plugin->getParameters())
        hosted.add(p->getName(100));

    const auto description = juce::File(OVLIN_LV2_BUNDLE).getChildFile("dsp.ttl").loadFileAsString();
    int previous = -1;
    for (int i = 0; i < reference.getNumParams(); ++i)
    {
        const auto name = reference.getMidiParam(i)->getName(100);
        EXPECT_TRUE(hosted.contains(name)) << name;
        const int at = description.indexOf("rdfs:label \"" + name + "\"");
        ASSERT_GT(at, previous) << name << " out of order in dsp.ttl";
        previous = at;
    }
}

//==================================================================================================
// The sound of a few bands set through the host against the curve the processor computes for them.
TEST(EqHost, SoundFollowsTheProcessorsOwnResponseCurve)
{
    struct Case
    {
        Format format;
        double rate;
    };
    for (const auto& c : {Case{Format::vst3, 48000.0}, Case{Format::lv2, 44100.0}})
    {
        SCOPED_TRACE(formatName(c.format));
        constexpr int block = 512;
        constexpr int curvePoints = 1000;
        auto plugin = loadOvlinEq(c.format, c.rate, block);
        ASSERT_NE(plugin, nullptr);

        // The same settings on an equaliser of our own, run at the plug-in's internal rate (the
        // master runs oversampled twofold below 96 kHz).
        OvlinEQAP reference;
        const double internalRate = c.rate < 96000.0 ? 2.0 * c.rate : c.rate;
        reference.prepareToPlay(internalRate, 2 * block);
        reference.refreshResponseCurves(curvePoints);

        struct BandSetting
        {
            int point; // the band's centre, a curve point
            float boostDb, slope;
        };
        const BandSetting settings[] = {{249, 6.0f, 12.0f}, {449, 9.0f, 48.0f}, {649, 4.0f, 24.0f}, {849, 2.0f, 96.0f}};
        for (int b = 0; b < 4; ++b)
        {
            const float values[] = {(float) reference.curveFrequencies[settings[b].point], settings[b].boostDb, 0.0f, settings[b].slope};
            for (int slot = 0; slot < 4; ++slot)
            {
                auto* mine = reference.getBandParam(b, slot);
                mine->setParamValue(values[slot]);
                auto* theirs = findParameter(*plugin, mine->getName(100));
                ASSERT_NE(theirs, nullptr) << mine->getName(100);
                // Set by value text: each format maps its 0..1 range its own way (LV2 hosts
                // linearly between the bounds, the plug-in itself on the mel axis).
                theirs->setValueNotifyingHost(theirs->getValueForText(juce::String(values[slot], 4)));
            }
        }
        juce::AudioBuffer<float> settle(2, 2 * block);
        settle.clear();
        juce::MidiBuffer midi;
        reference.processBlock_internal(settle, midi);
        reference.refreshResponseCurves(curvePoints);

        prepareStereo(*plugin, c.rate, block);
        const std::vector<int> points = {99, 249, 349, 449, 549, 649, 749, 849, 949};
        std::vector<double> frequencies;
        for (int i : points)
            frequencies.push_back(reference.curveFrequencies[i]);

        const auto measured = measureSteppedSweep(*plugin, c.rate, block, frequencies, (int) (0.3 * c.rate), (int) (0.5 * c.rate));
        for (size_t k = 0; k < points.size(); ++k)
        {
            const float expected = 20.0f * (float) std::log10(reference.combinedMagnitudes[points[k]]);
            EXPECT_NEAR(measured[k], expected, 0.5f) << frequencies[k] << " Hz";
        }
        // The settings are audible: the bands' centres stand out.
        EXPECT_GT(measured[3], 8.0f);
        plugin->releaseResources();
    }
}

TEST(EqHost, FirstBlockFadesInFromSilence)
{
    for (const auto format : {Format::vst3, Format::lv2})
    {
        SCOPED_TRACE(formatName(format));
        constexpr double rate = 48000.0;
        constexpr int block = 512;
        auto plugin = loadOvlinEq(format, rate, block);
        ASSERT_NE(plugin, nullptr);
        prepareStereo(*plugin, rate, block);

        juce::AudioBuffer<float> input(2, block);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                input.setSample(ch, i, 0.1f * (float) std::sin(juce::MathConstants<double>::twoPi * 1000.0 * i / rate));
        auto output = input;
        juce::MidiBuffer midi;
        plugin->processBlock(output, midi);

        // The output gain ramps from silence across the block: the first samples are silent and
        // every quarter of the block is louder than the one before.
        EXPECT_LT(std::abs(output.getSample(0, 0)), 1.0e-4f);
        EXPECT_LT(std::abs(output.getSample(1, 0)), 1.0e-4f);
        constexpr int quarter = block / 4;
        float previousGain = 0.0f;
        for (int q = 0; q < 4; ++q)
        {
            const float gain = rmsOf(output, q * quarter, quarter) / rmsOf(input, q * quarter, quarter);
            EXPECT_GT(gain, previousGain) << "quarter " << q;
            previousGain = gain;
        }
        EXPECT_LT(rmsOf(output, 0, quarter) / rmsOf(input, 0, quarter), 0.25f);
        EXPECT_GT(previousGain, 0.5f);

        // The next block plays without a ramp.
        auto second = input;
        plugin->processBlock(second, midi);
        EXPECT_GT(rmsOf(second, 0, quarter) / rmsOf(input, 0, quarter), 0.5f);
        plugin->releaseResources();
    }
}

//==================================================================================================
// The plug-in's own chunk inside the VST3 state (the processor's state tree in tree-stream form)
// must not be empty, and a saved state restores into a fresh instance with every band's flags,
// types and models and every parameter value equal.
TEST(EqHost, SavedStateRestoresIntoAFreshInstance)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    auto source = loadOvlinEq(Format::vst3, rate, block);
    ASSERT_NE(source, nullptr);
    prepareStereo(*source, rate, block);

    // Parameter values away from where a new instance has them.
    int k = 0;
    for (auto* p : source->getParameters())
    {
        const auto name = p->getName(100);
        if (name.startsWith("Freq ") || name.startsWith("Res ") || name.startsWith("Drive ") || name == "Post Gain")
            p->setValueNotifyingHost(0.1f + 0.08f * (float) (k++ % 10));
    }
    juce::AudioBuffer<float> buffer(2, block);
    buffer.clear();
    juce::MidiBuffer midi;
    source->processBlock(buffer, midi);

    juce::MemoryBlock chunk;
    source->getStateInformation(chunk);
    Vst3Chunk parts;
    ASSERT_TRUE(parts.read(chunk)) << "the VST3 state holds the plug-in's chunk";
    ASSERT_FALSE(parts.pluginData.isEmpty()) << "the plug-in's getStateInformation gives no data";

    // Band flags, types and models are not host parameters: change them in the state's scene and
    // apply it to the source first, so the round trip carries settings a new instance lacks.
    auto state = juce::ValueTree::readFromData(parts.pluginData.getData(), parts.pluginData.getSize());
    ASSERT_TRUE(state.isValid()) << "the plug-in's chunk is a tree stream";
    auto scene = findScene(state);
    ASSERT_TRUE(scene.isValid()) << "the state holds the equaliser's scene";
    scene.setProperty("set6", true, nullptr);
    scene.setProperty("enabled6", true, nullptr);
    scene.setProperty("filterType6", (int) lowShelf, nullptr);
    scene.setProperty("topology6", (int) biquadFilter, nullptr);
    scene.setProperty("use_R1", false, nullptr);
    scene.setProperty("enabled2", false, nullptr);
    scene.setProperty("topology3", (int) saturatedSVF, nullptr);
    juce::MemoryOutputStream edited;
    state.writeToStream(edited);
    const auto editedChunk = parts.withPluginData(edited.getMemoryBlock());
    source->setStateInformation(editedChunk.getData(), (int) editedChunk.getSize());
    ASSERT_TRUE(waitForScene(*source, scene)) << "the edited scene is applied";
    waitForSettledParameters(*source);

    juce::MemoryBlock sourceChunk;
    source->getStateInformation(sourceChunk);
    const auto sourceScene = savedScene(*source);

    auto restored = loadOvlinEq(Format::vst3, rate, block);
    ASSERT_NE(restored, nullptr);
    prepareStereo(*restored, rate, block);
    restored->setStateInformation(sourceChunk.getData(), (int) sourceChunk.getSize());
    ASSERT_TRUE(waitForScene(*restored, sourceScene));
    waitForParameters(*restored, parameterValues(*source));

    const auto restoredScene = savedScene(*restored);
    for (int i = 0; i < OvlinEQAP::numBands; ++i)
        for (const auto* key : {"enabled", "set", "filterType", "topology", "use_L", "use_R"})
        {
            const auto id = juce::String(key) + juce::String(i);
            EXPECT_EQ(restoredScene.getProperty(id), sourceScene.getProperty(id)) << id;
        }
    EXPECT_EQ((int) restoredScene.getProperty("topology6"), (int) biquadFilter);
    EXPECT_EQ((int) restoredScene.getProperty("filterType6"), (int) lowShelf);
    EXPECT_FALSE((bool) restoredScene.getProperty("use_R1"));

    const auto& a = source->getParameters();
    const auto& b = restored->getParameters();
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i)
        EXPECT_NEAR(b[i]->getValue(), a[i]->getValue(), 1.0e-5f) << a[i]->getName(100);
}

//==================================================================================================
// What a host reads right after restoring a state, and what it writes right after. JUCE's VST3
// host reads the parameters inside setStateInformation (its controller's component state); its
// LV2 host hears the plug-in's values with the next block the plug-in runs.
namespace
{
// Runs silent blocks of the prepared size with the message loop for about `ms` milliseconds.
void runFor(juce::AudioPluginInstance& plugin, int ms)
{
    juce::AudioBuffer<float> silence(2, juce::jmax(1, plugin.getBlockSize()));
    juce::MidiBuffer midi;
    for (int elapsed = 0; elapsed < ms; elapsed += 10)
    {
        silence.clear();
        plugin.processBlock(silence, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
}

void runOneBlock(juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> silence(2, 512);
    silence.clear();
    juce::MidiBuffer midi;
    plugin.processBlock(silence, midi);
}

// Positions the host writes: a low "Freq" where the mel axis is steep, others spread out.
void writeDistinctiveValues(juce::AudioPluginInstance& plugin)
{
    int k = 0;
    for (auto* p : plugin.getParameters())
    {
        const auto name = p->getName(100);
        if (name == "Freq 4")
            p->setValueNotifyingHost(p->getValueForText("27.6"));
        else if (name == "Freq 2")
            p->setValueNotifyingHost(0.0722f);
        else if (name.startsWith("Freq ") || name.startsWith("Res ") || name.startsWith("Drive ") || name == "Post Gain")
            p->setValueNotifyingHost(0.13f + 0.071f * (float) (k++ % 11));
    }
}

void expectValues(const std::vector<float>& got, const std::vector<float>& wanted, float tolerance, const char* when)
{
    ASSERT_EQ(got.size(), wanted.size()) << when;
    for (size_t i = 0; i < got.size(); ++i)
    {
        if (tolerance == 0.0f)
            EXPECT_EQ(got[i], wanted[i]) << when << ", parameter " << i;
        else
            EXPECT_NEAR(got[i], wanted[i], tolerance) << when << ", parameter " << i;
    }
}
} // namespace

TEST(EqHost, RestoredValuesAreReadAtOnceAndHostWritesRightAfterStay)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    for (const auto format : {Format::vst3, Format::lv2})
    {
        SCOPED_TRACE(formatName(format));
        // VST3 hands the host the plug-in's own floats; LV2 passes plain values, which JUCE's host
        // maps to its 0..1 range again.
        const float tolerance = format == Format::vst3 ? 0.0f : 5.0e-6f;

        auto source = loadOvlinEq(format, rate, block);
        ASSERT_NE(source, nullptr);
        prepareStereo(*source, rate, block);
        writeDistinctiveValues(*source);
        runFor(*source, 100);
        const auto saved = parameterValues(*source);
        juce::MemoryBlock chunk;
        source->getStateInformation(chunk);
        ASSERT_GT(chunk.getSize(), 0u);

        auto restored = loadOvlinEq(format, rate, block);
        ASSERT_NE(restored, nullptr);
        prepareStereo(*restored, rate, block);
        restored->setStateInformation(chunk.getData(), (int) chunk.getSize());
        if (format == Format::lv2)
            runOneBlock(*restored);
        expectValues(parameterValues(*restored), saved, tolerance, "read at once");

        // A write at once, then time for everything the state still has to do.
        auto* written = findParameter(*restored, "Freq 3");
        ASSERT_NE(written, nullptr);
        const float position = 0.3125f;
        written->setValueNotifyingHost(position);
        auto wanted = saved;
        wanted[(size_t) written->getParameterIndex()] = position;
        runFor(*restored, 600);
        expectValues(parameterValues(*restored), wanted, tolerance, "after the load");

        // The plug-in itself holds the write: a third instance restored from its state has it.
        juce::MemoryBlock again;
        restored->getStateInformation(again);
        auto third = loadOvlinEq(format, rate, block);
        ASSERT_NE(third, nullptr);
        prepareStereo(*third, rate, block);
        third->setStateInformation(again.getData(), (int) again.getSize());
        if (format == Format::lv2)
            runOneBlock(*third);
        expectValues(parameterValues(*third), wanted, tolerance, "restored from the later state");

        for (auto* p : {source.get(), restored.get(), third.get()})
            p->releaseResources();
    }
}

// An LV2 host may restore a state at instantiation, before it prepares the plug-in, and then set
// parameters: its writes stay.
TEST(EqHost, Lv2WritesRightAfterInstantiationAndPreparationStay)
{
    constexpr double rate = 44100.0;
    constexpr int block = 256;
    auto source = loadOvlinEq(Format::lv2, rate, block);
    ASSERT_NE(source, nullptr);
    prepareStereo(*source, rate, block);
    writeDistinctiveValues(*source);
    runFor(*source, 100);
    juce::MemoryBlock chunk;
    source->getStateInformation(chunk);

    for (const bool withState : {false, true})
    {
        SCOPED_TRACE(withState ? "state given before preparation" : "no state");
        auto plugin = loadOvlinEq(Format::lv2, rate, block);
        ASSERT_NE(plugin, nullptr);
        if (withState)
            plugin->setStateInformation(chunk.getData(), (int) chunk.getSize());
        prepareStereo(*plugin, rate, block);

        auto* freq = findParameter(*plugin, "Freq 1");
        auto* gain = findParameter(*plugin, "Post Gain");
        ASSERT_NE(freq, nullptr);
        ASSERT_NE(gain, nullptr);
        freq->setValueNotifyingHost(0.2f);
        gain->setValueNotifyingHost(0.6f);
        runFor(*plugin, 600);
        EXPECT_NEAR(freq->getValue(), 0.2f, 2.0e-6f);
        EXPECT_NEAR(gain->getValue(), 0.6f, 2.0e-6f);
        if (withState)
            EXPECT_NEAR(findParameter(*plugin, "Res 2")->getValue(), findParameter(*source, "Res 2")->getValue(), 2.0e-6f);
        plugin->releaseResources();
    }
    source->releaseResources();
}

// The bundle's preset for the plug-in's only program carries the program's name.
TEST(EqHost, Lv2BundlePresetIsLabelledWithTheProgramName)
{
    const auto manifest = juce::File(OVLIN_LV2_BUNDLE).getChildFile("manifest.ttl").loadFileAsString();
    const int preset = manifest.indexOf("pset:Preset");
    ASSERT_GE(preset, 0) << manifest;
    EXPECT_TRUE(manifest.substring(preset).contains("rdfs:label \"Default\"")) << manifest;
}
