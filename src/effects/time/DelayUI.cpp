/*
 * Builds the delay's panel: one slider for each parameter and one filter graph for each tap, with
 * a window maker that sets the colours first. Sliders are kept at the index of their parameter, so
 * layout and relabelling find them by the same arithmetic as the processor. The panel listens to
 * the processor, and its asynchronous update copies the current filter names and tooltips onto the
 * sliders.
 */
#include "effects/time/DelayUI.h"

#include "ui/editor/AP_Editor.h"
#include "ui/look/StyleSheet.h"

namespace
{
// Comparing first avoids refreshing the label when an update brings the same name again.
void relabel(QM_Slider& slider, const juce::String& text)
{
    if (slider.getName() != text)
    {
        slider.setName(text);
        slider.refreshLabel();
    }
}

int tapParam(int tap, DelayProcessor::TapParam which)
{
    return DelayProcessor::firstTapParam + DelayProcessor::paramsPerTap * tap + (int) which;
}
} // namespace

juce::Colour DelayUI::seedColour()
{
    return juce::Colours::green.interpolatedWith(juce::Colours::brown, 0.33f).withBrightness(0.05f);
}

juce::AudioProcessorEditor* DelayUI::makeWindow(DelayProcessor& processor)
{
    // The colours are built before the editor is created so that its components already find them
    // in the default look.
    if (auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel()))
        look->buildColors(seedColour());
    // The qualified call picks the base class's editor; an unqualified one would dispatch to
    // DelayProcessor's own override.
    auto* editor = processor.InternalPlugin::createEditor();
    if (auto* window = dynamic_cast<AP_Editor*>(editor))
        window->getFrame().setModBarVisible(true);
    return editor;
}

// Turns "Freq 1" into "Freq" and "LFO Freq 2" into "Freq". The suffix includes the space, so a
// name ending in "11" keeps its digits.
juce::String DelayUI::labelFor(const juce::String& hostName)
{
    auto text = hostName;
    if (text.endsWith(" 1") || text.endsWith(" 2"))
        text = text.dropLastCharacters(2);
    if (text.startsWith("LFO "))
        text = text.substring(4);
    return text;
}

DelayUI::DelayUI(DelayProcessor* p) : processor(p)
{
    for (int i = 0; i < processor->getNumParams(); ++i)
    {
        auto* param = processor->getMidiParam(i);
        // A slider is added even for a null parameter, because skipping one would shift the index
        // of all that follow.
        auto* slider = sliders.add(new QM_Slider(param));
        if (param != nullptr)
        {
            // Relabelled in two steps, each only when it changes the text.
            const auto host = param->getHostName();
            auto text = host;
            if (text.endsWith(" 1") || text.endsWith(" 2"))
                text = text.dropLastCharacters(2);
            relabel(*slider, text);
            if (text.startsWith("LFO "))
                relabel(*slider, text.substring(4));
        }
        addAndMakeVisible(slider);
    }

    for (int t = 0; t < DelayProcessor::numTaps; ++t)
    {
        auto* graph = graphs.add(new FilterGraph(processor->getTap(t)));
        addAndMakeVisible(graph);
        graph->getTypePicker().setVisible(true);
        graph->getTypePicker().toFront(false);
        graph->refreshUI();
        // Bound by parameter: binding by index would make the delay the graph's processor, which
        // must stay the tap.
        graph->linkXY(processor->getMidiParam(tapParam(t, DelayProcessor::tapFreq)), processor->getMidiParam(tapParam(t, DelayProcessor::tapRes)));
    }

    processor->addChangeListener(this);
    setSize(defaultWidth, defaultHeight);
}

DelayUI::~DelayUI()
{
    // The listener comes off first so that no change message reaches a panel being taken apart.
    // The pending update is cancelled before the base classes go, since it would otherwise run on
    // a deleted object.
    processor->removeChangeListener(this);
    for (int i = graphs.size(); --i >= 0;)
        graphs.remove(i);
    for (int i = sliders.size(); --i >= 0;)
        sliders.remove(i);
    cancelPendingUpdate();
}

void DelayUI::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w < 100 || h < 200 || graphs.size() < DelayProcessor::numTaps)
        return;
    auto place = [this](int index, int x, int y, int width, int height)
    {
        if (auto* s = sliders[index])
            s->setBounds(x, y, width, height);
    };

    // Fifty pixels on the right are kept for Wet and Dry. At 450 by 300, c is 100 and r is 20; the
    // second tap starts at x = 204, and each graph is 220 high, which leaves two rows of 20
    // beneath it for the filter controls.
    const int c = (w - 50) / 4;
    const int r = juce::jmin(h / 12, 20);
    const int y0 = 2 * r; // the bottom of tap 1's time knob
    for (int t = 0; t < DelayProcessor::numTaps; ++t)
    {
        const int x0 = (int) ((double) ((w - 50) - 8) * 0.5 + 8.0) * t;
        place(tapParam(t, DelayProcessor::tapLevel), x0, 0, c, r);
        place(tapParam(t, DelayProcessor::tapFeedback), x0 + c, 0, c, r);
        place(tapParam(t, DelayProcessor::tapPan), x0, r, c, r);
        place(tapParam(t, DelayProcessor::tapTime), x0 + c, r, c, r);

        auto* graph = graphs[t];
        graph->setBounds(x0, y0, 2 * c, h - 2 * r - y0);
        const int gx = graph->getX(), gy = graph->getBottom(), half = graph->getWidth() / 2;
        place(tapParam(t, DelayProcessor::tapFreq), gx, gy, half, r);
        place(tapParam(t, DelayProcessor::tapRes), gx + half, gy, half, r);
        place(tapParam(t, DelayProcessor::tapFilterGain), gx, gy + r, half, r);
        place(tapParam(t, DelayProcessor::tapFilterShape), gx + half, gy + r, half, r);
    }
    const auto first = graphs[0]->getBounds();
    place(2, w - 42, first.getY(), 20, first.getHeight());
    place(1, w - 22, first.getY(), 20, first.getHeight());
}

void DelayUI::handleAsyncUpdate()
{
    for (int t = 0; t < DelayProcessor::numTaps; ++t)
    {
        auto* tap = processor->getTap(t);
        if (tap == nullptr)
            continue;
        for (int k = 0; k < 4; ++k)
        {
            // The text comes straight from the tap's filter, so it carries no tap number. An empty
            // tooltip leaves the previous one in place.
            const auto meta = tap->getFilter().getParamMeta(k);
            auto* slider = sliders[tapParam(t, DelayProcessor::tapFreq) + k];
            if (slider == nullptr)
                continue;
            if (meta.tooltip.isNotEmpty())
                slider->setTooltip(meta.tooltip);
            relabel(*slider, meta.name);
        }
    }
}
