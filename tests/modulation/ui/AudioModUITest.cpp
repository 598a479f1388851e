/*
 * Exercises the audio modulator's editor, partly in isolation and partly inside a running strip.
 * Layout, source list, shape labels and meter arithmetic are checked on editors or static
 * functions used directly, without a strip. The shape control's clicks and drags run on an editor
 * opened through the fixture, and their effect is read from the parameter of the modulator in slot
 * 0. Writes go from the controls to the modulator, but building an editor can also correct the
 * modulator's source index.
 */
#include "ModEditorTestSupport.h"
#include "modulation/ui/AudioModUI.h"

using namespace ovlin::test;

namespace
{
class AudioModUITest : public ModEditorTest
{
protected:
    // The reference cast throws std::bad_cast when slot 0 holds another kind, so a wrong setup
    // stops the test at once.
    AudioMod& audio() { return dynamic_cast<AudioMod&>(*processor.modList.getMod(0)); }
};

// Gives null for a modulator of another kind, where audio() would throw. The result is borrowed,
// so the caller's Ptr has to outlive its use.
AudioMod* asAudio(AutoMod::Ptr& mod)
{
    return dynamic_cast<AudioMod*>(mod.get());
}
} // namespace

TEST_F(AudioModUITest, LayoutInEighthsAndNothingMovesUnder60By60)
{
    AutoMod::Ptr mod = new AudioMod();
    AudioModUI editor(asAudio(mod));
    // A column is an eighth of the width, and positions are cut to whole pixels: the second column
    // starts at 30.25 + 4 = 34.25, so 34, and the sixth at 5 x 30.25 + 4 = 155.25, so 155.
    editor.setSize(242, 126);
    // c = 30.25, e = 22, k = 52.
    const std::pair<juce::Component*, juce::Rectangle<int>> cases[] = {
        {&editor.getSourceBox(), {4, 4, 22, 24}}, {&editor.getInputMeter(), {4, 28, 22, 94}}, {&editor.getSkew(), {34, 4, 52, 52}}, {&editor.getTransfer(), {34, 70, 52, 52}}, {&editor.getShapeControl(), {94, 4, 52, 52}}, {&editor.getTime(), {94, 96, 52, 20}}, {&editor.getDepth(), {155, 4, 52, 52}}, {&editor.getHold(), {155, 70, 52, 52}}, {&editor.getOutputIndicator(), {211, 4, 22, 95}}, {&editor.getRange(), {207, 103, 33, 22}}};
    for (const auto& [c, bounds] : cases)
        EXPECT_EQ(c->getBounds(), bounds) << c->getName();
    EXPECT_TRUE(editor.getHold().labelOnly);
    EXPECT_TRUE(editor.getTransfer().labelOnly);

    // Each size is below 60 on one side only. That is enough to skip the layout, so the bounds set
    // at 242 x 126 must still be there.
    for (auto size : {juce::Point<int>(59, 126), juce::Point<int>(242, 59)})
    {
        editor.setSize(size.x, size.y);
        for (const auto& [c, bounds] : cases)
            EXPECT_EQ(c->getBounds(), bounds) << size.toString();
    }
}

TEST_F(AudioModUITest, ShapeLabelsGoToTheNearestAnchorWithTiesToTheLowerOne)
{
    // The anchors are -100, 0 and 100. At -50 the distance to -100 and to 0 is 50 each, and the
    // lower one wins; -49 is already nearer to 0. NaN falls back to the middle label.
    const std::pair<float, const char*> cases[] = {{-100.0f, "Punch"}, {-50.0f, "Punch"}, {-49.0f, "Smooth"}, {-40.0f, "Smooth"}, {0.0f, "Smooth"}, {50.0f, "Smooth"}, {51.0f, "Bloom"}, {100.0f, "Bloom"}, {badNaN, "Smooth"}};
    for (const auto& [value, label] : cases)
        EXPECT_EQ(AudioModUI::ShapeControl::labelFor(value), label) << value;
}

TEST_F(AudioModUITest, LabelClicksCycleTheShapeAndADragSetsItInAGesture)
{
    openKind(AutoMod::AUDIO);
    auto* editor = editorInSlot<AudioModUI>();
    ASSERT_NE(editor, nullptr);
    auto& shape = editor->getShapeControl();
    auto* p = audio().shapeParam;

    p->setParamValue(100.0f); // "Bloom"
    // Starting from 100, the first click has to wrap round to -100, so three clicks cover the
    // whole cycle and end where they began.
    const std::array<float, 3> cycle{-100.0f, 0.0f, 100.0f};
    for (float expected : cycle)
    {
        Mouse::click(shape, {(float) shape.getWidth() * 0.5f, 10.0f});
        EXPECT_NEAR(p->getParamValue(), expected, 1e-3f);
    }

    // Half a width to the right from -100 lands on 0; the cursor hides while dragging.
    p->setParamValue(-100.0f);
    const juce::Point<float> start(10.0f, 40.0f);
    Mouse::down(shape, start);
    EXPECT_TRUE(shape.isDragging());
    EXPECT_TRUE(p->isGestureOpen());
    EXPECT_EQ(shape.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NoCursor));
    // A full width spans the whole range of 200, so half a width adds 100.
    Mouse::send(shape, start.translated((float) shape.getWidth() * 0.5f, 0.0f), leftButton());
    EXPECT_NEAR(p->getParamValue(), 0.0f, 1.0f);
    // Three widths would add 600 to the starting value of -100; the result is held at the maximum
    // of 100.
    Mouse::send(shape, start.translated((float) shape.getWidth() * 3.0f, 0.0f), leftButton());
    EXPECT_NEAR(p->getParamValue(), 100.0f, 1e-3f);
    Mouse::up(shape, start);
    EXPECT_FALSE(shape.isDragging());
    EXPECT_FALSE(p->isGestureOpen());
    EXPECT_EQ(shape.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::DraggingHandCursor));
}

