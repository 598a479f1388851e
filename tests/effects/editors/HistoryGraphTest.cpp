/*
 * Exercises a HistoryGraph built on the fixture's effect: where it places levels and gains, what
 * dragging its zoom button and separator changes, which columns a refresh draws, and when the
 * overlay shows. Each test gets a new graph of 500 x 416. The drag tests put it on the desktop and
 * send it mouse events, while the refresh test feeds the effect's input, output and gain queues
 * and then reads the graph's histories. The separator and the info switch are kept in the effect's
 * settings, so one test destroys its graph and opens another on the same effect.
 */
#include "effects/editors/TovalithEditorTestSupport.h"

using namespace ovlin::test;

namespace
{
// The expected coordinates are worked out for this size, such as the separator at 0.15 x 416 =
// 62.4, so another size needs new numbers.
constexpr int W = 500, H = 416;

class HistoryGraphTest : public TovalithEditorTest
{
protected:
    void SetUp() override
    {
        TovalithEditorTest::SetUp();
        graph = std::make_unique<HistoryGraph>(effect.get());
        graph->setSize(W, H);
    }
    void TearDown() override
    {
        // The graph was built on the effect's raw pointer, so it goes before the base fixture is
        // torn down.
        graph.reset();
        TovalithEditorTest::TearDown();
    }

    // Brings the picture up to date once (the first refresh redraws everything).
    void settle()
    {
        graph->lookAndFeelChanged();
        graph->refreshGraph();
        ASSERT_FALSE(graph->isRedrawPending());
    }

