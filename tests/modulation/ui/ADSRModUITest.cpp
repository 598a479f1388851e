/*
 * Checks the envelope editor in both directions: parameter values turn into segment widths, a path
 * and painted pixels, and mouse actions on the graph or the trigger turn back into parameter
 * values. Layout and path tests build the components directly and call rebuildPath or setSize
 * themselves. The interaction tests open the editor through the fixture and pump after a change,
 * so that pending updates arrive before anything is read. Segments are numbered 1 to 4 for attack,
 * decay, sustain and release.
 */
#include "ModEditorTestSupport.h"
#include "modulation/ui/ADSRModUI.h"

#include <set>

using namespace ovlin::test;

namespace
{
class ADSRModUITest : public ModEditorTest
{
};

void setTimes(ADSRMod& env, float a, float d, float r)
{
    env.attackParam->setParamValue(a);
    env.decayParam->setParamValue(d);
    env.releaseParam->setParamValue(r);
}

// Every quadratic segment's control point relative to its chord: 0 on the midpoint (straight).
float largestBow(const juce::Path& path)
{
    float largest = 0.0f;
    juce::Path::Iterator it(path);
    juce::Point<float> last;
    while (it.next())
    {
        if (it.elementType == juce::Path::Iterator::quadraticTo)
        {
            const juce::Point<float> end(it.x2, it.y2), control(it.x1, it.y1);
            // A chord from (0, 0) to (10, 0) with its control point at (5, 3) gives a bow of 3.
            largest = juce::jmax(largest, control.getDistanceFrom((last + end) * 0.5f));
            last = end;
        }
        else
            last = {it.x1, it.y1};
    }
    return largest;
}
} // namespace

TEST_F(ADSRModUITest, SegmentSharesFollowTheTimesWithAndWithoutTheDecayStage)
{
    struct Case
    {
        float a, d, r;
        bool decayOn;
        float fa, fd, fs, fr;
    };
    // With the decay stage on, sustain has a fixed 0.2 and the times share the other 0.8: an
    // attack of 10 out of 610 gives 0.8 * 10 / 610 = 0.0131. With it off, decay and sustain take
    // no width and attack and release share the whole, 10 / 510 and 500 / 510.
    const Case cases[] = {{10.0f, 100.0f, 500.0f, true, 0.0131f, 0.1311f, 0.2f, 0.6557f},
                          {10.0f, 100.0f, 500.0f, false, 10.0f / 510.0f, 0.0f, 0.0f, 500.0f / 510.0f},
                          {1000.0f, 1000.0f, 2000.0f, true, 0.2f, 0.2f, 0.2f, 0.4f}};
    for (const auto& c : cases)
    {
        // The pointer keeps the envelope alive for the reference and the graph. It is declared
        // first, so it is released last.
        ADSRMod::Ptr env = new ADSRMod();
        auto& adsr = dynamic_cast<ADSRMod&>(*env);
        adsr.decayStageOn = c.decayOn;
        setTimes(adsr, c.a, c.d, c.r);
        ADSR_GenGraph graph(&adsr);
        graph.setSize(234, 75);
        // The fractions and the path are read straight after this call, without waiting for a
        // paint or a change message.
        graph.rebuildPath();
        EXPECT_NEAR(graph.getAttackFraction(), c.fa, 1e-4f);
        EXPECT_NEAR(graph.getDecayFraction(), c.fd, 1e-4f);
        EXPECT_NEAR(graph.getSustainFraction(), c.fs, 1e-4f);
        EXPECT_NEAR(graph.getReleaseFraction(), c.fr, 1e-4f);
        EXPECT_NEAR(graph.getAttackFraction() + graph.getDecayFraction() + graph.getSustainFraction() + graph.getReleaseFraction(), 1.0f, 1e-4f);
        if (!c.decayOn)
        {
            // Attack to the top edge, a plateau of zero width there, release to the bottom right.
            const auto bounds = graph.getPath().getBounds();
            EXPECT_FLOAT_EQ(bounds.getY(), 0.0f);
            EXPECT_FLOAT_EQ(bounds.getRight(), 234.0f);
        }
    }
}

