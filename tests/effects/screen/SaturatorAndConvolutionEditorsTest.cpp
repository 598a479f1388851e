// The saturator's editor (layout with its unplaced compressor curve, the "Limit" switch reaching the audio, knobs kept as knobs, the
// red look of its frame) and the convolution's small editor with its impulse frame (layout, the
// 7/8-pixel border rule, hover and focus brightening, the envelope of a loaded impulse).

#include "EditorsTestSupport.h"

#include "../spectral/ImpulseTestSupport.h"

#include "effects/distortion/KelvaneProcessor.h"
#include "effects/distortion/KelvaneProcessorUI.h"
#include "effects/spectral/ConvolutionProcessor.h"
#include "effects/spectral/FIRImpulseFilterUI.h"
#include "effects/spectral/IR_HistogramUI.h"

#include <gtest/gtest.h>

using namespace fxui_test;
using K = KelvaneProcessor;

namespace
{
class SaturatorEditor : public EditorTest
{
};
class ConvolutionEditor : public EditorTest
{
};

// One expected rectangle, with the name that is printed when a component's bounds differ from it.
struct Box
{
    const char* what;
    juce::Rectangle<int> bounds;
};

// ASSERT_NE in a void helper leaves only the helper. A null component therefore ends the remaining
// rows, while the calling test records the failure and goes on.
void expectBoxes(const std::vector<std::pair<Box, juce::Component*>>& rows)
{
    for (const auto& [row, component] : rows)
    {
        ASSERT_NE(component, nullptr) << row.what;
        EXPECT_EQ(component->getBounds(), row.bounds) << row.what;
    }
}
} // namespace

TEST_F(SaturatorEditor, LayoutAtItsSizeAndUnplacedSliders)
{
    // The processor is declared before its editor, so it is destroyed after it and the editor's
    // pointer stays valid throughout.
    auto k = makeInternalPlugin<K>();
    KelvaneProcessorUI ui(k.get());
    EXPECT_EQ(ui.getWidth(), 670);
    EXPECT_EQ(ui.getHeight(), 280);
    ASSERT_EQ(ui.getNumSliders(), (int) K::numParams);

    // The column is 50 pixels wide with a 4-pixel margin, so it starts at 670 - 4 - 50 = 616. The
    // two knobs share the height below the switches: (280 - 52 - 4 - 4) / 2 = 110 each.
    expectBoxes({{{"limit switch", {616, 4, 50, 22}}, &ui.getLimitSwitch()},
                 {{"filter switch", {616, 26, 50, 22}}, &ui.getFilterSwitch()},
                 {{"Q knob", {616, 52, 50, 110}}, ui.getSlider(K::qIndex)},
                 {{"Mix knob", {616, 166, 50, 110}}, ui.getSlider(K::mixIndex)}});
    if (auto* eq = ui.getEqualiserEditor())
        EXPECT_EQ(eq->getBounds(), juce::Rectangle<int>(0, 4, 612, 276));

    for (int i = 0; i < ui.getNumSliders(); ++i)
        if (i != K::qIndex && i != K::mixIndex)
            EXPECT_TRUE(ui.getSlider(i)->getBounds().isEmpty()) << i;

    // The compressor's curve is built on the saturator's own compressor and added (before the
    // equaliser's editor and the switches) but never placed.
    auto& graph = ui.getCompressorGraph();
    ASSERT_EQ(graph.getParentComponent(), &ui);
    EXPECT_TRUE(graph.isVisible());
    EXPECT_TRUE(graph.getBounds().isEmpty());
    EXPECT_LT(ui.getIndexOfChildComponent(&graph), ui.getIndexOfChildComponent(&ui.getLimitSwitch()));
    EXPECT_LT(ui.getIndexOfChildComponent(&ui.getLimitSwitch()), ui.getIndexOfChildComponent(&ui.getFilterSwitch()));
    if (auto* eq = ui.getEqualiserEditor())
        EXPECT_LT(ui.getIndexOfChildComponent(&graph), ui.getIndexOfChildComponent(eq));
    // Three single levels go into both queues, so the graph finds three complete pairs. A read
    // position of 3 after the snapshot shows that it reads this compressor's queues.
    for (auto* queue : {k->compressor.detectorLevelQueue.get(), k->compressor.outputLevelQueue.get()})
        for (float level : {0.5f, 0.5f, 0.5f})
            queue->writeTo(&level, 1);
    // The editor gives the curve no area, so it gets one here just for the snapshot.
    graph.setSize(100, 100);
    snapshot(graph);
    EXPECT_EQ(graph.getReadPosition(), 3);
    // Emptied again, so that the check after the resize shows the editor itself leaves the curve
    // unplaced.
    graph.setSize(0, 0);

    // A larger editor keeps the column 50 pixels wide at the right.
    ui.setSize(900, 400);
    EXPECT_TRUE(graph.getBounds().isEmpty());
    EXPECT_EQ(ui.getLimitSwitch().getBounds(), juce::Rectangle<int>(846, 4, 50, 22));
    // The knob grows with the height only: (400 - 52 - 4 - 4) / 2 = 170.
    EXPECT_EQ(ui.getSlider(K::qIndex)->getBounds(), juce::Rectangle<int>(846, 52, 50, 170));
}

