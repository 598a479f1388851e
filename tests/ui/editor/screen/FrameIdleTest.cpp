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
    ASSERT_TRUE(pumpUntilPaintsRest([&]
                                    { return frame.getPaintCount(); },
                                    300, scaledMs(3000)))
        << "the frame never stopped painting";
    const int paints = frame.getPaintCount();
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
