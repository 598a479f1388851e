/*
 * Builds the crusher's editor from one slider per processor parameter, two graphs, a goniometer
 * and a switch, then keeps them in step with the processor. The slider array is indexed by
 * parameter number, and layout and labels depend on that. Change messages from the crusher or its
 * embedded filter collapse into one asynchronous update, which renames the mirrored filter knobs,
 * sets the switch and lays everything out again.
 */
#include "effects/dynamics/BitCrusherUI.h"

#include "modulation/WaveGenMod.h"

namespace
{
constexpr int bar = 15;
constexpr int mixIndex = BitCrusherProcessor::mixIndex, noiseIndex = BitCrusherProcessor::noiseIndex, bitsIndex = BitCrusherProcessor::bitsIndex,
              rateIndex = BitCrusherProcessor::rateIndex, noiseModeIndex = BitCrusherProcessor::noiseModeIndex, spreadIndex = BitCrusherProcessor::spreadIndex;
// The crusher's mirrors of the filter's cutoff, resonance and gain, and its filter LFO's controls.
constexpr int freqIndex = 9, resIndex = 10, gainIndex = 11;
constexpr int lfoFreqIndex = 13, lfoAmpIndex = 14, lfoSkewIndex = 15, lfoPhaseIndex = 16;

// Compares first because handleAsyncUpdate calls this on each update, and a label that already
// reads right needs no refresh.
void relabel(QM_Slider& slider, const juce::String& text)
{
    if (slider.getName() != text)
    {
        slider.setName(text);
        slider.refreshLabel();
    }
}
} // namespace

juce::Path BitCrusherUI::plusShape()
{
    juce::Path p;
    // The two empty sub-paths keep the whole 20 x 20 frame as the shape's bounds.
    p.startNewSubPath(0.0f, 0.0f);
    p.startNewSubPath(20.0f, 20.0f);
    p.startNewSubPath(5.0f, 10.0f);
    p.lineTo(15.0f, 10.0f);
    p.startNewSubPath(10.0f, 5.0f);
    p.lineTo(10.0f, 15.0f);
    return p;
}

// Each diagonal spans 7 units both ways, about 9.9 long, close to the plus's strokes of 10. The
// two corner points give the same 20 x 20 bounds, so the button scales both images alike.
juce::Path BitCrusherUI::crossShape()
{
    juce::Path p;
    p.startNewSubPath(0.0f, 0.0f);
    p.startNewSubPath(20.0f, 20.0f);
    p.startNewSubPath(6.5f, 6.5f);
    p.lineTo(13.5f, 13.5f);
    p.startNewSubPath(13.5f, 6.5f);
    p.lineTo(6.5f, 13.5f);
    return p;
}

