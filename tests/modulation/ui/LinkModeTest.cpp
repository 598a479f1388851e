/*
 * Tests linking by mouse: a modulator's link button switches on link mode, and the next click on a
 * knob links that modulator to the knob's parameter. The mode and the focused modulator live in
 * shared data, which the slots, the META panel and the MIDI panel all work through, so the order
 * of clicks matters: focus, arm, then pick a knob. A plain click that succeeds ends the mode,
 * while Shift keeps it on. The last tests run audio blocks to confirm that such links really move
 * the parameter.
 */
#include "ModUITestSupport.h"
#include "modulation/MetaMod.h"
#include "modulation/MidiMod.h"
#include "modulation/ui/MetaModPanel.h"
#include "modulation/ui/MidiModPanel.h"
#include "modulation/ui/ModLinking.h"

using namespace ovlin::test;

namespace
{
const juce::ModifierKeys shift(juce::ModifierKeys::shiftModifier);

class LinkModeTest : public StripTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and the modulator is in place before the window opens,
        // so slot 0 can be fetched right afterwards.
        StripTest::SetUp();
        processor.setMod(0, AutoMod::LFO);
        open();
        slot = strip().getSlot(0);
        lfo = slot->getMod();
    }

    // The slot's link button, shown while the mouse is over the slot.
    void armLinkMode()
    {
        Mouse::move(*slot, {120.0f, 80.0f});
        Mouse::move(*slot, {125.0f, 80.0f});
        clickButton(slot->getLinkButton());
        // A failed ASSERT leaves only this helper, not the calling test, which would then carry on
        // without link mode.
        ASSERT_TRUE(sharedData().linkMode.load());
        ASSERT_EQ(sharedData().focusedMod.get(), lfo.get());
    }

    void clickKnob(QM_Slider& knob, juce::ModifierKeys mods = {})
    {
        Mouse::click(knob, StripWindow::centreOf(knob), mods);
        pump(20);
    }

    // Counts over the whole processor, whereas depthTo looks only at the links of the modulator
    // currently held in lfo.
    int linksTo(const MidiParam* p) { return countLinksTo(processor, p); }
    float depthTo(const MidiParam* p) const
    {
        for (auto& l : lfo->getLinks())
            if (l.param.get() == p)
                return l.depth;
        // Returned when there is no link; the Shift test expects this value after a removal.
        return -1.0f;
    }

    // These two belong together and are what armLinkMode acts on. A test that wants another slot
    // has to change both.
    ModRow::ModContainer* slot = nullptr;
    AutoMod::Ptr lfo;
};
} // namespace

TEST_F(LinkModeTest, WithoutModifierAClickLinksAtHalfDepthAndEndsLinkMode)
{
    auto* a = processor.getMidiParam(0);
    const float before = a->getUnmodulatedParamValue();
    armLinkMode();
    clickKnob(window->knobA);
    EXPECT_EQ(linksTo(a), 1);
    EXPECT_FLOAT_EQ(depthTo(a), 0.5f);
    // The parameter keeps its own link counter beside the modulator's list, and the two must
    // agree.
    EXPECT_EQ(a->getParam()->getNumModLinks(), 1) << "counted once";
    EXPECT_FALSE(sharedData().linkMode.load());
    EXPECT_EQ(sharedData().focusedMod.get(), lfo.get()) << "its modulator stays focused";
    EXPECT_FALSE(slot->getLinkButton().getToggleState());
    EXPECT_FLOAT_EQ(a->getUnmodulatedParamValue(), before) << "the knob refused the click";

    // Again, after the depth changed: still one link, reset to 0.5.
    lfo->setLinkDepth(0, 0.2f);
    // The first click ended link mode, so it has to be armed again. The depth going from 0.2 back
    // to 0.5 shows that the existing link was reused.
    armLinkMode();
    clickKnob(window->knobA);
    EXPECT_EQ(linksTo(a), 1);
    EXPECT_FLOAT_EQ(depthTo(a), 0.5f);
    EXPECT_EQ(a->getParam()->getNumModLinks(), 1);
}

TEST_F(LinkModeTest, ShiftRemovesReArmsOrAddsAndKeepsLinkMode)
{
    auto* a = processor.getMidiParam(0);
    auto* d = processor.getMidiParam(3);
    lfo->addLink(a, 0.7f);
    lfo->addLink(d, 0.0f);
    // Armed once for all the steps below, since each Shift-click has to leave the mode on for the
    // next.
    armLinkMode();

    const struct
    {
        QM_Slider* knob;
        const MidiParam* param;
        int links;
        float depth;
        int count;
        const char* label;
    } steps[] = {
        {&window->knobA, a, 0, -1.0f, 0, "linked with a depth: removed with its count"},
        {&window->knobD, d, 1, 0.5f, 1, "depth 0: re-armed, count kept"},
        {&window->knobA, a, 1, 0.5f, 1, "unlinked: added"},
    };
    // The steps build on each other: the third can add A only because the first removed it. A link
    // of depth 0 still counts as a link, which is why D's counter stays at 1 instead of rising to
    // 2.
    for (const auto& s : steps)
    {
        clickKnob(*s.knob, shift);
        EXPECT_EQ(linksTo(s.param), s.links) << s.label;
        EXPECT_FLOAT_EQ(depthTo(s.param), s.depth) << s.label;
        EXPECT_EQ(s.param->getParam()->getNumModLinks(), s.count) << s.label;
        EXPECT_TRUE(sharedData().linkMode.load()) << s.label;
    }
    // A click without modifiers ends it.
    clickKnob(window->knobD);
    EXPECT_FALSE(sharedData().linkMode.load());
}

