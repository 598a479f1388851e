#include "GraphTestSupport.h"
#include "ui/graphs/XY_Graph.h"

using namespace ovlin::test;

namespace
{
// A graph that fills its back image with one colour and counts its refreshes and info paints.
class PlainGraph : public XY_Graph
{
public:
    using XY_Graph::XY_Graph;
    void refreshGraph() override
    {
        ++refreshes;
        backImage().clear(backImage().getBounds(), colour);
    }
    void paintInfo(juce::Graphics&) override { ++infoPaints; }
    int refreshes = 0, infoPaints = 0;
    juce::Colour colour = juce::Colours::darkgreen;
};

struct Shown
{
    explicit Shown(juce::Component& c, int w = 400, int h = 300) : window(w, h)
    {
        c.setBounds(0, 0, w, h);
        window.addAndMakeVisible(c);
        pump(50);
    }
    HostWindow window;
};
} // namespace

using XY_GraphTest = GraphTest;

TEST_F(XY_GraphTest, DragThroughRealEventsSetsBothParametersInOneGestureEach)
{
    GraphTestProcessor p;
    PlainGraph graph(&p, 0, 1);
    Shown shown(graph);
    HostView hx(*p.xParam), hy(*p.yParam);

    struct Case
    {
        juce::Point<float> press, drag;
        float x, y;
    };
    const Case cases[] = {{{100, 150}, {300, 75}, 0.75f, 0.75f}, {{200, 150}, {-80, 500}, 0.0f, 0.0f}, {{200, 150}, {900, -40}, 1.0f, 1.0f}};
    int gestures = 0;
    for (const auto& c : cases)
    {
        Mouse::down(graph, c.press);
        Mouse::send(graph, c.drag, juce::ModifierKeys().withFlags(juce::ModifierKeys::leftButtonModifier));
        EXPECT_TRUE(hx.gestureOpen);
        Mouse::up(graph, c.drag);
        ++gestures;
        EXPECT_NEAR(p.xParam->getValue(), c.x, 0.01f);
        EXPECT_NEAR(p.yParam->getValue(), c.y, 0.01f);
        EXPECT_EQ(hx.gestureBegins, gestures);
        EXPECT_EQ(hx.gestureEnds, gestures);
        EXPECT_EQ(hy.gestureBegins, gestures);
        EXPECT_EQ(hy.gestureEnds, gestures);
        EXPECT_FALSE(hy.gestureOpen);
    }
}

TEST_F(XY_GraphTest, NoAxesMeansNoMarkersAndNoDragButRefreshRuns)
{
    GraphTestProcessor p;
    p.xParam->updateValue(0.3f, true, 0.0);
    PlainGraph graph(&p, -1, 1);
    Shown shown(graph);
    EXPECT_EQ(graph.getXParam(), nullptr);
    EXPECT_EQ(graph.getYParam(), nullptr);
    Mouse::click(graph, {350, 20});
    EXPECT_FLOAT_EQ(p.xParam->getValue(), 0.3f);
    EXPECT_TRUE(pumpUntil([&]
                          { return graph.refreshes > 3; }));

    // Markers: nothing is drawn without axes.
    juce::Image img(juce::Image::ARGB, 400, 300, true);
    juce::Graphics g(img);
    graph.paint_XY_Indicators(g);
    int marked = 0;
    for (int y = 0; y < 300; y += 2)
        for (int x = 0; x < 400; x += 2)
            marked += img.getPixelAt(x, y).getAlpha() > 0;
    EXPECT_EQ(marked, 0);
}

TEST_F(XY_GraphTest, DeletedParametersMakeDragAndMarkersDoNothing)
{
    auto p = std::make_unique<GraphTestProcessor>();
    PlainGraph graph(p.get(), 0, 1);
    Shown shown(graph);
    p.reset();
    EXPECT_EQ(graph.getXParam(), nullptr);
    EXPECT_EQ(graph.getPlugin(), nullptr);
    Mouse::click(graph, {100, 100});
    EXPECT_TRUE(graph.isGraphEnabled());
    juce::Image img(juce::Image::ARGB, 40, 40, true);
    juce::Graphics g(img);
    graph.paint_XY_Indicators(g);
}

TEST_F(XY_GraphTest, EnabledOffFreezesPictureAndHidesMarkersThenResumes)
{
    GraphTestProcessor p;
    PlainGraph graph(&p, 0, 1);
    Shown shown(graph);
    ASSERT_TRUE(pumpUntil([&]
                          { return graph.refreshes > 2; }));

    p.enabledParam.updateValue(0.0f, true, 0.0);
    EXPECT_FALSE(graph.isGraphEnabled());
    pump(100);
    const int frozenAt = graph.refreshes;
    graph.colour = juce::Colours::red;
    pump(300);
    EXPECT_EQ(graph.refreshes, frozenAt);
    EXPECT_NE(graph.getImage(graph.getCurrentImageIndex()).getPixelAt(5, 5), juce::Colour(juce::Colours::red));

    p.enabledParam.updateValue(1.0f, true, 0.0);
    EXPECT_TRUE(pumpUntil([&]
                          { return graph.refreshes > frozenAt + 2; }));
}

