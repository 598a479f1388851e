/*
 * Draws the follower's recent history and lays out its editor. A timer triggers repaints, and each
 * paint first drains the processor's queues into two fixed-length rings, then builds both traces
 * from them. The graph and the editor hold plain pointers to the processor, so it must outlive
 * them.
 */
#include "effects/dynamics/EnvFollowerUI.h"

#include "modulation/ui/ModDrawing.h"

EnvGraph::EnvGraph(EnvFollowerProcessor* p, MidiParam* threshold) : processor(p), thresholdParam(threshold)
{
    // The rings are filled to full length at once, so paint can index any slot before data arrives
    // and the modulo by the ring size never divides by zero.
    levelHistory.insertMultiple(0, 0.0f, historyLength);
    envelopeHistory.insertMultiple(0, 0.0f, historyLength);
    startTimer(refreshIntervalMs);
}

EnvGraph::~EnvGraph()
{
    stopTimer();
}

void EnvGraph::setThresholdFrom(const juce::MouseEvent& e)
{
    if (thresholdParam == nullptr || getHeight() <= 0)
        return;
    // The height is inverted because y grows downwards: y = 30 in a graph 120 high sets 0.75. The
    // limit matters for drags, which keep reporting positions outside the component.
    thresholdParam->updateValue(juce::jlimit(0.0f, 1.0f, 1.0f - (float) e.getPosition().y / (float) getHeight()));
}

void EnvGraph::mouseDown(const juce::MouseEvent& e)
{
    setThresholdFrom(e);
}

void EnvGraph::mouseDrag(const juce::MouseEvent& e)
{
    setThresholdFrom(e);
}

void EnvGraph::readQueues()
{
    if (processor == nullptr)
        return;
    auto drain = [](LockFreeQueue* queue, juce::Array<float>& ring, int& pos)
    {
        // The position moves on by the number of values read and wraps: 290 plus 20 in a ring of
        // 300 becomes 10.
        if (queue != nullptr && queue->getNumReady() > 0)
            pos = (pos + queue->readToArray(&ring, pos)) % ring.size();
    };
    drain(processor->levelQueue.get(), levelHistory, levelWritePos);
    drain(processor->envelopeQueue.get(), envelopeHistory, envelopeWritePos);
}

float EnvGraph::getFloorDb() const
{
    if (thresholdParam == nullptr)
        return -100.0f;
    // A threshold of -40 gives a floor of -55, while -90 would give -105 and is held at -100.
    return juce::jlimit(-100.0f, 0.0f, thresholdParam->getParamValue() - floorBelowThresholdDb);
}

void EnvGraph::paint(juce::Graphics& g)
{
    refreshColors();
    g.fillAll(findColour(StyleSheet::deepBackgroundColourId));
    readQueues();

    const int w = getWidth(), h = getHeight();
    const int third = h / 3, twoThirds = 2 * h / 3;
    const float t = getFloorDb();

    juce::Path level, envelope;
    // These lone points at the origin draw nothing but count towards the path's bounds. Together
    // with the starting points below they keep zero and the floor, or zero and one, inside the
    // area that is scaled, so the scale does not depend on the trace alone.
    level.startNewSubPath(0.0f, 0.0f);
    level.startNewSubPath(0.0f, -t);
    envelope.startNewSubPath(0.0f, 0.0f);
    envelope.startNewSubPath(0.0f, 1.0f);
    for (int i = 0; i < historyLength; ++i)
    {
        level.lineTo((float) i, -juce::jmax(levelHistory[(levelWritePos + i + 1) % historyLength], t));
        envelope.lineTo((float) i, envelopeHistory[(envelopeWritePos + i + 1) % historyLength]);
    }
    level.lineTo((float) (historyLength - 1), -t);
    level.closeSubPath();
    envelope.lineTo((float) (historyLength - 1), 1.0f);

    // Scaling divides by the path's height, so a nearly flat path ends the painting here with only
    // the background drawn.
    if (level.getBounds().getHeight() < 0.01f || envelope.getBounds().getHeight() < 0.01f)
        return;

    // Each axis is stretched on its own. At a height of 120 the level fills y 40 to 112 and the
    // envelope y 8 to 48, so the two areas overlap slightly.
    level.applyTransform(level.getTransformToScaleToFit(4.0f, (float) third, (float) (w - 8), (float) (twoThirds - 8), false));
    envelope.applyTransform(envelope.getTransformToScaleToFit(4.0f, 8.0f, (float) (w - 8), (float) third, false));

    const juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved;
    g.setColour(findColour(StyleSheet::textColourId).withBrightness(0.4f));
    g.strokePath(level, juce::PathStrokeType(0.7f, joint, juce::PathStrokeType::butt));
    g.setColour(findColour(StyleSheet::accentColourId).withBrightness(0.4f));
    g.strokePath(envelope, juce::PathStrokeType(1.1f, joint, juce::PathStrokeType::butt));

    // The grey line sits at the bottom edge whatever the threshold.
    const float lineY = (float) (third + twoThirds);
    g.setColour(juce::Colours::lightgrey.withAlpha(0.77f));
    g.drawLine(0.0f, lineY, (float) w, lineY);

    paintShine(g, this);
}

//==================================================================================================
EnvFollowerUI::EnvFollowerUI(EnvFollowerProcessor* p) : graph(p, nullptr), processor(p)
{
    for (int i = 0; i < processor->getNumParams(); ++i)
        addAndMakeVisible(sliders.add(new QM_Slider(processor->getMidiParam(i))));
    addAndMakeVisible(graph);
    // Setting the size calls resized, so it comes after the sliders and the graph have been added.
    setSize(defaultWidth, defaultHeight);
}

EnvFollowerUI::~EnvFollowerUI() = default;

void EnvFollowerUI::resized()
{
    const int w = getWidth(), h = getHeight();
    graph.setBounds(0, 0, w, h / 2);
    if (sliders.isEmpty())
        return;
    // The empty check above protects this division. Whole-pixel widths leave any remainder at the
    // right: 500 pixels for eight sliders gives 62 each and 4 unused.
    const int s = w / sliders.size();
    for (int i = 0; i < sliders.size(); ++i)
    {
        sliders[i]->setVisible(true);
        sliders[i]->setBounds(i * s, h / 2, s, h / 2);
    }
}

// Declared with the processor; made here because it is a component.
EnvGraph* EnvFollowerProcessor::getGraph()
{
    return new EnvGraph(this, nullptr);
}
