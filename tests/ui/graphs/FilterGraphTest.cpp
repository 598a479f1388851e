// The swept filter's graph on a real, running effect, driven through its window's peer.
#include "RunningEffect.h"
#include "dsp/filters/AudioSpectrumMel.h"
#include "ui/graphs/FilterGraph.h"
#include "ui/SanitizedTiming.h"

using namespace ovlin::test;

namespace
{
using Sweep = RunningEffect<SarnwickProcessor>;

// A swept filter that stays where it is put: its built-in LFO off.
std::unique_ptr<Sweep> steadySweep()
{
    auto e = std::make_unique<Sweep>(SarnwickProcessor::typeId);
    e->fx->setLFOEnabled(false);
    return e;
}

// Pictures come from the canvas's vertical blank, each as slow as the graph is large: a graph as
// large as a 4K display under an instrumented build on a busy machine takes seconds for each. The
// wait ends as soon as they are there.
bool waitPictures(FilterGraph& graph, int more, int limitMs = scaledMs(60000))
{
    // The target counts from the moment of the call, so pictures drawn earlier do not help: with 7
    // already there, asking for 3 more waits until the count is 10. False means the time ran out
    // first.
    const int target = graph.getPictureCount() + more;
    return pumpUntil([&]
                     { return graph.getPictureCount() >= target; },
                     limitMs);
}

// Only the starts of sub-paths and the ends of straight lines are kept, so a polyline gives one
// point for each of its vertices. Curves and closing elements add nothing, which keeps the count
// comparable with the number of curve points.
std::vector<juce::Point<float>> verticesOf(const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    juce::Path::Iterator it(path);
    while (it.next())
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.emplace_back(it.x1, it.y1);
    return points;
}

// Moves sent between press and release carry this held button, which marks them as a drag and not
// as hovering.
const juce::ModifierKeys leftDown = juce::ModifierKeys().withFlags(juce::ModifierKeys::leftButtonModifier);
} // namespace

using FilterGraphTest = GraphTest;

TEST_F(FilterGraphTest, DragSetsCutoffAndSecondControlInOneGestureEachWhileTheRangeHolds)
{
    auto e = steadySweep();
    FilterGraph graph(e->fx);
    ShownAt shown(graph, 720, 400);
    ASSERT_TRUE(waitPictures(graph, 20, scaledMs(5000)));
    // Both views exist before the press, so that the very first gesture begin is counted.
    HostView hx(*e->fx->getMidiParam(2)), hy(*e->fx->getMidiParam(3));

    Mouse::down(graph, {200.0f, 200.0f});
    // Up to the top: the handle's target range grows, but the picture keeps its range while held.
    Mouse::send(graph, {540.0f, 2.0f}, leftDown);
    // Read before pictures are pumped, as the reference for the range that must stand still while
    // the mouse is down.
    const float topAtPress = graph.getRangeTop();
    ASSERT_TRUE(waitPictures(graph, 12, scaledMs(5000)));
    // A hold still at its full count after 12 more pictures shows that it does not run down during
    // the drag.
    EXPECT_EQ(graph.getRangeHold(), FilterGraph::rangeHoldRefreshes);
    EXPECT_FLOAT_EQ(graph.getRangeTop(), topAtPress);
    EXPECT_TRUE(hx.gestureOpen);
    EXPECT_TRUE(hy.gestureOpen);
    Mouse::up(graph, {540.0f, 2.0f});

    // Press, move and release together make exactly one gesture for each parameter, and the end
    // comes only with the release.
    EXPECT_EQ(hx.gestureBegins, 1);
    EXPECT_EQ(hx.gestureEnds, 1);
    EXPECT_EQ(hy.gestureBegins, 1);
    EXPECT_EQ(hy.gestureEnds, 1);
    // The horizontal position maps straight to the value: 540 of 720 pixels is 0.75.
    EXPECT_NEAR(e->fx->getMidiParam(2)->getValue(), 540.0f / 720.0f, 0.01f);
    // The vertical mapping is the graph's gain scale over the range then shown.
    const float expectedY = juce::jlimit(0.0f, 1.0f, ((1.0f - 2.0f / 400.0f) * (topAtPress + 24.0f) - 24.0f + 24.0f) / 48.0f);
    // With a top of 28.8, for example, y = 2 of 400 gives 0.995 * 52.8 = 52.5, and 52.5 / 48 is
    // clamped to 1. The scale shown reaches above the 48 dB that the control covers, so the upper
    // edge lies beyond its maximum.
    EXPECT_NEAR(e->fx->getMidiParam(3)->getValue(), expectedY, 0.01f);

    // Released, the top follows the raised handle after the hold.
    EXPECT_TRUE(pumpUntil([&]
                          { return graph.getRangeTop() > topAtPress + 1.0f; },
                          scaledMs(5000)));
}

