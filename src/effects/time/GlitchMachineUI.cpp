/*
 * Builds the editor around a GlitchProcessor and lays it out. The constructor makes one knob per
 * parameter, so an index into sliders is also the parameter's index, and hands the graphs and the
 * envelope panel the processor's own filter, LFO and envelope. resized() derives most rectangles
 * from ones placed before them, so its order matters. paint() draws the two section headers from
 * the bounds the knobs were given there.
 */
#include "effects/time/GlitchMachineUI.h"

#include "effects/time/GlitchProcessor.h"
#include "modulation/WaveGenMod.h"

namespace
{
// The filter's own index of its cutoff, which the effect's LFO sweeps.
constexpr int filterFreqIndex = 2;
// The filter's parameters follow eleven of the effect's own, so 18 is the filter's 7, and below,
// cutoff 13 is its 2 and resonance 14 its 3.
constexpr int lfoRateIndex = 18, lfoDepthIndex = 19, lfoSkewIndex = 20;
constexpr int cutoffIndex = 13, resonanceIndex = 14;
constexpr int grainRow[] = {3, 4, 5, 6};
// Reverse chance (7) comes last, which puts it to the right of the header that paint() draws over
// knobs 8 to 10.
constexpr int pitchRow[] = {8, 9, 10, 7};

void nameKnob(QM_Slider& knob, const juce::String& name)
{
    if (knob.getName() != name)
    {
        knob.setName(name);
        knob.refreshLabel();
    }
}
} // namespace

