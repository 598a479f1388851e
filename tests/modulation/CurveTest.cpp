/*
 * Checks a curve made of nodes joined by straight or bent segments and read by position. Nodes are
 * added, sorted by x and then looked up; refreshCurve does the sorting, rebuilds the display path
 * and notifies listeners in one call. Lookups share a lock with edits but fall back to the last
 * value when it is taken. The state tests write the nodes to a value tree and read them back,
 * including trees that must be refused or limited.
 */
#include "modulation/Curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
// Three nodes: a straight segment up from (0.2, 0.1) to (0.5, 0.7), then a segment bent by 0.2
// down to (0.8, 0.3).
void addThreeNodes(Curve& curve)
{
    // Nodes go in out of x order, so sortNodes has to follow before the curve is read. A node's
    // type and bend describe the segment that starts at it: this one shapes 0.5..0.8.
    curve.addNode(0.5f, 0.7f, 1, 0.2f);
    curve.addNode(0.2f, 0.1f, 0, 0.9f); // straight: its bend is ignored
    curve.addNode(0.8f, 0.3f);
    curve.sortNodes();
}
} // namespace

TEST(Curve, ValueAtPositionsBeforeInsideAndAfterTheNodes)
{
    Curve curve;
    addThreeNodes(curve);

    // The bent segment falls by 0.4 over 0.5..0.8 with t^p, p = ln 0.2 / ln 0.5.
    const float p = std::log(0.2f) / std::log(0.5f);
    // The exponent, about 2.32, is the one for which 0.5^p = 0.2. At a quarter of the way 0.25^p =
    // 0.2 * 0.2 = 0.04, so the curve is at 0.7 - 0.4 * 0.04 = 0.684.
    auto bent = [p](float t)
    { return 0.7f - 0.4f * std::pow(t, p); };

    struct Case
    {
        float x, expected;
        const char* label;
    };
    // Outside the nodes the curve stays flat at the nearest end's y. Inside, the position becomes
    // a share of the segment: 0.275 is a quarter of 0.2..0.5, giving 0.1 + 0.6 * 0.25 = 0.25.
    const Case cases[] = {
        {-1.0f, 0.1f, "far before the first node"},
        {0.0f, 0.1f, "before the first node"},
        {0.2f, 0.1f, "on the first node"},
        {0.35f, 0.4f, "middle of the straight segment"},
        {0.275f, 0.25f, "quarter of the straight segment"},
        {0.5f, 0.7f, "on the middle node"},
        {0.65f, 0.7f - 0.4f * 0.2f, "middle of the bent segment: the bend's share of the height"},
        {0.575f, bent(0.25f), "quarter of the bent segment"},
        {0.8f, 0.3f, "on the last node"},
        {0.95f, 0.3f, "after the last node"},
        {2.0f, 0.3f, "far after the last node"},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(curve.getValueAt(c.x), c.expected, 1.0e-5f) << c.label;
}

TEST(Curve, BendOfOneHalfIsStraightAndBendsStayInsideTheSegment)
{
    // A bend of 0.5 makes the exponent ln 0.5 / ln 0.5 = 1, which returns t itself.
    for (float t : {0.0f, 0.1f, 0.5f, 0.9f, 1.0f})
        EXPECT_FLOAT_EQ(Curve::bendShape(t, 0.5f), t);
    for (float bend : {0.0f, 0.01f, 0.3f, 0.7f, 0.99f, 1.0f})
    {
        // The shape passes through the bend at half way. Bends of 0 and 1 would need an infinite
        // and a zero exponent, so the expected value is the bend after limiting.
        EXPECT_NEAR(Curve::bendShape(0.5f, bend), juce::jlimit(Curve::minBend, Curve::maxBend, bend), 1.0e-4f) << bend;
        float previous = 0.0f;
        for (int i = 0; i <= 20; ++i)
        {
            const float v = Curve::bendShape((float) i / 20.0f, bend);
            EXPECT_GE(v, previous - 1.0e-6f) << "monotonic, bend " << bend;
            EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
            previous = v;
        }
    }
}

TEST(Curve, EmptyAndSingleNodeCurves)
{
    Curve curve;
    EXPECT_EQ(curve.getValueAt(0.5f), 0.0f);
    curve.addNode(0.4f, 0.6f);
    for (float x : {0.0f, 0.4f, 1.0f})
        EXPECT_FLOAT_EQ(curve.getValueAt(x), 0.6f);
    // NaN compares false with every number and so matches no segment, yet the lookup must still
    // return the node's value.
    EXPECT_FLOAT_EQ(curve.getValueAt(std::nanf("")), 0.6f);
}

TEST(Curve, NodeListOperationsLimitValuesAndRemoveByIndex)
{
    Curve curve;
    // addNode returns the new node's index and limits what it stores: x 1.5 becomes 1, y -0.5
    // becomes 0, the unknown type 7 becomes 0 and the bend 3 becomes 1.
    EXPECT_EQ(curve.addNode(1.5f, -0.5f, 7, 3.0f), 0);
    const auto* node = curve.getNode(0);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->x, 1.0f);
    EXPECT_EQ(node->y, 0.0f);
    EXPECT_EQ(node->curveType, 0);
    EXPECT_EQ(node->curve_y, 1.0f);

    // After sorting, the first node at x 1 comes last, so the order is 0.2, 0.5, 0.8, 1. Valid
    // indices are 0 to 3, and 4 is just past the end.
    addThreeNodes(curve);
    EXPECT_EQ(curve.getNumNodes(), 4);
    EXPECT_FALSE(curve.removeNode(4));
    EXPECT_FALSE(curve.removeNode(-1));
    EXPECT_TRUE(curve.removeNode(0)); // the sorted nodes start at x 0.2
    EXPECT_EQ(curve.getNumNodes(), 3);
    EXPECT_FLOAT_EQ(curve.getNode(0)->x, 0.5f);
    EXPECT_EQ(curve.getNode(3), nullptr);
}