TEST_F(ADSRModUITest, StraightSlopesAndATotalOfZeroThatDrawsNothingAtAll)
{
    ADSRMod::Ptr env = new ADSRMod();
    auto& adsr = dynamic_cast<ADSRMod&>(*env);
    ADSR_GenGraph graph(&adsr);
    graph.setSize(234, 75);
    graph.rebuildPath();
    EXPECT_LT(largestBow(graph.getPath()), 1e-3f); // every slope at 0 % (normalised 0.5)
    adsr.attackSlopeParam->setParamValue(-100.0f);
    graph.rebuildPath();
    EXPECT_GT(largestBow(graph.getPath()), 5.0f);

    for (auto* p : {adsr.attackParam, adsr.decayParam, adsr.releaseParam})
    {
        // The range is set first so that 0 lies inside it when the value follows. With all three
        // times at 0 there is no total to divide by, and the graph has to skip drawing instead of
        // working out shares.
        p->setMaxRange(0.0f, 100.0f);
        p->setParamValue(0.0f);
    }
    graph.rebuildPath();
    EXPECT_EQ(graph.getTotalTime(), 0.0f);
    // Painting comes before the drewLast check, which reports on the latest paint.
    const auto image = paintInto(graph);
    EXPECT_FALSE(graph.drewLast());
    EXPECT_TRUE(isBlank(image)); // not even the shine
}

TEST_F(ADSRModUITest, PathsAreRebuiltOnlyAfterAChange)
{
    auto mod = openKind(AutoMod::ADSR);
    auto* editor = editorInSlot<ADSRModUI>();
    ASSERT_NE(editor, nullptr);
    auto& graph = editor->getGraph();
    // Lets the updates caused by opening the editor settle, so that the count taken next is a
    // stable baseline.
    pump(100);
    const int afterFirst = graph.getRebuildCount();
    EXPECT_GE(afterFirst, 1);
    for (int i = 0; i < 5; ++i)
        paintInto(graph);
    EXPECT_EQ(graph.getRebuildCount(), afterFirst);

    auto& adsr = dynamic_cast<ADSRMod&>(*mod);
    adsr.releaseParam->setParamValue(1200.0f);
    pump(50);
    paintInto(graph);
    // One parameter change costs exactly one rebuild, however many paints follow; the second paint
    // below must reuse the path.
    EXPECT_EQ(graph.getRebuildCount(), afterFirst + 1);
    paintInto(graph);
    EXPECT_EQ(graph.getRebuildCount(), afterFirst + 1);
}

TEST_F(ADSRModUITest, EditorLayoutPutsTheTriggerLeftAndTheKnobsUnderTheGraph)
{
    ADSRMod::Ptr env = new ADSRMod();
    ADSRModUI editor(dynamic_cast<ADSRMod*>(env.get()));
    editor.setSize(242, 126);
    // Trigger (2, 22, min(24.2, 20) - 8, 100); graph from 2 + 12 + 8 = 22, 220 wide, 75 high.
    EXPECT_EQ(editor.getTrigger().getBounds(), juce::Rectangle<int>(2, 22, 12, 100));
    EXPECT_EQ(editor.getGraph().getBounds(), juce::Rectangle<int>(22, 0, 220, 75));
    // The knobs share the graph's width, 220 / 4 = 55 each. They start 4 px below it at 75 + 4 =
    // 79 and fill the rest of the height, 126 - 79 = 47.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(editor.getKnob(i).getBounds(), juce::Rectangle<int>(22 + i * 55, 79, 55, 47)) << i;
    EXPECT_EQ(editor.getKnob(0).getName(), "A");
    EXPECT_EQ(editor.getKnob(3).getName(), "R");
    // The sync knob exists and has its tooltip, but this layout gives it no area.
    EXPECT_TRUE(editor.getSyncKnob().getBounds().isEmpty());
    EXPECT_EQ(editor.getSyncKnob().getTooltip(), "Sync: Lock the envelope to the host tempo.");
}

