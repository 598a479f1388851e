/*
 * Draws an oscillator's waveform and keeps a small wave picker in step with the oscillator's type.
 * On a refresh a ring of samples is filled, either computed around the generator's current phase
 * or read from the level queue, then traced as a path, filled, stroked and presented by swapping
 * the image index. Type changes meet in changeListenerCallback, where comparing types before
 * writing stops them from circling. The ring gets its size in resized(), so before the first real
 * layout there is nothing to trace.
 */
#include "ui/graphs/WaveGeneratorGraph.h"

#include "modulation/WaveGenProcessor.h"
#include "ui/graphs/GraphSupport.h"

WaveGeneratorGraph::WaveGeneratorGraph(std::shared_ptr<WaveGenerator> g) : XY_Graph(nullptr, -1, -1)
{
    addChildComponent(picker);
    // The generator's type is adopted before the graph listens to the picker, so this first change
    // is not taken for a pick by the user.
    setWaveGenerator(std::move(g));
    picker.addChangeListener(this);
    picker.addMouseListener(&pickerExit, false);
    refreshUI();
    picker.setVisible(false);
    setMouseCursor(juce::MouseCursor::DraggingHandCursor);
}

WaveGeneratorGraph::~WaveGeneratorGraph()
{
    // The fades act on the picker, a member, so they stop before it is destroyed. The generator is
    // shared and may live on, so the graph must leave its listener list.
    animator.cancelAllAnimations(false);
    picker.removeMouseListener(&pickerExit);
    picker.removeChangeListener(this);
    if (generator != nullptr)
        generator->removeChangeListener(this);
}

void WaveGeneratorGraph::pickerTakesGenerator()
{
    if (generator == nullptr)
        return;
    const int type = generator->waveType.load();
    if (type != picker.getWaveType())
    {
        picker.showWaveType(type);
        picker.sendChangeMessage();
        picker.repaint();
    }
}

void WaveGeneratorGraph::setWaveGenerator(std::shared_ptr<WaveGenerator> g)
{
    if (generator != nullptr)
        generator->removeChangeListener(this);
    generator = std::move(g);
    if (generator != nullptr)
        generator->addChangeListener(this);
    pickerTakesGenerator();
    picker.setWaveGenerator(generator);
}

void WaveGeneratorGraph::refreshUI()
{
    if (!ovlin::graphs::passesRefreshGate(*this, *waveSharedData))
        return;
    pickerTakesGenerator();
}

void WaveGeneratorGraph::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (guard)
        return;
    if (source == &picker)
    {
        // The picker's message sent by pickerTakesGenerator arrives later, finds the types equal
        // and so writes nothing back.
        if (generator != nullptr && generator->waveType.load() != picker.getWaveType())
            generator->waveType.store(picker.getWaveType());
        return;
    }
    if (generator != nullptr && source == generator.get())
    {
        guard = true;
        pickerTakesGenerator();
        repaint();
        guard = false;
    }
}

void WaveGeneratorGraph::resized()
{
    if (getWidth() <= 10 || getHeight() <= 10)
        return;
    XY_Graph::resized();
    // One slot for each pixel column, so slot i is drawn at x = i; a resize drops the recorded
    // trace and starts from zeros.
    ringSize = getWidth();
    ring.clearQuick();
    ring.insertMultiple(0, 0.0f, ringSize);
    writeIndex = 0;
    picker.setBounds(getWidth() - 32, 2, 30, 17);
}

void WaveGeneratorGraph::mouseEnter(const juce::MouseEvent&) { animator.fadeIn(&picker, 250); }

void WaveGeneratorGraph::mouseExit(const juce::MouseEvent& e)
{
    // Leaving onto the picker counts as staying: while the exit is delivered the framework may
    // still report the old pointer position, so the exit's own position decides too.
    if (isMouseOver(true) || picker.getBounds().toFloat().contains(e.position))
        return;
    animator.fadeOut(&picker, 1000);
}

