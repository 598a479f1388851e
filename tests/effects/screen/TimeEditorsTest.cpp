/*
 * Opens the editors of the chorus, flanger, vibrato, tremolo, widener and analyser effects and
 * checks their layouts, their parameter links and the frame around them. Most tests prepare an
 * effect, take its bare editor through nativeEditorOf and compare component bounds with literal
 * numbers or with a rule worked out in the test. The window test instead goes through
 * createEditor, which recolours the shared look, so it resets that look before each effect. An
 * effect is declared before its editor and so outlives it. Tests that depend on drawing or
 * dragging show the editor first.
 */
#include "EditorScreenSupport.h"

#include "effects/time/AudioVisualAP.h"
#include "effects/time/AudioVisualUI.h"
#include "effects/time/LfoEffectsUI.h"
#include "effects/time/StereoizerUI.h"
#include "ui/editor/AP_Editor.h"

using namespace ovlin::test;
using namespace ovlin::test::editors;

namespace
{
using TimeEditors = EditorScreenTest;
using R = juce::Rectangle<int>;

// Makes the effect's own editor and hands it over as its concrete type. Ownership moves only if
// the cast succeeds; otherwise the component is deleted here and the result is null, which callers
// assert against.
template <typename UI, typename Effect>
std::unique_ptr<UI> nativeEditorOf(Effect& effect)
{
    std::unique_ptr<juce::Component> made(effect.createNativeUI());
    auto* typed = dynamic_cast<UI*>(made.get());
    if (typed != nullptr)
        made.release();
    return std::unique_ptr<UI>(typed);
}
} // namespace

TEST_F(TimeEditors, ChorusLayoutAndDelayMarker)
{
    auto chorus = makePrepared<ChorusProcessor>(ChorusProcessor::typeId);
    ASSERT_NE(chorus, nullptr);
    auto ui = nativeEditorOf<ChorusUI>(*chorus);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->getBounds(), R(0, 0, 450, 200));
    EXPECT_EQ(ui->graph->getBounds(), R(0, 0, 450, 100));
    ASSERT_EQ(ui->sliders.size(), 5);
    // Four cells share the width, 450 / 4 = 112 after truncation, with 4 pixels above and below in
    // the lower half: 100 - 8 = 92. The fifth slider exists but has no area.
    const R expected[] = {{0, 104, 112, 92}, {112, 104, 112, 92}, {224, 104, 112, 92}, {336, 104, 112, 92}, {}};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(ui->sliders[i]->getBounds(), expected[i]) << i;
        EXPECT_EQ(ui->sliders[i]->getMidiParam(), chorus->getMidiParam(i));
    }
    // The graph keeps the LFO's own links, which are the chorus's "Freq" and "Depth".
    EXPECT_EQ(ui->graph->getXParam(), chorus->lfo.getMidiParam(WaveGenProcessor::freqIndex));
    EXPECT_EQ(ui->graph->getYParam(), chorus->lfo.getMidiParam(WaveGenProcessor::ampIndex));
    // The editor has not been shown yet, and its timer must not run until then.
    EXPECT_FALSE(ui->isTimerRunning());

    // 25 ms of delay in a one-second ring moves the marker 5 % of the width left of the centre
    // (the float share rounds just below 450, which the truncation keeps).
    EXPECT_EQ(ChorusUI::delayMarkerX(1000, 48000.0f, 1200.0f, 0.0f), 449);
    // The read position behind the ring's wrap gives the same delay.
    EXPECT_EQ(ChorusUI::delayMarkerX(1000, 48000.0f, 600.0f, 47400.0f), 449);

    // At "Depth" 0 the delay is one sample: the marker sits within a pixel of the centre line.
    chorus->getMidiParam(ChorusProcessor::depthIndex)->setParamValue(0.0f);
    // Audio has to run after the depth change, so that the read and write positions reflect the
    // new delay.
    feedSine(*chorus, 40);
    show(*ui);
    const auto picture = snapshotOf(*ui);
    const int w = ui->getWidth();
    // Stays -1 if no marker is found, which is far from the centre at 225 and fails the check
    // below.
    int markerX = -1;
    // Row 20 lies inside the graph, which is 100 pixels high. The marker is recognised by its
    // exact colour.
    for (int x = 0; x < w; ++x)
        if (picture.getPixelAt(x, 20) == juce::Colours::yellowgreen)
            markerX = x;
    EXPECT_NEAR(markerX, w / 2, 1);
    // The same position worked out from the live ring, so the drawn marker and the formula are
    // both held to the centre.
    EXPECT_NEAR(ChorusUI::delayMarkerX(w, (float) chorus->getRingLength(), chorus->getWritePosition(), chorus->getReadPosition()), w / 2, 1);
}

