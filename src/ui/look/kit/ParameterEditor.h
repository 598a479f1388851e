#pragma once

#include "parameters/MidiMonitor.h"
#include "parameters/MidiParam.h"

#include <juce_gui_basics/juce_gui_basics.h>

// One parameter's settings panel: a two-thumb slider limits its range within the widest it may
// have, a message chosen from recent MIDI input can be learned, and each mapping can be made fine
// or coarse. The parameter is held weakly; when it goes,
// the panel hides itself (its window then closes). Message thread.
class ParameterEditor : public juce::Component,
                        private juce::Timer
{
public:
    static constexpr float minimumStart = 0.99f;
    static constexpr float minimumEnd = 0.1f;
    static constexpr float minimumGap = 0.01f;

    explicit ParameterEditor(MidiParam* param);
    ~ParameterEditor() override;

    void resized() override;

    // The list of the parameter's mappings: one 22 px row each, green while fine; a click flips
    // the fine flag of the row's mapping.
    class MidiMapUI : public juce::Component
    {
    public:
        static constexpr int rowHeight = 22;
        explicit MidiMapUI(MidiParam* param) : param(param) {}
        void paint(juce::Graphics& g) override;
        void mouseDown(const juce::MouseEvent& e) override;

    private:
        juce::WeakReference<MidiParam> param;
    };

    juce::Slider& getRangeSlider() noexcept { return rangeSlider; }
    juce::TextButton& getLearnButton() noexcept { return learnButton; }
    MidiMonitor& getMonitor() noexcept { return monitor; }
    MidiMapUI& getMapList() noexcept { return mapList; }

    // The range update the slider's thumbs call; nothing unless a mouse button is down on the panel.
    void rangeChanged();
    // Learns the monitor's selected message when it is a controller or a note.
    void learnSelected();

private:
    void timerCallback() override;

    juce::WeakReference<MidiParam> param;
    juce::Slider rangeSlider;
    juce::TextButton learnButton{"learn"};
    MidiMonitor monitor;
    MidiMapUI mapList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ParameterEditor)
};
