#pragma once

#include "effects/dynamics/TovalithGraphsUI.h"
#include "ui/editor/LimiterControl.h"
#include "ui/look/kit/LevelIndicators.h"
#include "ui/look/kit/QM_Button.h"
#include "ui/look/kit/QM_Slider.h"

class TovalithAP;

// The editor of the transfer-curve dynamics effect: the crossover band view across the top, the
// history display with the curve editor laid over its level area, meters for input and output
// with a gain slider each, the makeup toggle, the mix knob, the limiter panel, the band-only switch and
// two floating panels ("Controls" and "Morph") the user can drag anywhere. Below 700 x 400 only the
// history with the curve editor is laid out, across the whole editor.
//
// Message thread only. The processor's change messages and the morph panel's bank switches become
// one asynchronous update each.
class TovalithUI : public ColorShiftingComponent,
                   public juce::ChangeListener,
                   public juce::AsyncUpdater
{
public:
    static constexpr int editorWidth = 700, editorHeight = 450;

    // The floating panel with "Drive", "Attack", "Release" and "Smooth".
    class ControlContainer : public ColorShiftingComponent
    {
    public:
        explicit ControlContainer(TovalithAP* processor);
        ~ControlContainer() override;

        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDrag(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;
        void resized() override;

        juce::OwnedArray<QM_Slider> knobs;

    private:
        juce::ComponentDragger dragger;
    };

    // The floating panel with the A/B bank buttons, the morph switch and the "Morph" knob. It sends
    // a change message when the user picks a bank.
    class MorphContainer : public ColorShiftingComponent,
                           public juce::ChangeBroadcaster
    {
    public:
        explicit MorphContainer(TovalithAP* processor);
        ~MorphContainer() override;

        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDrag(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;
        void resized() override;

        // 0 while "A" is on, else 1.
        int getSelectedBank() const { return bankAButton.getToggleState() ? 0 : 1; }
        // What a click on "A" (bank 0) or "B" (bank 1) does.
        void selectBank(int bank);
        // What the morph switch does when it turns to `on`.
        void setMorphEnabled(bool on);

        QM_Slider morphSlider;
        juce::TextButton bankAButton{"A"}, bankBButton{"B"};
        juce::DrawableButton morphSwitch{"enabled", juce::DrawableButton::ImageFitted};

    private:
        TovalithAP* processor;
        juce::ComponentDragger dragger;
    };

    // The strip across the top: the input spectrum as coloured columns on the mel axis, the rest
    // outside the band darkened. Dragging an edge moves that crossover, dragging inside the band
    // moves both; dragging down widens the band and up narrows it.
    class FFTBand : public SyncRepaintComponent
    {
    public:
        static constexpr int columnWidth = 6;
        static constexpr int edgeGrabDistance = 10;
        static constexpr float widthDragPixels = 400.0f;
        static constexpr float minimumGap = 0.01f;
        static constexpr float analysisMs = 6.0f;

        explicit FFTBand(TovalithAP* processor);
        ~FFTBand() override;

        void mouseMove(const juce::MouseEvent& e) override;
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDrag(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;
        void resized() override;

        // One frequency line (labelled ones carry "100", "1k", "10k").
        void paint_line_at(juce::Graphics& g, float hz, bool labelled);
        static juce::String labelFor(float hz);

        const juce::Array<float>& getBandPeaks() const noexcept { return bandPeaks; }
        const juce::Array<float>& getBandLevels() const noexcept { return bandLevels; }

        float peakDecay = 0.66f;

    private:
        TovalithAP* processor;
        juce::Array<float> bandLevels, bandPeaks;
        float dragStartLo = 0.0f, dragStartHi = 0.0f;
    };

    explicit TovalithUI(TovalithAP* processor);
    ~TovalithUI() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override;

    // Brings the controls in line with the processor and the preset, once the window is up.
    void refreshUI();

    TovalithAP* processor;
    juce::OwnedArray<QM_Slider> sliders;
    CurveGraph curveGraph;
    HistoryGraph historyGraph;
    AudioLevelIndicator inMeter, outMeter;
    QM_Button autoReleaseButton;
    juce::TextButton peakButton{"Peak"}, rmsButton{"Rms"};
    QM_Button autoMakeupButton;
    juce::DrawableButton bandOnlyButton{"audition", juce::DrawableButton::ImageFitted};
    LimiterControl limiterControl;
    ControlContainer controlContainer;
    MorphContainer morphContainer;
    FFTBand bandView;

private:
    bool canRefresh() const;

    bool refreshPending = false, bankChangePending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TovalithUI)
};
