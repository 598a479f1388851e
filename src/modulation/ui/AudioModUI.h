#pragma once

#include "modulation/AudioMod.h"
#include "modulation/ui/AutoModUI.h"
#include "ui/look/kit/QM_ComboBox.h"
#include "ui/look/kit/QM_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The editor a slot shows for an audio-rate modulator: the source chooser with the source's
// level under it, knobs for depth, skew, smoothing time, range, hold and transfer, the
// attack/release shape and the span of the recent output.
class AudioModUI : public AutoModUI
{
public:
    // The attack/release balance drawn as a triangle with its label ("Punch", "Smooth",
    // "Bloom"). Dragging sideways sets it (one width spans the range); a click on the label steps
    // to the next of the three.
    class ShapeControl : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        explicit ShapeControl(AudioMod* mod);
        void paint(juce::Graphics& g) override;
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDrag(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;

        // The label of the nearest of -100, 0 and 100 (ties to the lower one), and that value.
        static float nearestAnchor(float value);
        static juce::String labelFor(float value);
        bool isDragging() const noexcept { return dragging; }

    private:
        ModHolder<AudioMod> mod;
        bool dragging = false;
        float dragStartValue = -1.0f;
    };

    // The level of the chosen source, -60 dB at the bottom to 0 dB at the top (or the already
    // mapped value in "Log Mode"). Repaints every 50 ms.
    class InputLevelMeter : public juce::Component, public juce::Timer, public juce::SettableTooltipClient
    {
    public:
        static constexpr int timerMs = 50;
        explicit InputLevelMeter(AudioMod* mod);
        ~InputLevelMeter() override;
        void paint(juce::Graphics& g) override;
        void timerCallback() override { repaint(); }
        // The bar's share of the height for the current source level, and for any level.
        float barFraction() const;
        static float fractionFor(float level, bool logMode);

    private:
        ModHolder<AudioMod> mod;
    };

    // The span of the recent output values: with "Range" 0 a bar from the bottom as high as the
    // largest magnitude, with "Range" 1 a bar from the middle line towards each recent extreme.
    // Repaints every 50 ms.
    class OutputRangeIndicator : public juce::Component, public juce::Timer, public juce::SettableTooltipClient
    {
    public:
        static constexpr int timerMs = 50;
        explicit OutputRangeIndicator(AudioMod* mod);
        ~OutputRangeIndicator() override;
        void paint(juce::Graphics& g) override;
        void timerCallback() override { repaint(); }
        // The bar's top and bottom in pixels for the current state (top == bottom: no bar) and the
        // baseline.
        juce::Range<float> barSpan() const;
        float baseline() const;
        // The same for any recent minimum and maximum, range mode and height.
        static juce::Range<float> spanFor(float lo, float hi, bool bipolar, float height);

    private:
        ModHolder<AudioMod> mod;
    };

    explicit AudioModUI(AudioMod* mod);
    ~AudioModUI() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool refreshUI() const { return refreshGate(); }

    // Refills the chooser from a source list (the default pair when empty).
    void fillSources(const juce::Array<ModSource>& sources);

    QM_IconComboBox& getSourceBox() noexcept { return sourceBox; }
    ShapeControl& getShapeControl() noexcept { return shape; }
    InputLevelMeter& getInputMeter() noexcept { return inputMeter; }
    OutputRangeIndicator& getOutputIndicator() noexcept { return outputIndicator; }
    QM_Slider& getDepth() noexcept { return depth; }
    QM_Slider& getSkew() noexcept { return skew; }
    QM_Slider& getTime() noexcept { return time; }
    QM_Slider& getRange() noexcept { return range; }
    QM_Slider& getHold() noexcept { return hold; }
    QM_Slider& getTransfer() noexcept { return transfer; }

private:
    AudioMod* audioMod;
    QM_Slider depth, skew, time, range, hold, transfer;
    ShapeControl shape;
    QM_IconComboBox sourceBox{"Source"};
    InputLevelMeter inputMeter;
    OutputRangeIndicator outputIndicator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioModUI)
};
