#include "KitTestSupport.h"
#include "ui/look/kit/SyncRepaintComponent.h"

#include <vector>

namespace
{
using namespace ovlin::test;

struct CountingGraph : SyncRepaintComponent
{
    void paint(juce::Graphics& g) override
    {
        ++paints;
        g.fillAll(juce::Colours::white);
    }
    int paints = 0;
};

struct ProxiedSlider : juce::Slider
{
    ProxiedSlider() : proxy(this) {}
    SyncRepaintProxy proxy;
};

class SyncRepaint : public KitTest
{
};

// Measured on the test display (a bare Xvfb reports no refresh rate, so JUCE's vertical blank
// runs at 100 Hz): with the 40-per-second cap a repaint is asked on every third blank.
TEST_F(SyncRepaint, ADesktopGraphRepaintsAtMostFortyTimesASecondAndADisabledOneNever)
{
    HostWindow window(200, 100);
    CountingGraph enabled, disabled;
    enabled.setBounds(0, 0, 100, 100);
    disabled.setBounds(100, 0, 100, 100);
    disabled.setEnabled(false);
    window.addAndMakeVisible(enabled);
    window.addAndMakeVisible(disabled);
    sharedData().uiAlive = false;

    int blanks = 0;
    juce::VBlankAttachment blankCounter(&window, [&blanks]
                                        { ++blanks; });
    pump(300); // the window's first paints
    const int enabledBefore = enabled.paints;
    const int disabledBefore = disabled.paints;
    const int blanksBefore = blanks;
    pump(1000);
    const int enabledPaints = enabled.paints - enabledBefore;
    const int blanksSeen = blanks - blanksBefore;
    std::cout << "[ measured ] " << blanksSeen << " blanks, " << enabledPaints << " repaints in 1 s" << std::endl;
    EXPECT_LE(enabledPaints, 40);
    // One repaint every third blank of a 100 Hz display; a loaded machine may deliver fewer blanks.
    EXPECT_GE(enabledPaints, juce::jmin(30, blanksSeen / 3 - 2));
    EXPECT_GT(blanksSeen, 0);
    EXPECT_EQ(disabled.paints, disabledBefore);
    EXPECT_TRUE(sharedData().uiAlive.load());
}

// Blanks as a display delivers them when each repaint's frame takes `frameCost` seconds: the next
// blank comes a period later, or as soon as the frame is done when it overran. Returns the blanks
// that asked for a repaint, and in `freeAfterOverrun` whether every frame that overran was followed
// by at least as long again without a repaint.
std::vector<int> pacedBlanks(double period, double frameCost, float rate, int blanks, bool* freeAfterOverrun = nullptr)
{
    BlankPacer pacer;
    std::vector<int> repainted;
    double t = 5.0, lastFrameEnd = 0.0, lastOverrun = 0.0;
    bool free = true;
    for (int k = 0; k < blanks; ++k)
    {
        const bool due = pacer.repaintDue(pacer.ownClock, t, rate);
        if (due)
        {
            repainted.push_back(k);
            free = free && t - lastFrameEnd >= lastOverrun - 1.0e-9;
            lastOverrun = juce::jmax(0.0, frameCost - period);
            lastFrameEnd = t + juce::jmax(period, frameCost);
        }
        t += due ? juce::jmax(period, frameCost) : period;
    }
    if (freeAfterOverrun != nullptr)
        *freeAfterOverrun = free;
    return repainted;
}

TEST(BlankPacer, AsksAtMostRateTimesASecondAndNeverRightAfterAFrameThatOverran)
{
    struct Case
    {
        const char* what;
        double period, frameCost;
        int blanks, minRepaints, maxRepaints;
        bool consecutiveAllowed;
    };
    const Case cases[] = {
        // Every third blank of a 100 Hz display, every second of a 60 Hz one.
        {"100 Hz, light frames", 0.010, 0.002, 300, 100, 100, false},
        {"60 Hz, light frames", 1.0 / 60.0, 0.002, 120, 60, 60, false},
        // A 30 Hz display repaints at every blank once its spacing is known.
        {"30 Hz, light frames", 1.0 / 30.0, 0.002, 60, 58, 60, true},
        // Frames longer than the cap's interval: without the pacing every blank would repaint and
        // each frame would end with the next blank already due. With it, a frame that overran by
        // some time is followed by that time at least without a repaint: the pictures keep at most
        // about half of the message thread.
        {"100 Hz, 30 ms frames", 0.010, 0.030, 200, 45, 67, false},
        {"60 Hz, 40 ms frames", 1.0 / 60.0, 0.040, 200, 60, 100, false},
        {"100 Hz, 100 ms frames", 0.010, 0.100, 100, 8, 10, false},
    };
    for (const auto& c : cases)
    {
        bool freeAfterOverrun = false;
        const auto repainted = pacedBlanks(c.period, c.frameCost, 40.0f, c.blanks, &freeAfterOverrun);
        EXPECT_GE((int) repainted.size(), c.minRepaints) << c.what;
        EXPECT_LE((int) repainted.size(), c.maxRepaints) << c.what;
        EXPECT_TRUE(freeAfterOverrun) << c.what;
        bool consecutive = false;
        for (size_t i = 1; i < repainted.size(); ++i)
            consecutive = consecutive || repainted[i] == repainted[i - 1] + 1;
        EXPECT_EQ(consecutive, c.consecutiveAllowed) << c.what;
    }
}

TEST(BlankPacer, AFrameThatOverranHoldsTheRepaintsForAsLongAsItOverran)
{
    BlankPacer pacer;
    double t = 1.0;
    int repaints = 0;
    for (int k = 0; k < 30; ++k, t += 0.010)
        repaints += pacer.repaintDue(pacer.ownClock, t, 40.0f) ? 1 : 0;
    EXPECT_EQ(repaints, 10);
    EXPECT_NEAR(pacer.ownClock.getTypicalGap(), 0.010, 1.0e-9);

    // A repaint now, then a blank 40 ms later (its frame overran by 30 ms): nothing for 30 ms,
    // then a repaint.
    while (!pacer.repaintDue(pacer.ownClock, t, 40.0f))
        t += 0.010;
    t += 0.040;
    EXPECT_FALSE(pacer.repaintDue(pacer.ownClock, t, 40.0f));
    for (const double after : {0.010, 0.020, 0.029})
        EXPECT_FALSE(pacer.repaintDue(pacer.ownClock, t + after, 40.0f)) << after;
    t += 0.031;
    EXPECT_TRUE(pacer.repaintDue(pacer.ownClock, t, 40.0f));
    // A late blank after a blank that asked for nothing is only a late blank: it repaints.
    t += 0.030;
    EXPECT_FALSE(pacer.repaintDue(pacer.ownClock, t, 40.0f)); // late after the repaint above
    t += 0.040;
    EXPECT_TRUE(pacer.repaintDue(pacer.ownClock, t, 40.0f));
}

// A frame of 1.5 s, as an instrumented build makes on a loaded machine: JUCE's timer thread posts
// its message again every 300 ms the frame takes, so blanks come back to back after it. None of
// them, nor any blank until the frame's overrun has passed, asks for a repaint, so the message
// queue empties and the loop reads the window system's events.
TEST(BlankPacer, BlanksQueuedBehindALongFrameAskForNothing)
{
    BlankPacer pacer;
    double t = 1.0;
    for (int k = 0; k < 30; ++k, t += 0.010)
        pacer.repaintDue(pacer.ownClock, t, 40.0f);
    while (!pacer.repaintDue(pacer.ownClock, t, 40.0f))
        t += 0.010;
    const double frameStart = t;
    t += 1.5;
    for (int k = 0; k < 5; ++k, t += 0.0001)
        EXPECT_FALSE(pacer.repaintDue(pacer.ownClock, t, 40.0f)) << "queued blank " << k;
    const double frameEnd = frameStart + 1.5;
    int firstAsked = -1;
    for (int k = 0; k < 200 && firstAsked < 0; ++k, t += 0.010)
        if (pacer.repaintDue(pacer.ownClock, t, 40.0f))
            firstAsked = k;
    ASSERT_GE(firstAsked, 0) << "the graph never asked again";
    const double askedAt = frameEnd + 0.0005 + 0.010 * firstAsked;
    EXPECT_GE(askedAt - frameEnd, 1.5 - 0.010 - 0.001);
    EXPECT_LE(askedAt - frameEnd, 1.5 + 0.030);
}

// A window whose every frame is slow, and where something besides the paced graph also paints (a
// layout, the window's first picture): a quiet blank can come seconds after the one before. That
// gap is no display's spacing, so it does not teach one, and the graph's own slow frames still
// hold it off (taking the 1.7 s as the spacing, no 1.5 s frame would have counted as late).
TEST(BlankPacer, ASecondsLongGapAfterAQuietBlankTeachesNoSpacing)
{
    BlankPacer pacer;
    double t = 1.0;
    ASSERT_TRUE(pacer.repaintDue(pacer.ownClock, t, 40.0f));
    t += 0.11;
    EXPECT_FALSE(pacer.repaintDue(pacer.ownClock, t, 40.0f)); // late: the spacing is not known yet
    t += 1.7; // a frame painted by something else
    EXPECT_TRUE(pacer.repaintDue(pacer.ownClock, t, 40.0f));
    EXPECT_EQ(pacer.ownClock.getTypicalGap(), 0.0);
    for (int frame = 0; frame < 3; ++frame)
    {
        t += 1.5; // the graph's own slow frame
        EXPECT_FALSE(pacer.repaintDue(pacer.ownClock, t, 40.0f)) << frame;
        int quiet = 0;
        for (t += 0.010; !pacer.repaintDue(pacer.ownClock, t, 40.0f); t += 0.010)
            ++quiet;
        EXPECT_GE(quiet, 140) << frame;
        EXPECT_NEAR(pacer.ownClock.getTypicalGap(), 0.010, 1.0e-6);
    }
}

// Two graphs in one window whose pictures each take 30 ms and fall due at alternate blanks: a
// blank that came late after either one's picture asks neither, so no two blanks in a row make a
// picture (with a clock per graph each one would make its picture at the blank after the
// other's, and every frame would overrun).
TEST(BlankPacer, AWindowsGraphsLeaveTheBlankAfterAnyOnesLateFrameAlone)
{
    BlankClock window;
    BlankPacer first, second;
    double t = 5.0;
    std::vector<int> asked;
    for (int k = 0; k < 200; ++k, t += 0.010)
    {
        // The window calls its graphs in either order; the second one is switched on a blank
        // after the first, so that their intervals fall due at different blanks.
        const auto call = [&](BlankPacer& p)
        {
            if (&p == &second && k == 0)
            {
                p.noteBlank(window, t);
                return false;
            }
            return p.repaintDue(window, t, 40.0f);
        };
        const bool a = call(k % 3 == 0 ? second : first);
        const bool b = call(k % 3 == 0 ? first : second);
        if (a || b)
        {
            asked.push_back(k);
            t += 0.030;
        }
    }
    EXPECT_GE((int) asked.size(), 35);
    for (size_t i = 1; i < asked.size(); ++i)
        EXPECT_NE(asked[i], asked[i - 1] + 1) << "pictures at blanks " << asked[i - 1] << " and " << asked[i];
}

// A graph whose picture takes longer than the cap's interval to make, in a window on the test
// display (like the frequency graph, it makes its picture when the blank asks what to repaint):
// it asks at no two blanks in a row, so every second blank leaves JUCE's message loop a short frame
// in which it reads the window system's events.
TEST_F(SyncRepaint, AGraphWhosePictureOverrunsTheBlankAsksAtEverySecondBlankAtMost)
{
    struct SlowGraph : SyncRepaintComponent
    {
        juce::Rectangle<int> getLiveArea() override
        {
            ++pictures;
            if (slow)
                juce::Thread::sleep(30);
            return getLocalBounds();
        }
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::white); }
        int pictures = 0;
        bool slow = false;
    };
    HostWindow window(100, 100);
    SlowGraph graph;
    graph.setBounds(0, 0, 100, 100);
    window.addAndMakeVisible(graph);

    int blanks = 0;
    juce::VBlankAttachment blankCounter(&window, [&blanks]
                                        { ++blanks; });
    pump(300);
    graph.slow = true;
    const int picturesBefore = graph.pictures, blanksBefore = blanks;
    pump(1000);
    graph.slow = false;
    const int pictures = graph.pictures - picturesBefore, blanksSeen = blanks - blanksBefore;
    std::cout << "[ measured ] " << blanksSeen << " blanks, " << pictures << " slow pictures in 1 s" << std::endl;
    EXPECT_GT(pictures, 5);
    EXPECT_LE(pictures, blanksSeen / 2 + 1);
}

