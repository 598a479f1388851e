/*
 * Checks how the stereo point display turns waiting samples into points, colours and a fading
 * trail. A test writes samples into the left and right queues, calls the refresh by hand and then
 * reads the back image or the graph's own figures. The shared rig switches the graph off and wipes
 * both images first, so that what is found afterwards comes from the test's refreshes. A refresh
 * needs at least 20 waiting samples, so tests that expect a drawing write more than that to both
 * queues.
 */
#include "GraphTestSupport.h"
#include "ui/graphs/Goniometer.h"

using namespace ovlin::test;

namespace
{
// Gives the test the two images; the graph itself is disabled so that only the test refreshes it.
class TestGoniometer : public Goniometer
{
public:
    using Goniometer::Goniometer;
    juce::Image& back() { return backImage(); }
    juce::Image& front() { return frontImage(); }
};

// The order of the members matters: the queues come before the graph that is built from them, and
// the window comes after the graph, so it is destroyed first.
struct Rig
{
    Rig() : window(300, 300)
    {
        left->setTotalSize(1024);
        right->setTotalSize(1024);
        graph.setBounds(0, 0, 300, 300);
        window.addAndMakeVisible(graph);
        // Disabling comes before the pump and the clearing, so that a refresh still on its way is
        // over when the images are wiped.
        graph.setEnabled(false);
        pump(30);
        graph.back().clear(graph.back().getBounds());
        graph.front().clear(graph.front().getBounds());
    }
    void write(LockFreeQueue& q, const std::vector<float>& v) { q.writeTo(v.data(), (int) v.size()); }
    // Puts the shared play head at a position in quarter notes in 4/4, with the bar start left at
    // 0. A position of 4.1 is thus beyond that bar and counts as the first beat of the next.
    void setBeat(double ppq)
    {
        juce::AudioPlayHead::PositionInfo info;
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature{4, 4});
        info.setPpqPosition(ppq);
        info.setPpqPositionOfLastBarStart(0.0);
        shared->getPlayHead().followHost(info);
    }
    LockFreeQueue::Ptr left = new LockFreeQueue(), right = new LockFreeQueue();
    TestGoniometer graph{left, right};
    HostWindow window;
    juce::SharedResourcePointer<MySharedData> shared;
};
} // namespace

using GoniometerTest = GraphTest;

TEST_F(GoniometerTest, FewerThan20WaitingSamplesChangeNothing)
{
    Rig rig;
    rig.write(*rig.left, std::vector<float>(19, 0.5f));
    rig.write(*rig.right, std::vector<float>(19, 0.5f));
    // Red shows whether the refresh touched the image at all: even a mere clear would remove it.
    rig.graph.back().clear(rig.graph.back().getBounds(), juce::Colours::red);
    rig.graph.refreshGraph();
    EXPECT_EQ(rig.left->getNumReady(), 19);
    EXPECT_EQ(rig.graph.getPlottedCount(), 0);
    EXPECT_EQ(rig.graph.back().getPixelAt(10, 10), juce::Colour(juce::Colours::red));
}

TEST_F(GoniometerTest, SilencePutsEveryPointAtTheCentreInTheTextColourAtSaturation04)
{
    Rig rig;
    rig.write(*rig.left, std::vector<float>(100, 0.0f));
    rig.write(*rig.right, std::vector<float>(100, 0.0f));
    rig.graph.refreshGraph();
    EXPECT_EQ(rig.graph.getPlottedCount(), 100);
    // All 100 points fall together, so the bounds have a position but no size: zero on both
    // channels is the middle of 300 x 300.
    EXPECT_EQ(rig.graph.getLastPathBounds(), juce::Rectangle<float>(150.0f, 150.0f, 0.0f, 0.0f));
    const auto expected = rig.graph.findColour(StyleSheet::textColourId).withSaturation(0.4f).withAlpha(1.0f);
    EXPECT_TRUE(coloursNear(rig.graph.back().getPixelAt(150, 150), expected, 2));
    EXPECT_EQ(rig.graph.back().getPixelAt(100, 100).getAlpha(), 0);
}

