/*
 * Tests the envelope follower's editor: its layout, the two-thumb range slider, the history image
 * and what both displays draw. Drags on the slider travel from the mouse to the follower's range
 * values, while the displays go the other way and read the follower's latest state when painted.
 * The state is therefore changed by hand first, then the component is painted, and only then is
 * the bar height or a pixel read.
 */
#include "ModEditorTestSupport.h"
#include "modulation/ui/EnvFollModUI.h"

using namespace ovlin::test;

namespace
{
class EnvFollModUITest : public ModEditorTest
{
protected:
    EnvFollMod& follower() { return dynamic_cast<EnvFollMod&>(*processor.modList.getMod(0)); }
};
} // namespace

TEST_F(EnvFollModUITest, LayoutPutsTheRangeLeftTheHistoryTopAndTheSlopeKnobsUnderTheirTimes)
{
    AutoMod::Ptr mod = new EnvFollMod();
    EnvFollModUI editor(dynamic_cast<EnvFollMod*>(mod.get()));
    // The graph takes the upper half, 126 / 2 = 63, and the knobs follow after a gap of 4. A slope
    // knob is 10 narrower than the time knob above it and starts 5 further right, so both share a
    // centre line: 35 + 25 = 40 + 20 = 60.
    editor.setSize(242, 126);
    EXPECT_EQ(editor.getRange().getBounds(), juce::Rectangle<int>(5, 22, 20, 86));
    EXPECT_EQ(editor.getGraph().getBounds(), juce::Rectangle<int>(45, 0, 197, 63));
    EXPECT_EQ(editor.getAttack().getBounds(), juce::Rectangle<int>(35, 67, 50, 50));
    EXPECT_EQ(editor.getRelease().getBounds(), juce::Rectangle<int>(89, 67, 50, 50));
    EXPECT_EQ(editor.getHold().getBounds(), juce::Rectangle<int>(143, 67, 50, 50));
    EXPECT_EQ(editor.getAttackSlope().getBounds(), juce::Rectangle<int>(40, 121, 40, 24));
    EXPECT_EQ(editor.getReleaseSlope().getBounds(), juce::Rectangle<int>(94, 121, 40, 24));
    EXPECT_FALSE(editor.getSync().isVisible());
    EXPECT_EQ(editor.getHold().getTooltip(), "Smooth\nAdditional smoothing for the envelope follower output");
}

TEST_F(EnvFollModUITest, ThumbsPulledTogetherWidenTheWindowToOneDecibelAndStayPut)
{
    openKind(AutoMod::ENV_FOLLOW);
    auto* editor = editorInSlot<EnvFollModUI>();
    ASSERT_NE(editor, nullptr);
    auto& range = editor->getRange();
    // An x of 10 is the middle of the slider's width of 20. Larger values lie higher up, so they
    // have smaller y positions.
    auto thumbAt = [&range](double value)
    { return juce::Point<float>(10.0f, (float) range.getPositionOfValue(value)); };

    struct Case
    {
        double startMax;
        bool moveMin; // pull the lower thumb up to the upper one, else the upper down
        double target;
        float lo, hi;
    };
    // The window normally grows upwards: -20 and -20 become -20 to -19. At 0 there is no room
    // above, so the lower end moves to -1 instead. Only the follower's values are widened; the
    // slider keeps both thumbs on the target.
    const Case cases[] = {{-20.0, true, -20.0, -20.0f, -19.0f}, {0.0, true, 0.0, -1.0f, 0.0f}, {0.0, false, -60.0, -60.0f, -59.0f}};
    for (const auto& c : cases)
    {
        // Sent without notification, so that resetting the thumbs between cases is not itself
        // taken for a change.
        range.setMinAndMaxValues(-60.0, c.startMax, juce::dontSendNotification);
        const double from = c.moveMin ? -60.0 : c.startMax;
        const auto start = thumbAt(from);
        // At -20 the lower thumb stops on the upper one; at the ends it runs past them.
        auto end = thumbAt(c.target);
        if (c.target == 0.0)
            end = end.translated(0.0f, -30.0f);
        else if (c.target == -60.0)
            end = end.translated(0.0f, 30.0f);
        drag(range, start, end, 8);
        EXPECT_NEAR(follower().envRange_min.load(), c.lo, 1e-3f) << c.startMax;
        EXPECT_NEAR(follower().envRange_max.load(), c.hi, 1e-3f) << c.startMax;
        EXPECT_NEAR(range.getMinValue(), c.target, 1e-3); // both thumbs drawn together
        EXPECT_NEAR(range.getMaxValue(), c.target, 1e-3);
    }
    // Values set without the mouse do not reach the follower.
    range.setMinAndMaxValues(-30.0, -10.0);
    // -60 is what the last drag left behind, so it shows that -30 was not passed on.
    EXPECT_FLOAT_EQ(follower().envRange_min.load(), -60.0f);
}

