#include "effects/editors/TovalithEditorTestSupport.h"

using namespace ovlin::test;

namespace
{
constexpr int W = 400, H = 300;

class CurveGraphTest : public TovalithEditorTest
{
protected:
    void SetUp() override
    {
        TovalithEditorTest::SetUp();
        graph.reset(effect->createGraph());
        ASSERT_NE(graph, nullptr);
        graph->setSize(W, H);
    }
    void TearDown() override
    {
        if (graph != nullptr && graph->isOnDesktop())
            graph->removeFromDesktop();
        graph.reset();
        // Keeps one test's last click from pairing with the next test's first.
        pump(450);
        TovalithEditorTest::TearDown();
    }

    juce::Point<float> nodeAt(int i) const { return {graph->get_control_x(i), graph->get_control_y(i)}; }
    // A node's place as a pointer reaches it (the 0 dB column lies on the right edge, just outside).
    juce::Point<float> pointerAt(int i) const { return {juce::jmin(graph->get_control_x(i), W - 1.0f), juce::jmin(graph->get_control_y(i), H - 1.0f)}; }
    Curve& bankA() { return effect->getCurve(0); }

    std::unique_ptr<CurveGraph> graph;
};

TEST_F(CurveGraphTest, DefaultNodesGridAndFirstLayout)
{
    // The first layout edits bank A with bank B as the ghost.
    EXPECT_EQ(graph->getSelectedBank(), 0);
    EXPECT_FALSE(graph->getCurvePath().isEmpty());
    EXPECT_FALSE(graph->getOtherCurvePath().isEmpty());

    EXPECT_NEAR(nodeAt(1).x, 0.2366f * W, 0.05f);
    EXPECT_NEAR(nodeAt(1).y, 0.4804f * H, 0.05f);
    EXPECT_NEAR(nodeAt(2).x, (float) W, 0.01f);
    EXPECT_NEAR(nodeAt(2).y, 0.1357f * H, 0.05f);
    // An index past the end reads the last node.
    EXPECT_EQ(nodeAt(7), nodeAt(2));

    EXPECT_NEAR(graph->warp(-6.0f) * H, 0.2154f * H, 0.05f);
    EXPECT_FLOAT_EQ(graph->warp(-60.0f), 1.0f);

    // The -6 dB grid line stands out from the rows next to it near the left edge, where neither
    // the curve nor the glow below the diagonal reach.
    const auto image = paintAlone(*graph);
    const int y = juce::roundToInt(0.2154f * H);
    // Summed over the columns 8..60, where neither the curve nor the glow reach that height.
    auto distance = [&image](int y1, int y2)
    {
        int sum = 0;
        for (int x = 8; x <= 60; ++x)
        {
            const auto a = image.getPixelAt(x, y1), b = image.getPixelAt(x, y2);
            sum += std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) + std::abs(a.getBlue() - b.getBlue());
        }
        return sum;
    };
    EXPECT_GT(distance(y, y + 4), 2 * distance(y - 4, y + 4) + 40);
    EXPECT_GT(distance(y, y - 4), 2 * distance(y - 4, y + 4) + 40);
}

TEST_F(CurveGraphTest, DoubleClicksAddAndRemoveNodesButTheLastNodeStays)
{
    showOnDesktop(*graph);
    doubleClick(*graph, {W / 2.0f, H / 2.0f});
    ASSERT_EQ(bankA().getNumNodes(), 4);
    const int added = graph->getSelectedNodeIndex();
    ASSERT_GE(added, 0);
    const auto node = bankA().getNodes()[(size_t) added];
    EXPECT_NEAR(node.x, 0.6464f, 0.002f);
    EXPECT_NEAR(node.y, 0.6464f, 0.002f);
    EXPECT_EQ(node.curveType, 1);
    // The table follows the new node: at x = 0.6464 the output is the node's level.
    EXPECT_NEAR(effect->getResponseEntry(0, juce::roundToInt(0.6464f * 999.0f)), 60.0f * (1.0f - 0.6464f), 0.1f);

    pump(450);
    doubleClick(*graph, pointerAt(added));
    EXPECT_EQ(bankA().getNumNodes(), 3);
    EXPECT_EQ(graph->getSelectedNodeIndex(), -1);

    // Down to one node; that one is kept.
    for (int i = 0; i < 2; ++i)
    {
        pump(450);
        doubleClick(*graph, pointerAt(1));
    }
    ASSERT_EQ(bankA().getNumNodes(), 1);
    pump(450);
    doubleClick(*graph, pointerAt(0));
    EXPECT_EQ(bankA().getNumNodes(), 1);
}

