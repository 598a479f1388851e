/*
 * Builds and lays out the editors of four LFO effects. Each constructor first fills its slider
 * array through addSliders, so a slider's index is its parameter's index, then readies its graph,
 * and calls setSize last. That call runs resized(), which dereferences the graph and looks sliders
 * up by the processor's index constants. The chorus and vibrato share one knob-row calculation,
 * while the flanger and tremolo wrap bars around their graphs.
 */
#include "effects/time/LfoEffectsUI.h"

#include "ui/editor/AP_Editor.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

namespace lfofx
{
// The colours go into the application-wide default look, and are skipped when that look is not a
// StyleSheet. They are set before the frame is constructed. Unless both width and height are
// positive, the native editor keeps the size its own constructor chose.
AP_Editor* makeEditor(InternalPlugin& processor, juce::Colour named, juce::Component* nativeUI, int width, int height)
{
    if (auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel()))
        look->buildColors(named.interpolatedWith(juce::Colours::violet, 0.8f).withBrightness(0.1f));
    if (width > 0 && height > 0)
        nativeUI->setSize(width, height);
    return new AP_Editor(nativeUI, &processor);
}

void addSliders(juce::Component& owner, InternalPlugin& processor, juce::OwnedArray<QM_Slider>& sliders, bool refreshLabels)
{
    // The array owns the sliders; the owner component only shows them. Adding them in parameter
    // order is what makes sliders[P::mixIndex] and the like valid in the resized() methods.
    for (int i = 0; i < processor.getNumParams(); ++i)
    {
        auto* slider = sliders.add(new QM_Slider(processor.getMidiParam(i)));
        owner.addAndMakeVisible(slider);
        if (refreshLabels)
            slider->refreshLabel();
    }
}
} // namespace lfofx

namespace
{
// The knob row under a half-height graph: y, the cell width and the knob height.
struct KnobRow
{
    int y, sw, sh;
    float q;
};

// The width is divided as integers before it becomes a float, so q is already whole and leftover
// pixels stay empty at the right. For 450 x 200 and 4 cells: q = 112, y = 104, height 92, and the
// last knob ends at 448.
KnobRow knobRowUnder(int w, int h, int cells)
{
    KnobRow row{};
    row.y = (int) ((float) (h / 2) + 4.0f);
    row.q = (float) (w / cells);
    row.sw = (int) row.q;
    row.sh = (int) ((float) (h / 2) - 8.0f);
    return row;
}

void place(juce::OwnedArray<QM_Slider>& sliders, int index, int x, int y, int w, int h)
{
    // OwnedArray returns null for an index out of range, so a parameter without a slider is
    // skipped.
    if (auto* s = sliders[index])
        s->setBounds(x, y, w, h);
}
} // namespace

//==================================================================================================
ChorusUI::ChorusUI(ChorusProcessor* p) : processor(p)
{
    lfofx::addSliders(*this, *processor, sliders, false);
    graph.reset(processor->lfo.getGraph());
    addAndMakeVisible(*graph);
    setSize(defaultWidth, defaultHeight);
}

ChorusUI::~ChorusUI() = default;

// Adding the ring length before the modulo keeps the distance positive when the writer has wrapped
// and the reader has not. No delay lands on the centre, and longer delays move left, reaching x =
// 0 at a quarter of the ring and going negative beyond it. With ring 1000, write 25, read 900 and
// w = 450: distance 125, m = -0.25, x = 112.
int ChorusUI::delayMarkerX(int w, float ringLength, float writePosition, float readPosition)
{
    // Tested after truncation, since the modulo below would divide by zero for a length under one
    // sample.
    const int length = (int) ringLength;
    if (length <= 0)
        return w / 2;
    const float m = (float) (((int) (writePosition - readPosition + ringLength)) % length) / (ringLength * -0.5f);
    return (int) ((double) w * ((double) m + 0.5));
}

// Drawn after the children because the graph covers the top half and would hide lines drawn in
// paint(). The delay line comes second, so it covers the white one when both fall on the centre.
void ChorusUI::paintOverChildren(juce::Graphics& g)
{
    const int w = getWidth();
    g.setColour(juce::Colours::white);
    g.drawVerticalLine(w / 2, 0.0f, (float) markerHeight);
    const int x = delayMarkerX(w, (float) processor->getRingLength(), processor->getWritePosition(), processor->getReadPosition());
    g.setColour(juce::Colours::yellowgreen);
    g.drawVerticalLine(x, 0.0f, (float) markerHeight);
}

void ChorusUI::resized()
{
    const int w = getWidth(), h = getHeight();
    graph->setBounds(0, 0, w, h / 2);
    const auto row = knobRowUnder(w, h, 4);
    using P = ChorusProcessor;
    place(sliders, P::mixIndex, 0, row.y, row.sw, row.sh);
    place(sliders, P::freqIndex, row.sw, row.y, row.sw, row.sh);
    place(sliders, P::delayIndex, (int) (2.0f * row.q), row.y, row.sw, row.sh);
    place(sliders, P::depthIndex, (int) (3.0f * row.q), row.y, row.sw, row.sh);
}