TEST_F(TimeEditors, FlangerLayoutAndKnobHeightRule)
{
    auto flanger = makePrepared<FlangerProcessor>(FlangerProcessor::typeId);
    ASSERT_NE(flanger, nullptr);
    auto ui = nativeEditorOf<FlangerUI>(*flanger);
    ASSERT_NE(ui, nullptr);
    EXPECT_FALSE(ui->getWantsKeyboardFocus());
    EXPECT_EQ(ui->getTooltip(), "Flanger\nA flanger creates a subtle audio doubling effect.  We use stereo spreading and feedback to heighten the effect.");
    EXPECT_EQ(ui->waveGraph.getXParam(), flanger->getMidiParam(FlangerProcessor::freqIndex));
    EXPECT_EQ(ui->waveGraph.getYParam(), flanger->getMidiParam(FlangerProcessor::depthIndex));
    EXPECT_EQ(ui->waveGraph.getLevelQueue(), nullptr);
    EXPECT_EQ(ui->goniometer.getXParam(), flanger->getMidiParam(FlangerProcessor::feedbackIndex));
    EXPECT_EQ(ui->goniometer.getYParam(), flanger->getMidiParam(FlangerProcessor::spreadIndex));

    struct Row
    {
        int w, h, knob;
        const char* label;
    };
    // The knobs take a quarter of the graph's width, or the space under the "Freq" bar when that
    // is less.
    const Row rows[] = {{500, 200, 57, "own size: a quarter of the graph"}, {600, 180, 62, "low editor: the space under the bar"}, {600, 300, 70, "frame's size"}};
    // The knob sizes traced: at 500 x 200 the graph is 230 wide and a quarter is 57, with 200 -
    // 129 = 71 free below. At 600 x 180 a quarter is 70 but only 180 - 118 = 62 is free, so 62
    // wins. At 600 x 300 the quarter, 70, fits into the 116 left.
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.label);
        ui->setSize(row.w, row.h);
        const auto graph = ui->waveGraph.getBounds();
        EXPECT_EQ(graph, R(15, 0, row.w / 2 - 20, (int) ((float) row.h * 0.55f)));
        EXPECT_EQ(ui->sliders[FlangerProcessor::freqIndex]->getBounds(), R(15, graph.getBottom(), graph.getWidth(), 15));
        EXPECT_EQ(ui->sliders[FlangerProcessor::depthIndex]->getBounds(), R(0, 0, 15, graph.getHeight()));
        // The "Freq" bar takes 15 pixels under the graph, and 4 more separate it from the knobs.
        const int y = graph.getBottom() + 19;
        // The order on screen from left to right; the knobs stand edge to edge from x = 15.
        const int order[] = {FlangerProcessor::mixIndex, FlangerProcessor::warpIndex, FlangerProcessor::toneIndex, FlangerProcessor::toneDepthIndex};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(ui->sliders[order[i]]->getBounds(), R(15 + i * row.knob, y, row.knob, row.knob)) << i;
        // The 25 pixels hold a gap of 10 and the 15-pixel spread bar, which touches the
        // goniometer's left edge. The feedback bar takes the bottom 15 pixels.
        const int x0 = graph.getRight() + 25;
        EXPECT_EQ(ui->goniometer.getBounds(), R(x0, 0, row.w - x0, row.h - 15));
        EXPECT_EQ(ui->sliders[FlangerProcessor::spreadIndex]->getBounds(), R(x0 - 15, 0, 15, row.h - 15));
        EXPECT_EQ(ui->sliders[FlangerProcessor::feedbackIndex]->getBounds(), R(x0, row.h - 15, row.w - x0, 15));
    }
}

