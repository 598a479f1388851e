#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadPlugin(juce::AudioPluginFormat& format, const juce::String& bundle, double rate, int block)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, juce::File(bundle).getFullPathName());
    if (found.isEmpty())
        return {};
    juce::String error;
    auto instance = format.createInstanceFromDescription(*found[0], rate, block, error);
    EXPECT_TRUE(error.isEmpty()) << error;
    return instance;
}
} // namespace

TEST(PluginBundle, Vst3LoadsWithProductIdentity)
{
    juce::VST3PluginFormat format;
    auto plugin = loadPlugin(format, OVLIN_VST3_BUNDLE, 48000.0, 512);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getName(), "Ovlin EQ");
    EXPECT_EQ(plugin->getPluginDescription().manufacturerName, "Quenmoor Software");
    EXPECT_EQ(plugin->getLatencySamples(), 0);
    EXPECT_DOUBLE_EQ(plugin->getTailLengthSeconds(), 1.0);
    EXPECT_TRUE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());
}
