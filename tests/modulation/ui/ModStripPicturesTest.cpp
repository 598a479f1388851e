/*
 * Paints the strip in several states, then its panels, link viewers, recorder and curve editor,
 * onto one sheet that is saved as a PNG. Each picture goes through `drawAt`, which checks it and
 * its caption as it is placed. The single test is one long sequence on a shared processor and
 * shared data: link mode, collapsed panels and added links stay in force for later pictures until
 * they are undone, so the order of the sections matters. Running animations are forced to their
 * end before the strip and its panels are painted, which keeps the result independent of timing.
 */
#include "ModUITestSupport.h"
#include "modulation/ui/AutomationRecorder.h"
#include "modulation/ui/CurveEditor.h"
#include "modulation/ui/MetaModPanel.h"
#include "modulation/ui/MidiModPanel.h"
#include "modulation/ui/ModLinkViewer.h"
#include "common/PictureChecks.h"

using namespace ovlin::test;
namespace pictures = ovlin::test::pictures;

namespace
{
class ModStripPicturesTest : public StripTest
{
};

// The build folder's sheet folder (the test binary lives one level below it).
juce::File sheetFile()
{
    // The first parent is the binary's own folder, the second the build folder.
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile)
        .getParentDirectory()
        .getParentDirectory()
        .getChildFile("ui-pictures")
        .getChildFile("mod-strip.png");
}

void finishAnimations()
{
    // `true` moves the animated components to their final bounds at once; with `false` they would
    // stay where they were stopped.
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations(true);
}

// Draws the component's picture under its caption onto the sheet and checks both: the picture
// is drawn and not one flat colour, its labels are inked and fit, the caption is written in its
// box and fits it. Returns the picture.
juce::Image drawAt(juce::Image& sheet, juce::Component& c, int x, int y, const juce::String& caption)
{
    const auto image = c.createComponentSnapshot(c.getLocalBounds(), false);
    EXPECT_TRUE(pictures::isDrawn(image, image.getBounds())) << caption;
    pictures::expectLabelsFit(c, image, {.inside = false});
    // A copy of the sheet without the caption, so the check below can tell the caption's pixels
    // from what was there before.
    const auto before = sheet.createCopy();
    // The box ends 2 px above the picture: y = 30 gives 14 to 28. It is at least 300 px wide so
    // that a small component, such as a knob, still has room for its caption.
    const juce::Rectangle<int> box(x, y - 16, juce::jmax(300, c.getWidth()), 14);
    {
        juce::Graphics g(sheet);
        g.setColour(juce::Colours::white.withAlpha(0.8f));
        g.setFont(12.0f);
        g.drawText(caption, box, juce::Justification::left);
        g.drawImageAt(image, x, y);
    }
    // Pictures that share a neighbour's caption pass an empty one, and there is nothing to look
    // for.
    if (caption.isNotEmpty())
        expectCaptionDrawn(before, sheet, box, caption, juce::Font(12.0f));
    return image;
}
} // namespace

