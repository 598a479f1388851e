#pragma once

#include "dsp/filters/processors/FFTProcessor.h"
#include "dsp/filters/processors/FFT_History.h"
#include "effects/ChooserUI.h"
#include "framework/InternalPlugin.h"
#include "ui/graphs/FFTGraphView.h"
#include "ui/graphs/OscScope.h"
#include "ui/graphs/Spectrogram.h"

class AudioVisualAP;

// The analyser effect's editor: one chooser switches between three views of the same signal, the
// oscilloscope of the effect's output ("Input"), the live spectrum ("FFT") and the spectrogram of
// the frame history ("Histogram"). Switching only changes what is visible; the spectrum view's
// render thread keeps running whichever view is shown. The analyser and the history must outlive
// the editor. Message thread.
class AudioVisualUI : public ColorShiftingComponent,
                      public juce::ChangeListener
{
public:
    AudioVisualUI(InternalPlugin& processor, FFTProcessor& analyser, FFT_History& history);
    explicit AudioVisualUI(AudioVisualAP* effect);
    ~AudioVisualUI() override;

    void refreshUI();
    void paint(juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override {}

    juce::ComboBox& getViewBox() noexcept { return viewBox; }
    FFTGraphView& getSpectrumView() noexcept { return spectrumView; }
    OscScope& getScope() noexcept { return scope; }
    Spectrogram& getSpectrogram() noexcept { return *spectrogram; }

private:
    InternalPlugin& processor;
    FFTGraphView spectrumView;
    OscScope scope;
    std::unique_ptr<Spectrogram> spectrogram;
    WideTextComboBox viewBox;
    // The spectrum is drawn by this editor itself, so it follows the display's pace too.
    SyncRepaintProxy repaintProxy{this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioVisualUI)
};