TEST_F(ADSRModUITest, DraggingASegmentSetsItsParameterInsideAGesture)
{
    auto mod = openKind(AutoMod::ADSR);
    auto& adsr = dynamic_cast<ADSRMod&>(*mod);
    auto* editor = editorInSlot<ADSRModUI>();
    ASSERT_NE(editor, nullptr);
    auto& graph = editor->getGraph();
    pump(60);
    // A start value of 25 leaves room to check both a free move, 25 + 50 = 75, and the stop at
    // 100.
    adsr.sustainParam->setParamValue(25.0f);
    pump(30);

    // The sustain column: past attack and decay, inside the 20 % plateau.
    const float w = (float) graph.getWidth();
    const float x = (graph.getAttackFraction() + graph.getDecayFraction() + 0.1f) * w;
    const juce::Point<float> start(x, 40.0f);
    Mouse::move(graph, start);
    EXPECT_EQ(graph.getHoveredSegment(), 3);
    Mouse::down(graph, start);
    EXPECT_TRUE(adsr.sustainParam->isGestureOpen());
    // The pointer goes from y = 40 to y = -10, above the graph's top edge, and the drag must still
    // count.
    Mouse::send(graph, start.translated(0.0f, -50.0f), leftButton());
    EXPECT_NEAR(adsr.sustainParam->getParamValue(), 75.0f, 0.01f); // 50 px up = half the range
    Mouse::send(graph, start.translated(0.0f, -150.0f), leftButton());
    EXPECT_NEAR(adsr.sustainParam->getParamValue(), 100.0f, 0.01f); // stops at the top
    // The gesture opened on mouse down stays open through the moves and closes only here.
    Mouse::up(graph, start.translated(0.0f, -150.0f));
    EXPECT_FALSE(adsr.sustainParam->isGestureOpen());

    // The release segment bends downwards when dragged down, clamped at the end.
    const juce::Point<float> rel(w - 10.0f, 30.0f);
    Mouse::move(graph, rel);
    EXPECT_EQ(graph.getHoveredSegment(), 4);
    const float before = adsr.releaseSlopeParam->getValue();
    drag(graph, rel, rel.translated(0.0f, 20.0f));
    // getValue is the normalised value, so 20 px for 0.2 means that 100 px cover the whole slope
    // range.
    EXPECT_NEAR(adsr.releaseSlopeParam->getValue(), before + 0.2f, 1e-3f);
}

TEST_F(ADSRModUITest, WithoutDecayStageOnlyAttackAndReleaseAreHovered)
{
    auto mod = openKind(AutoMod::ADSR);
    auto& adsr = dynamic_cast<ADSRMod&>(*mod);
    adsr.decayStageOn = false;
    // The flag is a plain member, so listeners learn of it only through this message. It is
    // delivered asynchronously, which is why the pump comes before the paint.
    adsr.sendChangeMessage();
    auto* editor = editorInSlot<ADSRModUI>();
    ASSERT_NE(editor, nullptr);
    auto& graph = editor->getGraph();
    pump(60);
    paintInto(graph);
    std::set<int> seen;
    for (int x = 0; x < graph.getWidth(); x += 3)
    {
        Mouse::move(graph, {(float) x, 30.0f});
        seen.insert(graph.getHoveredSegment());
    }
    // Comparing whole sets checks two things: both segments were found, and no column across the
    // width reported decay, sustain or any other value.
    EXPECT_EQ(seen, (std::set<int>{1, 4}));
}