TEST_F(SaturatorEditor, LimitClickReachesTheNextBlockAndTallKnobsStayKnobs)
{
    auto k = makeInternalPlugin<K>();
    k->prepareToPlay(48000.0, 512);
    k->enabledParam.setParamValue(1.0f);
    // The filter is switched off so that the level comparison depends on the limit switch and not
    // on the equaliser.
    k->getMidiParam(K::filterIndex)->setValue(0.0f);
    KelvaneProcessorUI ui(k.get());
    EditorWindow window(ui);
    ASSERT_EQ(k->getMidiParam(K::limitIndex)->getValue(), 0.0f);

    // Runs one block of a 500 Hz sine with amplitude 4 through the processor and returns a peak of
    // the result. A call also advances the processor's state, so calls whose result is dropped
    // still matter.
    auto peakOfLoudBlock = [&k]
    {
        auto block = fxtest::sine(2, 512, 500.0, 48000.0, 4.0f);
        juce::MidiBuffer midi;
        k->processBlock(block, midi);
        return fxtest::peakOf(block, 256, 256);
    };
    const double unlimited = peakOfLoudBlock();

    auto& limit = ui.getLimitSwitch();
    Mouse::click(limit, limit.getLocalBounds().getCentre().toFloat());
    pump(20);
    EXPECT_EQ(k->getMidiParam(K::limitIndex)->getValue(), 1.0f);
    // The first block after the click is run but not judged, which leaves the change one block to
    // settle. The block after it must stay within 1.
    peakOfLoudBlock();
    // Without this the limit check could pass on a signal that was never loud enough to need
    // limiting.
    EXPECT_GT(unlimited, 2.0);
    EXPECT_LE(peakOfLoudBlock(), 1.0 + 1e-6);

    // A second click on the same spot must switch the limit off again and let the peak back above
    // 2.
    Mouse::click(limit, limit.getLocalBounds().getCentre().toFloat());
    pump(20);
    EXPECT_EQ(k->getMidiParam(K::limitIndex)->getValue(), 0.0f);
    peakOfLoudBlock();
    EXPECT_GT(peakOfLoudBlock(), 2.0);

    // 50 x 110: more than twice as high as wide, still drawn as a knob.
    for (int index : {(int) K::qIndex, (int) K::mixIndex})
    {
        auto* knob = ui.getSlider(index);
        ASSERT_TRUE(knob->forceKnob);
        // The face is asked for after a snapshot because it is the result of the last drawing.
        snapshot(*knob);
        EXPECT_EQ(knob->getLastFace(), 5) << index;
    }
}

TEST_F(SaturatorEditor, FrameAroundTheEditorAndTheRedScheme)
{
    auto k = makeInternalPlugin<K>();
    std::unique_ptr<juce::AudioProcessorEditor> editor(k->createEditor());
    ASSERT_NE(dynamic_cast<AP_Editor*>(editor.get()), nullptr);
    editor.reset();

    // The frame of a master processor re-seeds the look after the effect did, so the effect's own
    // recolouring is checked on its own.
    KelvaneProcessorUI::applyLook();

    // The colours are compared exactly, and a juce::Colour keeps eight bits a channel, so each
    // step rounds. The expected values are built in steps for that reason; another order could
    // differ in the last bit.
    const auto base = juce::Colours::red.withRotatedHue(-0.12f).withSaturation(0.6f);
    struct Row
    {
        int id;
        juce::Colour expected;
    } rows[] = {{StyleSheet::backgroundColourId, base.withBrightness(0.0f)},
                {StyleSheet::panelColourId, base.withBrightness(0.2f)},
                {StyleSheet::outlineColourId, base.withBrightness(0.4f)},
                {StyleSheet::contrastColourId, juce::Colours::orangered.withRotatedHue(-0.12f).withSaturation(0.8f).withBrightness(0.4f)},
                {StyleSheet::accentColourId, juce::Colours::aliceblue}};
    for (const auto& row : rows)
        EXPECT_EQ(look->findColour(row.id), row.expected) << row.id;
}

