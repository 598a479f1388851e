/*
 * Shows a step sequence as a curve and lets the mouse draw into it. The graph keeps no copy of the
 * values: a press or drag writes one value at one position into the SeqMod, and the next repaint
 * samples the SeqMod again across positions 0 to 1. A timer repaints as well, so the play dot
 * moves without mouse input. The gesturing flag is raised by a press or drag and lowered on
 * release, and it picks the dot's colour while recording.
 */
#include "modulation/ui/SeqModUI.h"

#include "modulation/ui/ADSRModUI.h"
#include "modulation/ui/ModDrawing.h"
#include "modulation/ui/ModUISupport.h"

//==================================================================================================
SeqModUI::ModGraph::ModGraph(SeqMod* s) : seq(s)
{
    setEdgeFadeEnabled(true);
}

void SeqModUI::ModGraph::paint(juce::Graphics& g)
{
    refreshColors();
    // Reset ahead of the early returns, so the getters report nothing drawn when this paint stops
    // before the dot or the bars.
    lastBarWidth = 0.0f;
    lastHoveredBar = -1;
    drewDot = false;
    if (seq == nullptr)
        return;
    const int wi = getWidth();
    const float w = (float) wi, h = (float) getHeight();

    auto valueAt = [this](float position)
    { return juce::jlimit(-1.0f, 1.0f, finiteOr(seq->getAutoVal(position))); };

    if (wi > 0)
    {
        // Built with pixels across and raw values down, one sample every two pixels. Values are
        // negated because y grows downwards on screen.
        juce::Path curve;
        curve.startNewSubPath(0.0f, -valueAt(0.0f));
        for (int i = 2; i < wi; i += 2)
            curve.lineTo((float) i, -valueAt((float) i / w));
        // Two empty sub-paths keep the vertical extent at -1..1 whatever the values.
        curve.startNewSubPath(0.0f, 1.0f);
        curve.startNewSubPath(0.0f, -1.0f);
        // Maps value 1 to y = 8 and -1 to y = h - 8, and stretches x over 4 to w - 4 without
        // keeping proportions.
        curve.applyTransform(curve.getTransformToScaleToFit(4.0f, 8.0f, w - 8.0f, h - 16.0f, false, juce::Justification::centred));
        fillAndStrokeCurve(g, this, curve, h);
    }

    // A disabled or empty modulator shows its curve only: the dot, the bars and the shine are all
    // skipped.
    if (!seq->isEnabled() || seq->getType() == AutoMod::EMPTY)
        return;

    const float p = juce::jlimit(0.0f, 1.0f, finiteOr(seq->getCurrentPercentage()));
    const float v = valueAt(p);
    juce::Colour colour = juce::Colours::orange.withAlpha(0.55f);
    if (seq->isRecording())
        colour = seq->isGesturing() ? juce::Colours::red.withAlpha(0.75f) : juce::Colours::orangered.withAlpha(0.66f);
    // These are the corner of a 4 px dot, hence offsets 2 and 6 where the curve's insets are 4 and
    // 8. With h = 116 and v = 1, y is 6 and the dot's centre is at 8, right on the curve's top.
    const float x = p * (w - 8.0f) + 2.0f;
    const float y = (h - 16.0f) * (0.5f - 0.5f * v) + 6.0f;
    g.setColour(colour);
    g.fillEllipse(x, y, 4.0f, 4.0f);
    g.setColour(colour.withAlpha(1.0f));
    g.drawEllipse(x, y, 4.0f, 4.0f, 1.0f);
    drewDot = true;

    if (isMouseOver(true))
    {
        const int n = juce::roundToInt(finiteOr(seq->stepsParam->getParamValue()));
        // Guards the divisions by n below.
        if (n > 0)
        {
            const float barWidth = w / (float) n;
            lastBarWidth = barWidth;
            const float mouseX = getMouseXYRelative().toFloat().x;
            for (int k = 0; k < n; ++k)
            {
                const float x0 = (float) k / (float) n * w;
                // Bars use the full height, unlike the inset curve, so their tops match the levels
                // updateAutoFromMouse reads. Each takes the value at its step's left edge.
                const float top = h * (0.5f - 0.5f * valueAt((float) k / (float) n));
                // The right edge is excluded, so a shared edge belongs to the next bar. With w =
                // 200 and n = 4, a mouse at x = 120 lights bar 2, which spans 100 to 150.
                const bool over = mouseX >= x0 && mouseX < x0 + barWidth;
                if (over)
                    lastHoveredBar = k;
                g.setColour(juce::Colours::white.withAlpha(over ? 0.3f : 0.15f));
                g.fillRect(juce::Rectangle<float>(x0, top, barWidth, h - top));
            }
        }
    }

    paintShine(g, this);
}