TEST_F(LinkModeTest, ClicksOffKnobsAndRefusedKnobsKeepLinkMode)
{
    armLinkMode();
    // A click that hits no knob is not taken as a cancel.
    Mouse::click(*window, {600.0f, 40.0f}); // the window's background
    pump(20);
    EXPECT_TRUE(sharedData().linkMode.load());
    EXPECT_EQ(lfo->getNumLinks(), 0);

    // An AUDIO modulator only takes values with audio-rate modulation.
    auto audio = processor.addMod(AutoMod::AUDIO);
    settle();
    auto* audioSlot = strip().getSlot(1);
    ASSERT_EQ(audioSlot->getMod(), audio.get());
    // The fixture's pair is redirected to the second slot, so armLinkMode presses that slot's
    // button and compares the focus with the AUDIO modulator.
    slot = audioSlot;
    lfo = audio;
    armLinkMode();
    // The refused click changes nothing, so knob E can be tried straight away without arming
    // again.
    clickKnob(window->knobA);
    EXPECT_EQ(audio->getNumLinks(), 0);
    EXPECT_TRUE(sharedData().linkMode.load());
    clickKnob(window->knobE);
    EXPECT_EQ(linksTo(processor.getMidiParam(4)), 1);
    EXPECT_FALSE(sharedData().linkMode.load());
}

TEST_F(LinkModeTest, AKnobOfAnotherInstanceIsNotLinked)
{
    ModTestProcessor otherProcessor;
    StripWindow otherWindow(otherProcessor, 40, 400);
    pump(50);
    armLinkMode();
    // Link mode is visible to the other window too, as the shared data is not tied to one
    // processor. The click must create no link on either side and must not use up the mode.
    clickKnob(otherWindow.knobA);
    EXPECT_EQ(lfo->getNumLinks(), 0);
    EXPECT_EQ(otherProcessor.getMidiParam(0)->getParam()->getNumModLinks(), 0);
    EXPECT_TRUE(sharedData().linkMode.load());
    // The same armed mode still works on a knob of the right instance.
    clickKnob(window->knobA);
    EXPECT_EQ(lfo->getNumLinks(), 1);
}

TEST_F(LinkModeTest, MetaKnobLinksBothWays)
{
    auto& meta = strip().getMetaPanel();
    ASSERT_EQ(meta.getNumKnobs(), 2);
    auto* a = processor.getMidiParam(0);

    // The slot's LFO onto the META knob's own parameter.
    armLinkMode();
    clickKnob(*meta.getKnob(1));
    // A META modulator's own value is its first parameter after the base ones, hence the index
    // numBaseParams.
    auto meta2 = processor.metaModList.getMod(1);
    EXPECT_EQ(linksTo(meta2->getMidiParam(AutoMod::numBaseParams)), 1);
    EXPECT_FALSE(sharedData().linkMode.load());

    // The META knob picked, its link button armed, then a parameter knob.
    clickKnob(*meta.getKnob(0));
    auto meta1 = processor.metaModList.getMod(0);
    EXPECT_EQ(sharedData().focusedMod.get(), meta1.get());
    ASSERT_TRUE(meta.getLinkButton().isVisible());
    clickButton(meta.getLinkButton());
    EXPECT_TRUE(sharedData().linkMode.load());
    clickKnob(window->knobA);
    ASSERT_EQ(meta1->getNumLinks(), 1);
    EXPECT_EQ(meta1->getLinks()[0].param.get(), a);
    EXPECT_FLOAT_EQ(meta1->getLinks()[0].depth, 0.5f);
    EXPECT_FALSE(sharedData().linkMode.load());
    EXPECT_FALSE(meta.getLinkButton().getToggleState());
}

