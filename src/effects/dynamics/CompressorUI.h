#pragma once

#include "effects/ChooserUI.h"
#include "effects/dynamics/CompressorGraphsUI.h"
#include "ui/editor/OvlinEditor.h"
#include "ui/editor/ParaFreqGraph.h"
#include "ui/look/kit/ColorShiftingComponent.h"
#include "ui/look/kit/LevelIndicators.h"
#include "ui/look/kit/QM_Button.h"
#include "ui/look/kit/QM_Slider.h"

#include <memory>

class CompressorProcessor;

// The compressor's own editor, 715 x 520: the input meter with the pre-gain knob on the left, the
// output meter with post gain, "Auto" makeup and "Mix" on the right, and in the centre one of three
// views: the history graph with the main knobs; a shorter history graph under the transfer curve
// with the knee, lookahead, mode and detector controls; or the history graph over the sidechain,
// audition, stereo / mid-side routing and detector-equaliser controls. The two icon buttons at the
// lower left choose the view, which the compressor's settings keep. Smaller than 715 x 520 the
// editor shows only the history graph with the transfer curve over its level area.
//
// Message thread only. The buttons write the compressor's mode members (atomics the audio thread
// reads once per block) and parameters through MidiParam.
class CompressorUI : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    static constexpr int fullWidth = 715, fullHeight = 520;

    // A small lamp whose brightness follows a float (the compressor's shaper level).
    class ShaperLED : public juce::Component, public juce::Timer
    {
    public:
        explicit ShaperLED(std::atomic<float>* levelSource);
        void paint(juce::Graphics& g) override;
        void timerCallback() override { repaint(); }

    private:
        std::atomic<float>* levelSource;
    };

    explicit CompressorUI(CompressorProcessor* compressor);
    ~CompressorUI() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    void refreshUI();
    void resized_mini();

    CompressorProcessor* compressor;
    juce::OwnedArray<QM_Slider> sliders;
    std::unique_ptr<TransferCurve> transferCurve;
    CompHistGraph historyGraph;
    AudioLevelIndicator inMeter, outMeter;
    juce::DrawableButton historyButton{"history", juce::DrawableButton::ImageFitted};
    juce::DrawableButton responseButton{"response", juce::DrawableButton::ImageFitted};
    juce::DrawableButton inputButton{"input", juce::DrawableButton::ImageFitted};
    QM_Button autoReleaseButton;
    juce::TextButton peakButton{"Peak"}, rmsButton{"Rms"};
    QM_Button enableEQButton;
    QM_Button autoMakeupButton;
    juce::TextButton softButton{"Soft"}, tradButton{"Trad"}, tapeButton{"Tape"};
    juce::TextButton compressButton{"Compress"}, expandButton{"Expand"}, upButton{"Up"}, downButton{"Down"};
    juce::TextButton midByMidButton{"M"}, midBySideButton{"S"}, sideByMidButton{"M"}, sideBySideButton{"S"};
    juce::TextButton midSideButton;
    ShaperLED shaperLED;
    juce::TextButton auditionButton{"audition"};
    WideTextComboBox sidechainCombo{""};
    ParaFreqGraph eqGraph;
    OvlinEditor::FilterBandControls bandControls;

    QM_Slider* slider(int index) const { return sliders[index]; }

private:
    bool isLive() const;
    void setUpViewButtons();
    void setUpModeButtons();
    void setUpRoutingButtons();
    void setUpParameterButtons();
    void layoutHistoryView(int w, int h, float u);
    void layoutInputView(int w, int h, float u);
    void layoutResponseView(int w, int h, float u);

    juce::SharedResourcePointer<MySharedData> sharedData;
    // The icon copies the view buttons draw (off and on).
    juce::OwnedArray<juce::Drawable> icons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CompressorUI)
};