TEST_F(GoniometerTest, ArraysGrowToWhatWaitsAndTheNewestAreShown)
{
    Rig rig;
    std::vector<float> rightValues(600, 1.0f);
    std::fill(rightValues.begin() + 300, rightValues.end(), -1.0f);
    rig.write(*rig.left, std::vector<float>(300, 0.0f));
    // The right queue holds 600 samples against 300 on the left, the older half 1 and the newer
    // half -1. Only 300 pairs can be plotted, so the bounds tell which half was used, and the
    // empty queue shows that the older ones were dropped.
    rig.write(*rig.right, rightValues);
    rig.graph.refreshGraph();
    EXPECT_EQ(rig.graph.getArraySize(), 300);
    EXPECT_EQ(rig.right->getNumReady(), 0);
    // Right -1 puts every point at y = 150 - 75.
    EXPECT_EQ(rig.graph.getLastPathBounds(), juce::Rectangle<float>(150.0f, 75.0f, 0.0f, 0.0f));

    // Never beyond the queue's size.
    for (int i = 0; i < 3; ++i)
    {
        rig.write(*rig.left, std::vector<float>(1023, 0.1f));
        rig.write(*rig.right, std::vector<float>(1023, 0.1f));
        rig.graph.refreshGraph();
    }
    EXPECT_LE(rig.graph.getArraySize(), 1024);
}

TEST_F(GoniometerTest, OutsidePointsAndBadSamplesWriteNoPixelAndKeepBoundsFinite)
{
    Rig rig;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The zeros at the end bring the count to 21, just enough for a refresh, and give the picture
    // one legitimate point at the centre.
    rig.write(*rig.left, {3.0f, -3.0f, nan, inf, -inf, 1.0e30f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    rig.write(*rig.right, std::vector<float>(21, 0.0f));
    rig.graph.refreshGraph();
    const auto b = rig.graph.getLastPathBounds();
    EXPECT_TRUE(std::isfinite(b.getX()) && std::isfinite(b.getWidth()));
    int lit = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x)
            lit += rig.graph.back().getPixelAt(x, y).getAlpha() == 255;
    // The zeros share the centre pixel, so at least one is fully opaque. The limit of two leaves
    // no room for pixels from the outlying values.
    EXPECT_GE(lit, 1);
    EXPECT_LE(lit, 2);
}

TEST_F(GoniometerTest, TrailWandersOnlyDuringTheFirstBeat)
{
    Rig rig;
    struct Case
    {
        double ppq;
        bool wanders;
    };
    const Case cases[] = {{1.5, false}, {3.2, false}, {0.5, true}, {4.1, true}};
    for (const auto& c : cases)
    {
        rig.setBeat(c.ppq);
        // One rig serves all cases, so the trail's state carries over from one to the next. Each
        // case therefore compares with the values at its own start.
        const float zoom = rig.graph.getTrailZoom(), turn = rig.graph.getTrailTurn(), fade = rig.graph.getTrailFade();
        bool changed = false;
        for (int i = 0; i < 4; ++i)
        {
            rig.write(*rig.left, std::vector<float>(50, 0.2f));
            rig.write(*rig.right, std::vector<float>(50, -0.2f));
            rig.graph.refreshGraph();
            // One differing value after any of the four refreshes is enough, so a random step that
            // happens to change nothing does not decide the case.
            changed |= rig.graph.getTrailZoom() != zoom || rig.graph.getTrailTurn() != turn || rig.graph.getTrailFade() != fade;
        }
        EXPECT_EQ(changed, c.wanders) << c.ppq;
        EXPECT_LE(std::abs(rig.graph.getTrailTurn()), 0.05f);
        EXPECT_GE(rig.graph.getTrailZoom(), 0.95f);
        EXPECT_LE(rig.graph.getTrailFade(), 0.99f);
    }
}

TEST_F(GoniometerTest, SmallGraphsKeepTheirImages)
{
    LockFreeQueue::Ptr l = new LockFreeQueue(), r = new LockFreeQueue();
    struct Case
    {
        int w, h, iw, ih;
    };
    // A side of 99 is too small even beside one of 300, and the image then keeps 500 x 500. From
    // 200 x 150 on it takes the graph's size, up to 1280 x 720.
    const Case cases[] = {{0, 0, 500, 500}, {1, 1, 500, 500}, {30, 30, 500, 500}, {99, 300, 500, 500}, {200, 150, 200, 150}, {5000, 5000, 1280, 720}};
    for (const auto& c : cases)
    {
        Goniometer g(l, r);
        g.setSize(c.w, c.h);
        EXPECT_EQ(g.getImage(0).getWidth(), c.iw);
        EXPECT_EQ(g.getImage(0).getHeight(), c.ih);
        // The canvas follows the graph's size even where the image does not.
        EXPECT_EQ(g.getCanvas().getBounds(), g.getLocalBounds());
    }
}