TEST_F(LinkModeTest, MidiLinkButtonLinksAndShiftKeepsLinkMode)
{
    processor.addMidiMod();
    processor.addMidiMod();
    processor.addMidiMod();
    settle();
    auto& midi = strip().getMidiPanel();
    ASSERT_TRUE(midi.isVisible());
    ASSERT_NE(midi.getFocusedMod(), nullptr);
    auto focused = midi.getFocusedMod();
    ASSERT_TRUE(midi.getLinkButton().isVisible());
    clickButton(midi.getLinkButton());
    ASSERT_TRUE(sharedData().linkMode.load());
    // Shift comes first because it leaves the mode on, so the plain click on D can add a second
    // link without pressing the button again.
    clickKnob(window->knobA, shift);
    EXPECT_EQ(focused->getNumLinks(), 1);
    EXPECT_TRUE(sharedData().linkMode.load());
    clickKnob(window->knobD);
    EXPECT_EQ(focused->getNumLinks(), 2);
    EXPECT_FALSE(sharedData().linkMode.load());
}

TEST_F(LinkModeTest, ClickMadeLinksModulateTheParameterWhenTheProcessorRuns)
{
    auto* a = processor.getMidiParam(0);
    // Starting from the middle leaves room for modulation in both directions.
    a->setValueNotifyingHost(0.5f); // base 50
    const float base = a->getUnmodulatedParamValue();

    // A slot's LFO: the value moves over the blocks.
    armLinkMode();
    clickKnob(window->knobA);
    ASSERT_EQ(lfo->getNumLinks(), 1);
    // The limits start inverted, so the first block sets both of them.
    float lo = 1.0e9f, hi = -1.0e9f;
    for (int b = 0; b < 400; ++b)
    {
        runBlocks(processor, 1, 64);
        lo = juce::jmin(lo, a->getParamValue());
        hi = juce::jmax(hi, a->getParamValue());
    }
    // 400 blocks of 64 are 25,600 samples. A swing is tested rather than a value, so the LFO's
    // phase does not matter.
    EXPECT_GT(hi - lo, 5.0f) << "the LFO moves the parameter";

    // Shift-click in link mode removes it: back to the base.
    armLinkMode();
    clickKnob(window->knobA, shift);
    EXPECT_EQ(lfo->getNumLinks(), 0);
    runBlocks(processor, 4, 64);
    EXPECT_NEAR(a->getParamValue(), base, 1.0e-3f);
    // The Shift-click left link mode on. Without switching it off here, the next click on the META
    // knob would make a link instead of picking that knob.
    sharedData().linkMode.store(false);

    // A META knob linked by clicks: the parameter follows the knob.
    auto& meta = strip().getMetaPanel();
    clickKnob(*meta.getKnob(0));
    clickButton(meta.getLinkButton());
    clickKnob(window->knobA);
    auto meta1 = processor.metaModList.getMod(0);
    ASSERT_EQ(meta1->getNumLinks(), 1);
    auto* metaParam = meta1->getMidiParam(AutoMod::numBaseParams);
    metaParam->setValueNotifyingHost(1.0f); // +100 %
    // Several blocks are run after each change to give the new value time to reach the parameter.
    runBlocks(processor, 8, 64);
    const float up = a->getParamValue();
    metaParam->setValueNotifyingHost(0.0f); // -100 %
    runBlocks(processor, 8, 64);
    const float down = a->getParamValue();
    // The margins of 10 check the direction and a clear effect, not the exact depth.
    EXPECT_GT(up, base + 10.0f);
    EXPECT_LT(down, base - 10.0f);

    // Removed with Shift: back to the base.
    clickKnob(*meta.getKnob(0));
    clickButton(meta.getLinkButton());
    clickKnob(window->knobA, shift);
    EXPECT_EQ(meta1->getNumLinks(), 0);
    runBlocks(processor, 8, 64);
    // The parameter must come back to its own value, with no remainder of the last modulation.
    EXPECT_NEAR(a->getParamValue(), base, 1.0e-3f);
}

TEST_F(LinkModeTest, MidiModulatorLinkedByClicksFollowsTheVelocity)
{
    processor.addMidiMod();
    settle();
    auto& midi = strip().getMidiPanel();
    // Holding a counted reference keeps the modulator valid for the rest of the test, whatever the
    // panel focuses later.
    auto velocity = AutoMod::Ptr(midi.getFocusedMod());
    ASSERT_NE(velocity, nullptr);
    clickButton(midi.getLinkButton());
    clickKnob(window->knobA);
    ASSERT_EQ(velocity->getNumLinks(), 1);

    auto* a = processor.getMidiParam(0);
    // From the lowest value the modulation can only show as a rise.
    a->setValueNotifyingHost(0.0f);
    const float base = a->getUnmodulatedParamValue();
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer notes;
    // Velocity 127 is the highest MIDI allows. No note-off is sent, so the note is still held
    // during the empty blocks that follow.
    notes.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 127), 0);
    processor.processBlock(buffer, notes);
    juce::MidiBuffer none;
    for (int b = 0; b < 8; ++b)
        processor.processBlock(buffer, none);
    EXPECT_GT(a->getParamValue(), base + 10.0f) << "a loud note moves the parameter";
}
