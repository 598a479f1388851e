/*
 * Covers the editor of an empty slot, whose six buttons turn the slot into another kind of
 * modulator, and the choice of editor for a given kind. Geometry, texts and icons are checked on
 * editors built alone. The click tests open a blank modulator in the strip, press a button, let
 * the strip settle and then inspect the modulator list and the slot again, because the change
 * replaces both the modulator and its editor. Cases where no change may happen are checked through
 * the return value of changeKind.
 */
#include "ModEditorTestSupport.h"
#include "modulation/ui/ADSRModUI.h"
#include "modulation/ui/AudioModUI.h"
#include "modulation/ui/BlankModUI.h"
#include "modulation/ui/CurveModUI.h"
#include "modulation/ui/EnvFollModUI.h"
#include "modulation/ui/SeqModUI.h"
#include "modulation/ui/WaveGenModUI.h"

using namespace ovlin::test;

namespace
{
class BlankModUITest : public ModEditorTest
{
};
} // namespace

TEST_F(BlankModUITest, ButtonsAreTwoCentredRowsOfThreeSquares)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> first, last;
    };
    // 200 x 130: size min(63, 64) = 63, x0 1.5 and y0 0 before cutting, rows at 0 and 67.
    // 242 x 126 (a slot's editor): size min(61, 78) = 61, x0 25.5.
    const Case cases[] = {{200, 130, {1, 0, 63, 63}, {135, 67, 63, 63}},
                          {242, 126, {25, 0, 61, 61}, {155, 65, 61, 61}},
                          {40, 30, {0, 2, 10, 10}, {29, 17, 10, 10}}};
    // At 40 x 30 the width decides: (40 - 8) / 3 = 10.67 against (30 - 4) / 2 = 13. The fraction
    // is kept until the bounds are cut, so the last button starts at 2 x 14.67 = 29.33, giving 29,
    // where a side of exactly 10 would give other positions.
    for (const auto& c : cases)
    {
        BlankModUI editor(new AutoMod());
        editor.setSize(c.w, c.h);
        EXPECT_EQ(editor.getSelector(0)->getBounds(), c.first) << c.w << " x " << c.h;
        EXPECT_EQ(editor.getSelector(5)->getBounds(), c.last) << c.w << " x " << c.h;
        // Neighbours are one side plus a gap of 4 apart, and this must hold even after cutting to
        // whole pixels.
        EXPECT_EQ(editor.getSelector(1)->getX() - editor.getSelector(0)->getX(), editor.getSelector(0)->getWidth() + 4);
    }
}

TEST_F(BlankModUITest, KindsTextsAndIconsFollowTheTableWithTheCurveOnTheFollowersIcon)
{
    BlankModUI editor(new AutoMod());
    // The row number is also the selector index, which other tests here rely on: 2 is Audio and 4
    // is Seq.
    const std::pair<const char*, AutoMod::MOD_TYPE> rows[] = {{"adsr", AutoMod::ADSR}, {"lfo", AutoMod::LFO}, {"Audio", AutoMod::AUDIO}, {"env fol", AutoMod::ENV_FOLLOW}, {"Seq", AutoMod::SEQ}, {"Curve", AutoMod::CURVE}};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(editor.getSelector(i)->getButtonText(), rows[i].first);
        EXPECT_EQ(editor.getSelector(i)->getKind(), rows[i].second);
        EXPECT_EQ(editor.getSelector(i)->getIcon().getPath().toString(), AutoMod::getIconForType(rows[i].second).toString()) << i;
    }
    // The loop compares the icon only with getIconForType, so it would accept any picture that
    // function returns for CURVE. This pins down the actual one.
    EXPECT_EQ(editor.getSelector(5)->getIcon().getPath().toString(), look->levelTraceIcon.getPath().toString());
}

TEST_F(BlankModUITest, TheMakerGivesEachKindItsEditorAndNoneToMetaAndMidi)
{
    struct Case
    {
        AutoMod::MOD_TYPE kind;
        std::function<bool(juce::Component*)> isRight;
    };
    // A dynamic_cast of null yields null, so a missing editor fails each row that expects one,
    // while META and MIDI pass only without an editor.
    const Case cases[] = {
        {AutoMod::EMPTY, [](juce::Component* c)
         { return dynamic_cast<BlankModUI*>(c) != nullptr; }},
        {AutoMod::ADSR, [](juce::Component* c)
         { return dynamic_cast<ADSRModUI*>(c) != nullptr; }},
        {AutoMod::ENV_FOLLOW, [](juce::Component* c)
         { return dynamic_cast<EnvFollModUI*>(c) != nullptr; }},
        {AutoMod::SEQ, [](juce::Component* c)
         { return dynamic_cast<SeqModUI*>(c) != nullptr; }},
        {AutoMod::CURVE, [](juce::Component* c)
         { return dynamic_cast<CurveModUI*>(c) != nullptr; }},
        {AutoMod::AUDIO, [](juce::Component* c)
         { return dynamic_cast<AudioModUI*>(c) != nullptr; }},
        {AutoMod::META, [](juce::Component* c)
         { return c == nullptr; }},
        {AutoMod::MIDI, [](juce::Component* c)
         { return c == nullptr; }},
    };
    for (const auto& c : cases)
    {
        auto mod = AutoMod::createOfType(c.kind);
        ASSERT_NE(mod, nullptr);
        // getEditor hands over a raw pointer that the caller owns. Declared after mod, the editor
        // is destroyed before this local reference is released.
        std::unique_ptr<juce::Component> editor(mod->getEditor());
        EXPECT_TRUE(c.isRight(editor.get())) << AutoMod::getTypeLabel(c.kind);
        // The editor's counted reference keeps the modulator alive on its own.
        if (auto* base = dynamic_cast<AutoModUI*>(editor.get()))
            EXPECT_EQ(base->getModulator(), mod.get());
    }
}

