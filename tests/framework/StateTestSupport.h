#pragma once

#include "common/TestHelpers.h"
#include "framework/InternalPlugin.h"
#include "framework/SharedDefinitions.h"
#include "framework/StateKeys.h"

#include <gtest/gtest.h>
#include <atomic>
#include <map>
#include <vector>

namespace ovlin::test
{
// An effect with parameters of every kind and scene keys of its own. Its output level comes from
// its scene and is applied without smoothing, so a state applied while audio runs would click
// unless the road's fade covers it.
class SceneEffect : public InternalPlugin
{
public:
    static constexpr int typeId = 98;

    SceneEffect()
        : InternalPlugin(BusesProperties()
                             .withInput("In", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Out", juce::AudioChannelSet::stereo(), true))
    {
        INTERNAL_PLUGIN_TYPE = typeId;
        drive = addMidiParam(std::make_unique<MidiParam>("Drive", juce::NormalisableRange<float>(0.0f, 10.0f)));
        tone = addMidiParam(std::make_unique<MidiParam>("Tone", juce::NormalisableRange<float>(0.0f, 1.0f)));
        tone->setRange(20.0f, 20000.0f);
        tone->setSkewFactorFromMidPoint(1000.0f);
        mode = addMidiParam(std::make_unique<MidiParam>("Mode", juce::NormalisableRange<float>(0.0f, 3.0f)));
        mode->setWholeNumbers(true);
        initParams();
    }

    ~SceneEffect() override { stopStateThreads(); }

    const juce::String getName() const override { return "State Test FX"; }

    void saveScene(juce::ValueTree scene) override
    {
        scene.setProperty("colour", colour.load(), nullptr);
        scene.setProperty("label", label, nullptr);
        scene.setProperty("level", level.load(), nullptr);
    }

    void loadScene(juce::ValueTree scene) override
    {
        driveSeenByLoadScene = drive->getParamValue();
        colour = (int) scene.getProperty("colour", 0);
        label = scene.getProperty("label", "").toString();
        level = (float) scene.getProperty("level", 0.5f);
        loadSceneCalls.fetch_add(1);
        loadSceneThread = juce::Thread::getCurrentThreadId();
    }

    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        buffer.applyGain(level.load());
    }

    MidiParam* drive = nullptr;
    MidiParam* tone = nullptr;
    MidiParam* mode = nullptr;
    std::atomic<int> colour{0};
    juce::String label;
    std::atomic<float> level{0.5f};

    std::atomic<int> loadSceneCalls{0};
    float driveSeenByLoadScene = -1.0f;
    juce::Thread::ThreadID loadSceneThread = nullptr;
};

// Another kind of processor (its states must not load into a SceneEffect).
class OtherEffect : public InternalPlugin
{
public:
    OtherEffect()
        : InternalPlugin(BusesProperties()
                             .withInput("In", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Out", juce::AudioChannelSet::stereo(), true))
    {
        INTERNAL_PLUGIN_TYPE = 97;
        initParams();
    }
    ~OtherEffect() override { stopStateThreads(); }
    const juce::String getName() const override { return "State Test FX"; }
};

// Runs the message loop until `done` or the bound passes (the load thread needs the message thread
// for some of its work, so tests never just sleep). False when the bound passed.
template <typename Condition>
bool runMessagesUntil(Condition done, int boundMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) boundMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    }
    return true;
}

inline bool waitUntilIdle(InternalPlugin& p, int boundMs = 10000)
{
    return runMessagesUntil([&]
                            { return !p.isLoadingOrSaving(); },
                            boundMs);
}

// Gives every parameter of the processor a value away from its default, and the scene keys too.
inline void makeDistinctive(SceneEffect& fx, float seed = 1.0f)
{
    fx.drive->setParamValue(3.5f * seed);
    fx.tone->setParamValue(1234.0f * seed);
    fx.mode->setParamValue(2.0f);
    fx.gainParam.setParamValue(-6.0f * seed);
    fx.mixParam.setParamValue(40.0f);
    fx.enabledParam.setParamValue(0.0f);
    fx.liveParam.setParamValue(1.0f);
    fx.outputTap.volumeParam.setParamValue(-3.0f);
    fx.inputTap.panParam.setParamValue(0.25f);
    fx.colour = 7 + (int) seed;
    fx.label = "scene " + juce::String(seed);
    fx.level = 0.8f;
}

// Every parameter's plain value, by a name that tells it apart.
inline std::map<std::string, float> parameterValues(SceneEffect& fx)
{
    std::map<std::string, float> values;
    for (int i = 0; i < fx.getNumParams(); ++i)
        if (auto* p = fx.getMidiParam(i))
            values["array." + p->getId().toStdString()] = p->getParamValue();
    for (auto* p : {&fx.enabledParam, &fx.gainParam, &fx.mixParam, &fx.liveParam})
        values["base." + p->getId().toStdString()] = p->getParamValue();
    for (auto* tap : {&fx.inputTap, &fx.outputTap})
        for (auto* p : {&tap->volumeParam, &tap->panParam, &tap->muteParam, &tap->soloParam})
            values[tap->getName().toStdString() + "." + p->getId().toStdString()] = p->getParamValue();
    return values;
}

inline juce::MemoryBlock chunkOf(InternalPlugin& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

inline juce::ValueTree stateOf(InternalPlugin& p)
{
    const juce::ScopedLock sl(p.presetLock);
    return p.stateTree.createCopy();
}

// The bytes of every file below `folder`, by path.
inline std::map<juce::String, juce::MemoryBlock> snapshotFiles(const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> files;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, true))
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData(bytes);
        files[file.getFullPathName()] = bytes;
    }
    return files;
}

// Starts a test with empty application folders.
inline void clearApplicationFolders()
{
    appDir().deleteRecursively();
    juce::File::getSpecialLocation(juce::File::userDesktopDirectory).deleteRecursively();
}
} // namespace ovlin::test
