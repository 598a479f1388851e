#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace dynamicsui
{
// The compressors' Peak / RMS pair: two square, joined buttons that call `choose` with the
// detector's "use peak" value (1 for Peak, 0 for RMS).
inline void setUpDetectorButtons(juce::Component& owner, juce::TextButton& peakButton, juce::TextButton& rmsButton, std::function<void(float)> choose)
{
    struct Detector
    {
        juce::TextButton* button;
        const char* tooltip;
        juce::Colour onColour;
        float usePeak;
    };
    for (const auto& d : {Detector{&peakButton, "Peak Mode\nUse Peak as the trigger", juce::Colours::darkred, 1.0f},
                          Detector{&rmsButton, "RMS Mode\nUse RMS as the trigger", juce::Colours::lightgreen, 0.0f}})
    {
        owner.addAndMakeVisible(*d.button);
        d.button->setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        d.button->setTooltip(d.tooltip);
        d.button->setColour(juce::TextButton::buttonColourId, juce::Colours::darkgrey);
        d.button->setColour(juce::TextButton::buttonOnColourId, d.onColour);
        d.button->getProperties().set("square", true);
        const float usePeak = d.usePeak;
        d.button->onClick = [choose, usePeak]
        { choose(usePeak); };
    }
}
} // namespace dynamicsui
