/*
 * Drives the panels beside the modulator slots and the curve editor, some built alone and some
 * inside the open strip window. Panels built alone are sized and read at once for geometry. Tests
 * that press something send the event through the mouse driver or triggerClick, then pump the
 * message loop, because the result arrives as a message and would not be there yet. Modulators are
 * added to the fixture's processor, and what the panels show is compared with that processor's own
 * lists.
 */
#include "ModUITestSupport.h"
#include "modulation/MidiMod.h"
#include "modulation/SeqMod.h"
#include "modulation/ui/AutomationRecorder.h"
#include "modulation/ui/CurveEditor.h"
#include "modulation/ui/MetaModPanel.h"
#include "modulation/ui/MidiModPanel.h"

#include <thread>

using namespace ovlin::test;

namespace
{
class PanelsTest : public StripTest
{
};
} // namespace

TEST_F(PanelsTest, MetaKnobsAreLaidOutInTwoColumns)
{
    const struct
    {
        // Knobs are 48 px square in columns 56 px apart. Four knobs fill rows at y 32 and 92, and
        // a single row of two sits midway between them, at (32 + 92) / 2 = 62.
        int knobs;
        std::vector<juce::Rectangle<int>> bounds;
    } cases[] = {
        {2, {{8, 62, 48, 48}, {64, 62, 48, 48}}},
        {4, {{8, 32, 48, 48}, {64, 32, 48, 48}, {8, 92, 48, 48}, {64, 92, 48, 48}}},
    };
    for (const auto& c : cases)
    {
        // A new processor for each case keeps the counts apart; with a shared one the second case
        // would hold 2 + 4 = 6 modulators.
        ModTestProcessor p;
        for (int i = 0; i < c.knobs; ++i)
            p.addMetaMod();
        MetaModPanel panel(&p);
        panel.setSize(120, 150);
        panel.rebuild();
        ASSERT_EQ(panel.getNumKnobs(), c.knobs);
        for (int i = 0; i < c.knobs; ++i)
        {
            EXPECT_EQ(panel.getKnob(i)->getBounds(), c.bounds[(size_t) i]) << c.knobs << " knobs, knob " << i;
            EXPECT_EQ(panel.getKnob(i)->getName(), "Meta " + juce::String(i + 1));
        }
        for (auto size : {juce::Point<int>(0, 0), juce::Point<int>(5, 3), juce::Point<int>(4000, 4000)})
            panel.setSize(size.x, size.y); // no assertion at any size
    }
}

TEST_F(PanelsTest, MetaPanelFollowsAStateLoadThatReplacesItsModulators)
{
    processor.addMetaMod();
    processor.addMetaMod();
    open();
    auto& meta = strip().getMetaPanel();
    ASSERT_EQ(meta.getNumKnobs(), 2);
    juce::ValueTree state("state");
    {
        // The saving processor is gone before the load, so the tree has to carry all that the load
        // needs.
        ModTestProcessor other;
        other.addMetaMod();
        other.addMetaMod();
        other.saveModsToTree(state);
    }
    processor.loadModsFromTree(state); // two new META modulators, same count
    pump(250);
    ASSERT_EQ(meta.getNumKnobs(), 2);
    // The count is 2 before and after the load and so proves nothing by itself. Only the
    // parameter's address tells a knob bound to the new modulator from one still bound to the
    // replaced one.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(meta.getKnob(i)->getMidiParam(), processor.metaModList.getMod(i)->getMidiParam(AutoMod::numBaseParams));
}

