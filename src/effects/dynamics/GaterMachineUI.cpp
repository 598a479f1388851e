/*
 * Builds the gate's editor from the processor's sequencer and parameters, then places the step
 * display above a row of knobs.
 */
#include "effects/dynamics/GaterMachineUI.h"

GaterMachineUI::GaterMachineUI(GaterProcessor* p) : chanceDisplay(&p->sequencer), processor(p)
{
    setTooltip("Gater Machine\nA simple Gater effect, used to stutter short portions of the audio");
    setFocusContainerType(juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus(true);
    addAndMakeVisible(chanceDisplay);
    for (int i = 0; i < processor->getNumParams(); ++i)
        addAndMakeVisible(sliders.add(new QM_Slider(processor->getMidiParam(i))));
    // Comes last because it triggers resized, which places the children added above.
    setSize(defaultWidth, defaultHeight);
}

GaterMachineUI::~GaterMachineUI() = default;

void GaterMachineUI::resized()
{
    const int w = getWidth(), h = getHeight();
    chanceDisplay.setBounds(0, 0, w, h / 2);
    const int bottom = chanceDisplay.getBottom();
    // The knobs are squares as wide as the lower half is high: 100 pixels at the default size, so
    // the second starts at x = 100.
    const int c = h - bottom;
    for (int i = 0; i < sliders.size(); ++i)
        sliders[i]->setBounds(i * c, bottom + 5, c, c);
}