TEST(Curve, RecordStoresTheLastQueryPositionOnlyWhenAsked)
{
    Curve curve;
    addThreeNodes(curve);
    // -1 lies outside the curve's 0..1 and stands for no recorded position yet.
    EXPECT_EQ(curve.getLastQueryPosition(), -1.0f);
    curve.getValueAt(0.3f, false);
    EXPECT_EQ(curve.getLastQueryPosition(), -1.0f);
    curve.getValueAt(0.3f, true);
    EXPECT_FLOAT_EQ(curve.getLastQueryPosition(), 0.3f);
    EXPECT_EQ(curve.playheadPosition.load(), 0.0f) << "the editors' playhead is its own field";
}

// An audio thread must never wait: while an edit holds the lock, the value of the last query comes
// back.
TEST(Curve, ValueWhileAnotherThreadHoldsTheLockIsTheLastValue)
{
    Curve curve;
    addThreeNodes(curve);
    // This lookup leaves 0.4 as the last value. The curve is 0.3 at 0.9, so getting 0.4 there
    // later proves that the curve was not evaluated.
    const float last = curve.getValueAt(0.35f);

    std::atomic<bool> held{false}, release{false};
    std::thread editor([&]
                       {
        // The lock is held on a second thread because a juce::CriticalSection lets the thread that
        // owns it enter again.
        const juce::ScopedLock sl(curve.getLock());
        held = true;
        while (!release)
            std::this_thread::yield(); });
    // Without this wait the lookup below could run before the editor has the lock and evaluate the
    // curve normally.
    while (!held)
        std::this_thread::yield();

    // release is set only after this call, so a lookup that waited for the lock would hang the
    // test here.
    EXPECT_FLOAT_EQ(curve.getValueAt(0.9f), last);
    release = true;
    editor.join();
    EXPECT_FLOAT_EQ(curve.getValueAt(0.9f), 0.3f);
}