TEST_F(PanelsTest, CollapsedPanelsExpandOnTheNextPress)
{
    processor.addMidiMod();
    open();
    auto& meta = strip().getMetaPanel();
    auto& midi = strip().getMidiPanel();
    // Each collapses with its button and expands on the next press elsewhere (the press on the
    // other panel's button counts as one).
    const struct
    {
        juce::Component* panel;
        juce::TextButton* button;
        // The panels have no common base that offers isCollapsed(), so each row carries a function
        // that casts back to its own class. The static_cast is valid only while the row pairs a
        // panel with its own type.
        bool (*collapsed)(juce::Component*);
        int expandedWidth;
        const char* collapsedText;
    } cases[] = {
        {&meta, &meta.getCollapseButton(), [](juce::Component* c)
         { return static_cast<MetaModPanel*>(c)->isCollapsed(); },
         ModRow::metaWidth, ">>"},
        {&midi, &midi.getCollapseButton(), [](juce::Component* c)
         { return static_cast<MidiModPanel*>(c)->isCollapsed(); },
         ModRow::midiWidth, "<<"},
    };
    for (const auto& c : cases)
    {
        clickButton(*c.button);
        ASSERT_TRUE(c.collapsed(c.panel));
        EXPECT_EQ(c.panel->getWidth(), ModRow::collapsedWidth);
        EXPECT_EQ(c.button->getButtonText(), c.collapsedText);
        // This point lies in the window itself, above the strip that starts at y 100 and right of
        // the last knob, which ends at x 230. The press therefore reaches no control of either
        // panel. It also leaves the first panel expanded before the second has its turn.
        Mouse::click(*window, {600.0f, 40.0f});
        pump(20);
        EXPECT_FALSE(c.collapsed(c.panel));
        EXPECT_EQ(c.panel->getWidth(), c.expandedWidth);
        EXPECT_EQ(c.button->getButtonText(), c.collapsedText) << "the text is left as it was";
    }
}

TEST_F(PanelsTest, MidiPanelGeometryAndSources)
{
    for (int i = 0; i < 3; ++i)
        processor.addMidiMod();
    // Without a processor, rebuild() must return normally and make no source buttons.
    MidiModPanel empty(nullptr);
    empty.rebuild();
    EXPECT_EQ(empty.getNumSourceButtons(), 0);

    MidiModPanel panel(&processor);
    panel.setSize(180, 150);
    panel.rebuild();
    ASSERT_EQ(panel.getNumSourceButtons(), MidiModPanel::numSources);
    for (int i = 0; i < MidiModPanel::numSources; ++i)
    {
        // Buttons are 15 px high with 4 px between them, so button 1 is at y 32 + 19 = 51 and
        // button 4 at y 108.
        EXPECT_EQ(panel.getSourceButton(i)->getBounds(), juce::Rectangle<int>(6, 32 + 19 * i, 15, 15)) << i;
        EXPECT_EQ(panel.getSourceButton(i)->getName(), MidiModPanel::sourceNames[i]);
        EXPECT_EQ(panel.getSourceButton(i)->getTooltip(), juce::String(MidiModPanel::sourceNames[i]) + " Modulation Source");
    }
    ASSERT_NE(panel.getCurveEditor(), nullptr);
    EXPECT_EQ(panel.getCurveEditor()->getBounds(), juce::Rectangle<int>(27, 34, 145, 108));

    auto first = processor.midiModList.getMod(0);
    auto second = processor.midiModList.getMod(1);
    dynamic_cast<MidiMod*>(second.get())->setMidiType(MidiMod::Aftertouch);
    panel.getSourceButton(1)->triggerClick();
    pump(20);

    // Focus, edited curve and toggle state must move together. The curve is compared by address,
    // because an equal curve in another modulator would take the edits away from the focused one.
    EXPECT_EQ(panel.getFocusedMod(), second.get());
    EXPECT_EQ(panel.getCurveEditor()->getCurve(), &dynamic_cast<MidiMod*>(second.get())->getCurve());
    EXPECT_TRUE(panel.getSourceButton(1)->getToggleState());

    // "Note" is beyond a list of three: the focus stays, the button goes back off.
    panel.getSourceButton(4)->triggerClick();
    pump(20);
    EXPECT_EQ(panel.getFocusedMod(), second.get());
    EXPECT_FALSE(panel.getSourceButton(4)->getToggleState());
    juce::ignoreUnused(first);

    // The strip's rebuilds do not throw the chosen source back to the first modulator.
    const int rebuilds = panel.getRebuildCount();
    // The modulator list has not changed, so these calls must do no work. The unchanged count
    // shows that the rebuild was skipped, not that it ran and happened to end with the same focus.
    panel.rebuild();
    panel.rebuild();
    EXPECT_EQ(panel.getRebuildCount(), rebuilds);
    EXPECT_EQ(panel.getFocusedMod(), second.get());
}

