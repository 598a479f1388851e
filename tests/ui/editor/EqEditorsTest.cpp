// The graphic and the multiband equaliser's editors on real, running effects, made the way a host
// makes them and driven through their window's peer.
#include "ui/editor/AP_Editor.h"
#include "ui/editor/GraphicEQUI.h"
#include "ui/editor/MultiBandEQ_UI.h"
#include "ui/graphs/RunningEffect.h"
#include "ui/SanitizedTiming.h"

using namespace ovlin::test;

namespace
{
using GraphicEQ = RunningEffect<GraphicEQProcessor>;
using MultiBand = RunningEffect<MultiBandEQProcessor>;

// Mouse::send gets these modifiers so that the move counts as a drag with the left button held.
const juce::ModifierKeys leftDown = juce::ModifierKeys().withFlags(juce::ModifierKeys::leftButtonModifier);

// The effect's own component inside the editor window the host gets.
template <typename Editor>
struct OpenEditor
{
    // Both casts can yield null: window when the processor makes another kind of editor, editor
    // when the frame holds another component. Tests therefore check editor before calling show(),
    // which uses window unchecked.
    explicit OpenEditor(InternalPlugin& fx)
    {
        window.reset(dynamic_cast<AP_Editor*>(fx.createEditor()));
        if (window != nullptr)
            editor = dynamic_cast<Editor*>(window->getFrame().getEffectComponent());
    }
    void show()
    {
        window->setTopLeftPosition(40, 40);
        window->setVisible(true);
        window->addToDesktop(0);
        pump(50);
    }
    // Owns the whole window. The pointer below only refers to a component inside it, so it is
    // valid no longer than the window.
    std::unique_ptr<AP_Editor> window;
    Editor* editor = nullptr;
};

// Paints per second over two seconds of the message loop.
template <typename Editor>
double paintsPerSecond(Editor& editor)
{
    // Lets the paints caused by opening the window pass before the count starts.
    pump(200);
    const int before = editor.getPaintCount();
    // The rate is divided by the measured time because pump may run longer than asked: 41 paints
    // in 2050 ms still give 20 per second.
    const double start = juce::Time::getMillisecondCounterHiRes();
    pump(2000);
    return (editor.getPaintCount() - before) / ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
}

// An empty vector also passes, so this says only that no held value is NaN or infinite, not that
// values exist.
bool allFinite(const std::vector<float>& values)
{
    return std::all_of(values.begin(), values.end(), [](float v)
                       { return std::isfinite(v); });
}
} // namespace

using EqEditorsTest = GraphTest;

// At 450 x 150 the margin of 4 on each side leaves 442 x 142. Thirty-one bars share that width in
// whole pixels: 442 / 31 gives 14, so bar j starts at 4 + 14 j and the last ends at 438.
TEST_F(EqEditorsTest, GraphicEqualiserLaysOutOneBarPerBandFromTheMargin)
{
    GraphicEQ e(GraphicEQProcessor::typeId);
    ASSERT_NE(e.fx, nullptr);
    GraphicEQUI editor(e.fx);
    ASSERT_EQ(editor.getNumBars(), 33);
    editor.setSize(450, 150);
    // The first two of the 33 parameters are not bands. Their bars exist, to keep bar and
    // parameter indices equal, but get no area; band j is therefore bar j + 2.
    EXPECT_TRUE(editor.getBar(0)->getBounds().isEmpty());
    EXPECT_TRUE(editor.getBar(1)->getBounds().isEmpty());
    for (int j = 0; j < 31; ++j)
    {
        EXPECT_EQ(editor.getBar(j + 2)->getBounds(), juce::Rectangle<int>(4 + 14 * j, 4, 14, 142)) << j;
        EXPECT_EQ(editor.getBar(j + 2)->getMidiParam(), e.fx->getMidiParam(j + 2)) << j;
    }
    EXPECT_EQ(editor.getSpectrumView().getDisplayWidth(), 442);
    EXPECT_EQ(editor.getSpectrumView().getDisplayHeight(), 142);
    EXPECT_FLOAT_EQ(editor.getSpectrumView().getFadeMultiple(), 0.0f);

    // Without band parameters there is nothing to place or press.
    GraphicEQUI empty(nullptr);
    empty.setSize(450, 150);
    EXPECT_EQ(empty.getNumBars(), 0);
    ShownAt shown(empty, 450, 150);
    Mouse::click(empty, {100.0f, 50.0f});
}

