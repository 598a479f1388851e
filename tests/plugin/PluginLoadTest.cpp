#include "PluginHostSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace
{
using namespace ovlin::test;

void fillSine(juce::AudioBuffer<float>& buffer, double frequency, double rate, float amplitude)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(ch, i, amplitude * (float) std::sin(juce::MathConstants<double>::twoPi * frequency * i / rate));
}

// Runs `signal` through the plug-in in blocks, in place.
void processInBlocks(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& signal, int block)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < signal.getNumSamples(); start += block)
    {
        const int length = juce::jmin(block, signal.getNumSamples() - start);
        juce::AudioBuffer<float> part(signal.getArrayOfWritePointers(), signal.getNumChannels(), start, length);
        plugin.processBlock(part, midi);
    }
}

double settledRms(const float* data, int numSamples)
{
    double sum = 0.0;
    for (int i = numSamples / 2; i < numSamples; ++i)
        sum += (double) data[i] * data[i];
    return std::sqrt(sum / (numSamples - numSamples / 2));
}

// The product's parameters appear in its array order; a format may add its own (LV2 puts "Bypass"
// first, VST3 appends one).
void expectProductParameters(juce::AudioPluginInstance& plugin)
{
    juce::StringArray names;
    for (auto* p : plugin.getParameters())
        names.add(p->getName(100));
    const int mix = names.indexOf("Mix");
    ASSERT_GE(mix, 0) << names.joinIntoString(", ");
    ASSERT_LT(mix + 1, names.size());
    EXPECT_EQ(names[mix + 1], "Post Gain") << names.joinIntoString(", ");
}

// With "Mix" at 0 the road hands back the dry signal. At 96 kHz the master runs without
// oversampling and passes audio sample for sample once the mix has settled; below it, through the
// oversampling filters, the level stays and the filters' few samples of group delay remain.
void expectPassThrough(juce::AudioPluginInstance& plugin, double rate, int channels)
{
    const int block = 512;
    plugin.enableAllBuses();
    plugin.setPlayConfigDetails(channels, channels, rate, block);
    plugin.prepareToPlay(rate, block);

    // A state the host hands over at start-up is applied on the plug-in's load thread, which keeps
    // the output faded meanwhile (in wall-clock time, while this loop runs faster than real time):
    // play until the sound is back, at most 5 s.
    {
        juce::AudioBuffer<float> warm(channels, block);
        juce::MidiBuffer midi;
        for (int attempt = 0, loud = 0; attempt < 500 && loud < 10; ++attempt)
        {
            fillSine(warm, 1000.0, rate, 0.5f);
            plugin.processBlock(warm, midi);
            loud = warm.getRMSLevel(0, 0, block) > 0.3f ? loud + 1 : 0;
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        }
    }

    auto* mixParam = findParameter(plugin, "Mix");
    ASSERT_NE(mixParam, nullptr);
    mixParam->setValueNotifyingHost(0.0f);

    juce::AudioBuffer<float> input(channels, (int) rate / 2);
    fillSine(input, 1000.0, rate, 0.5f);
    auto output = input;
    processInBlocks(plugin, output, block);
    ASSERT_EQ(output.getNumSamples(), input.getNumSamples());

    for (int ch = 0; ch < channels; ++ch)
    {
        EXPECT_NEAR(settledRms(output.getReadPointer(ch), output.getNumSamples()), settledRms(input.getReadPointer(ch), input.getNumSamples()), 1.0e-3) << "channel " << ch;
        if (rate >= 96000.0)
            for (int i = output.getNumSamples() / 2; i < output.getNumSamples(); i += 101)
                ASSERT_NEAR(output.getSample(ch, i), input.getSample(ch, i), 1.0e-6f) << "sample " << i;
    }
    plugin.releaseResources();
    mixParam->setValueNotifyingHost(1.0f);
}
} // namespace

TEST(PluginBundle, Vst3LoadsWithProductIdentity)
{
    auto plugin = loadOvlinEq(Format::vst3, 48000.0, 512);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getName(), "Ovlin EQ");
    EXPECT_EQ(plugin->getPluginDescription().manufacturerName, "Quenmoor Software");
    EXPECT_EQ(plugin->getLatencySamples(), 0);
    EXPECT_DOUBLE_EQ(plugin->getTailLengthSeconds(), 1.0);
    EXPECT_TRUE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());
    expectProductParameters(*plugin);
}