TEST_F(TimeEditors, VibratoGraphDragsFreqAndTheVibratosOwnDepth)
{
    auto vibrato = makePrepared<VibratoProcessor>(VibratoProcessor::typeId);
    ASSERT_NE(vibrato, nullptr);
    auto ui = nativeEditorOf<VibratoUI>(*vibrato);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->graph->getBounds(), R(0, 0, 450, 100));
    using P = VibratoProcessor;
    // Five equal cells, 450 / 5 = 90, listed in their order on screen.
    const std::pair<int, R> cells[] = {{P::mixIndex, {0, 104, 90, 92}}, {P::freqIndex, {90, 104, 90, 92}}, {P::delayIndex, {180, 104, 90, 92}}, {P::depthIndex, {270, 104, 90, 92}}, {P::skewIndex, {360, 104, 90, 92}}};
    for (const auto& [index, bounds] : cells)
        EXPECT_EQ(ui->sliders[index]->getBounds(), bounds) << index;

    auto* depth = vibrato->getMidiParam(P::depthIndex);
    auto* freq = vibrato->getMidiParam(P::freqIndex);
    // The vibrato's depth is a separate parameter from its LFO's amplitude, so the graph must be
    // linked to the first and leave the second alone.
    auto* lfoAmp = vibrato->lfo.getMidiParam(WaveGenProcessor::ampIndex);
    EXPECT_EQ(ui->graph->getXParam(), freq);
    EXPECT_EQ(ui->graph->getYParam(), depth);

    show(*ui);
    auto& graph = *ui->graph;
    const float ampBefore = lfoAmp->getValue();
    // Both values start in the middle, so the drag has room to raise them.
    depth->updateValue(0.5f);
    freq->updateValue(0.5f);
    // A quarter of the width to the right raises the frequency; going up from half to a fifth of
    // the height raises the depth, as y counts downwards.
    drag(graph, {(float) graph.getWidth() * 0.5f, (float) graph.getHeight() * 0.5f}, {(float) graph.getWidth() * 0.75f, (float) graph.getHeight() * 0.2f});
    EXPECT_GT(depth->getValue(), 0.6f);
    EXPECT_GT(freq->getValue(), 0.6f);
    // Had the graph kept the LFO's own link, the drag would have changed this value.
    EXPECT_EQ(lfoAmp->getValue(), ampBefore);
}

TEST_F(TimeEditors, TremoloLayout)
{
    auto tremolo = makePrepared<TremoloProcessor>(TremoloProcessor::typeId);
    ASSERT_NE(tremolo, nullptr);
    auto ui = nativeEditorOf<TremoloUI>(*tremolo);
    ASSERT_NE(ui, nullptr);
    EXPECT_FALSE(ui->getWantsKeyboardFocus());
    EXPECT_TRUE(ui->getTooltip().isNotEmpty());
    using P = TremoloProcessor;
    // The bars lie along the axes they control: depth stands left of the graph with its height,
    // and frequency lies under it with its width.
    EXPECT_EQ(ui->sliders[P::skewIndex]->getBounds(), R(20, 0, 200, 20));
    EXPECT_EQ(ui->sliders[P::mixIndex]->getBounds(), R(250, 0, 200, 20));
    EXPECT_EQ(ui->sliders[P::depthIndex]->getBounds(), R(0, 25, 20, 155));
    EXPECT_EQ(ui->graph->getBounds(), R(20, 25, 425, 155));
    EXPECT_EQ(ui->sliders[P::freqIndex]->getBounds(), R(20, 180, 425, 20));
    // The graph keeps the LFO's links, which are the tremolo's "Freq" and "Depth".
    EXPECT_EQ(ui->graph->getXParam(), tremolo->lfo.getMidiParam(WaveGenProcessor::freqIndex));
    EXPECT_EQ(ui->graph->getYParam(), tremolo->lfo.getMidiParam(WaveGenProcessor::ampIndex));
}

