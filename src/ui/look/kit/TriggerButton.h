#pragma once

#include "ui/look/kit/QM_Button.h"

// A parameter button split in two: the left half shows a play symbol and toggles the parameter,
// the right half shows the parameter's icon and calls onPress. The owner's predicates say whether
// it is armed and playing; it redraws 15 times a second to follow them. Message thread.
class TriggerButton : public QM_Button,
                      public juce::Timer
{
public:
    static constexpr int repaintIntervalMs = 66;

    explicit TriggerButton(MidiParam* param);
    ~TriggerButton() override;

    // Colours the face from the parameter, dimmed when `state` is false and in the accent colour
    // while armed.
    void refreshColorsByState(bool state);

    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void timerCallback() override { repaint(); }

    std::function<bool()> isArmed;
    std::function<bool()> isPlaying;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TriggerButton)
};

// A text button drawn as a tab: a filled top with side and top edges, an optional icon before the
// name, and a bottom line while it is not the selected tab (its toggle state). Message thread.
class QM_TabButton : public juce::TextButton
{
public:
    QM_TabButton() = default;
    explicit QM_TabButton(const juce::String& name) : juce::TextButton(name) {}
    ~QM_TabButton() override;

    void paint(juce::Graphics& g) override;

    // Taken as the icon colour of the selected tab unless fully transparent.
    juce::Colour tabColour{juce::Colours::transparentBlack};
    juce::DrawablePath icon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QM_TabButton)
};