TEST_F(BlankModUITest, AudioOnABlankSlotTurnsThatVerySlotIntoAnAudioModulatorKeepingItsLinks)
{
    auto blank = openKind(AutoMod::EMPTY);
    ASSERT_EQ(blank->getType(), AutoMod::EMPTY);
    // An AUDIO modulator does not accept every parameter: LinkModeTest shows parameter 0 refused
    // and 4 accepted. The link therefore needs a target that the new kind can keep.
    auto* e = processor.getMidiParam(4);
    ASSERT_TRUE(blank->addLink(e, 0.4f));
    // A second modulator makes a change of position noticeable: the new AUDIO modulator has to
    // take index 0 and leave the LFO at 1.
    processor.addMod(AutoMod::LFO);
    settle(150);
    finishStripAnimations(); // the new slot slides in beside the open one
    auto* slot = strip().getSlot(0);
    auto* editor = editorInSlot<BlankModUI>();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isShowing());

    auto& audio = *editor->getSelector(2);
    clickButton(audio);
    settle(150);

    // The slot component must be the same object as before, now showing the new modulator. The old
    // editor and button are not touched after the click, since the slot has a different editor by
    // then.
    EXPECT_EQ(strip().getSlot(0), slot);
    auto now = processor.modList.getMod(0);
    ASSERT_EQ(now->getType(), AutoMod::AUDIO);
    EXPECT_EQ(slot->getMod(), now.get());
    EXPECT_EQ(processor.modList.getMod(1)->getType(), AutoMod::LFO);
    ASSERT_EQ(now->getLinks().size(), 1);
    EXPECT_EQ(now->getLinks()[0].param.get(), e);
    EXPECT_FLOAT_EQ(now->getLinks()[0].depth, 0.4f);
    EXPECT_NE(editorInSlot<AudioModUI>(), nullptr);
}

TEST_F(BlankModUITest, ButtonsUnderTwentyPixelsPaintNothingButStillClick)
{
    openKind(AutoMod::EMPTY);
    auto* editor = editorInSlot<BlankModUI>();
    ASSERT_NE(editor, nullptr);
    // The width decides here: (50 - 8) / 3 = 14, less than (40 - 4) / 2 = 18.
    editor->setSize(50, 40); // buttons 14 px square
    auto& seq = *editor->getSelector(4);
    ASSERT_LT(seq.getWidth(), 20);
    Mouse::move(seq, StripWindow::centreOf(seq)); // hovered: not even the frame
    EXPECT_TRUE(isBlank(paintInto(seq)));
    EXPECT_FALSE(seq.paintedLast());

    // The click goes through the normal path although nothing was drawn, so painting and hit
    // handling are independent of each other.
    clickButton(seq);
    settle(150);
    EXPECT_EQ(processor.modList.getMod(0)->getType(), AutoMod::SEQ);
    EXPECT_NE(editorInSlot<SeqModUI>(), nullptr);

    // A full-size button paints its panel, text and icon.
    BlankModUI big(new AutoMod());
    big.setSize(200, 130);
    EXPECT_FALSE(isBlank(paintInto(*big.getSelector(0))));
    EXPECT_TRUE(big.getSelector(0)->paintedLast());
}

TEST_F(BlankModUITest, AClickOutsideAStripOrForAModulatorThatLeftTheListDoesNothing)
{
    // Outside any strip.
    BlankModUI alone(new AutoMod());
    // Without a strip around the editor there is no slot to change, and the call reports that with
    // false.
    EXPECT_FALSE(alone.changeKind(AutoMod::ADSR));

    // In the strip, but the modulator was replaced behind the editor's back.
    auto blank = openKind(AutoMod::EMPTY);
    auto* editor = editorInSlot<BlankModUI>();
    ASSERT_NE(editor, nullptr);
    auto other = AutoMod::createOfType(AutoMod::EMPTY);
    placeMod(processor, 0, other);
    // One reference is the local blank and the other is the editor's, as the list has let go of
    // it. The editor can thus still ask its modulator safely, yet must not overwrite the one now
    // in slot 0.
    EXPECT_EQ(blank->getReferenceCount() >= 2, true); // the editor still holds it
    EXPECT_FALSE(editor->changeKind(AutoMod::ADSR));
    EXPECT_EQ(processor.modList.getMod(0).get(), other.get());
    EXPECT_EQ(processor.modList.getMod(0)->getType(), AutoMod::EMPTY);
}
