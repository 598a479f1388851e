/*
 * Drives the modulator row with real pointer events, timer passes and list changes, and checks
 * that its slots and knobs match the processor's two modulator lists. Most tests set up
 * `processor`, call `open()` to get a window with the strip in it, act, and let `settle()` or
 * `pump()` run the posted rebuilds and animations before they compare. Results read before that
 * wait would still show the old layout. Slots are fetched again by index after a change that may
 * replace them. Two tests do without the window: one builds rows on processors of its own, the
 * other paints a single slot.
 */
#include "ModUITestSupport.h"
#include "modulation/MidiMod.h"
#include "modulation/ui/MetaModPanel.h"
#include "modulation/ui/MidiModPanel.h"

#include <thread>

using namespace ovlin::test;

namespace
{
class ModRowTest : public StripTest
{
};

// A processor of another internal type (the strip adds four META modulators for two of them).
class TypedProcessor : public ModTestProcessor
{
public:
    // Assigned in the body because the member is inherited. The base constructor has already run
    // by then, but the value is in place before a ModRow is built on the processor.
    explicit TypedProcessor(int type) { INTERNAL_PLUGIN_TYPE = type; }
};
} // namespace

TEST_F(ModRowTest, FirstRebuildAddsMetaModulatorsThatAreSavedWithTheState)
{
    const struct
    {
        int type, expected;
    } cases[] = {{98, 2}, {33, 4}, {34, 4}};
    for (const auto& c : cases)
    {
        // A new processor and row for each case, so the counts start from zero. The row is
        // declared second and so destroyed first, while its processor still exists.
        TypedProcessor p(c.type);
        ModRow row(&p);
        EXPECT_EQ(p.metaModList.size(), 0) << "made only when the posted rebuild runs";
        pump(30);
        ASSERT_EQ(p.metaModList.size(), c.expected) << c.type;
        EXPECT_EQ(row.getMetaPanel().getNumKnobs(), c.expected);
        row.setSize(600, 150);
        EXPECT_TRUE(row.getMetaPanel().isVisible());
        // In a row of 600 by 150 the META panel takes the leftmost 120 px at full height.
        EXPECT_EQ(row.getMetaPanel().getBounds(), juce::Rectangle<int>(0, 0, 120, 150));

        juce::ValueTree state("state");
        p.saveModsToTree(state);
        int saved = 0;
        // Counts by type name, because the state also holds children that are not META modulators.
        for (int i = 0; i < state.getNumChildren(); ++i)
            saved += state.getChild(i).getType().toString().startsWith("metaMod") ? 1 : 0;
        EXPECT_EQ(saved, c.expected);
        // A second rebuild adds none.
        row.rebuildEditors();
        EXPECT_EQ(p.metaModList.size(), c.expected);
    }
}

TEST_F(ModRowTest, PlusAppendsAPinnedOpenSlotWithTheBlankEditor)
{
    auto& w = open();
    ASSERT_EQ(strip().getNumSlots(), 1);
    clickButton(strip().getAddButton());
    settle();
    ASSERT_EQ(processor.modList.size(), 2);
    ASSERT_EQ(strip().getNumSlots(), 2);
    auto* slot = strip().getSlot(1);
    EXPECT_EQ(slot->getMod(), processor.modList.getMod(1).get());
    EXPECT_EQ(slot->getMod()->getType(), AutoMod::EMPTY);
    EXPECT_TRUE(slot->isPinned());
    EXPECT_EQ(slot->getWidth(), ModRow::openWidth);
    ASSERT_NE(slot->getEditor(), nullptr);
    EXPECT_EQ(slot->getEditor()->getName(), "plain editor");
    EXPECT_TRUE(slot->getEditor()->isVisible());
    // The editor keeps 4 px free on the left and right, 22 px above and 2 px below. A slot 150 px
    // high gives an editor 126 px high that ends at 148.
    EXPECT_EQ(slot->getEditor()->getBounds(), juce::Rectangle<int>(4, 22, ModRow::openWidth - 8, slot->getHeight() - 24));
    EXPECT_TRUE(slot->hasValidEditor());
    juce::ignoreUnused(w);
}

TEST_F(ModRowTest, RebuildWithAnUnchangedListMakesNoSlotAndNoEditor)
{
    open();
    // Both counters are read after the window is open, so the slots and editors made by opening it
    // don't count. The calls below and the timer passes must then add nothing.
    const int slots = strip().getSlotsCreated();
    const int editors = editorsMadeByMaker().load();
    for (int i = 0; i < 5; ++i)
        strip().rebuildEditors();
    pump(350); // three timer passes
    EXPECT_EQ(strip().getSlotsCreated(), slots);
    EXPECT_EQ(editorsMadeByMaker().load(), editors);
}