BitCrusherUI::BitCrusherUI(BitCrusherProcessor* p)
    : processor(p),
      goniometer(p->scopeLeft, p->scopeRight)
{
    getProperties().set("miniview", true);

    // Slider i belongs to parameter i; every later sliders[...] lookup relies on this order. The
    // array owns the sliders.
    for (int i = 0; i < processor->getNumParams(); ++i)
        addAndMakeVisible(sliders.add(new QM_Slider(processor->getMidiParam(i))));

    filterGraph.reset(processor->filter.createFilterGraph());
    // Bound by parameter: binding by index would make the crusher the graph's processor, which
    // must stay the filter section.
    filterGraph->linkXY(processor->getMidiParam(freqIndex), processor->getMidiParam(resIndex));
    filterGraph->getTypePicker().setVisible(true);
    filterGraph->getTypePicker().toFront(false);
    filterGraph->refreshUI();
    addAndMakeVisible(*filterGraph);

    // If the LFO is of another modulator type, the generator stays null and the graph is built
    // without one.
    std::shared_ptr<WaveGenerator> generator;
    if (auto* lfo = dynamic_cast<WaveGenMod*>(processor->getFilterLfo().get()))
        generator = lfo->getWaveGenerator();
    waveGraph = std::make_unique<WaveGeneratorGraph>(generator);
    waveGraph->linkXY(processor->getMidiParam(lfoFreqIndex), processor->getMidiParam(lfoAmpIndex));
    addAndMakeVisible(*waveGraph);
    waveGraph->refreshUI();
    waveGraph->getPicker().setVisible(true);

    addAndMakeVisible(goniometer);
    goniometer.linkXY(processor, bitsIndex, rateIndex);

    plusImage.setPath(plusShape());
    plusImage.setStrokeFill(juce::Colours::orange.withSaturation(0.4f));
    plusImage.setStrokeThickness(2.0f);
    plusImage.setFill(juce::FillType(juce::Colours::transparentBlack));
    crossImage.setPath(crossShape());
    crossImage.setStrokeFill(juce::Colours::lightgreen);
    crossImage.setStrokeThickness(2.0f);
    crossImage.setFill(juce::FillType(juce::Colours::transparentBlack));
    noiseButton.setImages(&plusImage, nullptr, nullptr, nullptr, &crossImage);
    addAndMakeVisible(noiseButton);
    noiseButton.addListener(this);
    noiseButton.setWantsKeyboardFocus(false);
    noiseButton.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    // The button flips its own state before listeners are called, so buttonClicked already reads
    // the new one.
    noiseButton.setClickingTogglesState(true);

    // The filter's own knobs in this list are renamed from the filter's host names once
    // handleAsyncUpdate runs; the rate and LFO labels stay as set here.
    const std::pair<int, const char*> labels[] = {{rateIndex, "Rate Redux"}, {resIndex, "Res"}, {freqIndex, "Freq"}, {gainIndex, "Gain"}, {lfoAmpIndex, "%"}, {lfoFreqIndex, "Freq"}, {lfoSkewIndex, "Skew"}, {lfoPhaseIndex, "Phase"}};
    for (const auto& [index, text] : labels)
        if (auto* slider = sliders[index])
            relabel(*slider, text);

    processor->addChangeListener(this);
    processor->filter.addChangeListener(this);
    triggerAsyncUpdate();
    // Comes last because setting the size runs resized, which needs the sliders and both graphs to
    // exist.
    setSize(defaultWidth, defaultHeight);
}

// Unregisters before cancelling, so no change message can queue another update after the cancel.
BitCrusherUI::~BitCrusherUI()
{
    processor->removeChangeListener(this);
    processor->filter.removeChangeListener(this);
    cancelPendingUpdate();
    noiseButton.removeListener(this);
    filterGraph.reset();
    waveGraph.reset();
}

void BitCrusherUI::buttonClicked(juce::Button* button)
{
    if (button != &noiseButton)
        return;
    if (auto* mode = processor->getMidiParam(noiseModeIndex))
        mode->setParamValue(noiseButton.getToggleState() ? 1.0f : 0.0f);
}

void BitCrusherUI::resized_mini()
{
    goniometer.setBounds(getLocalBounds());
    goniometer.toFront(false);
}