TEST_F(FilterGraphTest, QuietResponseSettlesAtTheWindowWithHeadroomAndTheCurveIsTheProcessors)
{
    auto e = steadySweep();
    e->fx->getFilterParam(0)->setParamValue(1000.0f);
    e->fx->getFilterParam(1)->updateValue(0.1f, true, 0.0);
    FilterGraph graph(e->fx);
    ShownAt shown(graph, 720, 400);
    // Both conditions are needed: the top has reached 28.8, which is 4.8 above the 24 dB window,
    // and the hold is back at its full count, so the range is not about to move again.
    ASSERT_TRUE(pumpUntil([&]
                          { return std::abs(graph.getRangeTop() - 28.8f) < 1.0e-3f && graph.getRangeHold() == FilterGraph::rangeHoldRefreshes; },
                          scaledMs(8000)))
        << graph.getRangeTop();
    EXPECT_FLOAT_EQ(graph.getRangeBottom(), -24.0f);
    // Further pictures make sure that the last response was drawn over the settled range, because
    // the expected heights below are worked out from that range.
    ASSERT_TRUE(waitPictures(graph, 3, scaledMs(5000)));

    const auto& stored = e->fx->getFilter().magnitudes;
    const int n = stored.size();
    // One stored magnitude for every two pixels of the width: 720 / 2 = 360.
    ASSERT_EQ(n, 360);
    const auto points = verticesOf(graph.getLastResponse());
    ASSERT_EQ((int) points.size(), n);
    const float top = graph.getRangeTop(), bottom = graph.getRangeBottom();
    for (float hz : {80.0f, 400.0f, 1000.0f, 3000.0f, 12000.0f})
    {
        SCOPED_TRACE(hz);
        // Point i stands for the position (i + 1) / n, so the last point lies on the right edge
        // and none lies at 0. The frequency is then converted back from that position, because
        // comparing at the asked frequency itself would add the rounding error to the gain.
        const int i = juce::roundToInt(AudioSpectrumMel.convertTo0to1(hz) * (float) n) - 1;
        const float f = AudioSpectrumMel.convertFrom0to1((float) (i + 1) / (float) n);
        const float m = juce::jmax(e->fx->getFilter().getMagnitudeForFrequency(f, (float) e->fx->getCurveSampleRate()), SarnwickProcessor::curveFloorMagnitude);
        const float gain = juce::jmax(-24.0f, 20.0f * std::log10(m));
        EXPECT_LE(gain, 24.0f);
        EXPECT_NEAR(points[(size_t) i].x, 720.0f * (float) (i + 1) / (float) n, 0.01f);
        // A gain of 0 dB with the range -24 to 28.8 lies at 24 / 52.8 = 0.4545 of the height, so y
        // = 400 * 0.5455 = 218.2. A gain at the -24 floor lies on the bottom edge, y = 400.
        EXPECT_NEAR(points[(size_t) i].y, 400.0f * (1.0f - (gain - bottom) / (top - bottom)), 0.05f);
    }
}

