/*
 * Lets the user edit the list of folders and start a scan of them, and shows a dark veil while it
 * runs. A press hands the paths to the manager and starts a timer; each tick repaints and checks
 * isScanning, which also decides whether paintOverChildren draws the veil. The window owns this
 * panel and ends its own life when closed.
 */
#include "library/ui/ScanForAudioWindow.h"

#include "library/LibraryManager.h"
#include "ui/look/StyleSheet.h"

ScanForAudioUI::ScanForAudioUI(LibraryManager* m) : manager(m)
{
    setSize(350, 420);
    scanButton.addListener(this);
    addAndMakeVisible(scanButton);
    if (manager != nullptr)
        pathList.setPath(manager->getLibraryPaths());
    pathList.setColour(juce::TextEditor::highlightColourId, findColour(StyleSheet::panelColourId));
    addAndMakeVisible(pathList);
}

ScanForAudioUI::~ScanForAudioUI()
{
    stopTimer();
    scanButton.removeListener(this);
}

void ScanForAudioUI::paint(juce::Graphics& g)
{
    g.setColour(findColour(StyleSheet::textColourId).withAlpha(0.7f));
    g.setFont(juce::Font(15.0f, juce::Font::italic));
    g.drawText("Folders to Scan", juce::Rectangle<int>(10, 10, getWidth() - 20, 15), juce::Justification::centred, true);
}

void ScanForAudioUI::paintOverChildren(juce::Graphics& g)
{
    if (manager == nullptr || !manager->isScanning())
        return;
    // Painted after the children, so the veil covers the list and the button too.
    g.fillAll(juce::Colours::black.withAlpha(0.66f));
    g.setColour(juce::Colours::white);
    g.drawText("scanning", getLocalBounds(), juce::Justification::centred, true);
}

void ScanForAudioUI::resized()
{
    // At the panel's initial height of 420 the list runs from 30 to 380 and the button from 390 to
    // 410.
    pathList.setBounds(10, 30, getWidth() - 20, getHeight() - 70);
    scanButton.setBounds(getWidth() / 2 - 25, getHeight() - 30, 50, 20);
}

void ScanForAudioUI::buttonClicked(juce::Button* button)
{
    if (button != &scanButton || manager == nullptr)
        return;
    manager->rescanLibrary(pathList.getPath());
    startTimer(pollMs);
    repaint();
}

void ScanForAudioUI::timerCallback()
{
    // Comes before the check so that the tick that finds the scan finished and stops the timer
    // also asks for the repaint that removes the veil.
    repaint();
    if (manager == nullptr || !manager->isScanning())
        stopTimer();
}

//==================================================================================================
ScanForAudioWindow::ScanForAudioWindow(LibraryManager* manager)
    : juce::DocumentWindow("Scan for Audio", juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId), juce::DocumentWindow::closeButton, true)
{
    setUsingNativeTitleBar(false);
    setTitleBarButtonsRequired(juce::DocumentWindow::closeButton, true);
    setTitleBarHeight(20);
    // The window takes over the panel and will delete it. The true makes it fit the panel's own
    // size, to which centreWithSize below adds 20 each way.
    setContentOwned(new ScanForAudioUI(manager), true);
    setVisible(true);
    setAlwaysOnTop(true);
    centreWithSize(getWidth() + 20, getHeight() + 20);
    setBackgroundColour(findColour(StyleSheet::backgroundColourId));
    setColour(juce::DocumentWindow::textColourId, findColour(StyleSheet::accentColourId));
}

void ScanForAudioWindow::closeButtonPressed()
{
    // The window must therefore be created with new and have no other owner, and nothing may touch
    // it after this call.
    delete this;
}