// Each block is placed from the bounds of an earlier one, so the order matters. At 620 x 300 the
// goniometer is a 285 square at x 15, the knobs start at x 310 and both graphs at x 435 with width
// 161. The filter graph ends at y 187, the bar under it at 202, and the wave graph runs from 206
// to 285.
void BitCrusherUI::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w < defaultWidth || h < defaultHeight)
    {
        resized_mini();
        return;
    }
    auto place = [this](int index, juce::Rectangle<int> bounds)
    {
        if (auto* s = sliders[index])
            s->setBounds(bounds);
    };

    goniometer.setBounds(bar, 0, h - bar, h - bar);
    const auto g = goniometer.getBounds();
    place(rateIndex, {g.getX() - bar, g.getY(), bar, g.getHeight()});
    place(bitsIndex, {g.getX(), g.getBottom(), g.getWidth(), bar});

    const int x = g.getRight() + 10;
    place(noiseIndex, {x, h / 6, h / 3, h / 3});
    place(spreadIndex, {x, h / 2 + h / 6, h / 3, h / 3});

    const int x2 = sliders[noiseIndex]->getRight() + 25;
    const int w2 = (int) (w - x2 - 20 - 4);
    noiseButton.setBounds(w - 64, 0, 40, 25);

    filterGraph->setBounds(x2, noiseButton.getBottom() + 2, w2, h / 2 + 10);
    const auto f = filterGraph->getBounds();
    // An enabled gain takes the bar left of the graph, and frequency and resonance share the row
    // below. Otherwise resonance moves to the left bar and frequency gets the whole row.
    auto* gain = processor->getMidiParam(gainIndex);
    if (gain != nullptr && gain->isEnabled())
    {
        sliders[gainIndex]->setVisible(true);
        place(gainIndex, {f.getX() - bar, f.getY(), bar, f.getHeight()});
        place(freqIndex, {f.getX(), f.getBottom(), f.getWidth() / 2, bar});
        place(resIndex, {f.getX() + f.getWidth() / 2, f.getBottom(), f.getWidth() / 2, bar});
    }
    else
    {
        place(resIndex, {f.getX() - bar, f.getY(), bar, f.getHeight()});
        place(freqIndex, {f.getX(), f.getBottom(), f.getWidth(), bar});
        sliders[gainIndex]->setVisible(false);
    }

    const int freqBottom = sliders[freqIndex]->getBottom();
    waveGraph->setBounds(x2, freqBottom + 4, w2, h - freqBottom - bar - 4);
    const auto v = waveGraph->getBounds();
    place(lfoAmpIndex, {v.getX() - bar, v.getY(), bar, v.getHeight()});
    place(lfoFreqIndex, {v.getX(), v.getBottom(), v.getWidth() / 3, bar});
    place(lfoSkewIndex, {v.getX() + v.getWidth() / 3, v.getBottom(), v.getWidth() / 3, bar});
    place(lfoPhaseIndex, {v.getX() + 2 * v.getWidth() / 3, v.getBottom(), v.getWidth() / 3, bar});

    place(mixIndex, {w - 20, 0, 20, h - bar});
}

void BitCrusherUI::paint(juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    // The text strip is 42 pixels narrower than the filter graph, so a graph of 102 still leaves
    // it 60.
    if (w < 100 || h < 100 || filterGraph->getWidth() < 102)
        return;
    const auto b = noiseButton.getBounds();
    const auto f = filterGraph->getBounds();
    const juce::Rectangle<int> strip(f.getX(), b.getY(), f.getWidth() - 42, b.getHeight());
    g.setColour(findColour(StyleSheet::panelColourId));
    g.fillRect(strip);
    g.setColour(findColour(StyleSheet::textColourId));
    g.drawText("Noise Mode", strip, juce::Justification::centred, false);
}

void BitCrusherUI::handleAsyncUpdate()
{
    // Without a visible, sized window nothing is refreshed and no retry is queued; the next change
    // message starts another update.
    auto* peer = getPeer();
    if (peer == nullptr || peer->getNativeHandle() == nullptr || juce::Time::getMillisecondCounter() <= 500 || getTopLevelComponent() == nullptr || !isVisible() ||
        getWidth() == 0 || getHeight() == 0)
        return;

    auto& section = processor->filter;
    for (int k = 2; k <= 5; ++k)
    {
        // Filter parameters 2 to 5 are mirrored at 9 to 12; the metadata used below counts from
        // the filter's parameter 2, hence k - 2.
        const int i = k + 7;
        auto* mirror = processor->getMidiParam(i);
        auto* source = section.getMidiParam(k);
        if (mirror == nullptr || source == nullptr)
            continue;
        const auto name = source->getHostName();
        mirror->setName(name);
        if (auto* slider = sliders[i])
        {
            relabel(*slider, name);
            const auto tooltip = section.getFilter().getParamMeta(k - 2).tooltip;
            if (tooltip.isNotEmpty())
                slider->setTooltip(tooltip);
        }
    }
    // Sent without notification, or showing the parameter's value would call buttonClicked and
    // write it straight back.
    if (auto* mode = processor->getMidiParam(noiseModeIndex))
        noiseButton.setToggleState(mode->getParamValue() != 0.0f, juce::dontSendNotification);
    // The gain's enabled state may have changed, and resized chooses between two layouts by it.
    resized();
}