TEST_F(ModRowTest, MidiModulatorInTheOrdinaryListGetsNoSlotAndColoursFollowTheirModulators)
{
    // Only a loaded state can put a MIDI modulator into the ordinary list.
    placeMod(processor, 0, AutoMod::createOfType(AutoMod::MIDI));
    auto lfo = processor.addMod(AutoMod::LFO);
    auto seq = processor.addMod(AutoMod::SEQ);
    lfo->colour = juce::Colours::red;
    seq->colour = juce::Colours::blue;
    open();
    ASSERT_EQ(strip().getNumSlots(), 2);
    // The MIDI modulator comes earlier in the list than both of these, so slot numbers and list
    // positions differ here: slot 0 belongs to `lfo`, not to list entry 0.
    EXPECT_EQ(strip().getSlot(0)->getMod(), lfo.get());
    EXPECT_EQ(strip().getSlot(1)->getMod(), seq.get());
    EXPECT_EQ(strip().getSlot(0)->findColour(StyleSheet::mainColourId), juce::Colours::red);
    EXPECT_EQ(strip().getSlot(1)->findColour(StyleSheet::mainColourId), juce::Colours::blue);

    // The timer does not see a count that differs for ever.
    const int rebuilds = strip().getRebuildCount();
    pump(450);
    EXPECT_EQ(strip().getRebuildCount(), rebuilds);
}

TEST_F(ModRowTest, ShortRowsAreCentredAndLongOnesScrollWithShorterSlots)
{
    const struct
    {
        int mods;
        bool scrolls;
    } cases[] = {{1, false}, {2, false}, {8, true}};
    for (const auto& c : cases)
    {
        processor.setNumMods(c.mods);
        open();
        ASSERT_EQ(strip().getNumSlots(), c.mods);
        const int V = strip().getViewport().getWidth();
        const int VH = strip().getViewport().getHeight();
        // Length of the whole content with every slot open: one slot and one gap per modulator,
        // then the add button.
        const int L = c.mods * (ModRow::openWidth + ModRow::slotGap) + ModRow::addButtonWidth;
        EXPECT_EQ(L > V, c.scrolls);
        // Centres a short row and puts a long one at 0. With V = 1000 and L = 600 this is 500 -
        // 300 = 200; with L = 1400 it is 700 - 700 = 0. The halves are rounded separately: for L =
        // 601 the result is still 200, where (V - L) / 2 would give 199.
        const int expectedX = juce::jmax(V, L) / 2 - L / 2;
        EXPECT_EQ(strip().getSlot(0)->getX(), expectedX) << c.mods;
        // A visible horizontal scroll bar takes its thickness from the height left for the slots.
        const int expectedHeight = c.scrolls ? VH - strip().getViewport().getScrollBarThickness() : VH;
        EXPECT_EQ(strip().getSlot(0)->getHeight(), expectedHeight) << c.mods;
        EXPECT_EQ(strip().getViewport().getHorizontalScrollBar().isVisible(), c.scrolls);
        EXPECT_EQ(strip().getAddButton().getX(), expectedX + L - ModRow::addButtonWidth);
        // Closes the strip before the next case changes the list, so each case is laid out by a
        // new strip with its final number of modulators.
        window.reset();
    }
}

TEST_F(ModRowTest, FocusWidensAnUnpinnedSlotWithTheAnimation)
{
    processor.setMod(0, AutoMod::LFO);
    open();
    auto* slot = strip().getSlot(0);
    clickButton(slot->getPinButton()); // pin off: the slot closes
    settle();
    ASSERT_FALSE(slot->isPinned());
    ASSERT_EQ(slot->getWidth(), ModRow::closedWidth);
    EXPECT_FALSE(slot->getEditor()->isVisible());

    Mouse::click(*slot, {50.0f, 60.0f});
    EXPECT_EQ(sharedData().focusedMod.get(), slot->getMod());
    // Long enough for the animation to start and short enough that it is still running at the next
    // check; `settle()` then lets it finish before the width is read.
    pump(30);
    EXPECT_TRUE(juce::Desktop::getInstance().getAnimator().isAnimating(slot));
    settle();
    EXPECT_EQ(slot->getWidth(), ModRow::openWidth);
    EXPECT_TRUE(slot->getEditor()->isVisible());
    EXPECT_TRUE(slot->hasValidEditor());
}

