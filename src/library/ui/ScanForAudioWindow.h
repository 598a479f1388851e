#pragma once

#include "library/LibraryManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

// "Scan for Audio": the folders to scan and a "Scan" button that rebuilds the samples and tracks
// from them. While the scan runs the panel is covered by a dark "scanning" veil, polled every
// 100 ms. Message thread.
class ScanForAudioUI : public juce::Component, public juce::Button::Listener, public juce::Timer
{
public:
    static constexpr int pollMs = 100;

    explicit ScanForAudioUI(LibraryManager* manager);
    ~ScanForAudioUI() override;

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;
    void timerCallback() override;

    juce::FileSearchPathListComponent& getPathList() noexcept { return pathList; }
    juce::TextButton& getScanButton() noexcept { return scanButton; }

private:
    // The library may go (with the shared data) while the window is still open.
    juce::WeakReference<LibraryManager> manager;
    juce::FileSearchPathListComponent pathList;
    juce::TextButton scanButton{"Scan"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ScanForAudioUI)
};

// The window around it; its close button deletes it.
class ScanForAudioWindow : public juce::DocumentWindow
{
public:
    explicit ScanForAudioWindow(LibraryManager* manager);
    void closeButtonPressed() override;

    ScanForAudioUI* getUI() const { return dynamic_cast<ScanForAudioUI*>(getContentComponent()); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ScanForAudioWindow)
};