TEST_F(FilterGraphTest, ModelPickerRefillsTheTypesAndAnOutdatedModelBlocksTypeChoices)
{
    auto e = steadySweep();
    FilterGraph graph(e->fx);
    ShownAt shown(graph, 720, 400);
    ASSERT_TRUE(waitPictures(graph, 3));
    ASSERT_EQ(graph.getTypePicker().getNumItems(), 7);

    struct Step
    {
        int modelId;       // picked in the model picker
        int pickTypeIndex; // then picked in the type picker, -1 for none
        std::vector<int> types;
        int selected;
        const char* label;
    };
    // The ids in the order of the picker's items. In the standard list 7 stands between 4 and 5,
    // so an item's position does not give its id.
    const std::vector<int> morph = {9, 10, 11}, standard = {1, 2, 3, 4, 7, 5, 6};
    // The steps build on each other and cannot be reordered: the third keeps type 10 only because
    // the second picked it, and the fourth falls back to 1 because 10 is not among the standard
    // types.
    const Step steps[] = {
        {19, -1, morph, 9, "Morph from a low-pass: the first morph type"},
        {19, 1, morph, 10, "a morph type picked"},
        {15, -1, morph, 10, "Metamorph keeps a morph type"},
        {14, -1, standard, 1, "Clean falls back to low-pass"},
        {3, 2, standard, 3, "Warm, band-pass picked"},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.label);
        // The synchronous notification has the change handled before the call returns, so the
        // picker can be read right away without pumping. The menu result after it counts items
        // from 1: index 2 becomes 3.
        graph.getModelPicker().setSelectedId(s.modelId, juce::sendNotificationSync);
        if (s.pickTypeIndex >= 0)
            graph.getTypePicker().handleMenuResult(s.pickTypeIndex + 1);
        std::vector<int> ids;
        for (int i = 0; i < graph.getTypePicker().getNumItems(); ++i)
            ids.push_back(graph.getTypePicker().getItemId(i));
        EXPECT_EQ(ids, s.types);
        EXPECT_EQ(graph.getSelectedTypeId(), s.selected);
        EXPECT_EQ((int) e->fx->getFilter().getFilterType(), s.selected);
        EXPECT_EQ(graph.getRememberedTopology(), s.modelId - 1);
    }

    // The processor changes model behind the graph's back (a swap still pending): a type picked
    // before the graph has caught up is not applied, and nothing breaks.
    e->fx->setTopology(ladderFilter);
    // Nothing is pumped between these changes and the pick below, so the graph's type picker still
    // holds the list of the earlier model when the pick arrives.
    e->fx->setTopology(morphFilter);
    const auto typeBefore = e->fx->getFilter().getFilterType();
    graph.getTypePicker().handleMenuResult(1);
    EXPECT_EQ(e->fx->getFilter().getFilterType(), typeBefore);
    // Pumping lets the graph notice the new model by itself; only then do the items and the
    // selected model follow it.
    EXPECT_TRUE(pumpUntil([&]
                          { return graph.getRememberedTopology() == (int) morphFilter; }));
    EXPECT_EQ(graph.getTypePicker().getNumItems(), 3);
    EXPECT_EQ(graph.getModelPicker().getSelectedId(), (int) morphFilter + 1);
}

TEST_F(FilterGraphTest, GridsOnlyAbove150AndImagesStayWithinTheirCaps)
{
    struct Case
    {
        int w, h;
        bool grids;
    };
    // Both sides must exceed 150: 400 x 150 still has no grids, 151 x 151 has them. The largest
    // case is there to reach the image caps.
    const Case cases[] = {{150, 150, false}, {400, 150, false}, {151, 151, true}, {720, 400, true}, {4000, 2000, true}};
    auto e = steadySweep();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.w) + "x" + juce::String(c.h));
        FilterGraph graph(e->fx);
        ShownAt shown(graph, c.w, c.h);
        ASSERT_TRUE(waitPictures(graph, 4));
        EXPECT_EQ(graph.getGridPaintCount() > 0, c.grids);
        EXPECT_EQ(graph.isInfoShown(), c.grids);
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_LE(graph.getImage(i).getWidth(), XY_Graph::maxImageWidth);
            EXPECT_LE(graph.getImage(i).getHeight(), XY_Graph::maxImageHeight);
        }
        // One vertex for every two pixels of width, at most 500: 151 gives 75, 720 gives 360 and
        // 4000 gives 500.
        EXPECT_EQ(verticesOf(graph.getLastResponse()).size(), (size_t) juce::jmin(c.w / 2, 500));
    }

    // Shrunk to nothing it draws nothing and survives.
    FilterGraph graph(e->fx);
    ShownAt shown(graph, 200, 200);
    ASSERT_TRUE(waitPictures(graph, 2));
    graph.setSize(0, 0);
    // This first pump lets a picture already under way finish before the count is taken; after
    // that the count must stand still.
    pump(100);
    const int pictures = graph.getPictureCount();
    pump(150);
    EXPECT_EQ(graph.getPictureCount(), pictures);
}

