/*
 * Switches between three views, two of which are child components while the spectrum is painted by
 * the editor itself. The chooser's change handler calls refreshUI, which sets the children's
 * visibility and repaints.
 */
#include "effects/time/AudioVisualUI.h"

#include "effects/time/AudioVisualAP.h"
#include "ui/graphs/GraphSupport.h"

AudioVisualUI::AudioVisualUI(InternalPlugin& p, FFTProcessor& analyser, FFT_History& history)
    : processor(p), spectrumView(&analyser), scope(&p), spectrogram(std::make_unique<Spectrogram>(&history))
{
    viewBox.addItem("Input", 1);
    viewBox.addItem("FFT", 2);
    viewBox.addItem("Histogram", 3);
    // The notification is delivered later from the message loop, by which time the handler
    // assigned below is in place.
    viewBox.setSelectedId(1, juce::sendNotificationAsync);
    viewBox.onChange = [this]
    { refreshUI(); };

    addAndMakeVisible(scope);
    addAndMakeVisible(*spectrogram);
    addAndMakeVisible(viewBox);
    refreshUI();
    getProperties().set("miniview", true);
    setSize(600, 300);
}

AudioVisualUI::AudioVisualUI(AudioVisualAP* effect) : AudioVisualUI(*effect, effect->analyser, effect->history) {}

AudioVisualUI::~AudioVisualUI() = default;

void AudioVisualUI::refreshUI()
{
    if (!ovlin::graphs::passesRefreshGate(*this, *sharedData))
        return;
    const int id = viewBox.getSelectedId();
    // For id 2 both children are hidden, which uncovers what paint draws.
    scope.setVisible(id == 1);
    spectrogram->setVisible(id == 3);
    repaint();
}

void AudioVisualUI::paint(juce::Graphics& g)
{
    refreshColors();
    if (viewBox.getSelectedId() == 2)
        spectrumView.paintOn(g);
}

void AudioVisualUI::resized()
{
    viewBox.setBounds(getWidth() / 2 - 30, 4, 60, 17);
    spectrumView.setSize(getWidth(), getHeight());
    spectrogram->setBounds(getLocalBounds());
    scope.setBounds(getLocalBounds());
    // The views fill the whole editor, so the chooser has to be in front to stay visible and
    // clickable.
    viewBox.toFront(false);
}
