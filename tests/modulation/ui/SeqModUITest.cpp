/*
 * Checks the step sequencer's editor, first its bare layout, then its effect on a modulator when
 * opened in the strip. Those later tests call openKind before anything else, since seq() reads the
 * first modulator in the processor's list. Mouse events go to the graph or a control, and the
 * result is read back from the modulator's steps and flags, or from what the graph noted during
 * its last paint.
 */
#include "ModEditorTestSupport.h"
#include "modulation/ui/SeqModUI.h"

using namespace ovlin::test;

namespace
{
class SeqModUITest : public ModEditorTest
{
protected:
    // Casting to a reference throws if the first modulator is of another kind, so a wrong setup
    // fails here and not through a null pointer later.
    SeqMod& seq() { return dynamic_cast<SeqMod&>(*processor.modList.getMod(0)); }
};
} // namespace

TEST_F(SeqModUITest, LayoutInSevenColumnsWithTheClearButtonOverTheGraphsCorner)
{
    // Declared before the editor, so this reference keeps the modulator alive until the editor is
    // gone.
    AutoMod::Ptr mod = new SeqMod();
    SeqModUI editor(dynamic_cast<SeqMod*>(mod.get()));
    editor.setSize(242, 126);
    struct Case
    {
        QM_Slider& knob;
        juce::Rectangle<int> bounds;
        bool textOnly;
    };
    // A column is 242 / 7 = 34.57 px and its left edge is cut to a whole pixel: column 2 starts at
    // 69.14, so 69, and column 5 at 172.86, so 172. Sync and range share the last column, 23 px
    // each.
    const Case cases[] = {{editor.getLength(), {0, 79, 34, 47}, true}, {editor.getSteps(), {34, 79, 34, 47}, false}, {editor.getAnchor(), {69, 79, 34, 47}, true}, {editor.getAmount(), {103, 79, 34, 47}, false}, {editor.getShape(), {138, 79, 34, 47}, true}, {editor.getSkew(), {172, 79, 34, 47}, false}, {editor.getSync(), {207, 79, 34, 23}, false}, {editor.getRange(), {207, 102, 34, 23}, false}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.knob.getBounds(), c.bounds) << c.knob.getMidiParam()->getDisplayName();
        EXPECT_EQ(c.knob.labelOnly, c.textOnly);
    }
    EXPECT_EQ(editor.getGraph().getBounds(), juce::Rectangle<int>(4, 0, 234, 75));
    EXPECT_EQ(editor.getClearButton().getBounds(), juce::Rectangle<int>(218, 2, 16, 16));

    // Under 35 px (W / 3.5 < 10) only the graph moves.
    editor.setSize(30, 126);
    // The graph keeps 4 px on either side, 30 - 8 = 22, while the knobs stay where the wider
    // layout put them.
    EXPECT_EQ(editor.getGraph().getBounds(), juce::Rectangle<int>(4, 0, 22, 75));
    EXPECT_EQ(editor.getSteps().getBounds(), juce::Rectangle<int>(34, 79, 34, 47));
}

TEST_F(SeqModUITest, PressesSetTheStepFromTheHeightAndAFastDragFillsSkippedSteps)
{
    openKind(AutoMod::SEQ);
    auto* editor = editorInSlot<SeqModUI>();
    ASSERT_NE(editor, nullptr);
    auto& graph = editor->getGraph();
    ASSERT_EQ(graph.getWidth(), 234);
    const float h = (float) graph.getHeight();
    const int n = seq().getNumSteps();
    ASSERT_EQ(n, 16);
    const float stepW = 234.0f / 16.0f;
    auto stepX = [stepW](int k)
    { return ((float) k + 0.5f) * stepW; };

    // Top edge 1, half height 0, dragged past the bottom edge -1.
    Mouse::click(graph, {stepX(2), 0.0f});
    EXPECT_FLOAT_EQ(seq().getStep(2), 1.0f);
    EXPECT_FALSE(seq().isGesturing());
    Mouse::click(graph, {stepX(3), h * 0.5f});
    EXPECT_NEAR(seq().getStep(3), 0.0f, 1e-6f);
    // The drag ends below the graph, where the value must stop at the limit. With a height of 75,
    // y 95 would otherwise give 1 - 2 * 95 / 75 = -1.53.
    drag(graph, {stepX(4), h - 1.0f}, {stepX(4), h + 20.0f}, 2);
    EXPECT_FLOAT_EQ(seq().getStep(4), -1.0f);

    // Step 2 still holds 1 from the first click and would pass the check below without being
    // filled.
    seq().clearAutomation(0.0f);
    // One jump from step 1 to step 12 at full height: the steps between take the value too.
    Mouse::down(graph, {stepX(1), 0.0f});
    pump(5);
    Mouse::send(graph, {stepX(12), 0.0f}, leftButton());
    Mouse::up(graph, {stepX(12), 0.0f});
    for (int k = 1; k <= 12; ++k)
        EXPECT_FLOAT_EQ(seq().getStep(k), 1.0f) << k;
    // The fill includes both ends of the jump but must not spill to the steps beside them.
    EXPECT_FLOAT_EQ(seq().getStep(0), 0.0f);
    EXPECT_FLOAT_EQ(seq().getStep(13), 0.0f);

    // The clear button sets every step to zero.
    clickButton(editor->getClearButton());
    for (int k = 0; k < n; ++k)
        EXPECT_FLOAT_EQ(seq().getStep(k), 0.0f);
}

TEST_F(SeqModUITest, HoverBarsAreAStepWideAndTheHoveredOneIsFound)
{
    openKind(AutoMod::SEQ);
    auto* editor = editorInSlot<SeqModUI>();
    ASSERT_NE(editor, nullptr);
    auto& graph = editor->getGraph();
    // Bar 5 covers x 73.125 to 87.75, and this point is at 76.125.
    hover(graph, {14.625f * 5.0f + 3.0f, 20.0f});
    // The graph notes its bar width and hovered bar while painting, so it must be painted before
    // they are read.
    paintInto(graph);
    EXPECT_FLOAT_EQ(graph.getLastBarWidth(), 14.625f);
    EXPECT_EQ(graph.getLastHoveredBar(), 5);
    EXPECT_TRUE(graph.drewPlayPosition());

    // Disabled: only the curve.
    seq().setEnabled(false);
    paintInto(graph);
    EXPECT_FALSE(graph.drewPlayPosition());
    EXPECT_EQ(graph.getLastBarWidth(), 0.0f);
    Mouse::leave(graph);
}

TEST_F(SeqModUITest, ARecordedSequenceTouchedAnywhereInItsEditorIsNoLongerRecorded)
{
    openKind(AutoMod::SEQ);
    auto* editor = editorInSlot<SeqModUI>();
    ASSERT_NE(editor, nullptr);
    // The three targets have different types, so the list names the common base. The flag is set
    // again for each, so that every target has to clear it by itself.
    for (juce::Component* target : std::initializer_list<juce::Component*>{&editor->getSteps(), &editor->getGraph(), editor})
    {
        seq().setWasRecorded(true);
        Mouse::click(*target, {2.0f, target->getHeight() - 2.0f});
        pump(10);
        EXPECT_FALSE(seq().wasRecorded()) << target->getName();
    }
}