TEST_F(ADSRModUITest, TriggerAtTheMiddleIsMinus30DecibelsAndSilenceDrawsNoBar)
{
    auto mod = openKind(AutoMod::ADSR);
    auto& adsr = dynamic_cast<ADSRMod&>(*mod);
    auto* editor = editorInSlot<ADSRModUI>();
    ASSERT_NE(editor, nullptr);
    auto& trigger = editor->getTrigger();
    ASSERT_GT(trigger.getHeight(), 50);
    const juce::Point<float> middle((float) trigger.getWidth() * 0.5f, (float) trigger.getPositionOfValue(0.5));
    Mouse::click(trigger, middle);
    // -30 dB is 10^(-30 / 20) = 0.0316 as a gain, so the slider's middle is halfway down a 60 dB
    // scale.
    EXPECT_NEAR(adsr.triggerLevel.load(), 0.0316f, 0.0005f);

    // A value set without the mouse does not reach the envelope.
    trigger.setValue(1.0);
    EXPECT_NEAR(adsr.triggerLevel.load(), 0.0316f, 0.0005f);

    struct Case
    {
        float input;
        float barShare;
    };
    // The bar's share is (dB + 60) / 60: 0.1 is -20 dB and fills 40 / 60 of the height, 0.001 is
    // -60 dB and fills nothing, and 1 fills it all. Zero, negative and non-finite levels draw no
    // bar.
    const Case cases[] = {{0.0f, 0.0f}, {badNaN, 0.0f}, {badInf, 0.0f}, {-1.0f, 0.0f}, {1.0f, 1.0f}, {0.001f, 0.0f}, {0.1f, 2.0f / 3.0f}};
    for (const auto& c : cases)
    {
        adsr.lastInputLevel = c.input;
        // The bar height is recorded while painting, so each level needs its own paint before the
        // check.
        paintInto(trigger);
        EXPECT_NEAR(trigger.getLastBarHeight(), c.barShare * (float) trigger.getHeight(), 0.01f) << c.input;
    }
    adsr.triggerLevel = badNaN;
    paintInto(trigger); // finite, no assertion
}

TEST_F(ADSRModUITest, ControlPanelLayoutAtItsTwoHeights)
{
    ADSRMod::Ptr env = new ADSRMod();
    auto* adsr = dynamic_cast<ADSRMod*>(env.get());
    ADSR_ControlUI panel(adsr);
    EXPECT_EQ(panel.getName(), "Envelope");
    EXPECT_EQ(panel.getWidth(), 150);
    struct Case
    {
        int h;
        bool rotary;
        int graphHeight;
    };
    const Case cases[] = {{200, true, 120}, {100, false, 80}};
    for (const auto& c : cases)
    {
        panel.setSize(150, c.h);
        EXPECT_EQ(panel.getGraph().getBounds(), juce::Rectangle<int>(0, 0, 150, c.graphHeight));
        const int top = c.graphHeight + 4;
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(panel.getKnob(i).forceKnob, c.rotary);
            // Columns are 38.5 px apart and the position is cut to whole pixels, giving x = 0, 38,
            // 77 and 115. At height 200 the knobs start at 124 and are 200 - 124 - 4 = 72 high; at
            // height 100 they start at 84 and have 12 left.
            EXPECT_EQ(panel.getKnob(i).getBounds(), juce::Rectangle<int>((int) (i * 38.5f), top, 34, c.h - top - 4)) << c.h << " " << i;
        }
    }
    EXPECT_EQ(panel.getKnob(2).getName(), "S");

    // Registered by its owner, the panel disables "D" and "S" without the decay stage.
    adsr->addChangeListener(&panel);
    adsr->decayStageOn = false;
    // The synchronous form calls the listeners before it returns, so the knobs can be checked
    // without pumping.
    adsr->sendSynchronousChangeMessage();
    EXPECT_FALSE(panel.getKnob(1).isEnabled());
    EXPECT_FALSE(panel.getKnob(2).isEnabled());
    EXPECT_TRUE(panel.getKnob(0).isEnabled());

    // Another envelope: the graph follows it.
    ADSRMod::Ptr other = new ADSRMod();
    panel.setADSR(dynamic_cast<ADSRMod*>(other.get()));
    EXPECT_EQ(panel.getGraph().getADSR(), other.get());
    // The envelope was created before the panel and outlives it, so it must not keep a listener
    // pointer to a destroyed panel.
    adsr->removeChangeListener(&panel);
}