TEST_F(ModRowTest, TimerNeverWaitsForABusyListLock)
{
    open();
    // `held` tells this thread that the lock is taken, `release` tells the holder to give it back.
    // Between starting the thread and joining it use EXPECT, not ASSERT: an early return would
    // destroy a joinable std::thread, which ends the whole program.
    std::atomic<bool> held{false}, release{false};
    std::thread holder(
        [&]
        {
            const ModListLock::ScopedLockType sl(processor.modList.lock);
            held = true;
            while (!release.load())
                std::this_thread::yield();
        });
    // Without this wait the timer call could run before the holder has the lock, and the test
    // would pass without testing anything.
    while (!held.load())
        std::this_thread::yield();
    const int rebuilds = strip().getRebuildCount();
    // Called directly on this thread. Since `release` is set further down on the same thread, a
    // callback that waited for the lock would hang the test instead of failing it.
    strip().timerCallback(); // would block here if it waited
    EXPECT_EQ(strip().getRebuildCount(), rebuilds);
    // The META check still runs: a missing knob is noticed while the list lock is busy.
    processor.addMetaMod();
    strip().timerCallback();
    release = true;
    holder.join();
    EXPECT_EQ(strip().getMetaPanel().getNumKnobs(), processor.metaModList.size());
}

TEST_F(ModRowTest, ClearAndRemoveFollowTheModulatorsState)
{
    // builtIn never offers clear; a disabled one becomes blank; a blank one goes; the last stays.
    processor.setMod(0, AutoMod::LFO);
    auto second = processor.addMod(AutoMod::LFO);
    auto builtIn = processor.addMod(AutoMod::LFO);
    builtIn->builtIn = true;
    open();
    ASSERT_EQ(strip().getNumSlots(), 3);

    auto hover = [](ModRow::ModContainer& s)
    {
        Mouse::move(s, {120.0f, 80.0f});
        Mouse::move(s, {125.0f, 80.0f});
    };
    // Slot 0 is an enabled LFO at this point, slot 2 the builtIn one.
    auto* slot0 = strip().getSlot(0);
    hover(*slot0);
    EXPECT_TRUE(slot0->getLinkButton().isVisible());
    EXPECT_FALSE(slot0->getClearButton().isVisible()) << "active: link, no clear";

    builtIn->setEnabled(false);
    pump(20);
    auto* slot2 = strip().getSlot(2);
    hover(*slot2);
    EXPECT_FALSE(slot2->getClearButton().isVisible()) << "builtIn never shows clear";

    // IO off on the first slot: clear appears in link's place and turns it blank.
    hover(*slot0);
    clickButton(slot0->getIOButton());
    EXPECT_FALSE(processor.modList.getMod(0)->isEnabled());
    hover(*slot0);
    ASSERT_TRUE(slot0->getClearButton().isVisible());
    EXPECT_FALSE(slot0->getLinkButton().isVisible());
    clickButton(slot0->getClearButton());
    settle();
    ASSERT_EQ(processor.modList.size(), 3);
    EXPECT_EQ(processor.modList.getMod(0)->getType(), AutoMod::EMPTY);

    // Blank: clear removes it.
    slot0 = strip().getSlot(0);
    hover(*slot0);
    clickButton(slot0->getClearButton());
    settle();
    EXPECT_EQ(processor.modList.size(), 2);
    // With the blank entry gone, `second` moves from index 1 to index 0 and `builtIn` to index 1,
    // which is the one removed next.
    EXPECT_EQ(processor.modList.getMod(0).get(), second.get());

    // The last modulator stays as an empty slot.
    processor.removeMod(1);
    processor.setMod(0, AutoMod::EMPTY);
    settle();
    ASSERT_EQ(strip().getNumSlots(), 1);
    slot0 = strip().getSlot(0);
    hover(*slot0);
    clickButton(slot0->getClearButton());
    settle();
    EXPECT_EQ(processor.modList.size(), 1);
    EXPECT_EQ(strip().getNumSlots(), 1);
}