TEST(Curve, RefreshSortsRebuildsThePathAndBroadcasts)
{
    Curve curve;
    curve.addNode(0.9f, 1.0f);
    curve.addNode(0.1f, 0.0f);

    struct Counter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    } counter;
    curve.addChangeListener(&counter);

    // Adding nodes does not build the display path; refreshCurve does.
    EXPECT_TRUE(curve.getDisplayPath().empty());
    curve.refreshCurve(0.0f, 1.0f);
    // Change messages are delivered later by the message loop, which does not run here, so the
    // pending one is delivered by hand.
    curve.dispatchPendingMessages();
    EXPECT_EQ(counter.count, 1);
    EXPECT_FLOAT_EQ(curve.getNode(0)->x, 0.1f);

    const auto path = curve.getDisplayPath();
    ASSERT_EQ((int) path.size(), Curve::displayPathPoints);
    EXPECT_FLOAT_EQ(path.front().x, 0.0f);
    EXPECT_FLOAT_EQ(path.back().x, 1.0f);
    for (const auto& point : path)
        EXPECT_NEAR(point.y, curve.getValueAt(point.x), 1.0e-6f);
    // counter is destroyed before curve, so it has to be removed first or the curve would keep a
    // dangling listener.
    curve.removeChangeListener(&counter);
}

TEST(Curve, StateRoundTrip)
{
    Curve curve;
    addThreeNodes(curve);
    curve.getNode(1)->active = true;
    const auto state = curve.createState();
    EXPECT_EQ(state.getType().toString(), "curve");
    ASSERT_EQ(state.getNumChildren(), 3);
    EXPECT_EQ((float) state.getChild(1).getProperty("curve_y"), 0.2f);
    EXPECT_EQ((int) state.getChild(1).getProperty("curveType"), 1);

    // Through XML, as presets store it.
    const auto reread = juce::ValueTree::fromXml(state.toXmlString());
    Curve copy;
    ASSERT_TRUE(copy.loadState(reread));
    const auto a = curve.getNodes(), b = copy.getNodes();
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ(a[i].active, b[i].active);
        EXPECT_FLOAT_EQ(a[i].x, b[i].x);
        EXPECT_FLOAT_EQ(a[i].y, b[i].y);
        EXPECT_FLOAT_EQ(a[i].curve_x, b[i].curve_x);
        EXPECT_FLOAT_EQ(a[i].curve_y, b[i].curve_y);
        EXPECT_EQ(a[i].curveType, b[i].curveType);
    }
    for (float x = 0.0f; x <= 1.0f; x += 0.05f)
        EXPECT_FLOAT_EQ(copy.getValueAt(x), curve.getValueAt(x));
}

TEST(Curve, UnusableStatesAreRefusedAndChangeNothing)
{
    Curve curve;
    addThreeNodes(curve);
    // A wrong type, the right type without nodes and an invalid tree are each refused before the
    // existing nodes are touched.
    EXPECT_FALSE(curve.loadState(juce::ValueTree("notACurve")));
    EXPECT_FALSE(curve.loadState(juce::ValueTree(Curve::stateType)));
    EXPECT_FALSE(curve.loadState({}));
    EXPECT_EQ(curve.getNumNodes(), 3);

    // Out-of-range and unreadable values are limited; unsorted nodes come back sorted.
    juce::ValueTree state(Curve::stateType);
    state.appendChild(juce::ValueTree(Curve::nodeType, {{"x", 0.9}, {"y", 7.0}, {"curve_y", "junk"}}), nullptr);
    state.appendChild(juce::ValueTree(Curve::nodeType, {{"x", -3.0}, {"y", 0.5}, {"curveType", 1}}), nullptr);
    ASSERT_TRUE(curve.loadState(state));
    ASSERT_EQ(curve.getNumNodes(), 2);
    // The second child's x of -3 is limited to 0, which sorts it to the front; the child with y 7
    // follows as node 1, with y limited to 1.
    EXPECT_EQ(curve.getNode(0)->x, 0.0f);
    EXPECT_EQ(curve.getNode(1)->y, 1.0f);
    EXPECT_TRUE(std::isfinite(curve.getNode(1)->curve_y));
}