TEST_F(CurveGraphTest, DraggingANodeMovesItReordersTheBankAndRebuildsTheTable)
{
    showOnDesktop(*graph);
    EXPECT_NEAR(effect->getResponseEntry(0, 999), 3.0f, 0.01f);

    // The last node, dragged to the left of the middle one, becomes the middle node.
    Mouse::down(*graph, nodeAt(2) + juce::Point<float>(-1.0f, 0.0f));
    EXPECT_EQ(graph->getSelectedNodeIndex(), 2);
    dragTo(*graph, {50.0f, 100.0f});
    Mouse::up(*graph, {50.0f, 100.0f});
    EXPECT_EQ(graph->getSelectedNodeIndex(), 1);
    const auto moved = bankA().getNodes()[1];
    EXPECT_NEAR(moved.x, 1.0f - std::pow(1.0f - 50.0f / W, 1.5f), 1.0e-4f);
    EXPECT_NEAR(moved.y, 1.0f - std::pow(100.0f / H, 1.5f), 1.0e-4f);
    // Past the last node (now 0.333, 0.667) the curve holds that node's level.
    EXPECT_NEAR(effect->getResponseEntry(0, 999), 60.0f * (1.0f - 0.667f), 0.01f);

    // Far outside the component the node stops at the edges of the plane.
    Mouse::down(*graph, nodeAt(1));
    dragTo(*graph, {-5000.0f, 9000.0f});
    Mouse::up(*graph, {-5000.0f, 9000.0f});
    const auto corner = bankA().getNodes()[(size_t) graph->getSelectedNodeIndex()];
    EXPECT_FLOAT_EQ(corner.x, 0.0f);
    EXPECT_FLOAT_EQ(corner.y, 0.0f);
}

TEST_F(CurveGraphTest, DraggingBetweenNodesBendsTheSegment)
{
    showOnDesktop(*graph);
    const auto first = nodeAt(0), middle = nodeAt(1);
    const float pressX = 0.5f * (first.x + middle.x);
    struct Case
    {
        float pointerY;
        float expected; // NaN: the pointer's relative height
        const char* label;
    };
    const Case cases[] = {{0.75f * first.y + 0.25f * middle.y, NAN, "a quarter of the way up"},
                          {-4000.0f, 1.0f, "far above: limited to 1"},
                          {9000.0f, 0.0f, "far below: limited to 0"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        Mouse::down(*graph, {pressX, 250.0f});
        EXPECT_EQ(graph->getSelectedNodeIndex(), -1);
        dragTo(*graph, {pressX + 3.0f, c.pointerY});
        Mouse::up(*graph, {pressX + 3.0f, c.pointerY});
        const float expected = std::isnan(c.expected) ? ((float) (int) c.pointerY - first.y) / (middle.y - first.y) : c.expected;
        EXPECT_NEAR(bankA().getNodes()[0].curve_y, expected, 0.01f);
        EXPECT_FLOAT_EQ(bankA().getNodes()[1].curve_y, 0.5f); // the next segment is untouched
        pump(450);
    }

    // Two nodes at one height leave the bend as it was.
    {
        const juce::ScopedLock sl(bankA().getLock());
        bankA().clearNodes();
        bankA().addNode(Curve::ControlNode{false, 0.0f, 0.5f, 0.5f, 0.3f, 1});
        bankA().addNode(Curve::ControlNode{false, 1.0f, 0.5f, 0.5f, 0.5f, 1});
    }
    graph->refreshCurve();
    Mouse::down(*graph, {W / 2.0f, 250.0f});
    dragTo(*graph, {W / 2.0f, 20.0f});
    Mouse::up(*graph, {W / 2.0f, 20.0f});
    EXPECT_FLOAT_EQ(bankA().getNodes()[0].curve_y, 0.3f);
}

TEST_F(CurveGraphTest, GhostOnlyWhileMorphingAndMorphedCurveOnlyBetweenTheEnds)
{
    auto* morph = effect->getMidiParam(TovalithAP::morphIndex);
    struct Case
    {
        bool morphEnabled;
        bool paramEnabled;
        float percent;
        bool ghost, morphPath;
    };
    const Case cases[] = {{false, true, 50.0f, false, true}, {true, true, 50.0f, true, true}, {true, false, 50.0f, true, false}, {true, true, 0.0f, true, false}, {true, true, 100.0f, true, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.percent) + (c.paramEnabled ? " enabled" : " disabled") + (c.morphEnabled ? " morphing" : ""));
        effect->setPresetProperty("morphEnabled", c.morphEnabled);
        morph->setEnabled(c.paramEnabled);
        morph->setParamValue(c.percent);
        paintAlone(*graph);
        EXPECT_EQ(graph->ghostDrawn(), c.ghost);
        EXPECT_EQ(graph->morphPathDrawn(), c.morphPath);
    }
    // A disabled editor shows only its background and glow: no curves, and the readings stay
    // in the queues.
    effect->setPresetProperty("morphEnabled", true);
    morph->setEnabled(true);
    morph->setParamValue(50.0f);
    feed(*effect->envelopeQueue, {0.5f});
    feed(*effect->bandOutQueue, {0.5f});
    graph->setEnabled(false);
    paintAlone(*graph);
    EXPECT_FALSE(graph->ghostDrawn());
    EXPECT_FALSE(graph->morphPathDrawn());
    EXPECT_EQ(effect->envelopeQueue->getNumReady(), 1);
}

