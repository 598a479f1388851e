/*
 * Builds the stutter's editor and ties it to the processor. The constructor makes one knob per
 * processor parameter, copies the two switch states in and then sets the size, which triggers the
 * first layout. From then on clicks flow one way, from the buttons into the processor's atomics,
 * and nothing here polls for changes made elsewhere.
 */
#include "effects/time/StutterUI.h"

#include "effects/time/StutterProcessor.h"

StutterUI::MeasureViewer::MeasureViewer(StutterProcessor* effect)
    : MeasureViewerBase(effect, {/*releaseAlwaysStops*/ false, /*rescaleAtAnySize*/ false})
{
}

StutterUI::StutterUI(StutterProcessor* effect)
    : processor(effect),
      thruMeter(&effect->thruNode, "Thru"),
      stutterMeter(&effect->stutterNode, "Stutters"),
      viewer(effect)
{
    // A knob's place in `sliders` is its parameter index, and resized() picks knobs by that index.
    for (int i = 0; i < processor->getNumParams(); ++i)
        addAndMakeVisible(sliders.add(new QM_Slider(processor->getMidiParam(i))));

    addAndMakeVisible(thruMeter);
    addAndMakeVisible(stutterMeter);
    addAndMakeVisible(viewer);
    addAndMakeVisible(gateButton);
    addAndMakeVisible(dynamicsButton);

    // A reopened editor shows the switches as the processor has them.
    gateButton.setClickingTogglesState(true);
    gateButton.setToggleState(processor->gateEnabled.load(), juce::dontSendNotification);
    gateButton.onClick = [this]
    {
        const bool on = gateButton.getToggleState();
        processor->gateEnabled = on;
        // Switching on resets the target to 1, so a value left from earlier use does not carry
        // over. Switching off leaves it.
        if (on)
            processor->gateTarget = 1.0f;
    };
    dynamicsButton.setClickingTogglesState(true);
    dynamicsButton.setToggleState(processor->dynamicsEnabled.load(), juce::dontSendNotification);
    dynamicsButton.onClick = [this]
    { processor->dynamicsEnabled = dynamicsButton.getToggleState(); };

    // Last, because a size change calls resized(), which places the children added above.
    setSize(defaultWidth, defaultHeight);
}

StutterUI::~StutterUI() = default;

void StutterUI::resized()
{
    const int w = getWidth(), h = getHeight();
    viewer.setBounds(4, 4, w - 8 - 2 * meterWidth, h / 2 - 8);
    stutterMeter.setBounds(w - 2 * meterWidth, 0, meterWidth, 3 * h / 4);
    thruMeter.setBounds(w - meterWidth, 0, meterWidth, 3 * h / 4);
    const int y = h / 2 + 4;
    gateButton.setBounds(4, y, 100, 25);
    dynamicsButton.setBounds(4, y + 30, 100, 25);
    // At 700 wide the six knobs start at x = 150 to 550 and end at 630, left of the meters at 640.
    for (int i = firstKnobParam; i <= lastKnobParam && i < sliders.size(); ++i)
        sliders[i]->setBounds(firstKnobX + (i - firstKnobParam) * knobStep, y, knobSize, knobSize);
}
