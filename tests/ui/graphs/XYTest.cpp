// The XY pad through its window's peer, on its own parameters, linked ones and a followed effect.
#include "GraphTestSupport.h"
#include "ui/graphs/XY.h"

using namespace ovlin::test;

namespace
{
constexpr int padW = 300, padH = 200;

struct ShownPad
{
    explicit ShownPad(XY& pad) : window(padW, padH)
    {
        pad.setBounds(0, 0, padW, padH);
        window.addAndMakeVisible(pad);
        pump(50);
    }
    HostWindow window;
};

const juce::ModifierKeys leftDown = juce::ModifierKeys().withFlags(juce::ModifierKeys::leftButtonModifier);

// Presses, moves once with the left button held, then releases at the end point. Equal points make
// a press without travel.
void dragOn(juce::Component& c, juce::Point<float> from, juce::Point<float> to)
{
    Mouse::down(c, from);
    Mouse::send(c, to, leftDown);
    Mouse::up(c, to);
}
} // namespace

using XYTest = GraphTest;

TEST_F(XYTest, PressesMapOverThePadAreaAndTheHandleSitsUnderThePointer)
{
    XY pad;
    ShownPad shown(pad);
    ASSERT_TRUE(pad.ownsItsParameters());
    ASSERT_NE(pad.getXParam(), nullptr);
    EXPECT_EQ(pad.getXParam()->getDisplayName(), "X");
    EXPECT_EQ(pad.getYParam()->getDisplayName(), "Y");
    EXPECT_EQ(pad.getXSlider().getMidiParam(), pad.getXParam());
    EXPECT_EQ(pad.getYSlider().getMidiParam(), pad.getYParam());

    struct Case
    {
        juce::Point<float> press, drag;
        float x, y;
        const char* label;
    };
    // X spans the 280 pixels right of column 20 and Y grows upward: a press at (160, 50) gives 140
    // / 280 = 0.5 and 1 - 50 / 200 = 0.75. Column 299.75 gives 279.75 / 280 = 0.999. Points
    // outside the area are limited to its edges, for the values and the handle alike.
    const Case cases[] = {
        {{18, 100}, {18, 100}, 0.0f, 0.5f, "the 20 leftmost pixels are X = 0"},
        {{160, 50}, {160, 50}, 0.5f, 0.75f, "the middle of the area"},
        {{250, 150}, {padW + 30.0f, -10}, 1.0f, 1.0f, "dragged past the right edge and the top"},
        {{100, 100}, {padW - 0.25f, 150}, 0.999f, 0.25f, "the right edge"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        dragOn(pad, c.press, c.drag);
        EXPECT_NEAR(pad.getXParam()->getValue(), c.x, 2.0e-3f);
        EXPECT_NEAR(pad.getYParam()->getValue(), c.y, 2.0e-3f);
        const auto handle = pad.getHandlePosition();
        EXPECT_NEAR(handle.x, juce::jlimit(20.0f, (float) padW, c.drag.x), 0.5f);
        EXPECT_NEAR(handle.y, juce::jlimit(0.0f, (float) padH, c.drag.y), 0.5f);
    }
}

TEST_F(XYTest, DraggingFlagAndFadesFollowThePressAndABarPressChangesOnlyItsParameter)
{
    XY pad;
    ShownPad shown(pad);
    // Pixel (160, 100) is the centre of the area, so both reference values are 0.5. The press at
    // (100, 60) then moves both away from it.
    pad.setXY(160.0f, 100.0f);
    const float x0 = pad.getXParam()->getValue(), y0 = pad.getYParam()->getValue();

    Mouse::down(pad, {100.0f, 60.0f});
    EXPECT_TRUE(pad.isDragging());
    pump(100);
    // Faded out: the animator hides the bars and lets a picture of them fade.
    EXPECT_FALSE(pad.getXSlider().isVisible());
    EXPECT_FALSE(pad.getYSlider().isVisible());
    Mouse::up(pad, {100.0f, 60.0f});
    EXPECT_FALSE(pad.isDragging());
    EXPECT_TRUE(pumpUntil([&]
                          { return pad.getXSlider().isVisible() && pad.getXSlider().getAlpha() == 1.0f; },
                          4000));

    // The bars: each changes its own parameter, the pad's handler only fades.
    pad.setXY(160.0f, 100.0f);
    // The pad was just put back to the centre because that press had changed both values; without
    // this, the comparisons with x0 and y0 would mean nothing.
    auto& xs = pad.getXSlider();
    dragOn(xs, {20.0f, 5.0f}, {200.0f, 5.0f});
    EXPECT_FALSE(pad.isDragging());
    EXPECT_NE(pad.getXParam()->getValue(), x0);
    EXPECT_FLOAT_EQ(pad.getYParam()->getValue(), y0);
    // The X bar has to be fully back before the Y bar is pressed, so the second drag does not
    // start during a fade.
    EXPECT_TRUE(pumpUntil([&]
                          { return pad.getXSlider().getAlpha() == 1.0f && pad.getXSlider().isVisible(); },
                          4000));
    const float x1 = pad.getXParam()->getValue();
    auto& ys = pad.getYSlider();
    dragOn(ys, {5.0f, 150.0f}, {5.0f, 20.0f});
    EXPECT_FLOAT_EQ(pad.getXParam()->getValue(), x1);
    EXPECT_NE(pad.getYParam()->getValue(), y0);
}

TEST_F(XYTest, AReferencerRelinksThePadToItsEffectAndAGoneEffectLeavesItInert)
{
    auto fx = std::make_unique<GraphTestProcessor>();
    XY pad;
    ShownPad shown(pad);
    EffectsReferencer::Ptr ref(new EffectsReferencer());
    pad.setFXRef(ref.get());
    EXPECT_TRUE(pad.ownsItsParameters());

    ref->setEffect(fx.get(), "Sweeper");
    // The new links are waited for, as they need not be in place when setEffect returns. Once X is
    // linked, the Y parameter, the name and both bars are expected to have followed.
    ASSERT_TRUE(pumpUntil([&]
                          { return pad.getXParam() == fx->getMidiParam(0); }));
    EXPECT_EQ(pad.getYParam(), fx->getMidiParam(1));
    EXPECT_EQ(pad.getName(), "Sweeper");
    EXPECT_FALSE(pad.ownsItsParameters());
    EXPECT_EQ(pad.getXSlider().getMidiParam(), fx->getMidiParam(0));
    EXPECT_EQ(pad.getYSlider().getMidiParam(), fx->getMidiParam(1));

    {
        // The host's view of the parameter ends before the effect does: it unregisters from it.
        HostView hx(*fx->getMidiParam(0));
        Mouse::click(pad, {160.0f, 50.0f});
        EXPECT_NEAR(fx->getMidiParam(0)->getValue(), 0.5f, 2.0e-3f);
        EXPECT_NEAR(fx->getMidiParam(1)->getValue(), 0.75f, 2.0e-3f);
        EXPECT_GT(hx.valueChanges, 0);
    }

    // The effect goes first: presses, drags and paints do nothing.
    fx.reset();
    // No pump comes between the reset and this check: the pad has to report null at once, not an
    // address of the destroyed effect.
    EXPECT_EQ(pad.getXParam(), nullptr);
    dragOn(pad, {100.0f, 100.0f}, {200.0f, 20.0f});
    juce::Image image(juce::Image::ARGB, padW, padH, true);
    {
        juce::Graphics g(image);
        pad.paint(g);
    }
    // The image starts out transparent, so alpha 0 at the centre shows that paint drew nothing
    // there.
    EXPECT_EQ(image.getPixelAt(padW / 2, padH / 2).getAlpha(), 0);
    ref->setEffect(nullptr);
    // Lets messages from the last setEffect arrive while the pad and the referencer still exist.
    pump(50);
}