TEST_F(CurveGraphTest, ReadingsLeaveDotsInTheTrailThatFade)
{
    const float in = std::pow(10.0f, -20.0f / 20.0f), out = std::pow(10.0f, -30.0f / 20.0f);
    feed(*effect->envelopeQueue, {in});
    feed(*effect->bandOutQueue, {out});
    paintAlone(*graph);
    EXPECT_EQ(effect->envelopeQueue->getNumReady(), 0);
    const int x = juce::roundToInt(W * (1.0f - warp(-20.0f))), y = juce::roundToInt(H * warp(-30.0f));
    const auto& trail = graph->getTrailImage();
    const int fresh = trail.getPixelAt(x, y).getAlpha();
    EXPECT_GT(fresh, 20);
    EXPECT_EQ(trail.getPixelAt(W / 4, H / 5).getAlpha(), 0);
    // The input strip lights the bin of -20 dB at its height on the left edge.
    const int bin = (int) (59.0f * (1.0f - warp(-20.0f)));
    EXPECT_GT(trail.getPixelAt(1, juce::roundToInt(H - (bin + 0.5f) * H / 60.0f)).getAlpha(), 0);

    for (int i = 0; i < 10; ++i)
        paintAlone(*graph);
    int strongest = 0;
    // The dot drifts a few pixels toward the trail's shrink centre (w/2, 0.9 h) meanwhile.
    for (int dy = -2; dy <= 8; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            strongest = juce::jmax(strongest, (int) trail.getPixelAt(x + dx, y + dy).getAlpha());
    EXPECT_LT(strongest, fresh / 2);
}

TEST_F(CurveGraphTest, NothingHappensBeforeTheFirstLayoutOrOnAnEmptyPlane)
{
    std::unique_ptr<CurveGraph> small(effect->createGraph());
    small->setSize(20, 20);
    EXPECT_EQ(small->getSelectedBank(), -1);
    showOnDesktop(*small);
    doubleClick(*small, {10.0f, 10.0f});
    dragTo(*small, {200.0f, -50.0f});
    Mouse::up(*small, {200.0f, -50.0f});
    EXPECT_EQ(bankA().getNumNodes(), 3);
    EXPECT_TRUE(small->keyPressed(juce::KeyPress(juce::KeyPress::deleteKey), small.get()));
    small->removeFromDesktop();

    // A bank without nodes draws no curve; a double click starts it again.
    {
        const juce::ScopedLock sl(bankA().getLock());
        bankA().clearNodes();
    }
    graph->refreshCurve();
    EXPECT_TRUE(graph->getCurvePath().getBounds() == juce::Rectangle<float>(0, 0, W, H));
    paintAlone(*graph);
    showOnDesktop(*graph);
    pump(450);
    doubleClick(*graph, {100.0f, 100.0f});
    EXPECT_EQ(bankA().getNumNodes(), 1);
}
} // namespace