//==================================================================================================
TEST_F(ConvolutionEditor, LayoutAndTheFrameOnItsOwn)
{
    auto c = makeInternalPlugin<ConvolutionProcessor>();
    // The test owns the component; the cast pointer below only looks at it.
    std::unique_ptr<juce::Component> native(c->createNativeUI());
    auto* ui = dynamic_cast<FIRImpulseFilterUI*>(native.get());
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->getBounds().getWidth(), 300);
    EXPECT_EQ(ui->getBounds().getHeight(), 120);
    ASSERT_EQ(ui->getNumSliders(), 1);
    EXPECT_EQ(ui->getSlider(0)->getMidiParam(), c->getMidiParam(0));
    EXPECT_EQ(ui->getSlider(0)->getBounds(), juce::Rectangle<int>(10, 10, 20, 100));
    EXPECT_EQ(ui->getFrame().getBounds(), juce::Rectangle<int>(10, 48, 280, 70));
    EXPECT_TRUE(ui->getFrame().isOpaque());
    // The interval is in milliseconds, and JUCE returns 0 for a stopped timer, so this also shows
    // that the frame's timer is running.
    EXPECT_EQ(ui->getFrame().getTimerInterval(), 500);

    // The impulse frame can also be made without the editor around it, and the caller then owns
    // it.
    std::unique_ptr<juce::Component> alone(c->createIRGraph());
    EXPECT_NE(dynamic_cast<IR_Histogram*>(alone.get()), nullptr);
}

TEST_F(ConvolutionEditor, SevenPixelsDrawNothingEightDrawTheBorder)
{
    auto c = makeInternalPlugin<ConvolutionProcessor>();
    IR_Histogram frame(c.get());
    struct Row
    {
        // Rows that leave this out get false: one side of 7 pixels is enough to suppress the
        // drawing, however long the other side is.
        int w, h;
        bool drawn;
    } rows[] = {{7, 40}, {40, 7}, {8, 40, true}, {40, 8, true}, {8, 8, true}};
    for (const auto& row : rows)
    {
        frame.setSize(row.w, row.h);
        Canvas canvas(row.w, row.h);
        // paint is called directly on a canvas of the frame's size, so no window is needed.
        canvas.paint([&frame](juce::Graphics& g)
                     { frame.paint(g); });
        EXPECT_EQ(canvas.countInside() > 0, row.drawn) << row.w << " x " << row.h;
        EXPECT_EQ(canvas.countOutside(0), 0);
    }
}

TEST_F(ConvolutionEditor, HoverAndFocusBrightenTheBorderInTurn)
{
    auto c = makeInternalPlugin<ConvolutionProcessor>();
    IR_Histogram frame(c.get());
    // Without this flag grabKeyboardFocus below would not give the frame the focus.
    frame.setWantsKeyboardFocus(true);
    HostWindow window(200, 100);
    window.addAndMakeVisible(frame);
    // The frame covers x 20 to 170 and y 20 to 80, which leaves (190, 95) as a point in the window
    // but outside the frame.
    frame.setBounds(20, 20, 150, 60);
    ASSERT_TRUE(window.focus());
    pump(20);

    const auto outline = look->findColour(StyleSheet::outlineColourId);
    const auto top = outline.withBrightness(outline.getBrightness() * 0.5f);
    // The hue turns by 150 / 15000 = 0.01 of the full circle.
    const auto bottom = look->findColour(StyleSheet::panelColourId).withRotatedHue(150.0f / 15000.0f);
    auto brighter = [](juce::Colour c, float by)
    { return c.withBrightness(c.getBrightness() * by); };

    // Starts from a known state, with neither hover nor focus, so the plain colours can be checked
    // first.
    Mouse::leave(window);
    EXPECT_EQ(frame.getTopColour(), top);
    EXPECT_EQ(frame.getBottomColour(), bottom);

    // The hover test reads the system pointer, so it is moved along with the event.
    const auto screen = frame.localPointToGlobal(juce::Point<int>(30, 30));
    juce::Desktop::setMousePosition(screen);
    // The wait's result is not checked here; the isMouseOver assertion stops the test if the
    // pointer did not arrive.
    pumpUntil([&]
              { return juce::Desktop::getMousePosition() == screen; },
              1000);
    Mouse::move(frame, {30.0f, 30.0f});
    ASSERT_TRUE(frame.isMouseOver());
    EXPECT_EQ(frame.getTopColour(), brighter(top, 1.2f));
    EXPECT_EQ(frame.getBottomColour(), brighter(bottom, 1.25f));

    frame.grabKeyboardFocus();
    ASSERT_TRUE(pumpUntil([&frame]
                          { return frame.hasKeyboardFocus(false); }));
    // Focus multiplies the brightness hover has already raised: 1.25 x 1.5 for the bottom colour,
    // 1.2 x 1.4 for the top. Hover comes first, since each step rounds.
    EXPECT_EQ(frame.getBottomColour(), brighter(brighter(bottom, 1.25f), 1.5f));
    EXPECT_EQ(frame.getTopColour(), brighter(brighter(top, 1.2f), 1.4f));

    juce::Desktop::setMousePosition(window.localPointToGlobal(juce::Point<int>(190, 95)));
    pumpUntil([&]
              { return juce::Desktop::getMousePosition() == window.localPointToGlobal(juce::Point<int>(190, 95)); },
              1000);
    Mouse::move(window, {190.0f, 95.0f});
    // With the pointer gone but the focus kept, just the focus factor remains.
    EXPECT_EQ(frame.getBottomColour(), brighter(bottom, 1.5f));
    // The window is destroyed before the frame, which is a local of this test, so the frame is
    // detached first.
    window.removeChildComponent(&frame);
}