TEST_F(ModStripPicturesTest, SheetOfTheStripItsPanelsViewersRecorderAndCurveEditor)
{
    // The order of these calls fixes the slot numbers used below: 0 focused, 1 pinned, 2 closed, 3
    // disabled, 4 blank.
    processor.setMod(0, AutoMod::LFO);
    auto pinned = processor.addMod(AutoMod::LFO);
    auto closed = processor.addMod(AutoMod::LFO);
    auto disabled = processor.addMod(AutoMod::SEQ);
    processor.addMod(AutoMod::EMPTY);
    for (int i = 0; i < 3; ++i)
        processor.addMidiMod();
    auto focused = processor.modList.getMod(0);
    focused->colour = juce::Colours::orange;
    pinned->colour = juce::Colours::deepskyblue;
    closed->colour = juce::Colours::limegreen;
    disabled->colour = juce::Colours::violet;
    disabled->setEnabled(false);
    focused->addLink(processor.getMidiParam(0), 0.5f);
    closed->addLink(processor.getMidiParam(3), 0.5f);
    runBlocks(processor, 200, 64); // recent values for the mini graphs

    auto& w = open();
    sharedData().setFocusedMod(focused.get());
    pump(50);
    // Slots 1 and 4 stay pinned. Slot 0 loses its pin too, so it is open because of its focus
    // alone.
    for (int i : {0, 2, 3})
        strip().getSlot(i)->getPinButton().setToggleState(false, juce::dontSendNotification);
    // The toggles above were set without notification, so the layout has to be asked for by hand.
    strip().resized();
    finishAnimations();
    pump(50);
    // Messages handled by the pump can start new animations, hence a second finish.
    finishAnimations();
    // 1240 px plus a margin of 20 px on both sides fills the sheet's 1280 px.
    w.strip.setSize(1240, 150);
    finishAnimations();

    juce::Image sheet(juce::Image::ARGB, 1280, 1000, true);
    sheet.clear(sheet.getBounds(), juce::Colour(0xff101418));

    const auto expanded = drawAt(sheet, w.strip, 20, 30, "Strip: META and MIDI expanded; slots focused (orange), pinned (blue), closed with mini graph (green), disabled (violet), blank");
    // Every slot is drawn; the closed one shows its modulator's recent values in its colour.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(pictures::isDrawn(expanded, pictures::boundsIn(w.strip, *strip().getSlot(i)))) << "slot " << i;
    EXPECT_TRUE(pictures::showsColour(expanded, pictures::boundsIn(w.strip, *strip().getSlot(2)), closed->colour, 24, 5)) << "the closed slot's mini graph";
    // The counterpart of the check above: green in the focused slot would mean that the colour
    // does not come from the closed slot's own modulator.
    EXPECT_FALSE(pictures::showsColour(expanded, pictures::boundsIn(w.strip, *strip().getSlot(0)), closed->colour, 24, 1)) << "the focused slot";

    // Link mode on: the knobs show their marking.
    sharedData().linkMode.store(true);
    sharedData().linkColour = focused->colour;
    for (auto* k : {&w.knobA, &w.knobD, &w.knobE})
        k->repaint();
    pump(60);
    juce::Component knobs;
    knobs.setSize(250, 80);
    drawAt(sheet, w.knobA, 20, 210, "Link mode: knobs marked");
    drawAt(sheet, w.knobD, 90, 210, {});
    drawAt(sheet, w.knobE, 160, 210, {});
    // Switched off again so that the strip pictures below show no link marking.
    sharedData().linkMode.store(false);

    strip().getMetaPanel().setCollapsed(true);
    strip().getMidiPanel().setCollapsed(true);
    finishAnimations();
    pump(30);
    finishAnimations();
    drawAt(sheet, w.strip, 20, 320, "Strip: META and MIDI collapsed");

    // Both viewer layouts.
    processor.modList.getMod(1)->addLink(processor.getMidiParam(0), -0.3f);
    // Parameter 0 now has three links, with depths 0.5, -0.3 and 1.0, for the viewer by parameter.
    // The test adds no META modulator itself, so one must be in the list by now.
    processor.metaModList.getMod(0)->addLink(processor.getMidiParam(0), 1.0f);
    ModLinkViewer byParam(&processor, processor.getMidiParam(0));
    drawAt(sheet, byParam, 20, 510, "Viewer by parameter");
    ModLinkViewer byMod(&processor, closed);
    closed->addLink(processor.getMidiParam(4), 0.8f);
    // `byMod` was built when the modulator had one link and is refreshed after the second is
    // added, but not drawn. The picture comes from `byMod2`, built with both links present.
    byMod.refreshUI();
    ModLinkViewer byMod2(&processor, closed);
    drawAt(sheet, byMod2, 220, 510, "Viewer by modulator");

    // The recorder at three ring phases.
    auto seq = processor.addMod(AutoMod::SEQ);
    const double positions[] = {1.0, 2.0, 3.0};
    for (int i = 0; i < 3; ++i)
    {
        juce::AudioPlayHead::PositionInfo position;
        position.setPpqPosition(positions[i]);
        sharedData().getPlayHead().followHost(position);
        processor.setRecordMods(i > 0);
        // Made after the position and the record state are set, so its picture shows both. The
        // first of the three has recording off.
        AutomationRecorder recorder(&processor);
        recorder.setSize(170, 40);
        drawAt(sheet, recorder, 460 + i * 200, 510, "Recorder at " + juce::String(positions[i]) + " qn" + (i > 0 ? " (rec)" : ""));
    }
    processor.setRecordMods(false);

    // The curve editor with a bent segment and the playhead.
    Curve curve;
    curve.addNode(0.0f, 0.1f);
    curve.addNode(0.4f, 0.9f, 1, 0.2f);
    curve.addNode(1.0f, 0.3f);
    curve.refreshCurve(0.0f, 1.0f);
    curve.playheadPosition = 0.6f;
    // The editor is given a pointer to `curve`, which is declared first and therefore outlives it.
    CurveEditor editor(&curve);
    editor.setSize(240, 120);
    drawAt(sheet, editor, 460, 620, "Curve editor");

    // The MIDI panel on its own at the size the strip gives it.
    auto& midi = strip().getMidiPanel();
    // Both panels were collapsed for an earlier picture and must be expanded again before they are
    // drawn alone.
    midi.setCollapsed(false);
    pump(30);
    finishAnimations();
    drawAt(sheet, midi, 20, 800, "MIDI panel");
    auto& meta = strip().getMetaPanel();
    meta.setCollapsed(false);
    pump(30);
    finishAnimations();
    drawAt(sheet, meta, 240, 800, "META panel");

    const auto file = sheetFile();
    // Failed EXPECT checks above don't stop the test, so the sheet is still written and can be
    // looked at when one of its pictures is wrong.
    ASSERT_TRUE(writePng(sheet, file)) << file.getFullPathName();
    EXPECT_TRUE(file.existsAsFile());
    juce::ignoreUnused(seq);
}
