#pragma once

// What the editor frame's tests share: a small effect whose own component has a chosen size (and
// optionally the "miniview" property), whose presets are real ".fx" files in the private HOME, and
// whose busy flags the tests set; a fixture with the program's look and shared object.

#include "ui/editor/AP_Editor.h"
#include "ui/look/kit/KitTestSupport.h"

#include <memory>

namespace ovlin::test
{
// The effect's own editor: a plain component that counts the keys offered to it.
class EffectPanel : public juce::Component
{
public:
    bool keyPressed(const juce::KeyPress& key) override
    {
        ++keysOffered;
        return key == acceptedKey;
    }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkslategrey.withAlpha(0.6f)); }

    juce::KeyPress acceptedKey{'q'};
    int keysOffered = 0;
};

class FrameEffect : public InternalPlugin
{
public:
    static constexpr const char* productName = "Frame Test";

    explicit FrameEffect(int w = 200, int h = 100, bool mini = false)
        : InternalPlugin(BusesProperties()
                             .withInput("In", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
          width(w), height(h), miniView(mini)
    {
        INTERNAL_PLUGIN_TYPE = 97;
        loadDefaultPresetOnPrepare = false;
        switchParam = addMidiParam(std::make_unique<MidiParam>("Switch", juce::NormalisableRange<float>(0.0f, 1.0f)));
        initParams();
        MidiParam::setAsynchronousHostGestures(false);
    }
    ~FrameEffect() override { shutdown(); }

    const juce::String getName() const override { return productName; }
    void prepareToPlay_internal(double, int) override {}
    void processBlock_internal(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

    juce::Component* createNativeUI() override
    {
        if (!withComponent)
            return nullptr;
        auto* panel = new EffectPanel();
        panel->setSize(width, height);
        if (miniView)
            panel->getProperties().set("miniview", true);
        return panel;
    }
    juce::Component* getDebugView() override { return debugViews ? new juce::Component("debug view") : nullptr; }
    bool isUploading() const override { return uploading; }
    bool isDownloading() const override { return downloading; }
    void refreshPreset() override { ++refreshes; }
    void launchPresetScanner(int mode) override { scannerModes.add(mode); }

    void setLoadingForTest(bool isLoading) { loading = isLoading; }
    void setSavingForTest(bool isSaving) { saving = isSaving; }

    // Saves the current sound as preset `name` (a real file in the user preset folder).
    bool savePresetNamed(const juce::String& name)
    {
        setPresetProperty("name", name);
        return saveCurrentPreset();
    }
    bool waitIdle()
    {
        return pumpUntil([this]
                         { return !isLoadingOrSaving(); },
                         10000);
    }

    MidiParam* switchParam = nullptr;
    int width, height;
    bool miniView;
    bool withComponent = true;
    bool debugViews = false;
    bool uploading = false, downloading = false;
    int refreshes = 0;
    juce::Array<int> scannerModes;
};

class EditorTest : public KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        sharedData().uiAlive = true;
        sharedData().debugUI = false;
        sharedData().noGraphPainting = false;
        sharedData().noAudioProcessing = false;
        resetSettings();
    }

    void TearDown() override
    {
        AP_Layout::setModStripMaker({});
        for (auto p : {AP_Layout::Panel::presetBrowser, AP_Layout::Panel::presetSave, AP_Layout::Panel::account})
            AP_Layout::setPanelMaker(p, {});
        resetSettings();
        pump(30);
        KitTest::TearDown();
    }

    // The product's cached settings tree, cleared of what the editors write.
    juce::ValueTree settings() { return sharedData().getSettingsFor(FrameEffect::productName); }
    void resetSettings() { settings().removeAllProperties(nullptr); }

    // An editor built the way the host builds it.
    static std::unique_ptr<AP_Editor> openEditor(FrameEffect& effect)
    {
        auto* editor = dynamic_cast<AP_Editor*>(effect.createEditor());
        return std::unique_ptr<AP_Editor>(editor);
    }

    // Puts a window on the display the way a host shows it.
    static void show(juce::Component& window, juce::Point<int> at = {60, 60})
    {
        window.setTopLeftPosition(at);
        window.setVisible(true);
        window.addToDesktop(0);
        pump(30);
    }
};

// A stand-in for a registered modulation strip.
struct PlainStrip : juce::Component
{
};
} // namespace ovlin::test