TEST_F(ConvolutionEditor, FrameDrawsTheLoadedImpulsesEnvelopeAndNothingWithout)
{
    auto c = makeInternalPlugin<ConvolutionProcessor>();
    IR_Histogram frame(c.get());
    frame.setSize(200, 60);

    // Columns inside the border: left half and right half of the interior.
    auto inkIn = [&frame](int x0, int x1)
    {
        Canvas canvas(frame.getWidth(), frame.getHeight());
        canvas.paint([&frame](juce::Graphics& g)
                     { frame.paint(g); });
        // The quiet right end of the interior is never inked.
        const auto plain = canvas.at(frame.getWidth() - 4, 3);
        int n = 0;
        // Three pixels on each side are skipped so that the border does not count as ink. At 200 x
        // 60 that leaves 194 columns of 54 rows.
        for (int y = 3; y < frame.getHeight() - 3; ++y)
            for (int x = x0; x < x1; ++x)
                n += canvas.at(x, y) != plain ? 1 : 0;
        return n;
    };
    // No impulse is loaded yet, so the whole interior must match the reference pixel.
    EXPECT_EQ(inkIn(3, 197), 0);

    // Loud first half, -80 dB second half: the envelope fills the left and leaves the right empty.
    std::vector<float> h(4000, 0.0f);
    // The sign alternates while the magnitude stays constant, so the envelope is flat within each
    // half. The quiet half is 0.9e-4 / 0.9 = 1e-4 of the loud one, which is -80 dB.
    for (size_t i = 0; i < h.size(); ++i)
        h[i] = (i < 2000 ? 0.9f : 0.9e-4f) * (i % 2 == 0 ? 1.0f : -1.0f);
    const auto file = irtest::writeWav(irtest::scratchFolder().getChildFile("frame-envelope.wav"), h, 48000.0);
    ASSERT_TRUE(c->loadImpulseFromFile(file));
    const auto envelope = c->getImpulseEnvelope();
    ASSERT_EQ((int) envelope.size(), ConvolutionProcessor::envelopeBins);
    // The envelope is relative to the loudest part: 0.9 in the file reads as 1, and the quiet end
    // as 1e-4.
    EXPECT_FLOAT_EQ(envelope.front(), 1.0f);
    EXPECT_NEAR(envelope.back(), 1e-4f, 1e-6f);

    // The 96 columns hold 96 x 54 = 5184 pixels and more than 3960 of them must be inked. Columns
    // 99 to 101 are left out of both checks, because the step between the halves falls there.
    EXPECT_GT(inkIn(3, 99), 99 * 40);
    EXPECT_EQ(inkIn(102, 197), 0);

    c->reset();
    EXPECT_TRUE(c->getImpulseEnvelope().empty());
    // The same frame is painted again, so it must follow the processor's current envelope and not
    // keep the old picture.
    EXPECT_EQ(inkIn(3, 197), 0);
}
