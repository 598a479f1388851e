/*
 * Builds the grain editor from its processor and keeps the switches and the processor's atomics in
 * step. The constructor makes one slider per parameter, copies the switch states in, wires the
 * clicks, and sets the size last, because that runs resized() on the finished children.
 */
#include "effects/time/GrainUI.h"

#include "effects/time/GrainProcessor.h"

GrainUI::MeasureViewer::MeasureViewer(GrainProcessor* effect)
    : MeasureViewerBase(effect, {/*releaseAlwaysStops*/ true, /*rescaleAtAnySize*/ true})
{
}

GrainUI::GrainUI(GrainProcessor* effect)
    : processor(effect),
      viewer(effect)
{
    riaaButton.setButtonText("RIAA");
    aaButton.setButtonText("AA");

    for (int i = 0; i < processor->getNumParams(); ++i)
        addAndMakeVisible(sliders.add(new QM_Slider(processor->getMidiParam(i))));

    addAndMakeVisible(viewer);
    for (auto* b : {&gateButton, &dynamicsButton, &riaaButton, &aaButton})
    {
        addAndMakeVisible(b);
        b->setClickingTogglesState(true);
    }

    // A reopened editor shows the switches as the processor has them.
    gateButton.setToggleState(processor->gateEnabled.load(), juce::dontSendNotification);
    // The toggle has already flipped when this runs. Switching on also sets the gate target to 1;
    // switching off leaves the target as it was.
    gateButton.onClick = [this]
    {
        const bool on = gateButton.getToggleState();
        processor->gateEnabled = on;
        if (on)
            processor->gateTarget = 1.0f;
    };
    dynamicsButton.setToggleState(processor->dynamicsEnabled.load(), juce::dontSendNotification);
    dynamicsButton.onClick = [this]
    { processor->dynamicsEnabled = dynamicsButton.getToggleState(); };

    setSize(defaultWidth, defaultHeight);
}

GrainUI::~GrainUI() = default;

void GrainUI::resized()
{
    const int w = getWidth(), h = getHeight();
    viewer.setBounds(4, 4, w - 8, h / 2 - 8);
    const int y = h / 2 + 4;
    gateButton.setBounds(4, y, 100, 25);
    dynamicsButton.setBounds(4, y + 30, 100, 25);
    // Slider index equals parameter index: at the default size parameter 2 sits at x = 150 and
    // parameter 7 at 550, ending at 630.
    for (int i = firstKnobParam; i <= lastKnobParam && i < sliders.size(); ++i)
        sliders[i]->setBounds(firstKnobX + (i - firstKnobParam) * knobStep, y, knobSize, knobSize);
}