TEST_F(EnvFollModUITest, HistoryImageKeepsItsSizeBelowTheCutOffAndStaysWithinTheCap)
{
    AutoMod::Ptr mod = new EnvFollMod();
    EnvFollModUI::HistGraph graph(dynamic_cast<EnvFollMod*>(mod.get()));
    struct Case
    {
        int w, h, imageW, imageH;
    };
    // Under 100 x 50 the previous image stays (at first the initial 100 x 50 one).
    const Case cases[] = {{60, 30, 100, 50}, {197, 63, 197, 63}, {90, 200, 197, 63}, {3000, 2000, 1280, 720}, {120, 40, 1280, 720}};
    for (const auto& c : cases)
    {
        graph.setSize(c.w, c.h);
        EXPECT_EQ(graph.getImage().getWidth(), c.imageW) << c.w << " x " << c.h;
        EXPECT_EQ(graph.getImage().getHeight(), c.imageH) << c.w << " x " << c.h;
        paintInto(graph);
    }
}

TEST_F(EnvFollModUITest, HistoryAndRangeBarFollowTheStateAndTreatBadNumbersAsSilence)
{
    openKind(AutoMod::ENV_FOLLOW);
    // Blocks are run first so that there is a latest state to fetch and modify.
    runBlocks(processor, 2, 64);
    auto* editor = editorInSlot<EnvFollModUI>();
    ASSERT_NE(editor, nullptr);
    auto state = follower().getLatestState();
    ASSERT_NE(state, nullptr);
    auto& graph = editor->getGraph();
    auto& range = editor->getRange();

    struct Case
    {
        float level, barShare;
    };
    // The bar covers -60 to 0 dB: 0.01 is -40 dB, so (60 - 40) / 60 = 1/3 of the height. The sign
    // is ignored, so -1 fills the bar like 1.
    const Case cases[] = {{0.0f, 0.0f}, {badNaN, 0.0f}, {badInf, 0.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}, {0.01f, 1.0f / 3.0f}};
    for (const auto& c : cases)
    {
        state->inputLevel = c.level;
        paintInto(range);
        EXPECT_NEAR(range.getLastBarHeight(), c.barShare * (float) range.getHeight(), 0.01f) << c.level;
    }

    // The newest column shows the output: at the top for 1, near the bottom for silence or NaN.
    const auto accentAt = [&graph](int y)
    { return graph.getImage().getPixelAt(graph.getImage().getWidth() - 2, y); };
    const int h = graph.getImage().getHeight();
    state->followerOutput = 1.0f;
    // The column read is one in from the right edge, so several paints are made to be sure it
    // shows the new output.
    for (int i = 0; i < 3; ++i)
        paintInto(graph);
    // Half height is away from the trace at either extreme, which makes this pixel a reference for
    // both readings below.
    const auto background = graph.getImage().getPixelAt(graph.getImage().getWidth() - 2, h / 2);
    EXPECT_NE(accentAt(4), background);
    state->followerOutput = badNaN;
    state->followerInput = badInf;
    for (int i = 0; i < 3; ++i)
        paintInto(graph);
    EXPECT_EQ(accentAt(4), background);
    EXPECT_NE(accentAt(h - 4), background);
}
