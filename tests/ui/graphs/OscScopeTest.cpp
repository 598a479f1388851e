/*
 * Feeds known samples to the oscilloscope view and checks what it draws, then checks how the
 * analyser editor switches its views. Samples arrive through the processor's outputTap, either
 * from a feed thread or written straight into the tap's queue. The message loop must then run
 * until the paint count has risen, and only after that are the trace bounds or picture pixels
 * read. Each view is declared before its window, so the window is destroyed first.
 */
#include "GraphTestSupport.h"
#include "framework/ThreadStop.h"
#include "common/Sanitizers.h"
#include "effects/time/AudioVisualAP.h"
#include "effects/time/AudioVisualUI.h"
#include "ui/graphs/OscScope.h"

using namespace ovlin::test;

namespace
{
std::function<void(juce::AudioBuffer<float>&)> intoTap(AudioNode& tap)
{
    return [&tap](juce::AudioBuffer<float>& b)
    { tap.processAudio(b); };
}
} // namespace

using OscScopeTest = GraphTest;

TEST_F(OscScopeTest, SilenceIsFlatInTheMiddleAndASineSpansTheBand)
{
    GraphTestProcessor p;
    OscScope scope(&p);
    HostWindow window(400, 200);
    scope.setBounds(0, 0, 400, 200);
    window.addAndMakeVisible(scope);
    p.outputTap.getLockFreeQueue(0);

    struct Case
    {
        SignalFn signal;
        float top, bottom;
    };
    // Picture rows: the band 5 % .. 95 % of 200 is 10 .. 190; the sine's peaks of 0.5 lie at
    // 0.5 / 1.4 of the half band from the middle.
    const float half = 0.45f * 200.0f;
    // With half = 90 the sine reaches 90 x 0.5 / 1.4 = 32.1 rows either side of row 100, about
    // 67.9 at the top and 132.1 at the bottom. Silence has both edges on row 100.
    const Case cases[] = {{constantSignal(0.0f), 100.0f, 100.0f}, {sineSignal(200.0, 0.5f), 100.0f - half * 0.5f / 1.4f, 100.0f + half * 0.5f / 1.4f}};
    for (const auto& c : cases)
    {
        AudioFeed feed(intoTap(p.outputTap), c.signal);
        feed.startThread();
        pump(400);
        // The feed stops before the paint count is read, so the two or more paints waited for next
        // come after the last block was delivered.
        ovlin::threads::stopAndWait(feed);
        const int painted = scope.getPaintCount();
        ASSERT_TRUE(pumpUntil([&]
                              { return scope.getPaintCount() > painted + 1; }));
        // The trace without the two guard points: its bounds lie within the guard's band.
        const auto b = scope.getLastTraceBounds();
        // Silence and the sine expect the same 10 and 190 here, so the bounds cannot tell them
        // apart; the pixel scan does that.
        EXPECT_NEAR(b.getY(), 10.0f, 0.5f);
        EXPECT_NEAR(b.getBottom(), 190.0f, 0.5f);
        // Where the drawn trace lies: brightest rows of the current picture.
        const auto& picture = scope.getPicture(1 - scope.getCurrentPicture());
        // -1 stands for no row found. Scanning from the top, the first hit fixes topRow and the
        // last one stays in bottomRow; a blank picture leaves both at -1 and fails both checks.
        int topRow = -1, bottomRow = -1;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 100; x < 300; ++x)
                if (picture.getPixelAt(x, y).getAlpha() > 100)
                {
                    if (topRow < 0)
                        topRow = y;
                    bottomRow = y;
                }
        EXPECT_NEAR(topRow, c.top, 3.0f);
        EXPECT_NEAR(bottomRow, c.bottom, 3.0f);
    }
}

TEST_F(OscScopeTest, PositiveSamplesAreDrawnUpward)
{
    GraphTestProcessor p;
    OscScope scope(&p);
    HostWindow window(400, 200);
    scope.setBounds(0, 0, 400, 200);
    window.addAndMakeVisible(scope);
    auto q = p.outputTap.getLockFreeQueue(0);
    std::vector<float> values(1000, 0.0f);
    std::fill(values.begin() + 500, values.end(), 1.0f);
    q->writeTo(values.data(), 1000);
    const int painted = scope.getPaintCount();
    ASSERT_TRUE(pumpUntil([&]
                          { return scope.getPaintCount() > painted + 1; }));
    const auto& picture = scope.getPicture(1 - scope.getCurrentPicture());
    // The newest half (on the right) is at +1, above the middle.
    int rowRight = -1;
    for (int y = 0; y < 200 && rowRight < 0; ++y)
        if (picture.getPixelAt(350, y).getAlpha() > 100)
            rowRight = y;
    // Above 0 also rules out the -1 of an empty column. On the scale of the sine test +1 lies near
    // 100 - 90 / 1.4 = 35.7, but any row in the upper half proves the direction.
    EXPECT_GT(rowRight, 0);
    EXPECT_LT(rowRight, 100);
}

