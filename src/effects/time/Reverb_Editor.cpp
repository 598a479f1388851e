/*
 * Builds a knob for each reverb parameter but the last, plus the embedded filter's graph, an LFO
 * graph and a filter on/off button. Slider index equals parameter index, which the layout relies
 * on. Both the processor's change messages and a press of the button end in refreshUI, which
 * copies the filter's on state to the two graphs.
 */
#include "effects/time/Reverb_Editor.h"

#include "effects/time/ReverbProcessor.h"
#include "modulation/WaveGenMod.h"

namespace
{
// Turns the filter's own parameter index into the index of its copy in the reverb's list, where
// the filter's block starts at firstFilterIndex.
constexpr int filterProxy(int filterIndex)
{
    return ReverbProcessor::firstFilterIndex + filterIndex;
}
} // namespace

Reverb_Editor::Reverb_Editor(ReverbProcessor* p)
    : processor(p),
      filterGraph(&p->filter),
      filterButton(p->filter.getMidiParam(0))
{
    const int count = processor->getNumParams();
    // Stops at count - 2, so the last parameter gets no slider; with fewer than two parameters
    // there are none.
    if (count >= 2)
        for (int i = 0; i <= count - 2; ++i)
        {
            auto* param = processor->getMidiParam(i);
            auto* slider = sliders.add(new QM_Slider(param));
            addAndMakeVisible(slider);
            // Labelled with the host's name; the filter's copies keep their short display names
            // ("Freq", "Q", "LFO F", "LFO %"): the "Filter" strip above their row already says whose
            // they are, and "Filter Freq" is wider than their knobs.
            const auto hostName = param != nullptr ? param->getName(100) : juce::String();
            if (i < ReverbProcessor::firstFilterIndex && hostName.isNotEmpty() && hostName != slider->getName())
            {
                slider->setName(hostName);
                slider->refreshLabel();
            }
        }

    auto* freqProxy = processor->getMidiParam(filterProxy(SarnwickProcessor::firstFilterParam));
    // The LFO is looked up by the filter-frequency copy it drives. If there is none, or it is not
    // a WaveGenMod, lfoGraph stays null, hence the null tests elsewhere.
    if (auto lfo = processor->getOrCreateModFor(AutoMod::LFO, freqProxy))
        if (auto* wave = dynamic_cast<WaveGenMod*>(lfo.get()))
        {
            lfoGraph = std::make_unique<WaveGeneratorGraph>(wave->getWaveGenerator());
            lfoGraph->linkXY(processor->getMidiParam(filterProxy(SarnwickProcessor::firstLfoParam)),
                             processor->getMidiParam(filterProxy(SarnwickProcessor::firstLfoParam + 1)));
        }

    if (lfoGraph != nullptr)
        addAndMakeVisible(*lfoGraph);
    addAndMakeVisible(filterGraph);
    addAndMakeVisible(filterButton);
    // The SafePointer turns null once the editor is deleted, so a late press does nothing.
    filterButton.onPress = [safe = juce::Component::SafePointer<Reverb_Editor>(this)]
    {
        if (safe != nullptr)
            safe->refreshUI();
    };
    processor->addChangeListener(this);
}

Reverb_Editor::~Reverb_Editor()
{
    processor->removeChangeListener(this);
}

void Reverb_Editor::refreshUI()
{
    auto* peer = getPeer();
    // Without a native window, a size or a live UI the graphs keep their present enabled state.
    if (peer == nullptr || peer->getNativeHandle() == nullptr || juce::Time::getApproximateMillisecondCounter() <= 500 || getTopLevelComponent() == nullptr || !sharedData->uiAlive.load() || getWidth() <= 0 || getHeight() <= 0)
        return;
    auto* param = filterButton.getMidiParam();
    const bool on = param != nullptr && param->getValue() != 0.0f;
    filterGraph.setEnabled(on);
    if (lfoGraph != nullptr)
        lfoGraph->setEnabled(on);
}

juce::Rectangle<int> Reverb_Editor::getHeaderArea() const
{
    const auto b = filterButton.getBounds();
    // Runs from the button's left edge to 2 pixels short of the filter graph: at 400 x 200 that is
    // 0 to 200.
    return {b.getX(), b.getY(), juce::jmax(0, (int) ((float) filterGraph.getX() - (float) b.getX() - 2.0f)), b.getHeight()};
}

void Reverb_Editor::paint(juce::Graphics& g)
{
    refreshColors();
    const auto strip = getHeaderArea();
    g.setColour(findColour(StyleSheet::outlineColourId).withAlpha(0.25f));
    g.fillRect(strip);
    g.setFont(juce::Font(12.0f, juce::Font::italic));
    g.setColour(findColour(StyleSheet::textColourId).withAlpha(0.66f));
    g.drawText("Filter", strip, juce::Justification::centred, true);
}

void Reverb_Editor::resized()
{
    using R = ReverbProcessor;
    const int w = getWidth(), h = getHeight();
    // The division is an integer one: a height of 200 gives t = 66, knobs of 66 and a second row
    // at y = 59, overlapping the first by 7 pixels.
    const float t = (float) (h / 3);
    const int c = (int) t, r = (int) (t * 0.9f), q = h / 4;
    auto place = [this](int index, juce::Rectangle<int> bounds)
    {
        // OwnedArray returns null for an index out of range, so a missing slider is skipped.
        if (auto* slider = sliders[index])
            slider->setBounds(bounds);
    };

    place(R::mixIndex, {(int) (0.5f * t), 0, c, c});
    place(R::sizeIndex, {(int) (1.5f * t), 0, c, c});
    place(R::widthIndex, {0, r, c, c});
    place(R::dampingIndex, {c, r, c, c});
    place(R::preDelayIndex, {(int) (2.0f * t), r, c, c});

    place(filterProxy(SarnwickProcessor::firstFilterParam), {0, h - q, q, q});
    place(filterProxy(SarnwickProcessor::firstFilterParam + 1), {q, h - q, q, q});
    place(filterProxy(SarnwickProcessor::firstLfoParam), {2 * q, h - q, q, q});
    place(filterProxy(SarnwickProcessor::firstLfoParam + 1), {3 * q, h - q, q, q});

    filterButton.setBounds(0, (3 * h) / 4 - 15, 15, 15);

    // Read after the knobs are placed, since the graphs start 4 pixels right of the pre-delay
    // knob: 198 + 4 = 202 at the default size.
    const int e = sliders[R::preDelayIndex] != nullptr ? (int) (sliders[R::preDelayIndex]->getRight() + 4) : 0;
    filterGraph.setBounds(e, 0, w - e, (3 * h) / 4);
    if (lfoGraph != nullptr)
        lfoGraph->setBounds(e, filterGraph.getBottom(), w - e, h / 4);
}