    std::unique_ptr<HistoryGraph> graph;
};

TEST_F(HistoryGraphTest, GeometryAtTheDefaultSeparator)
{
    EXPECT_FLOAT_EQ(graph->getSeparatorProp(), 0.15f);
    struct Row
    {
        float y, expected;
        const char* label;
    };
    // The level area runs from 10 pixels under the separator (62.4 + 10 = 72.4) to 10 above the
    // bottom (416 - 10 = 406), and levels beyond 0 or -60 dB stop at those ends. In the gain strip
    // above, 0 dB lies halfway between 4 and 46.4, at 25.2.
    const Row rows[] = {{graph->getSeparatorY(), 62.4f, "separator"},
                        {graph->levelToY(0.0f), 72.4f, "0 dB level (top of the level area)"},
                        {graph->levelToY(12.0f), 72.4f, "above 0 dB"},
                        {graph->levelToY(-60.0f), 406.0f, "-60 dB level (bottom)"},
                        {graph->levelToY(-90.0f), 406.0f, "below -60 dB"},
                        {graph->gainToY(0.0f), 25.2f, "0 dB gain"},
                        {graph->gainToY(60.0f), 4.0f, "+60 dB gain"},
                        {graph->gainToY(-60.0f), 46.4f, "-60 dB gain"},
                        {graph->gainToY(-80.0f), 46.4f, "below -60 dB gain"}};
    for (const auto& r : rows)
        EXPECT_NEAR(r.y, r.expected, 1.0e-3f) << r.label;
    // The level scale is the curve editor's.
    EXPECT_NEAR(graph->levelToY(-12.0f), 72.4f + (406.0f - 72.4f) * warp(-12.0f), 1.0e-3f);
    EXPECT_EQ(graph->getZoomButton().getBounds(), juce::Rectangle<int>(W - 25, 3, 22, 22));
    EXPECT_EQ(graph->getInfoButton().getBounds(), juce::Rectangle<int>(W - 50, 4, 22, 22));
}

TEST_F(HistoryGraphTest, ZoomDragSetsTheHistoryRateWithinItsLimits)
{
    showOnDesktop(*graph);
    auto& zoom = graph->getZoomButton();
    struct Case
    {
        float dx, dy, expected;
    };
    // Each pixel to the right or upwards adds 50 to the rate: 600 + 10 x 50 = 1100 and 600 + 4 x
    // 50 = 800. The long drags end at the limits, 20 and 2000.
    for (const auto& c : {Case{10.0f, 0.0f, 1100.0f}, Case{0.0f, -4.0f, 800.0f}, Case{-3000.0f, 0.0f, 20.0f}, Case{3000.0f, 0.0f, 2000.0f}})
    {
        effect->historyRate = 600.0f;
        Mouse::down(zoom, {11.0f, 11.0f});
        dragTo(zoom, {11.0f + c.dx, 11.0f + c.dy});
        Mouse::up(zoom, {11.0f + c.dx, 11.0f + c.dy});
        EXPECT_FLOAT_EQ(effect->historyRate.load(), c.expected) << c.dx << ", " << c.dy;
        // The pause keeps presses apart, since JUCE counts quick presses at one place as a
        // multiple click.
        pump(450);
    }
    effect->historyRate = 600.0f;
    graph->removeFromDesktop();
}

TEST_F(HistoryGraphTest, SeparatorDragIsLimitedAndSurvivesReopeningWithTheInfoSwitch)
{
    showOnDesktop(*graph);
    struct Case
    {
        float toY, expected;
    };
    // The proportion is the pointer's y over the height, held within 0.1 to 0.7. The last case
    // leaves 104 / 416 = 0.25, which the rest of the test compares with.
    for (const auto& c : {Case{125.0f, 125.0f / H}, Case{-200.0f, 0.1f}, Case{2.0f * H, 0.7f}, Case{104.0f, 0.25f}})
    {
        Mouse::down(*graph, {5.0f, graph->getSeparatorY()});
        dragTo(*graph, {5.0f, c.toY});
        Mouse::up(*graph, {5.0f, c.toY});
        EXPECT_NEAR(graph->getSeparatorProp(), c.expected, 1.0e-4f) << c.toY;
        pump(450);
    }
    // Away from the left edge the separator is not grabbed.
    Mouse::down(*graph, {100.0f, graph->getSeparatorY()});
    dragTo(*graph, {100.0f, 0.5f * H});
    Mouse::up(*graph, {100.0f, 0.5f * H});
    EXPECT_NEAR(graph->getSeparatorProp(), 0.25f, 1.0e-4f);

    // With the overlay off there is no grip either.
    graph->getInfoButton().setToggleState(false, juce::dontSendNotification);
    pump(450);
    Mouse::down(*graph, {5.0f, graph->getSeparatorY()});
    dragTo(*graph, {5.0f, 0.5f * H});
    Mouse::up(*graph, {5.0f, 0.5f * H});
    EXPECT_NEAR(graph->getSeparatorProp(), 0.25f, 1.0e-4f);

    // The settings are read once the graph is gone, so they show what a reopened one will find.
    graph.reset();
    EXPECT_NEAR((double) effect->getSettings().getProperty("graph_separator_prop"), 0.25, 1.0e-6);
    EXPECT_FALSE((bool) effect->getSettings().getProperty("infoEnabled"));
    HistoryGraph reopened(effect.get());
    EXPECT_NEAR(reopened.getSeparatorProp(), 0.25f, 1.0e-6f);
    EXPECT_FALSE(reopened.getInfoButton().getToggleState());
}

TEST_F(HistoryGraphTest, RefreshesDrawOnlyTheNewColumnsWhilePlaying)
{
    showOnDesktop(*graph);
    setTransportPlaying(true);
    settle();
    EXPECT_EQ(graph->getLastDrawnColumns(), W);

    struct Step
    {
        int values;
        bool playing;
        int expectedColumns;
        const char* label;
    };
    const Step steps[] = {{20, true, 20, "twenty new values"},
                          {5, true, 0, "fewer than ten wait"},
                          {30, false, 0, "a stopped transport freezes the picture"}};
    int written = 0;
    for (const auto& s : steps)
    {
        setTransportPlaying(s.playing);
        const int before = graph->getHistoryPos();
        feed(*effect->inputLevelQueue, -12.0f, s.values);
        feed(*effect->outputLevelQueue, -18.0f, s.values);
        feed(*effect->gainQueue, -6.0f, s.values);
        graph->refreshGraph();
        EXPECT_EQ(graph->getLastDrawnColumns(), s.expectedColumns) << s.label;
        EXPECT_EQ(graph->getHistoryPos(), (before + s.expectedColumns) % W) << s.label;
        written += s.expectedColumns;
        // Emptying the queues keeps the steps apart: the five values that were left waiting would
        // otherwise count towards the next step.
        for (auto* q : {effect->inputLevelQueue.get(), effect->outputLevelQueue.get(), effect->gainQueue.get()})
            q->fifo.reset();
    }
    // The history is a ring and its position is the next slot to write, so the newest value sits
    // one before it. Adding W keeps the index from going negative at position 0.
    const int last = (graph->getHistoryPos() + W - 1) % W;
    EXPECT_FLOAT_EQ(graph->getInputHistory()[last], -12.0f);
    EXPECT_FLOAT_EQ(graph->getOutputHistory()[last], -18.0f);
    EXPECT_FLOAT_EQ(graph->getGainHistory()[last], -6.0f);
    EXPECT_EQ(written, 20);
    // The new columns carry the input trace at -12 dB near the right edge.
    const auto& image = graph->getHistoryImage();
    const int y = juce::roundToInt(graph->levelToY(-12.0f));
    int traced = 0;
    // The trace may fall a pixel or two beside the rounded y, so the strongest alpha of five rows
    // counts.
    for (int dy = -2; dy <= 2; ++dy)
        traced = juce::jmax(traced, (int) image.getPixelAt(W - 5, y + dy).getAlpha());
    EXPECT_GT(traced, 0);

    // A resize restarts the history at -60 dB and no gain change.
    graph->setSize(400, H);
    EXPECT_EQ(graph->getHistoryLength(), 400);
    for (int i = 0; i < 400; ++i)
    {
        ASSERT_FLOAT_EQ(graph->getInputHistory()[i], -60.0f);
        ASSERT_FLOAT_EQ(graph->getOutputHistory()[i], -60.0f);
        ASSERT_FLOAT_EQ(graph->getGainHistory()[i], 0.0f);
    }
    EXPECT_EQ(graph->getHistoryImage().getWidth(), 400);
    graph->removeFromDesktop();
}

TEST_F(HistoryGraphTest, TheOverlayShowsOnlyWithTheInfoSwitch)
{
    auto headerPixel = [this]
    {
        // Painting without the children keeps the buttons out of the picture, so only the overlay
        // can change this pixel.
        const auto image = paintAlone(*graph);
        return image.getPixelAt(W / 2, 10);
    };
    graph->getInfoButton().setToggleState(true, juce::dontSendNotification);
    const auto on = headerPixel();
    graph->getInfoButton().setToggleState(false, juce::dontSendNotification);
    const auto off = headerPixel();
    EXPECT_NE(on, off);
    EXPECT_TRUE(coloursNearRgb(on, look->findColour(StyleSheet::backgroundColourId), 40));
}
} // namespace