TEST_F(OscScopeTest, BadSamplesLeaveAGapAndCleanAudioDrawsAgain)
{
    GraphTestProcessor p;
    OscScope scope(&p);
    HostWindow window(400, 200);
    scope.setBounds(0, 0, 400, 200);
    window.addAndMakeVisible(scope);
    auto q = p.outputTap.getLockFreeQueue(0);
    // 1.0e30f is finite, so a check for NaN and infinity alone would let it through. Each value is
    // written and painted before the next one arrives.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1.0e30f})
    {
        std::vector<float> values(300, bad);
        q->writeTo(values.data(), 300);
        const int painted = scope.getPaintCount();
        ASSERT_TRUE(pumpUntil([&]
                              { return scope.getPaintCount() > painted + 1; }));
        const auto b = scope.getLastTraceBounds();
        EXPECT_TRUE(std::isfinite(b.getHeight()) && std::isfinite(b.getY()));
    }
    std::vector<float> clean(1000, 0.0f);
    q->writeTo(clean.data(), 999);
    const int painted = scope.getPaintCount();
    ASSERT_TRUE(pumpUntil([&]
                          { return scope.getPaintCount() > painted + 1; }));
    EXPECT_NEAR(scope.getLastTraceBounds().getY(), 10.0f, 0.5f);
}

TEST_F(OscScopeTest, PicturesKeepTheirSizeBelow50By50AndRepaintRateIsBounded)
{
    GraphTestProcessor p;
    OscScope scope(&p);
    HostWindow window(400, 200);
    window.addAndMakeVisible(scope);
    struct Case
    {
        int w, h, pw, ph;
    };
    // The order matters: the three small sizes expect the 300 x 120 left by the first case, and
    // the last case gives the scope the window's 400 x 200 before paints are counted.
    const Case cases[] = {{300, 120, 300, 120}, {30, 30, 300, 120}, {0, 0, 300, 120}, {1, 1, 300, 120}, {5000, 5000, 5000, 5000}, {400, 200, 400, 200}};
    for (const auto& c : cases)
    {
        scope.setSize(c.w, c.h);
        EXPECT_EQ(scope.getPicture(0).getWidth(), c.pw);
        EXPECT_EQ(scope.getPicture(1).getHeight(), c.ph);
    }
    pump(200);
    const int start = scope.getPaintCount();
    pump(2000);
    const int paints = scope.getPaintCount() - start;
    EXPECT_LE(paints, 2 * 41);
    // The cap holds under a sanitizer too; the pace it cannot keep there, only that it repaints.
    EXPECT_GE(paints, sanitized ? 1 : 2 * 15);
}

//==================================================================================================
using AudioVisualUITest = GraphTest;

TEST_F(AudioVisualUITest, ViewChooserOnlySwitchesVisibility)
{
    // The editor is shown as a plain top-level component here: the editor frame is built
    // elsewhere.
    GraphTestProcessor p;
    AudioVisualUI editor(p, p.analyser, p.getHistory());
    EXPECT_EQ(editor.getWidth(), 600);
    EXPECT_EQ(editor.getHeight(), 300);
    EXPECT_TRUE((bool) editor.getProperties()["miniview"]);
    HostWindow window(600, 300);
    window.addAndMakeVisible(editor);
    pump(100);
    EXPECT_EQ(editor.getSpectrumView().getDisplayWidth(), 600);
    EXPECT_EQ(editor.getViewBox().getBounds(), juce::Rectangle<int>(270, 4, 60, 17));

    struct Case
    {
        int id;
        bool scope, spectrogram;
    };
    const Case cases[] = {{3, false, true}, {2, false, false}, {1, true, false}};
    for (const auto& c : cases)
    {
        // The synchronous notification runs the box's handler before this call returns, so the
        // checks can follow without a pump.
        editor.getViewBox().setSelectedId(c.id, juce::sendNotificationSync);
        EXPECT_EQ(editor.getScope().isVisible(), c.scope);
        EXPECT_EQ(editor.getSpectrogram().isVisible(), c.spectrogram);
        EXPECT_TRUE(editor.getSpectrumView().isThreadRunning());
        EXPECT_EQ(editor.getScope().getBounds(), editor.getLocalBounds());
    }
}

// Id 3 hides the scope in the test above. Here the editor is never added to a window, and both
// children are expected to stay visible.
TEST_F(AudioVisualUITest, OffScreenEditorKeepsItsChildrenAsBuilt)
{
    GraphTestProcessor p;
    AudioVisualUI editor(p, p.analyser, p.getHistory());
    editor.getViewBox().setSelectedId(3, juce::sendNotificationSync);
    EXPECT_TRUE(editor.getScope().isVisible());
    EXPECT_TRUE(editor.getSpectrogram().isVisible());
}

TEST_F(AudioVisualUITest, BuildsOnTheAnalyserEffect)
{
    AudioVisualAP effect;
    AudioVisualUI editor(&effect);
    EXPECT_EQ(editor.getWidth(), 600);
    HostWindow window(600, 300);
    window.addAndMakeVisible(editor);
    pump(100);
    EXPECT_TRUE(editor.getSpectrumView().isThreadRunning());
}