TEST(PluginBundle, Vst3ProcessesAudioInStereoAndMono)
{
    auto plugin = loadOvlinEq(Format::vst3, 96000.0, 512);
    ASSERT_NE(plugin, nullptr);

    for (const double rate : {96000.0, 48000.0, 44100.0})
        expectPassThrough(*plugin, rate, 2);

    const juce::AudioProcessor::BusesLayout mono{{juce::AudioChannelSet::mono()}, {juce::AudioChannelSet::mono()}};
    ASSERT_TRUE(plugin->setBusesLayout(mono));
    expectPassThrough(*plugin, 96000.0, 1);
    EXPECT_EQ(plugin->getLatencySamples(), 0);
}

TEST(PluginBundle, Vst3AcceptsItsOwnStateChunk)
{
    auto plugin = loadOvlinEq(Format::vst3, 96000.0, 512);
    ASSERT_NE(plugin, nullptr);

    auto* gain = findParameter(*plugin, "Post Gain");
    ASSERT_NE(gain, nullptr);
    gain->setValueNotifyingHost(0.25f);
    const float before = gain->getValue();

    juce::MemoryBlock chunk;
    plugin->getStateInformation(chunk);
    plugin->setStateInformation(chunk.getData(), (int) chunk.getSize());
    // The state is applied on the plug-in's load thread after the call returns; give it time (with
    // the message loop running) before the audio below, which it would otherwise fade.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1500);
    EXPECT_FLOAT_EQ(gain->getValue(), before);

    gain->setValueNotifyingHost(gain->getDefaultValue());
    expectPassThrough(*plugin, 96000.0, 2);
}

TEST(PluginBundle, Lv2LoadsAndProcesses)
{
    auto plugin = loadOvlinEq(Format::lv2, 96000.0, 512);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getName(), "Ovlin EQ");
    EXPECT_EQ(plugin->getLatencySamples(), 0);

    // JUCE's LV2 host lists parameters in its own order; the bundle's description holds ours.
    juce::StringArray names;
    for (auto* p : plugin->getParameters())
        names.add(p->getName(100));
    EXPECT_TRUE(names.contains("Mix") && names.contains("Post Gain")) << names.joinIntoString(", ");
    const auto description = juce::File(OVLIN_LV2_BUNDLE).getChildFile("dsp.ttl").loadFileAsString();
    ASSERT_TRUE(description.contains("rdfs:label \"Mix\"") && description.contains("rdfs:label \"Post Gain\""));
    EXPECT_LT(description.indexOf("rdfs:label \"Mix\""), description.indexOf("rdfs:label \"Post Gain\""));

    expectPassThrough(*plugin, 96000.0, 2);
}

// Another maker's plug-in on the search path, listed before ours and loadable: a host choosing by
// position would take it (and find neither "Mix" nor "Freq 1"); by URI it gets ours.
TEST(PluginBundle, Lv2IsChosenByItsUriAmongOtherPlugins)
{
    juce::LV2PluginFormat format;
    const auto listed = format.searchPathsForPlugins(lv2SearchPath(), false, false);
    ASSERT_TRUE(listed.contains(otherLv2Uri)) << listed.joinIntoString(", ");
    ASSERT_TRUE(listed.contains(OVLIN_LV2_URI)) << listed.joinIntoString(", ");
    EXPECT_LT(listed.indexOf(otherLv2Uri), listed.indexOf(OVLIN_LV2_URI)) << listed.joinIntoString(", ");

    {
        juce::OwnedArray<juce::PluginDescription> other;
        format.findAllTypesForFile(other, otherLv2Uri);
        ASSERT_EQ(other.size(), 1);
        EXPECT_EQ(other[0]->name, "Other Analyser");
        juce::String error;
        auto instance = format.createInstanceFromDescription(*other[0], 48000.0, 512, error);
        ASSERT_NE(instance, nullptr) << error;
        EXPECT_EQ(findParameter(*instance, "Freq 1"), nullptr);
    }

    const auto ours = findOvlinEq(format, Format::lv2);
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(ours->fileOrIdentifier, OVLIN_LV2_URI);
    EXPECT_EQ(ours->name, "Ovlin EQ");

    juce::String error;
    auto plugin = format.createInstanceFromDescription(*ours, 48000.0, 512, error);
    ASSERT_NE(plugin, nullptr) << error;
    EXPECT_NE(findParameter(*plugin, "Freq 1"), nullptr);
    EXPECT_NE(findParameter(*plugin, "Mix"), nullptr);
}
