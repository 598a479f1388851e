/*
 * Draws the three band rows and places the knobs of the multiband compressor's editor. The panel
 * keeps no copy of the values: a timer repaints it and each paint reads the threshold and ratio
 * parameters afresh. A drag writes the threshold parameter, and the next repaint shows the result.
 */
#include "effects/dynamics/MBandCompressorUI.h"

#include "effects/dynamics/MBandCompressorProcessor.h"
#include "ui/look/StyleSheet.h"

//==================================================================================================
BandedAudioLevelIndicators::BandedAudioLevelIndicators(MBandCompressorProcessor* p) : processor(p)
{
    startTimer(50);
}

BandedAudioLevelIndicators::~BandedAudioLevelIndicators()
{
    stopTimer();
}

std::pair<int, int> BandedAudioLevelIndicators::getRowParams(int row) const
{
    // Three mixes come first and the rest is shared equally by the bands. With 24 parameters k is
    // 7, so row 0 is band 2 and reads 17 and 18.
    const int k = (processor->getNumParams() - 3) / 3;
    // The rows run from the high band at the top to the low band at the bottom.
    const int band = 2 - row;
    return {band * k + 3, band * k + 4};
}

void BandedAudioLevelIndicators::paint(juce::Graphics& g)
{
    refreshColors();
    const float w = (float) getWidth();
    const auto outline = findColour(StyleSheet::outlineColourId);
    g.setGradientFill(juce::ColourGradient(outline, 0.0f, 0.0f, findColour(StyleSheet::backgroundColourId), w, 0.0f, false));
    g.fillAll();
    const float rowY[3] = {5.0f, 45.0f, 85.0f};
    for (int row = 0; row < 3; ++row)
    {
        const auto [ia, ib] = getRowParams(row);
        const float a = processor->getMidiParam(ia)->getValue();
        const float b = processor->getMidiParam(ib)->getValue();
        // With a width of 200 and a threshold of 0.75 the bar is 50 wide and starts at 150.
        const float o = (1.0f - a) * w;
        const float y = rowY[row];
        // A higher ratio shortens the shading: for that bar a ratio of 0.5 ends it at 201 - 25 =
        // 176. The added 1 keeps the two ends apart when the ratio is 1.
        g.setGradientFill(juce::ColourGradient(outline, w - o, 0.0f, findColour(StyleSheet::deepBackgroundColourId), w + 1.0f - b * o, 0.0f, false));
        g.fillRect(w - o, y, o, 30.0f);
        g.setColour(outline);
        g.drawRect(w - o, y, o + 1.0f, 30.0f, 1.0f);
    }
    g.setColour(findColour(StyleSheet::textColourId));
    g.drawRect(0.0f, 0.0f, w, (float) getHeight() - 1.0f, 1.0f);
}

void BandedAudioLevelIndicators::mouseDrag(const juce::MouseEvent& e)
{
    const int third = getHeight() / 3;
    // A negative y needs its own test, because integer division would turn -5 / 40 into row 0.
    if (third <= 0 || e.y < 0)
        return;
    const int row = e.y / third;
    // Outside the three rows nothing is dragged.
    if (row > 2)
        return;
    auto& comp = processor->getBandCompressor(2 - row);
    // A drag can leave the panel, so the column is clamped. paint starts the bar at threshold
    // times width, which puts its left edge under the pointer.
    const float x = juce::jlimit(0.0f, 1.0f, (float) e.x / (float) juce::jmax(1, getWidth()));
    comp.getMidiParam(CompressorProcessor::thresholdIndex)->updateValue(x, true);
}

//==================================================================================================
MBandCompressorUI::MBandCompressorUI(MBandCompressorProcessor* p) : processor(p)
{
    indicators = std::make_unique<BandedAudioLevelIndicators>(p);
    midMixKnob = std::make_unique<QM_Slider>(p->getMidiParam(1));
    hiMixKnob = std::make_unique<QM_Slider>(p->getMidiParam(2));
    loRatioKnob = std::make_unique<QM_Slider>(p->getMidiParam(4));
    for (juce::Component* c : {(juce::Component*) midMixKnob.get(), (juce::Component*) hiMixKnob.get(), (juce::Component*) loRatioKnob.get(), (juce::Component*) indicators.get()})
        addAndMakeVisible(c);
}

MBandCompressorUI::~MBandCompressorUI() = default;

void MBandCompressorUI::paint(juce::Graphics& g)
{
    refreshColors();
    g.fillAll(findColour(StyleSheet::backgroundColourId));
    g.setColour(findColour(StyleSheet::textColourId));
    g.setFont(juce::Font(12.0f, juce::Font::italic));
    const int w = getWidth();
    g.drawText("slope", w - 100, 10, 70, 17, juce::Justification::centred);
    g.drawText("thres", w - 70, 10, 70, 17, juce::Justification::centred);
}

void MBandCompressorUI::resized()
{
    // The knobs are wider than tall so that their names ("Lo Ratio") fit under them; the panel
    // starts after them and ends where the "slope" and "thres" headings end.
    midMixKnob->setBounds(2, 20, 52, 35);
    hiMixKnob->setBounds(2, 60, 52, 35);
    loRatioKnob->setBounds(2, 100, 52, 35);
    // A height of 120 makes mouseDrag's thirds 40 each, matching the spacing of the rows in paint.
    indicators->setBounds(58, 20, getWidth() - 148, 120);
}