TEST_F(TimeEditors, LfoEffectWindowsSizeAndSeed)
{
    struct Row
    {
        int type, w, h;
        // Whether the frame shows its automation toggle; the vibrato is the one row without it.
        bool recMods;
    };
    // The chorus keeps its own 450 x 200 inside the frame, while the other three are laid out at
    // 600 x 300.
    const Row rows[] = {{ChorusProcessor::typeId, 450, 200, true}, {FlangerProcessor::typeId, 600, 300, true}, {VibratoProcessor::typeId, 600, 300, false}, {TremoloProcessor::typeId, 600, 300, true}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.type);
        auto effect = createInternalPlugin(row.type);
        effect->loadDefaultPresetOnPrepare = false;
        // The look is shared between rows. Starting from grey each time makes the colour check
        // below depend on this effect and not on the one before it.
        look->buildColors(juce::Colours::grey);
        const auto before = look->findColour(StyleSheet::mainColourId);
        std::unique_ptr<juce::AudioProcessorEditor> editor(effect->createEditor());
        auto* frame = dynamic_cast<AP_Editor*>(editor.get());
        ASSERT_NE(frame, nullptr);
        EXPECT_NE(look->findColour(StyleSheet::mainColourId), before);
        // isVisible reads the component's own flag, so the window need not be on screen.
        EXPECT_EQ(frame->getFrame().getAutomationToggle().isVisible(), row.recMods);
        auto* native = frame->getFrame().getEffectComponent();
        ASSERT_NE(native, nullptr);
        EXPECT_EQ(native->getWidth(), row.w);
        EXPECT_EQ(native->getHeight(), row.h);
    }
}

TEST_F(TimeEditors, WidenerLayoutAtItsSizeAndWhenLow)
{
    auto widener = makePrepared<StereoizerProcessor>(StereoizerProcessor::typeId);
    ASSERT_NE(widener, nullptr);
    auto ui = nativeEditorOf<StereoizerUI>(*widener);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->getBounds(), R(0, 0, 400, 300));
    EXPECT_EQ(ui->goniometer->getBounds(), R(4, 4, 392, 292));
    EXPECT_EQ(ui->getIndexOfChildComponent(ui->goniometer.get()), 0); // behind the knobs
    ASSERT_EQ(ui->sliders.size(), 4);
    // The knobs are 87 wide with gaps of 8, a step of 95. The last ends at 299 + 87 = 386, which
    // leaves the same 14 pixels as on the left.
    const int xs[] = {14, 109, 204, 299};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(ui->sliders[i]->getBounds(), R(xs[i], 14, 87, 142)) << i;
        EXPECT_EQ(ui->sliders[i]->getMidiParam(), widener->getMidiParam(i));
    }
    // Too low for the knobs: their height must stop at 0, while the goniometer still gets 19 - 8 =
    // 11.
    ui->setSize(400, 19);
    for (auto* slider : ui->sliders)
        EXPECT_EQ(slider->getHeight(), 0);
    EXPECT_EQ(ui->goniometer->getHeight(), 11);
    // The two 4-pixel margins exceed the width, and 6 - 8 must give 0 and not a negative size.
    ui->setSize(6, 6);
    EXPECT_EQ(ui->goniometer->getBounds().getWidth(), 0);

    // A change message has nothing to refresh.
    widener->sendSynchronousChangeMessage();
}

TEST_F(TimeEditors, AnalyserEffectGetsItsEditor)
{
    auto analyser = makePrepared<AudioVisualAP>(AudioVisualAP::typeId);
    ASSERT_NE(analyser, nullptr);
    auto ui = nativeEditorOf<AudioVisualUI>(*analyser);
    ASSERT_NE(ui, nullptr);
    // The framed editor is made while the bare one is still open on the same effect.
    std::unique_ptr<juce::AudioProcessorEditor> editor(analyser->createEditor());
    EXPECT_NE(dynamic_cast<AP_Editor*>(editor.get()), nullptr);
}