TEST_F(FilterGraphTest, UnboundAxesStillDrawTheResponseAndIgnoreDrags)
{
    auto e = steadySweep();
    FilterGraph graph(e->fx);
    graph.linkXY(nullptr, nullptr);
    ShownAt shown(graph, 400, 300);
    // Parameters 2 and 3 are the ones a drag moves when the axes are bound, so they would show a
    // drag that got through.
    const float x = e->fx->getMidiParam(2)->getValue(), y = e->fx->getMidiParam(3)->getValue();
    Mouse::down(graph, {100.0f, 100.0f});
    Mouse::send(graph, {300.0f, 250.0f}, leftDown);
    Mouse::up(graph, {300.0f, 250.0f});
    EXPECT_FLOAT_EQ(e->fx->getMidiParam(2)->getValue(), x);
    EXPECT_FLOAT_EQ(e->fx->getMidiParam(3)->getValue(), y);
    ASSERT_TRUE(waitPictures(graph, 5, scaledMs(5000)));
    EXPECT_EQ(verticesOf(graph.getLastResponse()).size(), 200u);
    EXPECT_TRUE(pumpUntil([&]
                          { return std::abs(graph.getRangeTop() - 28.8f) < 1.0e-3f; },
                          scaledMs(5000)));
}

TEST_F(FilterGraphTest, NonFiniteAudioLeavesCurveRangeAndPathFiniteAndEnabledOffStopsPictures)
{
    auto e = steadySweep();
    FilterGraph graph(e->fx);
    ShownAt shown(graph, 500, 300);
    ASSERT_TRUE(waitPictures(graph, 3));

    e->setSignal(nanSignal());
    // The filter must have processed bad blocks before the pictures are counted, otherwise they
    // could all show the state from before them.
    ASSERT_TRUE(e->waitBlocks(20));
    ASSERT_TRUE(waitPictures(graph, 5));
    for (double v : e->fx->getFilter().magnitudes)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_TRUE(std::isfinite(graph.getRangeTop()));
    EXPECT_TRUE(pathIsFinite(graph.getLastResponse()));
    // Ordinary sound after the bad blocks shows that nothing non-finite stayed behind in the
    // filter or the curve.
    e->setSignal(pinkSignal());
    ASSERT_TRUE(e->waitBlocks(20));
    ASSERT_TRUE(waitPictures(graph, 5));
    EXPECT_TRUE(pathIsFinite(graph.getLastResponse()));
    EXPECT_EQ(verticesOf(graph.getLastResponse()).size(), 250u);

    // At most one picture per vertical blank of the canvas (40 a second), and none while off.
    const int before = graph.getPictureCount();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    pump(1000);
    // The time really spent is measured, as the pump may take longer than asked. One second allows
    // 40 pictures, plus 3 for the edges of the interval.
    const double seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    EXPECT_LE(graph.getPictureCount() - before, (int) (40.0 * seconds) + 3);

    e->fx->enabledParam.updateValue(0.0f, true, 0.0);
    // A picture may still arrive just after the switch, so the count is read only after a short
    // pump.
    pump(100);
    const int frozen = graph.getPictureCount();
    pump(300);
    EXPECT_EQ(graph.getPictureCount(), frozen);
    e->fx->enabledParam.updateValue(1.0f, true, 0.0);
    EXPECT_TRUE(waitPictures(graph, 2));
}