void WaveGeneratorGraph::refreshGraph()
{
    if (!ovlin::graphs::passesRefreshGate(*this, *waveSharedData))
        return;
    refreshColors();
    if (generator == nullptr)
        return;

    const int n = ring.size();
    if (levelQueue != nullptr)
    {
        if (n > 0)
        {
            const int copied = levelQueue->readToArray(&ring, writeIndex);
            // The index now stands on the oldest sample, so drawing from it puts the newest at the
            // right. With 300 slots, an index of 290 and 20 samples copied, it becomes 10.
            writeIndex = (writeIndex + copied) % juce::jmax(1, ringSize);
        }
    }
    else if (n > 1)
    {
        const float twoPi = juce::MathConstants<float>::twoPi;
        // The current phase sits in the middle of the window. At phase 0 with a span of 2 the
        // first pixel asks for -1, which fmod leaves negative, so a full turn is added and gives
        // about 5.28.
        const float span = (float) n * 100.0f * generator->getCurrentAngleStep();
        const float p0 = generator->getCurrentPhase() - span / 2.0f;
        for (int i = 0; i < n; ++i)
        {
            float phase = std::fmod((float) i / (float) (n - 1) * span + p0, twoPi);
            if (phase < 0.0f)
                phase += twoPi;
            ring.setUnchecked(i, -generator->getValueAt(phase, 1.0f));
        }
    }

    const float H = (float) getHeight();
    // With 2.4 and H = 116, v = 0 lands at 58, the middle, v = -1 near 16 and v = 1 near 100. With
    // 1.4 the same height covers -1.2 to 0.2, which suits a wave that stays on one side of zero.
    const float d = generator->displayRange.load() == 1.0f ? 1.4f : 2.4f;
    auto* y = getYParam();
    const float scale = y != nullptr && y->getParam() != nullptr ? y->getParamValueProp() : 1.0f;
    juce::Path trace;
    ovlin::graphs::GappedPathBuilder builder{trace};
    for (int i = 0; i < n; ++i)
    {
        const float v = (ringSize > 0 ? ring[(writeIndex + i) % ringSize] : 0.0f) * scale;
        builder.add((float) i, (v + 1.2f) / d * (H - 16.0f) + 8.0f);
    }
    const auto traceBounds = trace.getBounds();
    juce::Path framed(trace);
    framed.startNewSubPath(0.0f, 1.0f);
    framed.startNewSubPath(0.0f, -1.0f);
    lastTrace = trace;

    auto& back = backImage();
    back.clear(back.getBounds());
    juce::Graphics g(back);

    if (getWidth() >= 20 && getHeight() >= 10 && !trace.isEmpty() && (traceBounds.getWidth() > 0.0f || traceBounds.getHeight() > 0.0f))
    {
        const auto deep = findColour(StyleSheet::deepBackgroundColourId);
        // Brightness moves half its range away from the background and wraps, so the trace stands
        // out on dark and light styles alike: 0.1 becomes 0.6, 0.7 becomes 0.2.
        float brightness = deep.getBrightness() + 0.5f;
        brightness -= std::floor(brightness);
        const auto k = deep.withBrightness(brightness);
        const float mid = H / 2.0f;

        juce::Path fill;
        fill.startNewSubPath(traceBounds.getX(), mid);
        for (int i = 0; i < n; ++i)
        {
            const float v = (ringSize > 0 ? ring[(writeIndex + i) % ringSize] : 0.0f) * scale;
            const float py = (v + 1.2f) / d * (H - 16.0f) + 8.0f;
            if (std::isfinite(py))
                fill.lineTo((float) i, py);
        }
        fill.lineTo(traceBounds.getRight(), mid);
        fill.closeSubPath();
        auto end = k.withAlpha(0.4f).withRotatedHue(0.1f);
        if (mid >= H - 1.0f)
            end = end.withAlpha(0.0f);
        juce::ColourGradient vertical(end, 0.0f, 0.0f, end, 0.0f, H, false);
        vertical.addColour(juce::jlimit(0.01, 0.99, (double) (mid / H)), k.withAlpha(0.0f));
        g.setGradientFill(vertical);
        g.fillPath(fill);

        juce::ColourGradient radial(k, (float) getWidth() / 2.0f, mid, k.withRotatedHue(0.2f).withAlpha(0.2f), 0.0f, 0.0f, true);
        radial.addColour(0.7, k.withAlpha(0.8f));
        g.setGradientFill(radial);
        g.strokePath(framed, juce::PathStrokeType(1.5f));
    }

    juce::ColourGradient horizontal(juce::Colours::transparentBlack, 0.0f, 0.0f, juce::Colours::transparentBlack, (float) getWidth(), 0.0f, false);
    // Two stops a thousandth apart make a hard change at the centre: the left half rises to the
    // accent colour, the right half starts from the background colour and fades out.
    horizontal.addColour(0.5, findColour(StyleSheet::accentColourId));
    horizontal.addColour(0.501, findColour(StyleSheet::deepBackgroundColourId).withAlpha(0.75f));
    g.setGradientFill(horizontal);
    g.strokePath(framed, juce::PathStrokeType(1.75f));

    setCurrentImage(1 - getCurrentImageIndex());
}

//==================================================================================================
// Declared with the oscillator processor; defined here because it builds an editor component.
WaveGeneratorGraph* WaveGenProcessor::getGraph()
{
    // Nothing here keeps the new graph, so the caller has to own it. It is built without
    // parameters and gets them from linkXY.
    auto* graph = new WaveGeneratorGraph(waveGen);
    graph->linkXY(getMidiParam(freqIndex), getMidiParam(ampIndex));
    graph->setLevelQueue(levelQueue);
    return graph;
}
