// The readout of the history display follows the real pointer, which the test moves on the shared
// display, so this runs in the on-screen suite.

#include "effects/editors/TovalithEditorTestSupport.h"

using namespace ovlin::test;

namespace
{
constexpr int W = 500, H = 416;

class HistoryReadout : public TovalithEditorTest
{
};

TEST_F(HistoryReadout, HoveringAStoppedHistoryShowsTheReadoutOfThatColumn)
{
    HistoryGraph graph(effect.get());
    graph.setSize(W, H);
    showOnDesktop(graph, {100, 100});
    setTransportPlaying(true);
    graph.lookAndFeelChanged();
    graph.refreshGraph();
    feed(*effect->inputLevelQueue, -24.0f, 40);
    feed(*effect->outputLevelQueue, -36.0f, 40);
    feed(*effect->gainQueue, -12.0f, 40);
    graph.refreshGraph();
    ASSERT_EQ(graph.getLastDrawnColumns(), 40);
    setTransportPlaying(false);

    // The readout reads the system pointer, so it is moved along with the events.
    auto pointTo = [&graph](juce::Point<int> local)
    {
        juce::Desktop::setMousePosition(graph.localPointToGlobal(local));
        const bool there = pumpUntil([&]
                                     { return graph.getMouseXYRelative() == local; },
                                     1000);
        Mouse::move(graph, local.toFloat());
        return there && graph.isMouseOver() == graph.getLocalBounds().contains(local);
    };
    // A column among the last 40; its input box starts 3 px right of the pointer.
    const int mx = W - 30, px = mx + 10;
    const int boxY = juce::roundToInt(graph.levelToY(-24.0f)) + 10;
    ASSERT_TRUE(pointTo({-50, 200}));
    const auto away = paintAlone(graph);
    ASSERT_TRUE(pointTo({mx, 200}));
    ASSERT_TRUE(graph.isMouseOver());
    const auto over = paintAlone(graph);
    EXPECT_FALSE(coloursNearRgb(over.getPixelAt(px, boxY), away.getPixelAt(px, boxY), 3));

    // While the transport plays there is no readout without a button held.
    setTransportPlaying(true);
    EXPECT_TRUE(coloursNearRgb(paintAlone(graph).getPixelAt(px, boxY), away.getPixelAt(px, boxY), 3));
    setTransportPlaying(false);

    // With "i" off and no button held there is no overlay and no readout.
    graph.getInfoButton().setToggleState(false, juce::dontSendNotification);
    const auto plain = paintAlone(graph);
    ASSERT_TRUE(pointTo({-50, 200}));
    EXPECT_TRUE(coloursNearRgb(plain.getPixelAt(px, boxY), paintAlone(graph).getPixelAt(px, boxY), 2));
    graph.removeFromDesktop();
}
} // namespace
