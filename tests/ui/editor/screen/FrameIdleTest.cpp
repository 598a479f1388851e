// An idle frame on a display of its own: on the shared one, other tests' windows coming and going
// over it have the window system ask for pictures the frame did not.

#include "ui/editor/EditorTestSupport.h"
#include "ui/SanitizedTiming.h"

using namespace ovlin::test;

namespace
{
class FrameIdleTest : public EditorTest
{
};

TEST_F(FrameIdleTest, AnIdleFrameRepaintsNothingAndTheGlowFollowsTheWindow)
{
    FrameEffect effect;
    auto editor = openEditor(effect);
    ASSERT_NE(editor, nullptr);
    show(*editor);
    auto& frame = editor->getFrame();
    ASSERT_TRUE(pumpUntil([&]
                          { return frame.getPaintCount() > 0; }));
    // The window system's exposure of a new window can come long after the first paint on a loaded
    // machine: the frame is idle once 300 ms have passed without a paint.
    const auto shown = juce::Time::getMillisecondCounter();
    int paints = frame.getPaintCount();
    for (auto lastPaint = shown; juce::Time::getMillisecondCounter() - lastPaint < 300;)
    {
        ASSERT_LT(juce::Time::getMillisecondCounter() - shown, (juce::uint32) scaledMs(3000)) << "the frame never stopped painting";
        pump(20);
        if (frame.getPaintCount() != paints)
        {
            paints = frame.getPaintCount();
            lastPaint = juce::Time::getMillisecondCounter();
        }
    }
    const int renders = frame.getGlowRenderCount();
    EXPECT_GE(renders, 1);
    pump(1000);
    EXPECT_EQ(frame.getPaintCount(), paints) << "an idle frame painted";
    EXPECT_EQ(frame.getGlowRenderCount(), renders);

    // Moving the window re-renders the glow within one timer period (plus a paint).
    editor->setTopLeftPosition(editor->getX() + 120, editor->getY() + 40);
    const auto moved = juce::Time::getMillisecondCounter();
    ASSERT_TRUE(pumpUntil([&]
                          { return frame.getGlowRenderCount() > renders; },
                          scaledMs(1000)));
    EXPECT_LE(juce::Time::getMillisecondCounter() - moved, (juce::uint32) scaledMs(150));
    pump(300);
    EXPECT_EQ(frame.getGlowRenderCount(), renders + 1) << "one render per position";
}
} // namespace
