#pragma once

#include "ui/look/kit/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

class InternalPlugin;
class QM_Slider;

// A small panel for recording parameter gestures into SEQ modulators: a record button (with a
// ring that fills once every four quarter notes while the processor has a SEQ modulator), "X" to
// discard every recorded sequence, and knobs for the recording length and sync. The processor
// does the recording; the panel only switches it. Message thread only.
class AutomationRecorder : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    class RecButton : public juce::DrawableButton, public juce::Timer
    {
    public:
        explicit RecButton(InternalPlugin* processor);
        ~RecButton() override;

        void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
        void timerCallback() override { repaint(); }

        // Whether a ring is drawn, its phase 0..1 and its colour, as the next paint would draw them.
        bool hasRing() const;
        float ringPhase() const;
        juce::Colour ringColour() const;

    private:
        InternalPlugin* processor;
        juce::SharedResourcePointer<MySharedData> shared;
    };

    explicit AutomationRecorder(InternalPlugin* processor);
    ~AutomationRecorder() override;

    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override {}

    RecButton& getRecordButton() noexcept { return recordButton; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    QM_Slider& getLengthKnob() noexcept { return *lengthKnob; }
    QM_Slider& getSyncKnob() noexcept { return *syncKnob; }

    // Removes every SEQ modulator filled by recording, last first.
    void clearRecorded();

private:
    InternalPlugin* processor;
    juce::SharedResourcePointer<MySharedData> shared;
    RecButton recordButton;
    juce::TextButton clearButton{"X"};
    std::unique_ptr<QM_Slider> lengthKnob, syncKnob;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AutomationRecorder)
};