void SeqModUI::ModGraph::updateAutoFromMouse(const juce::MouseEvent& e)
{
    if (seq == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;
    seq->setGesturing(true);
    // Clamped because a drag can leave the graph while the button is held. At height 100, y = 25
    // gives level 0.75, stored as 0.5.
    const float position = juce::jlimit(0.0f, 1.0f, e.position.x / (float) getWidth());
    const float level = juce::jlimit(0.0f, 1.0f, 1.0f - e.position.y / (float) getHeight());
    seq->setAutomationData(position, level * 2.0f - 1.0f);
}

void SeqModUI::ModGraph::mouseDown(const juce::MouseEvent& e)
{
    updateAutoFromMouse(e);
    repaint();
}

void SeqModUI::ModGraph::mouseDrag(const juce::MouseEvent& e)
{
    updateAutoFromMouse(e);
    repaint();
}

void SeqModUI::ModGraph::mouseUp(const juce::MouseEvent&)
{
    if (seq != nullptr)
        seq->setGesturing(false);
}

//==================================================================================================
SeqModUI::SeqModUI(SeqMod* s)
    : AutoModUI(s), seq(s), length(s->lengthParam), steps(s->stepsParam), anchor(s->destParam), amount(s->amtParam), shape(s->shapeParam),
      skew(s->skewParam), sync(s->syncParam), range(s->rangeParam), graph(s)
{
    graph.startTimer(ModGraph::timerMs);
    addAndMakeVisible(graph);
    for (auto* knob : {&length, &steps, &shape, &amount, &anchor, &skew, &sync, &range})
        addAndMakeVisible(knob);
    addAndMakeVisible(clearButton);
    labelKnob(sync, {});
    labelKnob(range, {});

    clearButton.setTooltip("Clear Automation: Reset all sequence steps to zero.");
    clearButton.onClick = [this]
    { seq->clearAutomation(0.0f); };
    length.setTooltip("Sequence Length: Adjust the number of bars or beats.");
    steps.setTooltip("Divisions: Adjust the number of steps per beat.");
    anchor.setTooltip("Slope Anchor: Adjust the timing of the slope inflection point.");
    amount.setTooltip("Slope Amount: Adjust the intensity of the slope curves.");
    shape.setTooltip("Slope Shape: Choose the curve shape between steps.");
    skew.setTooltip("Shape Control: Modulate the step sequence shape.");
    sync.setTooltip("Sync: Lock the sequence to host tempo.");
    range.setTooltip("Range: Adjust the vertical range of the sequence.");

    // Every press inside the editor, its children's included, reaches mouseDown once.
    removeMouseListener(this);
    addMouseListener(this, true);
}

SeqModUI::~SeqModUI()
{
    removeMouseListener(this);
}

void SeqModUI::mouseDown(const juce::MouseEvent&)
{
    seq->setWasRecorded(false);
}

void SeqModUI::resized()
{
    const float w = (float) getWidth();
    const int h = getHeight();
    graph.setBounds(4, 0, getWidth() - 8, (int) (0.6f * (float) h));
    const float b = w / 3.5f;
    // Below 35 px of width only the graph is laid out; the knobs and the clear button keep their
    // previous bounds.
    if (b < 10.0f)
        return;
    for (auto* knob : {&length, &anchor, &shape})
        knob->labelOnly = true;
    const int top = graph.getBottom() + 4;
    // Seven columns: six controls and the stacked "Sync" and "Range" knobs, which need a whole
    // column for their names.
    const float c = w / 7.0f;
    // The height left under the graph. At 350 by 200 the graph is 120 high, top is 124 and r is
    // 76, so columns are 50 wide and "Sync" and "Range" get 38 each.
    const int r = h - top;
    const int ci = (int) c;
    length.setBounds(0, top, ci, r);
    steps.setBounds((int) c, top, ci, r);
    anchor.setBounds((int) (2.0f * c), top, ci, r);
    amount.setBounds((int) (3.0f * c), top, ci, r);
    shape.setBounds((int) (4.0f * c), top, ci, r);
    skew.setBounds((int) (5.0f * c), top, ci, r);
    sync.setBounds((int) (6.0f * c), top, ci, r / 2);
    range.setBounds((int) (6.0f * c), top + r / 2, ci, r / 2);
    // Has to follow the setBounds calls, as the font is chosen from the label's current width.
    modui::fitNameLabel(sync);
    modui::fitNameLabel(range);
    // The column rule leaves the clear button no room (c is always below b), so it sits over the
    // graph's top-right corner where "every step to zero" stays reachable.
    clearButton.setBounds(graph.getRight() - 20, 2, 16, 16);
}

void SeqModUI::paint(juce::Graphics&)
{
    refreshColors();
}
