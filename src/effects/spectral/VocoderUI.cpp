/*
 * Builds one knob per parameter of the pitch shifter and sets them in a row, again after each
 * change message that passes canRefresh.
 */
#include "effects/spectral/VocoderUI.h"

#include "effects/spectral/VocoderProcessor.h"

VocoderUI::VocoderUI(Vocoder* vocoder) : processor(vocoder)
{
    for (int i = 0; i < processor->getNumParams(); ++i)
        addAndMakeVisible(sliders.add(new QM_Slider(processor->getMidiParam(i))));
    processor->addChangeListener(this);
    // Does nothing yet, as the component has no size here; the setSize call below brings the first
    // layout through resized.
    refreshUI();
    setSize(editorWidth, editorHeight);
}

VocoderUI::~VocoderUI()
{
    processor->removeChangeListener(this);
    sliders.clear();
}

void VocoderUI::resized()
{
    ++layouts;
    const int columns[] = {10, 120, 240};
    // Knobs beyond the three listed columns would get no bounds.
    for (int i = 0; i < sliders.size() && i < (int) std::size(columns); ++i)
        sliders[i]->setBounds(columns[i], 10, knobSize, knobSize);
}

bool VocoderUI::canRefresh() const
{
    auto* peer = getPeer();
    return peer != nullptr && peer->getNativeHandle() != nullptr && juce::Time::getApproximateMillisecondCounter() > 500 && getTopLevelComponent() != nullptr && sharedData->uiAlive.load() && getWidth() > 0 && getHeight() > 0;
}

void VocoderUI::refreshUI()
{
    if (canRefresh())
        resized();
}
