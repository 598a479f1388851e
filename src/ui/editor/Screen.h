#pragma once

#include "framework/MySharedData.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

// The dimmed overlay over the main display on which a panel (as a rule a SettingsWindow) is shown
// centred, in front of everything else. Nobody keeps a pointer to it: it deletes itself, with the
// panel when it still holds it, once the dimmed area is clicked, the panel is shown or hidden,
// deleted, or taken out of it (a settings window floated onto the desktop). Message thread.
//
// Deleting the overlay inside the panel's own callbacks (a visibility change, a half-destroyed
// panel) would pull the floor from under the caller, so the overlay first forgets a panel that is
// going and then deletes itself from a posted message guarded by a SafePointer.
class Screen : public juce::Component,
               public juce::ComponentListener,
               public juce::DeletedAtShutdown
{
public:
    static constexpr int defaultPanelWidth = 300;
    static constexpr int defaultPanelHeight = 450;
    static constexpr float dimAlpha = 0.7f;

    using CloseCallback = std::function<void(juce::Component* panel)>;

    // Takes ownership of `panel` (may be null) and shows itself at once.
    explicit Screen(juce::Component* panel, CloseCallback onClose = {});
    ~Screen() override;

    // Makes the overlay functions of the kit (the slider's parameter editor) open their panels on
    // a new Screen. Idempotent.
    static void registerAsKitOverlay();

    juce::Component* getPanel() const noexcept { return panel.get(); }
    bool isClosing() const noexcept { return closing; }

    void mouseDown(const juce::MouseEvent& e) override;
    void childrenChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void componentVisibilityChanged(juce::Component& component) override;
    void componentBeingDeleted(juce::Component& component) override;

private:
    // Lets the panel go without deleting it (it is being deleted or lives elsewhere now).
    void forgetPanel();
    void closeSoon();

    std::unique_ptr<juce::Component> panel;
    CloseCallback onClose;
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Screen)
};

// The framework's audio and MIDI device selector in the look's colours.
class QM_AudioDevSelector : public juce::AudioDeviceSelectorComponent
{
public:
    using juce::AudioDeviceSelectorComponent::AudioDeviceSelectorComponent;
    void colourChanged() override;
};

// The panel of the frame menu's "Audio & Midi" row.
class AudioSettingsLayout : public juce::Component
{
public:
    static constexpr int maxChannels = 16;

    explicit AudioSettingsLayout(juce::AudioDeviceManager& manager);
    ~AudioSettingsLayout() override;

    void resized() override;
    QM_AudioDevSelector& getSelector() noexcept { return *selector; }

private:
    juce::AudioDeviceManager& deviceManager;
    juce::SharedResourcePointer<MySharedData> sharedData;
    std::unique_ptr<QM_AudioDevSelector> selector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioSettingsLayout)
};