TEST_F(PanelsTest, RecorderRingFollowsTheTransportAndXRemovesOnlyRecordedSequences)
{
    AutomationRecorder recorder(&processor);
    recorder.setSize(200, 40);
    auto& rec = recorder.getRecordButton();
    EXPECT_FALSE(rec.hasRing()) << "no SEQ modulator: no ring";
    EXPECT_EQ(recorder.getLengthKnob().getName(), "Len");
    EXPECT_EQ(recorder.getSyncKnob().getName(), "sync");
    EXPECT_EQ(rec.getBounds(), juce::Rectangle<int>(12, 1, 38, 38));
    EXPECT_EQ(recorder.getClearButton().getBounds(), juce::Rectangle<int>(50, 1, 38, 38));
    EXPECT_EQ(recorder.getLengthKnob().getBounds(), juce::Rectangle<int>(89, 1, 38, 38));

    auto recorded = processor.addMod(AutoMod::SEQ);
    auto drawn = processor.addMod(AutoMod::SEQ);
    // Only one of the two sequences is marked, so the clear button below has one to remove and one
    // it must leave alone.
    dynamic_cast<SeqMod*>(recorded.get())->setWasRecorded(true);
    EXPECT_TRUE(rec.hasRing());

    juce::AudioPlayHead::PositionInfo position;
    position.setPpqPosition(3.0);
    position.setIsPlaying(false);
    ASSERT_TRUE(sharedData().getPlayHead().followHost(position));
    // Three quarter notes into a cycle of four give 3 / 4 = 0.75. The transport is stopped here,
    // so the phase follows the position even when nothing plays.
    EXPECT_FLOAT_EQ(rec.ringPhase(), 0.75f);
    EXPECT_EQ(rec.ringColour(), juce::Colours::grey.withBrightness(0.4f));
    rec.triggerClick();
    pump(20);
    EXPECT_TRUE(processor.isRecordingMods());
    // While recording, the brightness rises with the phase: 0.4 + 0.4 * 0.75 = 0.7. When idle it
    // is a fixed 0.4 on grey.
    EXPECT_EQ(rec.ringColour(), juce::Colours::orange.withBrightness(0.4f + 0.4f * 0.75f));
    rec.triggerClick();
    pump(20);
    EXPECT_FALSE(processor.isRecordingMods());

    recorder.getClearButton().triggerClick();
    pump(20);
    EXPECT_EQ(processor.modList.indexOf(recorded.get()), -1);
    // Only presence is tested, since removing the earlier sequence may shift this one's index.
    EXPECT_GE(processor.modList.indexOf(drawn.get()), 0);

    recorder.setSize(40, 80); // taller than wide
    EXPECT_EQ(rec.getBounds(), juce::Rectangle<int>(0, 0, 40, 40));
    EXPECT_EQ(recorder.getSyncKnob().getBounds(), juce::Rectangle<int>(40, 40, 40, 40));
}

