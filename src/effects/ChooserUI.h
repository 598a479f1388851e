#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A combo box whose text takes all the width left of the look's arrow (a square of the box's
// height at its right end) instead of the framework's 30 px, inset by the 3 px the look's label
// drawing keeps. Narrow choosers of the effect editors (the compressor's "Main (1 & 2)", the
// analyser's "Input") need that room. Message thread.
class WideTextComboBox : public juce::ComboBox
{
public:
    using juce::ComboBox::ComboBox;

    void resized() override
    {
        juce::ComboBox::resized();
        for (auto* child : getChildren())
            if (auto* text = dynamic_cast<juce::Label*>(child))
            {
                text->setBounds(1, 1, juce::jmax(0, getWidth() - juce::jmin(getWidth(), getHeight()) - 1), juce::jmax(0, getHeight() - 2));
                text->setBorderSize(juce::BorderSize<int>(1, 3, 1, 3));
            }
    }
};
