/*
 * Checks the curve modulator's editor: its layout on an instance built alone, and its timer on one
 * opened in the strip. In the timer test the modulator's latest state is written by hand and the
 * callback is called directly, so the playhead can be read back without waiting for real time.
 */
#include "ModEditorTestSupport.h"
#include "modulation/ui/CurveModUI.h"

using namespace ovlin::test;

namespace
{
class CurveModUITest : public ModEditorTest
{
};
} // namespace

TEST_F(CurveModUITest, LayoutAt242By130AndOnlyTheCurveAt39OrLess)
{
    AutoMod::Ptr mod = new CurveMod();
    CurveModUI editor(dynamic_cast<CurveMod*>(mod.get()));
    // The curve takes 60 % of the height, 130 x 0.6 = 78. After a gap of 4 the lower row has 130 -
    // 82 = 48 left, which Sync and Range share at 24 each.
    editor.setSize(242, 130);
    EXPECT_EQ(editor.getCurveEditor().getBounds(), juce::Rectangle<int>(4, 0, 234, 78));
    EXPECT_EQ(editor.getLength().getBounds(), juce::Rectangle<int>(0, 82, 48, 48));
    EXPECT_EQ(editor.getLoop().getBounds(), juce::Rectangle<int>(122, 82, 72, 48));
    EXPECT_EQ(editor.getSync().getBounds(), juce::Rectangle<int>(194, 82, 48, 24));
    EXPECT_EQ(editor.getRange().getBounds(), juce::Rectangle<int>(194, 106, 48, 24));
    EXPECT_TRUE(editor.getLength().labelOnly);
    EXPECT_EQ(editor.getRange().getTooltip(), "Mode: +/- for bipolar output, + for unipolar output.");

    // Only the curve follows, with 39 - 8 = 31; the lower row keeps its place from the earlier
    // size, even beyond the new width.
    editor.setSize(39, 130);
    EXPECT_EQ(editor.getCurveEditor().getBounds(), juce::Rectangle<int>(4, 0, 31, 78));
    EXPECT_EQ(editor.getLoop().getBounds(), juce::Rectangle<int>(122, 82, 72, 48));
}

TEST_F(CurveModUITest, PlayheadIsWrittenThirtyTimesASecondFromThePlayPosition)
{
    auto mod = openKind(AutoMod::CURVE);
    auto* editor = editorInSlot<CurveModUI>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getTimerInterval(), 1000 / 30);

    auto& curveMod = dynamic_cast<CurveMod&>(*mod);
    runBlocks(processor, 4, 64);
    auto state = curveMod.getLatestState();
    ASSERT_NE(state, nullptr);
    struct Case
    {
        float progress, playhead;
    };
    const Case cases[] = {{0.25f, 0.25f}, {0.8f, 0.8f}, {badNaN, 0.0f}, {2.0f, 1.0f}};
    for (const auto& c : cases)
    {
        // The editor reads this same state object. NaN becomes 0 and 2.0 is held at 1, so the
        // stored playhead stays within 0 to 1.
        state->progress = c.progress;
        editor->timerCallback();
        EXPECT_FLOAT_EQ(curveMod.getCurve().playheadPosition.load(), c.playhead) << c.progress;
    }
}
