/*
 * Builds a small editor with one slider per processor parameter, owned by an array, and an impulse
 * frame.
 */
#include "effects/spectral/FIRImpulseFilterUI.h"

#include "effects/spectral/ConvolutionProcessor.h"

FIRImpulseFilterUI::FIRImpulseFilterUI(ConvolutionProcessor* p)
    : frame(p), processor(p)
{
    addAndMakeVisible(frame);
    for (int i = 0; i < processor->getNumParams(); ++i)
    {
        auto* slider = sliders.add(new QM_Slider(processor->getMidiParam(i)));
        slider->style = 7;
        addAndMakeVisible(slider);
    }
    // Comes last because it triggers resized(), which places the first slider and needs it to
    // exist.
    setSize(defaultWidth, defaultHeight);
}

FIRImpulseFilterUI::~FIRImpulseFilterUI() = default;

void FIRImpulseFilterUI::resized()
{
    if (auto* first = sliders[0])
        first->setBounds(10, 10, 20, 100);
    frame.setBounds(10, getHeight() - 72, getWidth() - 20, 70);
}
