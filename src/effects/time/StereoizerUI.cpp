/*
 * Creates one slider per processor parameter and a goniometer fed by the two scope queues, and
 * stays registered as a change listener for its whole life, so the processor has to outlive it.
 */
#include "effects/time/StereoizerUI.h"

StereoizerUI::StereoizerUI(StereoizerProcessor* p) : processor(p)
{
    processor->addChangeListener(this);
    for (int i = 0; i < processor->getNumParams(); ++i)
        addAndMakeVisible(sliders.add(new QM_Slider(processor->getMidiParam(i))));
    goniometer = std::make_unique<Goniometer>(processor->getScopeQueueLeft(), processor->getScopeQueueRight());
    addAndMakeVisible(*goniometer);
    setSize(defaultWidth, defaultHeight);
}

StereoizerUI::~StereoizerUI()
{
    processor->removeChangeListener(this);
    goniometer.reset();
    for (int i = sliders.size(); --i >= 0;)
        sliders.remove(i);
}

void StereoizerUI::resized()
{
    const auto area = getLocalBounds();
    goniometer->setBounds(area.reduced(4));
    goniometer->toBack();

    auto row = area.reduced(10);
    row = row.withHeight(juce::jmin(rowHeight, row.getHeight()));
    // Leaves before the division by the number of sliders below.
    if (sliders.isEmpty())
        return;
    // At the default width of 400 with four sliders a cell is 95 wide, and the margin of 4 leaves
    // each slider 87.
    const int cell = (getWidth() - 20) / sliders.size();
    for (auto* slider : sliders)
        slider->setBounds(row.removeFromLeft(cell).reduced(4));
}

void StereoizerUI::paint(juce::Graphics& g)
{
    refreshColors();
    g.fillAll(findColour(StyleSheet::backgroundColourId));
}

void StereoizerUI::refreshUI()
{
    if (getPeer() == nullptr || juce::Time::getMillisecondCounter() <= 500 || getTopLevelComponent() == nullptr)
        return;
}
