/*
 * Binds six controls and a wave graph to the parameters of one LFO modulator and lays them out.
 * The constructor connects everything once; resized() gives the graph the top 60 % of the height
 * and splits the strip below it into five equal columns.
 */
#include "modulation/ui/WaveGenModUI.h"

#include "modulation/ui/ADSRModUI.h"

WaveGenModUI::WaveGenModUI(WaveGenMod* l)
    : AutoModUI(l), lfo(l), freq(l->freqParam), amp(l->ampParam), skew(l->skewParam), phase(l->phaseParam), sync(l->syncParam),
      range(l->rangeParam), graph(l->getWaveGenerator())
{
    // Must stay in the order of `knobs` in the header: the loop below pairs tips and controls by
    // index.
    const char* tips[numKnobs] = {"Frequency\nAdjust the speed of the LFO.", "Amplitude\nAdjust the depth of the modulation.",
                                  "Skew\nAdjust the symmetry of the waveform.", "Phase\nAdjust the starting point of the waveform.",
                                  "Sync\nLock the LFO to host tempo.", "Range\nAdjust the vertical range of the modulation."};
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        addAndMakeVisible(*knobs[i]);
        labelKnob(*knobs[i], {});
        knobs[i]->setTooltip(tips[i]);
    }
    addAndMakeVisible(graph);
    graph.linkXY(lfo->freqParam, lfo->ampParam);
}

WaveGenModUI::~WaveGenModUI() = default;

void WaveGenModUI::resized()
{
    const float w = (float) getWidth();
    const int h = getHeight();
    graph.setBounds(4, 0, getWidth() - 8, (int) (0.6f * (float) h));
    // Five columns: four knobs and the stacked "Sync" and "Range" switches, whose names need
    // a column as wide as a knob's.
    const float b = w / 5.0f;
    // At widths under 50 the controls keep their earlier bounds; the graph has already been
    // resized.
    if (b < 10.0f)
        return;
    const int top = graph.getBottom() + 4;
    const int r = h - top;
    const int k = (int) b;
    freq.setBounds(0, top, k, r);
    amp.setBounds(k, top, k, r);
    skew.setBounds((int) (2.0f * b), top, k, r);
    phase.setBounds((int) (3.0f * b), top, k, r);
    // At width 300, b is 60: the switches start at 242 and are 58 wide.
    const int x5 = (int) (4.0f * b + 2.0f);
    sync.setBounds(x5, top, (int) (b - 2.0f), r / 2);
    range.setBounds(x5, top + r / 2, (int) (b - 2.0f), r / 2);
}

void WaveGenModUI::paint(juce::Graphics&)
{
    refreshColors();
}