GlitchMachineUI::GlitchMachineUI(GlitchProcessor* effect)
    : processor(effect),
      viewer(effect),
      thruMeter(&effect->dryNode, "Volume"),
      glitchMeter(&effect->wetNode, "Volume"),
      filterGraph(&effect->filter),
      envelopeControls(&effect->envelope)
{
    setFocusContainerType(juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus(true);
    addAndMakeVisible(viewer);

    auto* thru = processor->getMidiParam(GlitchProcessor::dryIndex);
    thru->setName("Thru");
    thruMeter.addSliderParam(thru, true);
    if (auto* knob = thruMeter.getSlider())
        nameKnob(*knob, "Thru");
    addAndMakeVisible(thruMeter);

    auto* wet = processor->getMidiParam(GlitchProcessor::wetIndex);
    wet->setName("Wet");
    glitchMeter.addSliderParam(wet, true);
    if (auto* knob = glitchMeter.getSlider())
        nameKnob(*knob, "Glitches");
    addAndMakeVisible(glitchMeter);

    addAndMakeVisible(filterGraph);
    filterGraph.getTypePicker().setVisible(true);
    filterGraph.getTypePicker().toFront(false);
    filterGraph.refreshUI();

    // The processor made this modulator for its filter; asking again finds it, never a second one.
    lfoModulator = processor->getOrCreateModFor(AutoMod::LFO, processor->filter.getMidiParam(filterFreqIndex));
    std::shared_ptr<WaveGenerator> generator;
    // Without an LFO modulator the graph is still made, with a null generator, because resized()
    // and getLfoGraph() dereference lfoGraph unconditionally.
    if (lfoModulator != nullptr)
    {
        lfoModulator->builtIn = true;
        if (auto* lfo = dynamic_cast<WaveGenMod*>(lfoModulator.get()))
            generator = lfo->getWaveGenerator();
    }
    lfoGraph = std::make_unique<WaveGeneratorGraph>(generator);
    addAndMakeVisible(*lfoGraph);
    lfoGraph->refreshUI();
    lfoGraph->getPicker().setVisible(true);
    lfoGraph->linkXY(processor, lfoRateIndex, lfoDepthIndex);

    // Parameters without a place in resized() get a knob too; leaving one out would shift the
    // indices that the name table and the two rows rely on.
    for (int i = 0; i < processor->getNumParams(); ++i)
        addAndMakeVisible(sliders.add(new QM_Slider(processor->getMidiParam(i))));

    const std::pair<int, const char*> names[] = {{1, "Thru"}, {2, "Wet"}, {8, "Chance"}, {9, "Amount"}, {10, "Ramp"}, {7, "Reverse"}, {19, "%"}, {13, "Freq"}, {14, "Res"}, {18, "Freq"}, {20, "Skew"}};
    for (const auto& [index, name] : names)
        if (index < sliders.size())
            nameKnob(*sliders[index], name);
    for (int index : grainRow)
        sliders[index]->labelBelow = true;
    for (int index : pitchRow)
        sliders[index]->labelBelow = true;

    addAndMakeVisible(envelopeControls);
    // setSize calls resized() at once, so it comes last, when the knobs and graphs to be placed
    // exist.
    setSize(defaultWidth, defaultHeight);
}

GlitchMachineUI::~GlitchMachineUI() = default;

void GlitchMachineUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // Leaves the layout alone when the window is tiny or when there are too few knobs for the
    // fixed indices below.
    if (w < 50 || h < 50 || sliders.size() < GlitchProcessor::numParams)
        return;
    const float hf = (float) h;
    const auto place = [](juce::Component& c, float x, float y, float width, float height)
    { c.setBounds((int) x, (int) y, (int) width, (int) height); };

    place(thruMeter, 0, 0, meterWidth, (float) (int) (hf * 0.67f));
    place(glitchMeter, (float) (w - meterWidth), 0, meterWidth, (float) (int) (hf * 0.67f));

    // At 720 x 300, x0 is 44 and cw is 421, two thirds of the width between the meters. The viewer
    // is then 62 high and chanceArea runs from 66 down to 216.
    const float x0 = (float) (thruMeter.getWidth() + 4);
    const float cw = ((float) w - 2.0f * x0) * 2.0f / 3.0f;
    place(viewer, x0, 0, cw, hf * 2.0f / 9.0f - 4.0f);
    chanceArea = {(int) x0, viewer.getBottom() + 4, (int) cw, (int) (hf * 0.5f)};

    // Eight knobs share cw, with a gap of 4 between the two groups: k is 52, the grain knobs start
    // at 44 and the pitch knobs at 256. The 12 in top leaves room for the 10-pixel headers.
    const float k = (cw - 4.0f) * 0.125f;
    const float top = (float) (chanceArea.getBottom() + 8 + 12);
    const float x1 = x0 + 4.0f * k + 4.0f;
    for (int i = 0; i < 4; ++i)
    {
        place(*sliders[grainRow[i]], x0 + (float) i * k, top, k, hf - top);
        place(*sliders[pitchRow[i]], x1 + (float) i * k, top, k, hf - top);
    }

    const float xr = (float) (chanceArea.getRight() + 4);
    const float rw = (float) w - xr - meterWidth - 4.0f;
    // A strip of graphEdge pixels stays free at the graph's left and bottom for the knobs along
    // its edges: depth on the left, rate and skew sharing the bottom.
    place(*lfoGraph, xr + graphEdge, 0, rw - graphEdge, (float) (viewer.getHeight() - graphEdge));
    const int half = lfoGraph->getWidth() / 2 - 2;
    place(*sliders[lfoRateIndex], (float) lfoGraph->getX(), (float) lfoGraph->getBottom(), (float) half, graphEdge);
    place(*sliders[lfoSkewIndex], (float) (lfoGraph->getX() + half + 4), (float) lfoGraph->getBottom(), (float) half, graphEdge);
    place(*sliders[lfoDepthIndex], (float) (lfoGraph->getX() - graphEdge), (float) lfoGraph->getY(), graphEdge, (float) lfoGraph->getHeight());

    place(filterGraph, (float) (lfoGraph->getX() + 2), (float) chanceArea.getY(), rw - graphEdge, (float) (chanceArea.getHeight() - graphEdge));
    place(*sliders[cutoffIndex], (float) filterGraph.getX(), (float) filterGraph.getBottom(), (float) filterGraph.getWidth(), graphEdge);
    place(*sliders[resonanceIndex], (float) (filterGraph.getX() - graphEdge), (float) filterGraph.getY(), graphEdge, (float) filterGraph.getHeight());
    place(envelopeControls, (float) (filterGraph.getX() - graphEdge), (float) (filterGraph.getBottom() + graphEdge + 4), rw,
          hf - (float) (filterGraph.getBottom() + 19));

    filterGraph.getTypePicker().setVisible(true);
    filterGraph.getTypePicker().toFront(false);
    filterGraph.refreshUI();
}

void GlitchMachineUI::paintHeader(juce::Graphics& g, int firstKnob, int lastKnob, const juce::String& text)
{
    const auto& first = *sliders[firstKnob];
    const auto& last = *sliders[lastKnob];
    // The strip lies in the 10 pixels above the knobs, from the first one's left edge to the last
    // one's right edge, so both must be in one row with firstKnob on the left.
    const juce::Rectangle<float> strip((float) first.getX(), (float) (first.getY() - 10), (float) (last.getRight() - first.getX()), 10.0f);
    g.setColour(findColour(StyleSheet::accentFaintColourId));
    g.fillRoundedRectangle(strip, 4.0f);
    g.setColour(findColour(StyleSheet::accentLightColourId));
    g.setFont(juce::Font(10.0f, juce::Font::italic));
    g.drawText(text.toUpperCase(), strip.reduced(juce::jmin(10.0f, strip.getWidth() / 2.0f), 0.0f), juce::Justification::centred, false);
}

void GlitchMachineUI::paint(juce::Graphics& g)
{
    refreshColors();
    if (sliders.size() < GlitchProcessor::numParams)
        return;
    paintHeader(g, 3, 6, "Grain");
    paintHeader(g, 8, 10, "Pitch Shift");
}
