/*
 * Edits one parameter's allowed range and its MIDI mappings. The slider works in positions of
 * 0..1, which the parameter's maximum range converts both when the constructor places the thumbs
 * and when rangeChanged applies them. Learning hands the monitor's selected message to the
 * parameter, and the list reads the mappings anew at each paint and click. The handlers check the
 * weak reference before they use the parameter.
 */
#include "ui/look/kit/ParameterEditor.h"

#include "ui/look/StyleSheet.h"

ParameterEditor::ParameterEditor(MidiParam* p)
    : param(p), mapList(p)
{
    addAndMakeVisible(rangeSlider);
    rangeSlider.setSliderStyle(juce::Slider::TwoValueHorizontal);
    rangeSlider.setTextBoxStyle(juce::Slider::NoTextBox, true, 10, 10);
    // The thumbs sit at the parameter's own 0..1 positions (skew included), so the range applied
    // is the one the thumbs show.
    rangeSlider.setRange(0.0, 1.0, 0.0);
    if (p != nullptr)
    {
        const auto mapping = p->getMaxRange();
        const auto current = p->getCurrentRange();
        // The thumbs are placed without notification and before the callback is set, so opening
        // the panel does not write the range back.
        rangeSlider.setMinAndMaxValues(mapping.convertTo0to1(current.start), mapping.convertTo0to1(current.end), juce::dontSendNotification);
    }
    rangeSlider.onValueChange = [this]
    { rangeChanged(); };

    addAndMakeVisible(learnButton);
    addAndMakeVisible(monitor);
    addAndMakeVisible(mapList);
    learnButton.onClick = [this]
    { learnSelected(); };
    setSize(420, 400);
    // A weak reference gives no notice when its target goes, so the timer has to look.
    startTimer(100);
}

ParameterEditor::~ParameterEditor() = default;

void ParameterEditor::resized()
{
    rangeSlider.setBounds(10, 10, 100, 20);
    learnButton.setBounds(10, 100, 60, 20);
    monitor.setBounds(4, 120, (int) ((float) getWidth() / 2.0f - 8.0f), 200);
    mapList.setBounds(getWidth() / 2, 120, (int) ((float) getWidth() / 2.0f - 8.0f), 200);
}

void ParameterEditor::rangeChanged()
{
    auto* p = param.get();
    // Only the user's hand moves the range: the mouse source's state is set before the slider
    // reacts to a press, so a click on the track counts too.
    if (p == nullptr || !isMouseButtonDown(true))
        return;
    const float a = (float) rangeSlider.getMinValue();
    const float b = (float) rangeSlider.getMaxValue();
    // The limits keep the start off the very top and the end off the very bottom. Thumbs that
    // still meet are forced apart: both at 0.5 give 0.5 and 0.51.
    const float lo = juce::jlimit(0.0f, minimumStart, a);
    float hi = juce::jlimit(minimumEnd, 1.0f, b);
    if (hi <= lo)
        hi = lo + minimumGap;
    const auto mapping = p->getMaxRange();
    const float loPlain = mapping.convertFrom0to1(lo);
    // Adding the gap to a start of 0.99 could pass 1 through rounding, hence the cap.
    const float hiPlain = mapping.convertFrom0to1(juce::jmin(1.0f, hi));
    if (hiPlain > loPlain)
        p->setRange(loPlain, hiPlain);
    repaint();
}

void ParameterEditor::learnSelected()
{
    auto* p = param.get();
    if (p == nullptr)
        return;
    const auto message = monitor.getSelectedMessage();
    // Other kinds of message, such as pitch bend, are ignored. The parameter takes ownership of
    // the new object.
    if (message.isController() || message.isNoteOnOrOff())
        p->mapMidiCommand(std::make_unique<MidiMessageParsed>(message, juce::String()));
    mapList.repaint();
}

void ParameterEditor::timerCallback()
{
    // The parameter's processor went while the panel was open.
    if (param.get() == nullptr && isVisible())
    {
        // The reference cannot come back to life, so there is nothing more to poll for.
        stopTimer();
        setVisible(false);
    }
}

void ParameterEditor::MidiMapUI::paint(juce::Graphics& g)
{
    g.fillAll(findColour(StyleSheet::deepBackgroundColourId));
    auto* p = param.get();
    if (p == nullptr)
        return;
    const auto& mappings = p->getMappedMessages();
    for (int k = 0; k < mappings.size(); ++k)
    {
        const int y = 2 + rowHeight * k;
        g.setColour(mappings[k]->isFine() ? juce::Colours::green : juce::Colours::white);
        g.drawText(mappings[k]->getMessage().getDescription(), 4, y, getWidth() - 8, 20, juce::Justification::centredLeft, true);
    }
}

void ParameterEditor::MidiMapUI::mouseDown(const juce::MouseEvent& e)
{
    auto* p = param.get();
    if (p == nullptr)
        return;
    // A click at y = 50 gives 50 / 22 = 2, the third row, in the order in which paint lists the
    // mappings. Clicks below the last row change no mapping.
    const int row = (int) (e.getMouseDownY() / rowHeight);
    const auto& mappings = p->getMappedMessages();
    if (row >= 0 && row < mappings.size())
        p->setAsFineMessage(mappings[row]->getMessage(), !mappings[row]->isFine());
    repaint();
}