TEST_F(SyncRepaint, ADisabledGraphStillRaisesUiAlive)
{
    CountingGraph g;
    g.setEnabled(false);
    sharedData().uiAlive = false;
    g.vb_update(0.0);
    EXPECT_TRUE(sharedData().uiAlive.load());
    EXPECT_EQ(g.getLastRepaintTime(), 0.0);
}

TEST_F(SyncRepaint, ProxyAtSixtyHertzRepaintsThirtyTimesASecondAndNoneWithoutGraphPainting)
{
    ProxiedSlider slider;
    const auto repaintsOver = [&slider](double start)
    {
        int n = 0;
        for (int k = 1; k <= 60; ++k)
        {
            const double before = slider.proxy.getLastRepaintTime();
            slider.proxy.vb_update(start + k / 60.0);
            n += slider.proxy.getLastRepaintTime() != before ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(repaintsOver(10.0), 30);

    sharedData().noGraphPainting = true;
    EXPECT_EQ(repaintsOver(20.0), 0);
    sharedData().noGraphPainting = false;

    slider.setEnabled(false);
    EXPECT_EQ(repaintsOver(30.0), 0);
}

TEST_F(SyncRepaint, FadeWidthTable)
{
    struct Case
    {
        int w, h, expected;
    };
    const Case cases[] = {{600, 300, 9}, {2000, 1500, 40}, {33, 500, 0}, {500, 33, 0}, {34, 34, 1}, {0, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(EdgeFadeFilter::fadeWidthFor(c.w, c.h, 0.03f), c.expected) << c.w << "x" << c.h;
}

TEST_F(SyncRepaint, MaskValuesScalePremultipliedPixels)
{
    juce::Image image(juce::Image::ARGB, 3, 1, true);
    juce::Image mask(juce::Image::SingleChannel, 3, 1, true);
    {
        juce::Image::BitmapData px(image, juce::Image::BitmapData::writeOnly);
        juce::Image::BitmapData m(mask, juce::Image::BitmapData::writeOnly);
        for (int x = 0; x < 3; ++x)
        {
            auto* p = px.getPixelPointer(x, 0);
            p[0] = p[1] = p[2] = 128;
            p[3] = 255;
        }
        m.getPixelPointer(0, 0)[0] = 128;
        m.getPixelPointer(1, 0)[0] = 0;
        m.getPixelPointer(2, 0)[0] = 255;
    }
    EdgeFadeFilter::applyMask(image, mask);

    const juce::Image::BitmapData px(image, juce::Image::BitmapData::readOnly);
    const auto bytes = [&px](int x, int b)
    { return (int) px.getPixelPointer(x, 0)[b]; };
    EXPECT_EQ(bytes(0, 3), 128); // alpha 255 x 129 >> 8
    EXPECT_EQ(bytes(0, 0), 64);  // colour 128 x 129 >> 8
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(bytes(1, b), 0);
    EXPECT_EQ(bytes(2, 3), 255);
    EXPECT_EQ(bytes(2, 1), 128);
}

// The mask as nine slices of the shared one, every slice resampled whole.
juce::Image nineSliceMask(const juce::Image& shared, int w, int h, float fraction)
{
    juce::Image mask(juce::Image::SingleChannel, w, h, true);
    const int m = EdgeFadeFilter::fadeWidthFor(w, h, fraction);
    const int src[9][4] = {{0, 0, 16, 16}, {112, 0, 16, 16}, {0, 112, 16, 16}, {112, 112, 16, 16}, {16, 0, 96, 16}, {16, 112, 96, 16}, {0, 16, 16, 96}, {112, 16, 16, 96}, {16, 16, 96, 96}};
    const int dst[9][4] = {{0, 0, m, m}, {w - m, 0, m, m}, {0, h - m, m, m}, {w - m, h - m, m, m}, {m, 0, w - 2 * m, m}, {m, h - m, w - 2 * m, m}, {0, m, m, h - 2 * m}, {w - m, m, m, h - 2 * m}, {m, m, w - 2 * m, h - 2 * m}};
    juce::Graphics g(mask);
    for (int i = 0; i < 9; ++i)
        if (dst[i][2] > 0 && dst[i][3] > 0)
            g.drawImage(shared, dst[i][0], dst[i][1], dst[i][2], dst[i][3], src[i][0], src[i][1], src[i][2], src[i][3], false);
    return mask;
}

TEST_F(SyncRepaint, MaskMadeAroundItsKeptMiddleEqualsTheWholeNineSliceMask)
{
    CountingGraph g;
    g.setEdgeFadeEnabled(true);
    // The editor's graph and its column animation, the image cap, small and thin sizes, a wide fade.
    struct Case
    {
        int w, h;
        float fraction;
    };
    const Case cases[] = {{772, 400, 0.03f}, {751, 400, 0.03f}, {726, 400, 0.03f}, {1280, 720, 0.03f}, {120, 90, 0.03f}, {60, 500, 0.03f}, {400, 300, 0.1f}, {35, 35, 0.03f}};
    for (const auto& c : cases)
    {
        g.getEdgeFade().fadeFraction = c.fraction;
        g.setSize(c.w, c.h);
        g.createComponentSnapshot(g.getLocalBounds());
        const auto& made = g.getEdgeFade().getCachedMask();
        const auto expected = nineSliceMask(sharedData().edgeFadeMask, c.w, c.h, c.fraction);
        ASSERT_EQ(made.getBounds(), expected.getBounds());
        int differing = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                differing += made.getPixelAt(x, y) != expected.getPixelAt(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0) << c.w << " x " << c.h << " at " << c.fraction;
    }
}

TEST_F(SyncRepaint, SharedMaskIsBuiltOnceEvenWhenFadingIsSwitchedOff)
{
    sharedData().edgeFadeMask = {};
    CountingGraph g;
    g.setEdgeFadeEnabled(false);
    auto mask = sharedData().edgeFadeMask;
    ASSERT_TRUE(mask.isValid());
    EXPECT_EQ(mask.getWidth(), 128);
    EXPECT_EQ(mask.getHeight(), 128);
    EXPECT_EQ(mask.getFormat(), juce::Image::SingleChannel);
    EXPECT_EQ(mask.getPixelAt(0, 0).getAlpha(), 0);
    EXPECT_EQ(mask.getPixelAt(64, 64).getAlpha(), 255);
    EXPECT_LT(mask.getPixelAt(4, 64).getAlpha(), mask.getPixelAt(12, 64).getAlpha());
    EXPECT_EQ(g.getComponentEffect(), nullptr);

    // A second component reuses it.
    CountingGraph other;
    other.setEdgeFadeEnabled(true);
    EXPECT_EQ(sharedData().edgeFadeMask.getPixelData(), mask.getPixelData());
    EXPECT_EQ(other.getComponentEffect(), &other.getEdgeFade());
    EXPECT_FALSE(other.isOpaque());
}

TEST_F(SyncRepaint, FadedPaintFadesTheEdgesAndCachesTheMaskPerSize)
{
    CountingGraph g;
    g.setEdgeFadeEnabled(true);
    g.setSize(600, 300);
    const auto snap = g.createComponentSnapshot(g.getLocalBounds());
    EXPECT_EQ(g.getEdgeFade().getMaskBuildCount(), 1);
    EXPECT_LT(snap.getPixelAt(0, 150).getAlpha(), 16);    // the border is (nearly) clear
    EXPECT_EQ(snap.getPixelAt(300, 150).getAlpha(), 255); // the middle untouched
    EXPECT_GT(snap.getPixelAt(7, 150).getAlpha(), 0);     // inside the 9-pixel fade
    EXPECT_LT(snap.getPixelAt(7, 150).getAlpha(), 255);
    EXPECT_EQ(snap.getPixelAt(9, 150).getAlpha(), 255);

    g.createComponentSnapshot(g.getLocalBounds());
    EXPECT_EQ(g.getEdgeFade().getMaskBuildCount(), 1);

    g.setSize(300, 300);
    g.createComponentSnapshot(g.getLocalBounds());
    g.createComponentSnapshot(g.getLocalBounds());
    EXPECT_EQ(g.getEdgeFade().getMaskBuildCount(), 2);

    // The faded paint is the plain picture with the whole cached mask applied, at several sizes
    // (the paint touches only each row's faded pixels, which must make no difference).
    for (const auto& size : {juce::Point<int>(600, 300), juce::Point<int>(772, 400), juce::Point<int>(1280, 720), juce::Point<int>(90, 40)})
    {
        g.setSize(size.x, size.y);
        const auto faded = g.createComponentSnapshot(g.getLocalBounds());
        juce::Image expected(juce::Image::ARGB, size.x, size.y, true);
        {
            juce::Graphics eg(expected);
            g.paint(eg);
        }
        EdgeFadeFilter::applyMask(expected, g.getEdgeFade().getCachedMask());
        int differing = 0;
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                differing += faded.getPixelAt(x, y) != expected.getPixelAt(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0) << size.x << " x " << size.y;
    }

    // Under 34 pixels there is no fade: the centre slice covers everything.
    g.setSize(30, 200);
    const auto thin = g.createComponentSnapshot(g.getLocalBounds());
    EXPECT_EQ(thin.getPixelAt(15, 100).getAlpha(), 255);
}
} // namespace