TEST_F(ModRowTest, ClosedSlotDrawsTheMiniGraphAndTinySlotsDrawNothing)
{
    auto lfo = AutoMod::createOfType(AutoMod::LFO);
    // A slot on its own, without a row, so that its graph and its painting can be called directly
    // at sizes chosen here.
    ModRow::ModContainer slot(lfo);
    slot.setSize(100, 150);
    juce::Array<float> values;
    for (int i = 0; i < AutoMod::latestDataSize; ++i)
        values.add(std::sin((float) i * 0.2f) * 0.5f);
    const auto graph = slot.makeMiniGraph(values);
    ASSERT_FALSE(graph.isEmpty());
    // For a slot of 100 by 150 the graph runs from x = 4 to 96 and must stay between y = 75 - 6 =
    // 69 and y = 69 + 75 - 8 = 136. The x ends are checked exactly because the path crosses the
    // full width; the y limits are only bounds, as the sine reaches no more than 0.5.
    const auto b = graph.getBounds();
    EXPECT_NEAR(b.getX(), 4.0f, 0.01f);
    EXPECT_NEAR(b.getRight(), 96.0f, 0.01f);
    EXPECT_GE(b.getY(), 75.0f - 6.0f - 0.01f);
    EXPECT_LE(b.getBottom(), 75.0f - 6.0f + 75.0f - 8.0f + 0.01f);

    juce::Array<float> flat;
    // Equal values have no range of their own, so scaling by their minimum and maximum would
    // divide by zero.
    flat.insertMultiple(0, 0.25f, AutoMod::latestDataSize);
    EXPECT_FALSE(slot.makeMiniGraph(flat).isEmpty()) << "a flat line still spans -1..1";

    // Too narrow, too low and empty: one short side is enough for the slot to draw nothing.
    for (auto size : {juce::Point<int>(39, 100), juce::Point<int>(100, 14), juce::Point<int>(0, 0)})
    {
        slot.setSize(size.x, size.y);
        // The image starts fully transparent, so a pixel with any alpha was painted by the slot.
        juce::Image image(juce::Image::ARGB, 120, 160, true);
        juce::Graphics g(image);
        slot.paint(g); // the slot's own drawing (its buttons are children)
        int painted = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                painted += image.getPixelAt(x, y).getAlpha() > 0 ? 1 : 0;
        EXPECT_EQ(painted, 0) << size.x << " x " << size.y;
    }
    slot.setSize(5000, 5000); // very large: no exception, no assertion
    // The image stays small although the slot is huge; a full picture would need 5000 x 5000 x 4
    // bytes, about 100 MB.
    juce::Image big(juce::Image::ARGB, 64, 64, true);
    juce::Graphics g(big);
    slot.paintEntireComponent(g, false);
}

TEST_F(ModRowTest, StateLoadReplacingTheListsWhileTheStripRunsLeavesNoSlotOnAFreedModulator)
{
    processor.setMod(0, AutoMod::LFO);
    processor.addMod(AutoMod::SEQ);
    open();
    juce::ValueTree state("state");
    {
        // The source processor ends with this block, so the loads below depend on nothing but the
        // tree. It holds three ordinary modulators and two META ones, the counts expected at the
        // end.
        TypedProcessor other(98);
        other.setMod(0, AutoMod::ADSR);
        other.addMod(AutoMod::LFO);
        other.addMod(AutoMod::LFO);
        other.addMetaMod();
        other.addMetaMod();
        other.saveModsToTree(state);
    }
    std::atomic<bool> done{false};
    std::thread loader(
        [&]
        {
            for (int i = 0; i < 20; ++i)
                processor.loadModsFromTree(state);
            done = true;
        });
    // Pumps messages while the loader works, so timer passes and rebuilds fall between and during
    // the loads. Joining at once would block this thread and the strip would stand still.
    while (!done.load())
        pump(5);
    loader.join();
    // Gives the timer time to notice the last load before slots are compared.
    pump(250);
    ASSERT_EQ(strip().getNumSlots(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(strip().getSlot(i)->getMod(), processor.modList.getMod(i).get());
    ASSERT_EQ(strip().getMetaPanel().getNumKnobs(), 2);
    for (int i = 0; i < 2; ++i)
    {
        auto meta = processor.metaModList.getMod(i);
        // Parameters 0 to numBaseParams - 1 are the base ones, so this is the first after them.
        // Comparing pointers shows that the knob is on the current modulator, not a replaced one.
        EXPECT_EQ(strip().getMetaPanel().getKnob(i)->getMidiParam(), meta->getMidiParam(AutoMod::numBaseParams));
    }
}

TEST_F(ModRowTest, AnySizeLaysOutWithoutComplaint)
{
    processor.setNumMods(3);
    auto& w = open();
    for (auto size : {juce::Point<int>(0, 0), juce::Point<int>(30, 10), juce::Point<int>(130, 14), juce::Point<int>(30000, 2000)})
    {
        ScopedExpectedAssertions assertions;
        w.strip.setSize(size.x, size.y);
        // Lets work that the new size has posted run while assertions are still being counted.
        settle(50);
        juce::Image image(juce::Image::ARGB, 64, 64, true);
        juce::Graphics g(image);
        w.strip.paintEntireComponent(g, false);
        EXPECT_EQ(assertions.count(), 0) << size.x << " x " << size.y;
    }
}