TEST_F(EqEditorsTest, GraphicEqualiserPaintsTheBandsUnderThePointerWithoutAGesture)
{
    GraphicEQ e(GraphicEQProcessor::typeId);
    OpenEditor<GraphicEQUI> open(*e.fx);
    ASSERT_NE(open.editor, nullptr);
    open.show();
    auto& editor = *open.editor;
    // The frame gives the effect at least 200 pixels of height; the bars follow the width.
    ASSERT_EQ(editor.getWidth(), 450);
    const float h = (float) editor.getHeight();
    // Skips the two parameters that come before the bands, so that j runs from 0 to 30.
    auto band = [&](int j)
    { return e.fx->getMidiParam(j + 2); };
    // Watch the outermost bands as a host would, counting value changes and gestures. The first
    // two cases below land on exactly these bands.
    HostView first(*band(0)), last(*band(30));

    struct Case
    {
        float pressX, pressValue, dragX, dragValue; // heights as values: y = (1 - value) h
        int band;
        float value;
        const char* label;
    };
    // The expected bands agree with an unrounded pitch of 442 / 31 = 14.26 pixels: at x 200, (200
    // - 4) / 14.26 = 13.7 gives band 13, and at x 60, 56 / 14.26 = 3.9 gives band 3. Positions
    // outside the bars go to the nearest band, and heights outside the editor are limited to 0 or
    // 1.
    const Case cases[] = {
        {10, 0.5f, 1, 0.5f, 0, 0.5f, "left of the first bar"},
        {440, 0.5f, 449, 0.8f, 30, 0.8f, "right of the last bar"},
        {200, 0.5f, 200, 1.2f, 13, 1.0f, "above the editor"},
        {200, 0.5f, 200, -0.2f, 13, 0.0f, "below the editor"},
        {60, 0.1f, 60, 0.9f, 3, 0.9f, "over a bar"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // A value of 1.2 becomes y = -0.2 h, which is above the editor, so the drag really leaves
        // the component.
        const juce::Point<float> drag(c.dragX, (1.0f - c.dragValue) * h);
        Mouse::down(editor, {c.pressX, (1.0f - c.pressValue) * h});
        Mouse::send(editor, drag, leftDown);
        Mouse::up(editor, drag);
        EXPECT_NEAR(band(c.band)->getValue(), c.value, 1.0e-3f);
    }
    // The host hears of the new values, yet no gesture is opened round them. A change that adds
    // gestures here would alter what hosts record and must change this expectation on purpose.
    EXPECT_GT(first.valueChanges, 0);
    EXPECT_GT(last.valueChanges, 0);
    EXPECT_EQ(first.gestureBegins + last.gestureBegins, 0);

    // A fast drag reports two far-apart positions: only those two bands change.
    for (int j = 0; j < 31; ++j)
        band(j)->updateValue(0.5f, true, 0.0);
    // Presses in the middle of bar 2 (x 39) at value 0.7, then jumps to the middle of bar 10 (x
    // 151) at value 0.3 with no move reported between. Bands 3 to 9 must keep 0.5, so the editor
    // may not interpolate along the path.
    Mouse::down(editor, {4.0f + 14.0f * 2 + 7.0f, 0.3f * h});
    Mouse::send(editor, {4.0f + 14.0f * 10 + 7.0f, 0.7f * h}, leftDown);
    Mouse::up(editor, {4.0f + 14.0f * 10 + 7.0f, 0.7f * h});
    for (int j = 0; j < 31; ++j)
    {
        const float expected = j == 2 ? 0.7f : (j == 10 ? 0.3f : 0.5f);
        EXPECT_NEAR(band(j)->getValue(), expected, 1.0e-3f) << j;
    }
}

// A bar is painted into a cleared image, and the alpha in its middle column shows where the fill
// begins and ends. The row above the first filled one must still be clear, which pins the top edge
// to a single pixel.
TEST_F(EqEditorsTest, GraphicEqualiserBarsFillFromTheirValueAndATopBandStopsAboveTheBottomPixel)
{
    GraphicEQ e(GraphicEQProcessor::typeId);
    GraphicEQUI editor(e.fx);
    editor.setSize(450, 150);
    auto* bar = editor.getBar(5);
    const int h = bar->getHeight();

    struct Case
    {
        float value;
        int firstFilledRow;
    };
    // With h = 142, the value 0.5 starts at row 71 and 1 at row 0. A value of 0 still fills row
    // 140, so a band at its minimum stays visible as one line.
    const Case cases[] = {{1.0f, 0}, {0.5f, 71}, {0.0f, h - 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        bar->getMidiParam()->updateValue(c.value, true, 0.0);
        juce::Image image(juce::Image::ARGB, bar->getWidth(), h, true);
        {
            // The context lives in its own block so that drawing has ended before the pixels are
            // read.
            juce::Graphics g(image);
            bar->paint(g);
        }
        const int x = bar->getWidth() / 2;
        EXPECT_EQ(image.getPixelAt(x, h - 1).getAlpha(), 0);
        EXPECT_GT(image.getPixelAt(x, h - 2).getAlpha(), 0);
        EXPECT_GT(image.getPixelAt(x, c.firstFilledRow).getAlpha(), 0);
        // At value 1 the fill starts in row 0 and there is no row above to look at.
        if (c.firstFilledRow > 0)
            EXPECT_EQ(image.getPixelAt(x, c.firstFilledRow - 1).getAlpha(), 0);
    }
}

// The spectrum takes the upper 137 of 250 rows. Each knob is a square of 450 / 4 = 112 whole
// pixels, so the four end at x 448 and y 249 and leave two columns and one row free.
TEST_F(EqEditorsTest, MultibandPlacesTheSpectrumOverFourGainKnobs)
{
    MultiBand e(MultiBandEQProcessor::typeId);
    ASSERT_NE(e.fx, nullptr);
    OpenEditor<MultiBandEQ_UI> open(*e.fx);
    ASSERT_NE(open.editor, nullptr);
    auto& editor = *open.editor;
    EXPECT_EQ(editor.getName(), "MultiBand EQ");
    ASSERT_EQ(editor.getBounds().getWidth(), 450);
    ASSERT_EQ(editor.getBounds().getHeight(), 250);
    EXPECT_EQ(editor.getSpectrumView()->getDisplayWidth(), 450);
    EXPECT_EQ(editor.getSpectrumView()->getDisplayHeight(), 137);

    struct Case
    {
        QM_Slider* knob;
        int x;
        const char* name;
    };
    const Case cases[] = {{&editor.getLowKnob(), 0, "Low"}, {&editor.getMidKnob(), 112, "Mid"}, {&editor.getMidHiKnob(), 224, "Mid Hi"}, {&editor.getHiKnob(), 336, "Hi"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.knob->getBounds(), juce::Rectangle<int>(c.x, 137, 112, 112));
        ASSERT_NE(c.knob->getMidiParam(), nullptr);
        EXPECT_EQ(c.knob->getMidiParam()->getDisplayName(), c.name);
        EXPECT_TRUE(c.knob->isVisible());
    }

    // Without the effect's parameters every knob stays unbound and safe to paint and press.
    MultiBandEQ_UI empty(nullptr);
    ShownAt shown(empty, 450, 250);
    for (auto* knob : {&empty.getLowKnob(), &empty.getMidKnob(), &empty.getMidHiKnob(), &empty.getHiKnob()})
    {
        EXPECT_EQ(knob->getMidiParam(), nullptr);
        // A full press, drag and release on a knob without a parameter; the test passes if nothing
        // is dereferenced on the way.
        Mouse::down(*knob, {50.0f, 50.0f});
        Mouse::send(*knob, {50.0f, 10.0f}, leftDown);
        Mouse::up(*knob, {50.0f, 10.0f});
    }
    // Gives the periodic updates time to run without parameters too.
    pump(100);
}

// Both windows stay open throughout, so each rate is measured while the other editor is also
// painting.
TEST_F(EqEditorsTest, BothEditorsRepaintTwentyTimesASecondAndSurviveBadAudioAndExtremeSizes)
{
    GraphicEQ graphic(GraphicEQProcessor::typeId);
    MultiBand multi(MultiBandEQProcessor::typeId);
    OpenEditor<GraphicEQUI> g(*graphic.fx);
    OpenEditor<MultiBandEQ_UI> m(*multi.fx);
    g.show();
    m.show();

    const double graphicRate = paintsPerSecond(*g.editor);
    const double multiRate = paintsPerSecond(*m.editor);
    std::printf("editor repaints per second: graphic %.1f, multiband %.1f\n", graphicRate, multiRate);
    if constexpr (!sanitized)
    {
        EXPECT_NEAR(graphicRate, 20.0, 3.0);
        EXPECT_NEAR(multiRate, 20.0, 3.0);
    }
    else
    {
        // Instrumented painting cannot keep the pace; the cap still holds and both still repaint.
        for (const double rate : {graphicRate, multiRate})
        {
            EXPECT_LE(rate, 23.0);
            EXPECT_GT(rate, 0.0);
        }
    }

    graphic.setSignal(nanSignal());
    multi.setSignal(nanSignal());
    // Waits until the effect has really processed the bad blocks; the pump after it gives the view
    // time to take them up. Without both, the check could pass on data from before the switch.
    ASSERT_TRUE(graphic.waitBlocks(20));
    ASSERT_TRUE(multi.waitBlocks(20));
    pump(300);
    // NaN survives further arithmetic, so one that entered the held bands could remain after the
    // signal recovers.
    EXPECT_TRUE(allFinite(g.editor->getSpectrumView().getHeldBands()));
    EXPECT_TRUE(allFinite(m.editor->getSpectrumView()->getHeldBands()));
    graphic.setSignal(pinkSignal());
    multi.setSignal(pinkSignal());
    ASSERT_TRUE(graphic.waitBlocks(20));
    pump(300);
    EXPECT_TRUE(allFinite(g.editor->getSpectrumView().getHeldBands()));

    // An empty editor, one far larger than usual, then the normal size again. The pump after each
    // step lets the views paint at that size before their image limits are checked.
    for (auto size : {juce::Point<int>(0, 0), juce::Point<int>(4000, 2000), juce::Point<int>(450, 150)})
    {
        g.editor->setSize(size.x, size.y);
        m.editor->setSize(size.x, size.y);
        pump(200);
        for (FFTGraphView* view : {&g.editor->getSpectrumView(), m.editor->getSpectrumView()})
        {
            EXPECT_LE(view->getImageWidth(), FFTGraphView::maxImageSize);
            EXPECT_LE(view->getImageHeight(), FFTGraphView::maxImageSize);
        }
    }
}
