// The frame's "Audio & Midi" panel shows the devices the program's audio runs through: in the
// Standalone those of its own window, which its entry hands over to the shared data.

#include "EditorTestSupport.h"
#include "ui/editor/Screen.h"
#include "ui/look/kit/SettingsWindow.h"

using namespace ovlin::test;

namespace
{
// LoopDevice, LoopDeviceType and the setCurrentAudioDeviceType call in the first test share this
// name, because the manager finds a device type by its name.
constexpr const char* loopTypeName = "Loop Audio";
// Has to be the same in getDeviceNames, createDevice and the setup; it is also the text the tests
// look for in the panel's drop-downs.
constexpr const char* deviceName = "Loop Output";

// An output that "plays" without hardware: opening and starting it is all the selector sees.
class LoopDevice : public juce::AudioIODevice
{
public:
    LoopDevice() : juce::AudioIODevice(deviceName, loopTypeName) {}
    juce::StringArray getOutputChannelNames() override { return {"Left", "Right"}; }
    juce::StringArray getInputChannelNames() override { return {}; }
    // One rate and one buffer size leave the manager a single configuration, and the getCurrent...
    // methods report the same 48000 and 256.
    juce::Array<double> getAvailableSampleRates() override { return {48000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {256}; }
    int getDefaultBufferSize() override { return 256; }
    // Ignores the requested rate and buffer size and keeps just the output channel mask, for
    // getActiveOutputChannels. The empty string is JUCE's sign of success.
    juce::String open(const juce::BigInteger&, const juce::BigInteger& outputs, double, int) override
    {
        active = outputs;
        opened = true;
        return {};
    }
    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    // The callback is kept but never called, as no thread runs here. Holding one is what counts as
    // playing, so stop() has to set it back to null.
    void start(juce::AudioIODeviceCallback* c) override { callback = c; }
    void stop() override { callback = nullptr; }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return active; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::BigInteger active;
    bool opened = false;
    // Not owned; set between start() and stop().
    juce::AudioIODeviceCallback* callback = nullptr;
};

class LoopDeviceType : public juce::AudioIODeviceType
{
public:
    LoopDeviceType() : juce::AudioIODeviceType(loopTypeName) {}
    void scanForDevices() override {}
    // No inputs are listed, so the drop-downs can name this device only as an output.
    juce::StringArray getDeviceNames(bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray() : juce::StringArray(deviceName);
    }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    // With a single device any non-null output has index 0; an input or null gives -1, JUCE's
    // value for no such device.
    int getIndexOfDevice(juce::AudioIODevice* d, bool asInput) const override { return d != nullptr && !asInput ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    // The caller takes ownership of the new device. A name other than deviceName, including an
    // empty one, gives null.
    juce::AudioIODevice* createDevice(const juce::String& outputName, const juce::String&) override
    {
        return outputName == deviceName ? new LoopDevice() : nullptr;
    }
};

// A client for the playing manager. LoopDevice never calls back, so the clearing below would
// matter only with a device that does.
struct Silence : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                          const juce::AudioIODeviceCallbackContext&) override
    {
        for (int c = 0; c < numOutputs; ++c)
            juce::FloatVectorOperations::clear(outputs[c], numSamples);
    }
    void audioDeviceAboutToStart(juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};

// Gathers the screens before anyone deletes them: a deleted component leaves the desktop's list,
// which would shift the indices of a loop still walking it. The caller may delete the pointers
// returned.
juce::Array<Screen*> openScreens()
{
    juce::Array<Screen*> found;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* s = dynamic_cast<Screen*>(desktop.getComponent(i)))
            found.add(s);
    return found;
}

// Walks the tree depth first and adds the text of combo boxes whose own visible flag is set.
// Hidden parents are not checked, so a visible box inside a hidden component counts too.
void collectComboTexts(const juce::Component& c, juce::StringArray& texts)
{
    if (auto* box = dynamic_cast<const juce::ComboBox*>(&c); box != nullptr && box->isVisible())
        texts.add(box->getText());
    for (auto* child : c.getChildren())
        collectComboTexts(*child, texts);
}

// Runs the tests as if in the Standalone. The wrapper type is a static of JUCE, so it is saved
// before the change and put back afterwards, or later tests would run as Standalone too.
class AudioSettingsWindowTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        previousWrapper = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    }
    // Windows go first, while the device manager they show is still the one in use; then the
    // source is dropped and the wrapper type restored. The base fixture comes last because it
    // takes down what the steps above still use.
    void TearDown() override
    {
        for (auto* s : openScreens())
            delete s;
        SettingsWindow::closeAllSettingsWindows();
        sharedData().setDeviceManagerSource({});
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = previousWrapper;
        EditorTest::TearDown();
    }

    // What the "Audio & Midi" panel's drop-downs show.
    juce::StringArray openAudioSettingsAndReadIt(AP_Layout& frame)
    {
        frame.launchAudioSettings();
        // Gives the panel time to open before the desktop is searched.
        pump(30);
        juce::StringArray texts;
        // On its overlay, or floated out already if the display gave the focus elsewhere.
        SettingsWindow* window = nullptr;
        auto& desktop = juce::Desktop::getInstance();
        // Stops at the first settings window found. A screen holding some other panel leaves the
        // pointer null, so the search goes on past it.
        for (int i = 0; i < desktop.getNumComponents() && window == nullptr; ++i)
        {
            auto* c = desktop.getComponent(i);
            if (auto* s = dynamic_cast<Screen*>(c); s != nullptr && !s->isClosing())
                window = dynamic_cast<SettingsWindow*>(s->getPanel());
            else if (auto* floating = dynamic_cast<SettingsWindow*>(c))
                window = floating;
        }
        // GoogleTest's ASSERT macros need a function returning void, so this one uses EXPECT and
        // returns by itself. The empty list then comes with a failure already recorded, and cannot
        // pass for a panel that merely lacks the device.
        EXPECT_NE(window, nullptr);
        if (window == nullptr)
            return texts;
        EXPECT_EQ(window->getName(), "Settings Window");
        auto* layout = dynamic_cast<AudioSettingsLayout*>(window->getContent());
        EXPECT_NE(layout, nullptr);
        if (layout != nullptr)
            collectComboTexts(layout->getSelector(), texts);
        return texts;
    }

    juce::AudioProcessor::WrapperType previousWrapper = juce::AudioProcessor::wrapperType_Undefined;
};