//==================================================================================================
FlangerUI::FlangerUI(FlangerProcessor* p)
    : processor(p),
      waveGraph(p->lfo.getWaveGenerator()),
      goniometer(p->getLockFreeQueue(0), p->getLockFreeQueue(1))
{
    setWantsKeyboardFocus(false);
    setTooltip("Flanger\nA flanger creates a subtle audio doubling effect.  We use stereo spreading and feedback to heighten the effect.");
    lfofx::addSliders(*this, *processor, sliders, true);
    waveGraph.linkXY(processor, FlangerProcessor::freqIndex, FlangerProcessor::depthIndex);
    addAndMakeVisible(waveGraph);
    goniometer.linkXY(processor, FlangerProcessor::feedbackIndex, FlangerProcessor::spreadIndex);
    addAndMakeVisible(goniometer);
    setSize(defaultWidth, defaultHeight);
}

FlangerUI::~FlangerUI() = default;

void FlangerUI::resized()
{
    using P = FlangerProcessor;
    const int w = getWidth(), h = getHeight();
    // The graph is placed first, as the bars and knobs below take their positions from its bounds.
    // The 15 pixels at its left hold the upright depth bar.
    waveGraph.setBounds(15, 0, w / 2 - 20, (int) ((float) h * 0.55f));
    const auto graph = waveGraph.getBounds();
    place(sliders, P::freqIndex, graph.getX(), graph.getBottom(), graph.getWidth(), 15);
    place(sliders, P::depthIndex, graph.getX() - 15, 0, 15, graph.getHeight());

    // Knobs as high as the space under the "Freq" bar, at most a quarter of the graph's width.
    const int y = (int) ((float) (graph.getBottom() + 15) + 4.0f);
    // At 500 x 200 the graph is 230 wide and ends at 110, so y = 129 and k = min(71, 57) = 57. The
    // four knobs then run from 15 to 243, within the graph's right edge at 245.
    const float k = juce::jmin((float) (h - y), (float) (graph.getWidth() / 4));
    const int s = (int) k;
    place(sliders, P::mixIndex, 15, y, s, s);
    place(sliders, P::warpIndex, (int) (15.0f + k), y, s, s);
    place(sliders, P::toneIndex, (int) (2.0f * k + 15.0f), y, s, s);
    place(sliders, P::toneDepthIndex, (int) (3.0f * k + 15.0f), y, s, s);

    // The gap of 25 holds the 15-pixel spread bar and leaves 10 pixels clear beside the wave
    // graph.
    const int x0 = graph.getRight() + 25;
    goniometer.setBounds(x0, 0, w - x0, h - 15);
    const auto gonio = goniometer.getBounds();
    place(sliders, P::spreadIndex, gonio.getX() - 15, 0, 15, h - 15);
    place(sliders, P::feedbackIndex, x0, gonio.getBottom(), gonio.getWidth(), 15);
}

//==================================================================================================
VibratoUI::VibratoUI(VibratoProcessor* p) : processor(p)
{
    setWantsKeyboardFocus(false);
    lfofx::addSliders(*this, *processor, sliders, true);
    graph.reset(processor->lfo.getGraph());
    // The vertical drag is the vibrato's own depth: the LFO itself runs at full amplitude.
    graph->linkXY(processor->getMidiParam(VibratoProcessor::freqIndex), processor->getMidiParam(VibratoProcessor::depthIndex));
    addAndMakeVisible(*graph);
    setSize(defaultWidth, defaultHeight);
}

VibratoUI::~VibratoUI() = default;

void VibratoUI::resized()
{
    using P = VibratoProcessor;
    const int w = getWidth(), h = getHeight();
    graph->setBounds(0, 0, w, h / 2);
    // Five cells here, so the default width of 450 divides exactly into 90 pixels each.
    const auto row = knobRowUnder(w, h, 5);
    place(sliders, P::mixIndex, 0, row.y, row.sw, row.sh);
    place(sliders, P::freqIndex, row.sw, row.y, row.sw, row.sh);
    place(sliders, P::delayIndex, (int) (2.0f * row.q), row.y, row.sw, row.sh);
    place(sliders, P::depthIndex, (int) (3.0f * row.q), row.y, row.sw, row.sh);
    place(sliders, P::skewIndex, (int) (4.0f * row.q), row.y, row.sw, row.sh);
}

//==================================================================================================
TremoloUI::TremoloUI(TremoloProcessor* p) : processor(p)
{
    setWantsKeyboardFocus(false);
    setTooltip("Tremolo\nThe level rises and falls with the LFO's wave; drag the wave to set its rate and depth.");
    lfofx::addSliders(*this, *processor, sliders, true);
    graph.reset(processor->lfo.getGraph());
    addAndMakeVisible(*graph);
    setSize(defaultWidth, defaultHeight);
}

TremoloUI::~TremoloUI() = default;

void TremoloUI::resized()
{
    using P = TremoloProcessor;
    const int w = getWidth(), h = getHeight();
    place(sliders, P::skewIndex, 20, 0, w / 2 - 25, 20);
    place(sliders, P::mixIndex, w / 2 + 25, 0, w / 2 - 25, 20);
    place(sliders, P::depthIndex, 0, 25, 20, h - 45);
    // Leaves 25 pixels above for the top bars and 20 below for the frequency bar: at a height of
    // 200 the graph spans 25 to 180 and the bar ends at 200.
    graph->setBounds(20, 25, w - 25, h - 45);
    place(sliders, P::freqIndex, graph->getX(), graph->getBottom(), graph->getWidth(), 20);
}
