#include "PluginHostSupport.h"

#include "common/TestHelpers.h"

#include "framework/MySharedData.h"
#include "online/WebServiceAddress.h"

#include <gtest/gtest.h>

namespace ovlin::test
{
const char* const otherLv2Uri = "http://other-maker.example/plugins/analyser";

namespace
{
// The other maker's bundle as its installer would leave it (tests/plugin/decoy): a manifest naming
// the plug-in and its binary, and the plug-in's description in a file of its own.
struct OtherBundle
{
    OtherBundle()
    {
        const auto bundle = root.getChildFile("other-analyser.lv2");
        const juce::File sources(OVLIN_LV2_DECOY_SOURCES);
        const bool written = bundle.createDirectory() && sources.getChildFile("manifest.ttl").copyFileTo(bundle.getChildFile("manifest.ttl")) && sources.getChildFile("analyser.ttl").copyFileTo(bundle.getChildFile("analyser.ttl")) && juce::File(OVLIN_LV2_DECOY_BINARY).copyFileTo(bundle.getChildFile("other_analyser.so"));
        if (!written)
            ADD_FAILURE() << "cannot write the other maker's LV2 bundle into " << root.getFullPathName();
    }

    ~OtherBundle() { root.deleteRecursively(); }

    // In this process's own HOME: test processes start side by side, and a shared folder's "first
    // free name" could be taken by two of them at once.
    const juce::File root = ovlin::test::testHome().getNonexistentChildFile("other-lv2", {}, false);
};
} // namespace

const char* formatName(Format f)
{
    return f == Format::vst3 ? "VST3" : "LV2";
}

std::unique_ptr<juce::AudioPluginFormat> makeFormat(Format f)
{
    if (f == Format::vst3)
        return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::LV2PluginFormat>();
}

juce::File otherLv2Folder()
{
    static OtherBundle bundle;
    return bundle.root;
}

juce::FileSearchPath lv2SearchPath()
{
    juce::FileSearchPath path;
    path.add(otherLv2Folder());
    path.add(juce::File(OVLIN_LV2_BUNDLE).getParentDirectory());
    return path;
}

namespace
{
// The hosted plug-in carries its own web client, which reads the "Web Service" settings of the
// test's private home when it starts: point it at a closed loopback port and keep it there.
void keepHostedPluginsOnThisMachine()
{
    static const bool written = []
    {
        juce::SharedResourcePointer<MySharedData> shared;
        auto settings = shared->getSettingsFor(ovlin::online::webServiceSettingsName);
        settings.setProperty("address", "http://127.0.0.1:9/", nullptr);
        settings.setProperty("loopbackOnly", true, nullptr);
        return shared->saveSettingsFor(ovlin::online::webServiceSettingsName);
    }();
    EXPECT_TRUE(written) << "the hosted plug-in's web settings were not written";
}
} // namespace

std::unique_ptr<juce::PluginDescription> findOvlinEq(juce::AudioPluginFormat& format, Format f)
{
    keepHostedPluginsOnThisMachine();
    juce::OwnedArray<juce::PluginDescription> found;
    if (f == Format::lv2)
    {
        // Scanning loads every bundle on the path into the format's world; only our URI is ours.
        format.searchPathsForPlugins(lv2SearchPath(), false, false);
        format.findAllTypesForFile(found, OVLIN_LV2_URI);
    }
    else
    {
        format.findAllTypesForFile(found, juce::File(OVLIN_VST3_BUNDLE).getFullPathName());
    }

    for (auto* description : found)
        if (f == Format::vst3 || description->fileOrIdentifier == OVLIN_LV2_URI)
            return std::make_unique<juce::PluginDescription>(*description);
    return {};
}

std::unique_ptr<juce::AudioPluginInstance> loadOvlinEq(Format f, double rate, int block)
{
    auto format = makeFormat(f);
    const auto description = findOvlinEq(*format, f);
    EXPECT_NE(description, nullptr) << formatName(f) << " bundle not found";
    if (description == nullptr)
        return {};

    juce::String error;
    auto instance = format->createInstanceFromDescription(*description, rate, block, error);
    EXPECT_TRUE(error.isEmpty()) << error;
    return instance;
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName(100) == name)
            return p;
    return nullptr;
}

void prepareStereo(juce::AudioPluginInstance& plugin, double rate, int block)
{
    plugin.enableAllBuses();
    plugin.setPlayConfigDetails(2, 2, rate, block);
    plugin.prepareToPlay(rate, block);
}

void closeHostedEditor(juce::Component& window, std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    // Long enough for the server's events of a resize just made to arrive and be handled.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    window.removeAllChildren();
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
}
} // namespace ovlin::test
