/*
 * Drives an XY_Graph through mouse events, parameter changes and time, then checks the parameters,
 * the notifications a host would get, and the pixels. A small subclass paints one flat colour and
 * counts refreshes and info paints, so a test can tell whether drawing went on or stopped. Most
 * tests put the graph in a window and pump the message loop, because refreshes only come while
 * messages are dispatched. Counts are therefore read after a wait, and compared with a baseline
 * taken earlier in the same test.
 */
#include "GraphTestSupport.h"
#include "common/Sanitizers.h"
#include "common/PictureChecks.h"
#include "ui/graphs/XY_Graph.h"

#include <set>

using namespace ovlin::test;

namespace
{
// A graph that fills its back image with one colour and counts its refreshes and info paints.
class PlainGraph : public XY_Graph
{
public:
    using XY_Graph::XY_Graph;
    // Fills the whole back image, so a single pixel of a finished picture tells which value of
    // colour was in force at its last refresh.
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
    // Sizes the component and shows it in a host window, then pumps 50 ms so that it is laid out
    // and on screen before the test goes on. The component is only referenced: declare it before
    // the Shown, so that the window goes first when the test ends.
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
    // Expected values follow from the 400 by 300 size, with y counted upwards: releasing at (300,
    // 75) gives x = 300 / 400 = 0.75 and y = 1 - 75 / 300 = 0.75. The other two drags end outside
    // the graph and must clamp to 0 and 1.
    const Case cases[] = {{{100, 150}, {300, 75}, 0.75f, 0.75f}, {{200, 150}, {-80, 500}, 0.0f, 0.0f}, {{200, 150}, {900, -40}, 1.0f, 1.0f}};
    // The host views outlive the loop, so their counts add up: after the third case each parameter
    // must have seen exactly three begins and three ends, however many values the drag sent.
    int gestures = 0;
    for (const auto& c : cases)
    {
        Mouse::down(graph, c.press);
        // The left button flag makes this move a drag; without it the event would be a hover.
        Mouse::send(graph, c.drag, juce::ModifierKeys().withFlags(juce::ModifierKeys::leftButtonModifier));
        // Looked at between press and release, since afterwards an open gesture could no longer be
        // told from one that was begun and ended at once.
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
    // Only the x index is missing, yet both getters must return null: one axis alone does not
    // count.
    PlainGraph graph(&p, -1, 1);
    Shown shown(graph);
    EXPECT_EQ(graph.getXParam(), nullptr);
    EXPECT_EQ(graph.getYParam(), nullptr);
    // With working axes this click would set x to about 350 / 400 = 0.875, far from the 0.3 set
    // above.
    Mouse::click(graph, {350, 20});
    EXPECT_FLOAT_EQ(p.xParam->getValue(), 0.3f);
    EXPECT_TRUE(pumpUntil([&]
                          { return graph.refreshes > 3; }));

    // Markers: nothing is drawn without axes.
    juce::Image img(juce::Image::ARGB, 400, 300, true);
    // The image starts fully transparent, so any pixel with alpha above zero must come from the
    // marker painting.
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
    // Held by pointer so that the processor, and the parameters with it, can be destroyed while
    // the graph is still alive and on screen.
    auto p = std::make_unique<GraphTestProcessor>();
    p->xParam->updateValue(0.25f, true, 0.0);
    p->yParam->updateValue(0.75f, true, 0.0);
    PlainGraph graph(p.get(), 0, 1);
    Shown shown(graph);
    // Worked out while the parameters still exist; the checks after the deletion look at this same
    // spot.
    const auto marker = juce::Point<float>(graph.paramToPixelX(0.25f), graph.paramToPixelY(0.75f)).roundToInt();
    const auto markerArea = juce::Rectangle<int>(16, 16).withCentre(marker);
    const auto accent = look->findColour(StyleSheet::accentColourId);
    // Paints the markers alone on a transparent image, whereas the picture lambda below takes the
    // whole graph with its children.
    auto markers = [&graph]
    {
        juce::Image img(juce::Image::ARGB, graph.getWidth(), graph.getHeight(), true);
        juce::Graphics g(img);
        graph.paint_XY_Indicators(g);
        return img;
    };
    auto picture = [&graph]
    { return graph.createComponentSnapshot(graph.getLocalBounds(), true, 1.0f); };

    // While the parameters live, the marker shows in the accent colour where they sit.
    ASSERT_TRUE(pictures::showsColour(markers(), markerArea, accent));
    // Without this proof that the marker was visible here, its absence later on would show
    // nothing.
    ASSERT_TRUE(pictures::isDrawn(picture(), markerArea));

    p.reset();
    EXPECT_EQ(graph.getXParam(), nullptr);
    EXPECT_EQ(graph.getYParam(), nullptr);
    EXPECT_EQ(graph.getPlugin(), nullptr);
    EXPECT_TRUE(graph.isGraphEnabled());

    // A processor made now may take the memory of the deleted one: a graph still pointing at the
    // old parameters would move or mark these.
    GraphTestProcessor other;
    other.xParam->updateValue(0.5f, true, 0.0);
    other.yParam->updateValue(0.5f, true, 0.0);
    // Attached after the values are set, so whatever these views count comes from the mouse events
    // below.
    HostView hx(*other.xParam), hy(*other.yParam);
    const juce::ModifierKeys leftDown = juce::ModifierKeys().withFlags(juce::ModifierKeys::leftButtonModifier);
    Mouse::down(graph, {100, 100});
    Mouse::send(graph, {300, 40}, leftDown);
    Mouse::up(graph, {300, 40});
    Mouse::click(graph, {20, 250});
    EXPECT_FLOAT_EQ(other.xParam->getValue(), 0.5f);
    EXPECT_FLOAT_EQ(other.yParam->getValue(), 0.5f);
    EXPECT_EQ(hx.valueChanges + hy.valueChanges, 0);
    EXPECT_EQ(hx.gestureBegins + hy.gestureBegins, 0);
    EXPECT_TRUE(graph.isGraphEnabled());

    // No marker: painted alone they leave the picture clear, and the graph's picture is the plain
    // colour where the marker was.
    const auto alone = markers();
    EXPECT_EQ(pictures::inkPixels(alone, alone.getBounds(), 0), 0);
    EXPECT_EQ(alone.getPixelAt(marker.x, marker.y).getAlpha(), 0);
    // Waits for at least three further refreshes, so the snapshot shows a picture drawn after the
    // parameters were gone.
    const int refreshes = graph.refreshes;
    ASSERT_TRUE(pumpUntil([&]
                          { return graph.refreshes > refreshes + 2; }));
    const auto after = picture();
    EXPECT_FALSE(pictures::isDrawn(after, markerArea, 1));
    EXPECT_FALSE(pictures::showsColour(after, markerArea, accent, 40, 1));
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
    // Lets a refresh already under way finish before the count is taken as the frozen one.
    pump(100);
    const int frozenAt = graph.refreshes;
    // Changed only once frozen: a refresh that slipped through would turn the picture red as well
    // as raise the count.
    graph.colour = juce::Colours::red;
    pump(300);
    EXPECT_EQ(graph.refreshes, frozenAt);
    EXPECT_NE(graph.getImage(graph.getCurrentImageIndex()).getPixelAt(5, 5), juce::Colour(juce::Colours::red));

    p.enabledParam.updateValue(1.0f, true, 0.0);
    EXPECT_TRUE(pumpUntil([&]
                          { return graph.refreshes > frozenAt + 2; }));
}

// A disabled graph shows its frozen picture at every blank: it copies it into the image it
// already has instead of allocating a new one each time.
TEST_F(XY_GraphTest, DisabledGraphCopiesIntoItsOwnImageAtEveryBlank)
{
    GraphTestProcessor p;
    PlainGraph graph(&p, 0, 1);
    Shown shown(graph);
    ASSERT_TRUE(pumpUntil([&]
                          { return graph.refreshes > 2; }));
    p.enabledParam.updateValue(0.0f, true, 0.0);
    pump(100);

    // A juce::Image is a handle to shared pixel data, so the address of that data tells whether
    // the same image was reused. One entry after 30 rounds means it was never replaced.
    std::set<const juce::ImagePixelData*> pixelData;
    for (int i = 0; i < 30; ++i)
    {
        graph.getCanvas().repaint();
        pump(10);
        pixelData.insert(graph.getImage(1).getPixelData());
    }
    EXPECT_EQ(pixelData.size(), 1u) << "a new image for each blank";
    const auto& shownImage = graph.getImage(0);
    const auto& copy = graph.getImage(1);
    ASSERT_EQ(copy.getBounds(), shownImage.getBounds());
    // Equal pixels alone would not do: two handles to one buffer would also match, so the buffers
    // must differ while their contents agree.
    EXPECT_NE(copy.getPixelData(), shownImage.getPixelData()) << "the copy is an image of its own";
    int differing = 0;
    for (int y = 0; y < copy.getHeight(); y += 7)
        for (int x = 0; x < copy.getWidth(); x += 7)
            differing += copy.getPixelAt(x, y) != shownImage.getPixelAt(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);
}

TEST_F(XY_GraphTest, ImageSizesAreCappedPerSide)
{
    struct Case
    {
        int w, h, iw, ih;
    };
    // Each side is capped by itself, at 1280 and 720, without keeping the proportions: 5000 x 5000
    // becomes 1280 x 720. Very small or empty sizes get a 500 x 500 image instead, and 300 x 200
    // is kept as it is.
    const Case cases[] = {{2000, 1000, 1280, 720}, {300, 200, 300, 200}, {30, 30, 500, 500}, {5000, 5000, 1280, 720}, {0, 0, 500, 500}, {1, 1, 500, 500}};
    for (const auto& c : cases)
    {
        PlainGraph graph(nullptr, -1, -1);
        graph.setSize(c.w, c.h);
        SCOPED_TRACE(juce::String(c.w) + "x" + juce::String(c.h));
        // One side is checked on each of the two images, so a resize that reached only one of them
        // would show up.
        EXPECT_EQ(graph.getImage(0).getWidth(), c.iw);
        EXPECT_EQ(graph.getImage(1).getHeight(), c.ih);
        // The cap applies to the images only; the canvas still covers the whole component.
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
        // Switches the same canvas from fading in its own paint to the component effect. The
        // graph's colour stays the same, so refreshes between the snapshots cannot cause a
        // difference.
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
    // Lets any info paint still pending from the show arrive before the baseline is read.
    pump(60);
    const int before = graph.infoPaints;
    const int refreshes = graph.refreshes;
    // The refresh count proves that the graph kept drawing, so an unchanged info count means the
    // info was left out and not that everything had stopped.
    ASSERT_TRUE(pumpUntil([&]
                          { return graph.refreshes > refreshes + 3; }));
    EXPECT_EQ(graph.infoPaints, before);
}

TEST_F(XY_GraphTest, CanvasRefreshRateStaysWithinItsBoundsAndDisabledGraphNeverRefreshes)
{
    GraphTestProcessor p;
    PlainGraph enabled(&p, 0, 1);
    Shown shown(enabled);
    // Keeps the start-up out of the measured two seconds.
    pump(200);
    const int start = enabled.refreshes;
    pump(2000);
    const int perTwoSeconds = enabled.refreshes - start;
    // At most 41 refreshes a second, 82 over the two seconds; the lower bound is 15 a second, or
    // 30.
    EXPECT_LE(perTwoSeconds, 2 * 41);
    // The cap holds under a sanitizer too; the pace it cannot keep there, only that it repaints.
    EXPECT_GE(perTwoSeconds, sanitized ? 1 : 2 * 15);

    GraphTestProcessor off;
    // Switched off before the graph is built, so not even a first refresh is allowed.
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
    // The flag lives in the shared data and not in the graph, so it is put back to off here.
    sharedData().debugUI.store(false);
}