TEST_F(AudioSettingsWindowTest, ShowsTheDeviceTheHandedOverManagerPlays)
{
    juce::AudioDeviceManager playing;
    // JUCE creates the platform's device types only while the manager's list is empty, so adding
    // this one first keeps real hardware out.
    playing.addAudioDeviceType(std::make_unique<LoopDeviceType>());
    playing.setCurrentAudioDeviceType(loopTypeName, true);
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = deviceName;
    // The setup names no channels, so the manager chooses the outputs itself.
    setup.useDefaultOutputChannels = true;
    ASSERT_EQ(playing.setAudioDeviceSetup(setup, true), juce::String());
    Silence silence;
    playing.addAudioCallback(&silence);
    ASSERT_NE(playing.getCurrentAudioDevice(), nullptr);
    // The manager starts a device once it has opened it, which hands LoopDevice its callback and
    // makes isPlaying() true.
    ASSERT_TRUE(playing.getCurrentAudioDevice()->isPlaying());

    // The source refers to a local of this test, so it must not stay installed for the next one;
    // TearDown clears it.
    sharedData().setDeviceManagerSource([&playing]
                                        { return &playing; });
    EXPECT_EQ(&sharedData().getDeviceManager(), &playing);

    FrameEffect effect;
    auto editor = openEditor(effect);
    const auto texts = openAudioSettingsAndReadIt(editor->getFrame());
    EXPECT_TRUE(texts.contains(deviceName)) << texts.joinIntoString(" | ").toStdString();

    // The panel shows `playing`, so it has to be gone before that manager is destroyed at the end
    // of the test.
    for (auto* s : openScreens())
        delete s;
    SettingsWindow::closeAllSettingsWindows();
    pump(30);
    // `silence` is declared after `playing` and so is destroyed before it; left registered, the
    // manager would hold a pointer to a dead callback.
    playing.removeAudioCallback(&silence);
}

// A source whose manager has gone answers null: the shared data's own manager stands in, and the
// panel opens on it.
TEST_F(AudioSettingsWindowTest, AGoneManagerFallsBackToTheSharedDatasOwn)
{
    // With no source set, this yields the shared data's own manager, the reference for the
    // comparison below.
    sharedData().setDeviceManagerSource({});
    auto& own = sharedData().getDeviceManager();
    // Unlike the empty source above, this one is callable and answers null, so the fallback has to
    // look at the result and not just at whether a source is set.
    sharedData().setDeviceManagerSource([]() -> juce::AudioDeviceManager*
                                        { return nullptr; });
    EXPECT_EQ(&sharedData().getDeviceManager(), &own);

    FrameEffect effect;
    auto editor = openEditor(effect);
    const auto texts = openAudioSettingsAndReadIt(editor->getFrame());
    // LoopDeviceType is never added to this manager, so its device name must not appear.
    EXPECT_FALSE(texts.contains(deviceName));
}
} // namespace