TEST_F(XY_GraphTest, ImageSizesAreCappedPerSide)
{
    struct Case
    {
        int w, h, iw, ih;
    };
    const Case cases[] = {{2000, 1000, 1280, 720}, {300, 200, 300, 200}, {30, 30, 500, 500}, {5000, 5000, 1280, 720}, {0, 0, 500, 500}, {1, 1, 500, 500}};
    for (const auto& c : cases)
    {
        PlainGraph graph(nullptr, -1, -1);
        graph.setSize(c.w, c.h);
        SCOPED_TRACE(juce::String(c.w) + "x" + juce::String(c.h));
        EXPECT_EQ(graph.getImage(0).getWidth(), c.iw);
        EXPECT_EQ(graph.getImage(1).getHeight(), c.ih);
        EXPECT_EQ(graph.getCanvas().getBounds(), graph.getLocalBounds());
    }
}

TEST_F(XY_GraphTest, CanvasFadesItsOwnPictureExactlyAsTheComponentEffectWould)
{
    GraphTestProcessor p;
    // The picture at its size, and capped and stretched over a larger canvas.
    for (const auto& size : {juce::Point<int>(400, 300), juce::Point<int>(1300, 740)})
    {
        PlainGraph graph(&p, 0, 1);
        Shown shown(graph, size.x, size.y);
        auto& canvas = graph.getCanvas();
        EXPECT_TRUE(canvas.isEdgeFadeByPaint());
        EXPECT_EQ(canvas.getComponentEffect(), nullptr);
        EXPECT_FALSE(canvas.isOpaque());
        // The second of two pictures, once the sheen is kept.
        auto picture = [&canvas]
        {
            canvas.createComponentSnapshot(canvas.getLocalBounds());
            return canvas.createComponentSnapshot(canvas.getLocalBounds());
        };
        const auto own = picture();
        canvas.setEdgeFadeEnabled(true, false);
        ASSERT_EQ(canvas.getComponentEffect(), &canvas.getEdgeFade());
        const auto byEffect = picture();
        int differing = 0;
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                differing += own.getPixelAt(x, y) != byEffect.getPixelAt(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0) << size.x << " x " << size.y;
        // Faded: the corner clear, the middle as the graph drew it.
        EXPECT_EQ(own.getPixelAt(0, 0).getAlpha(), 0);
        EXPECT_EQ(own.getPixelAt(size.x / 2, size.y / 2).getAlpha(), 255);
    }
}

TEST_F(XY_GraphTest, InfoButtonOffHidesInfoAndKeepsItsStateAcrossHideAndShow)
{
    PlainGraph graph(nullptr, -1, -1);
    Shown shown(graph);
    graph.getInfoButton().setVisible(true);
    ASSERT_TRUE(pumpUntil([&]
                          { return graph.infoPaints > 1; }));
    Mouse::click(graph.getInfoButton(), {10, 10});
    EXPECT_FALSE(graph.infoFlag);
    graph.setVisible(false);
    graph.setVisible(true);
    EXPECT_FALSE(graph.getInfoButton().getToggleState());
    pump(60);
    const int before = graph.infoPaints;
    const int refreshes = graph.refreshes;
    ASSERT_TRUE(pumpUntil([&]
                          { return graph.refreshes > refreshes + 3; }));
    EXPECT_EQ(graph.infoPaints, before);
}

TEST_F(XY_GraphTest, CanvasRefreshRateStaysWithinItsBoundsAndDisabledGraphNeverRefreshes)
{
    GraphTestProcessor p;
    PlainGraph enabled(&p, 0, 1);
    Shown shown(enabled);
    pump(200);
    const int start = enabled.refreshes;
    pump(2000);
    const int perTwoSeconds = enabled.refreshes - start;
    EXPECT_LE(perTwoSeconds, 2 * 41);
    EXPECT_GE(perTwoSeconds, 2 * 15);

    GraphTestProcessor off;
    off.enabledParam.updateValue(0.0f, true, 0.0);
    PlainGraph disabled(&off, 0, 1);
    Shown shownOff(disabled);
    pump(500);
    EXPECT_EQ(disabled.refreshes, 0);
}

TEST_F(XY_GraphTest, FpsReadoutOnlyInDebugMode)
{
    PlainGraph graph(nullptr, -1, -1);
    Shown shown(graph);
    sharedData().debugUI.store(false);
    pump(300);
    EXPECT_EQ(graph.getFps(), 0.0f);
    sharedData().debugUI.store(true);
    EXPECT_TRUE(pumpUntil([&]
                          { return graph.getFps() > 1.0f; }));
    sharedData().debugUI.store(false);
}