TEST_F(PanelsTest, CurveEditorGestures)
{
    Curve curve;
    curve.addNode(0.1f, 0.1f);
    curve.addNode(0.9f, 0.9f);
    curve.refreshCurve(0.0f, 1.0f);
    CurveEditor editor(&curve);
    HostWindow host(220, 120);
    editor.setBounds(10, 10, 200, 100);
    host.addAndMakeVisible(editor);
    pump(20);

    // The editor converts curve coordinates to its own pixels, so the gestures below depend
    // neither on its margins nor on the direction of y.
    auto at = [&](float x, float y)
    { return editor.toScreen(x, y); };
    auto drag = [&](juce::Point<float> from, juce::Point<float> to)
    {
        Mouse::down(editor, from);
        // The left button must be held in the modifiers, or the movement would count as a hover
        // and not as a drag.
        Mouse::send(editor, to, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
        Mouse::up(editor, to);
        pump(20);
    };
    // Double-click on empty space adds a node there.
    Mouse::doubleClick(editor, at(0.5f, 0.8f));
    pump(20);
    ASSERT_EQ(curve.getNumNodes(), 3);
    EXPECT_NEAR(curve.getNodes()[1].x, 0.5f, 0.01f);
    EXPECT_NEAR(curve.getNodes()[1].y, 0.8f, 0.01f);

    // Dragging the middle node: x stays between its neighbours, y within 0..1.
    drag(at(0.5f, 0.8f), at(1.4f, 1.6f));
    // The target (1.4, 1.6) is cut to the right neighbour's x of 0.9 and to the top of the range.
    EXPECT_FLOAT_EQ(curve.getNodes()[1].x, 0.9f);
    EXPECT_FLOAT_EQ(curve.getNodes()[1].y, 1.0f);
    // The dragged node now shares x 0.9 with the last node and sits only 0.1 above it. The press
    // must pick it and not the neighbour, which the check of node 1 confirms.
    drag(at(0.9f, 1.0f), at(0.3f, 0.4f));
    EXPECT_NEAR(curve.getNodes()[1].x, 0.3f, 0.01f);
    EXPECT_NEAR(curve.getNodes()[1].y, 0.4f, 0.01f);

    // A vertical drag on a segment bends its left node.
    const float y0 = curve.getValueAt(0.15f);
    // x 0.15 lies between node 0 at 0.1 and node 1 at 0.3. A straight line between them would pass
    // near 0.175 there, far below the press at 0.6, so a segment can be grabbed away from its
    // line. The bend is stored in the segment's left node.
    drag(at(0.15f, 0.6f), at(0.15f, 0.9f));
    EXPECT_EQ(curve.getNodes()[0].curveType, 1);
    EXPECT_GE(curve.getNodes()[0].curve_y, Curve::minBend);
    EXPECT_LE(curve.getNodes()[0].curve_y, Curve::maxBend);
    EXPECT_GT(curve.getValueAt(0.15f), y0);

    // Double-click on a node removes it, but never the last one.
    for (int i = 0; i < 4; ++i)
    {
        const auto n = curve.getNodes()[0];
        Mouse::doubleClick(editor, at(n.x, n.y));
        pump(450); // the next pair is a double-click of its own
    }
    EXPECT_EQ(curve.getNumNodes(), 1);
    host.removeAllChildren();
}

TEST_F(PanelsTest, CurveEditorCopesWithOddCurvesAndTheAudioSidesTryLock)
{
    // No nodes, a single node, and three nodes at the same x, whose segments have no width to
    // divide by. The playhead at 0.5 falls on the single node and to the right of the three.
    const std::vector<std::vector<juce::Point<float>>> curves = {{}, {{0.5f, 0.5f}}, {{0.4f, 0.1f}, {0.4f, 0.9f}, {0.4f, 0.5f}}};
    for (const auto& nodes : curves)
    {
        Curve curve;
        for (auto n : nodes)
            curve.addNode(n.x, n.y);
        CurveEditor editor(&curve);
        editor.setSize(100, 60);
        curve.playheadPosition = 0.5f;
        juce::Image image(juce::Image::ARGB, 100, 60, true);
        juce::Graphics g(image);
        editor.paintEntireComponent(g, false);
        editor.setCurve(nullptr);
        editor.paintEntireComponent(g, false);
    }

    Curve curve;
    curve.addNode(0.0f, 0.0f);
    curve.addNode(1.0f, 1.0f);
    CurveEditor editor(&curve);
    HostWindow host(120, 80);
    editor.setBounds(0, 0, 100, 60);
    host.addAndMakeVisible(editor);
    std::atomic<bool> stop{false};
    // Reads the curve without pause while the loop below moves a node from the message thread. The
    // value is ignored because it changes with the drags; the test asks that both sides finish and
    // that no node is lost or added.
    std::thread audio(
        [&]
        {
            while (!stop.load())
                juce::ignoreUnused(curve.getValueAt(0.3f));
        });
    for (int i = 0; i < 20; ++i)
    {
        // Each drag starts where the previous one left the node, so its position is read again.
        // The height runs through 0.0 to 0.9 twice, for example 0.3 at i = 3 and i = 13.
        const auto n = curve.getNodes()[1];
        Mouse::down(editor, editor.toScreen(n.x, n.y));
        Mouse::send(editor, editor.toScreen(1.0f, (float) (i % 10) / 10.0f), juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
        Mouse::up(editor, editor.toScreen(1.0f, (float) (i % 10) / 10.0f));
    }
    // The flag must be set before join(), which would otherwise wait forever, and the thread must
    // end before the curve it reads goes out of scope.
    stop = true;
    audio.join();
    EXPECT_EQ(curve.getNumNodes(), 2);
    host.removeAllChildren();
}