TEST_F(AudioModUITest, SourceChooserClampsTheSavedIndexAndIdsStartAtZero)
{
    AutoMod::Ptr mod = new AudioMod();
    asAudio(mod)->setSourceIndex(5);
    AudioModUI editor(asAudio(mod));
    auto& box = editor.getSourceBox();
    ASSERT_EQ(box.getNumItems(), 2);
    // Index 5 does not exist in a list of two, so the last entry is chosen.
    EXPECT_EQ(box.selectedIndex, 1);
    EXPECT_EQ(box.getItemText(1), "Sidechain");
    EXPECT_EQ(box.getItemId(0), 0);
    EXPECT_EQ(asAudio(mod)->getSourceIndex(), 1); // the clamp is written back

    // Menu results count from 1 while item ids and source indices count from 0, so result 1 means
    // source 0.
    box.handleMenuResult(1); // the pop-up's first row
    EXPECT_EQ(asAudio(mod)->getSourceIndex(), 0);
    box.handleMenuResult(2);
    EXPECT_EQ(asAudio(mod)->getSourceIndex(), 1);
    // The source is 1 at this point, so falling back to 0 is a visible change.
    box.selectedIndex = -1; // a selection without an id
    box.onChange();
    EXPECT_EQ(asAudio(mod)->getSourceIndex(), 0);

    // The modulator's own list, one of them flagged.
    juce::Array<ModSource> sources;
    sources.add({"main", "Main", 0, 0});
    sources.add({"side", "Side", 2, 0});
    sources.add({"lfo", "Internal", 4, 1});
    asAudio(mod)->setSources(sources);
    asAudio(mod)->setSourceIndex(2);
    AudioModUI three(asAudio(mod));
    EXPECT_EQ(three.getSourceBox().getNumItems(), 3);
    EXPECT_EQ(three.getSourceBox().selectedIndex, 2);
    EXPECT_EQ(three.getSourceBox().getItemText(2), "Internal");
}

TEST_F(AudioModUITest, MeterAndOutputBarsMapLevelsAndSpans)
{
    struct LevelCase
    {
        float level;
        bool logMode;
        float fraction;
    };
    // Without logMode the level is read in decibels: 0.1 is -20 dB, about two thirds up a 60 dB
    // scale, and 0.0005 is about -66 dB, below its foot. With logMode the level is used as it is,
    // held to at most 1. NaN, infinity and negative levels give an empty bar.
    const LevelCase levels[] = {{1.0f, false, 1.0f}, {0.0005f, false, 0.0f}, {0.0f, false, 0.0f}, {badNaN, false, 0.0f}, {badInf, false, 0.0f}, {0.1f, false, 0.6672f}, {0.4f, true, 0.4f}, {3.0f, true, 1.0f}, {-1.0f, false, 0.0f}};
    for (const auto& c : levels)
        EXPECT_NEAR(AudioModUI::InputLevelMeter::fractionFor(c.level, c.logMode), c.fraction, 0.01f) << c.level;

    struct SpanCase
    {
        float lo, hi;
        bool bipolar;
        float top, bottom; // shares of the height
    };
    // Shares count from the top. With the flag false, zero sits at half height, so -0.3 to 0.6
    // runs from 0.5 - 0.3 = 0.2 to 0.5 + 0.15 = 0.65. A span that misses zero is stretched to it:
    // 0.2 to 0.5 ends at 0.5, not 0.4. With the flag true, zero is the bottom edge, and unusable
    // numbers collapse the bar there.
    const SpanCase spans[] = {{-0.3f, 0.6f, true, 0.4f, 1.0f}, {-0.3f, 0.6f, false, 0.2f, 0.65f}, {0.2f, 0.5f, false, 0.25f, 0.5f}, {-0.5f, -0.2f, false, 0.5f, 0.75f}, {badNaN, badInf, true, 1.0f, 1.0f}, {-3.0f, 3.0f, false, 0.0f, 1.0f}};
    for (const auto& c : spans)
    {
        const auto span = AudioModUI::OutputRangeIndicator::spanFor(c.lo, c.hi, c.bipolar, 100.0f);
        EXPECT_NEAR(span.getStart(), c.top * 100.0f, 0.01f) << c.lo << " " << c.hi << " " << c.bipolar;
        EXPECT_NEAR(span.getEnd(), c.bottom * 100.0f, 0.01f) << c.lo << " " << c.hi << " " << c.bipolar;
    }
}
