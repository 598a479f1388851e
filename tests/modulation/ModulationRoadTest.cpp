/*
 * Runs a processor block by block with modulators of known output and checks what reaches the
 * parameters, then exercises the list operations, their locking and the saving and loading of the
 * lists. A test typically links a KnownMod, puts it into a slot with placeMod, calls runBlocks and
 * reads the parameter, because a new output shows only once a block has run. Each list keeps its
 * modulators and their states in two arrays that must stay the same length, so code that edits the
 * modulators directly calls syncStatesArray afterwards. A parameter keeps its own count of links,
 * which is compared with the links found in the lists.
 */
#include "ModulationTestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace ovlin::test;

namespace
{
// With blocks of 64 samples, one second is 48000 / 64 = 750 blocks.
constexpr double rate = 48000.0;
constexpr int blockSize = 64;

using KnownPtr = juce::ReferenceCountedObjectPtr<KnownMod>;

// A processor made ready to play, for the tests that run blocks. Each table row builds a new one,
// so no modulation is left over from the row before.
struct Prepared
{
    Prepared() { processor.prepareToPlay(rate, blockSize); }
    MidiParam* param(int index) { return processor.getMidiParam(index); }
    ModTestProcessor processor;
};
} // namespace

// The blank modulator has a state from the start, so the two arrays already agree before anything
// is added.
TEST(ModulationRoad, TheBaseConstructorMakesOneBlankModulator)
{
    ModTestProcessor processor;
    ASSERT_EQ(processor.modList.size(), 1);
    EXPECT_EQ(processor.modList.getMod(0)->getType(), AutoMod::EMPTY);
    EXPECT_EQ(processor.metaModList.size(), 0);
    EXPECT_EQ(processor.midiModList.size(), 0);
    const ModListLock::ScopedLockType sl(processor.modList.lock);
    EXPECT_EQ(processor.modList.states.size(), 1);
}

// The expected value is the base plus output times depth times the width of the range, clamped to
// the range. First row: 50 + 0.4 * 0.5 * 100 = 70. In positive-only mode the output is first
// mapped from -1..1 to 0..1, so 0 counts as 0.5 and gives 50 + 0.5 * 0.5 * 100 = 75. Offsets of
// several links are summed: 20 + 0.2 * (1 + 0.5) * 100 = 50.
TEST(ModulationRoad, DepthMovesTheModulatedValueByTheExpectedAmount)
{
    // { parameter, base plain, output, range mode, depths, expected modulated plain }
    const struct
    {
        int param;
        float base;
        float output;
        int range;
        // Each entry makes a link of its own from the one modulator to the same parameter.
        std::vector<float> depths;
        float expected;
        const char* label;
    } cases[] = {
        {0, 50.0f, 0.4f, AutoMod::rangeBipolar, {0.5f}, 70.0f, "bipolar, half depth"},
        {0, 50.0f, -0.4f, AutoMod::rangeBipolar, {1.0f}, 10.0f, "downwards"},
        {0, 50.0f, 0.4f, AutoMod::rangeBipolar, {-0.5f}, 30.0f, "negative depth inverts"},
        {0, 50.0f, -1.0f, AutoMod::rangePositiveOnly, {1.0f}, 50.0f, "positive only: -1 is no offset"},
        {0, 50.0f, 0.0f, AutoMod::rangePositiveOnly, {0.5f}, 75.0f, "positive only: 0 is half"},
        {0, 90.0f, 0.5f, AutoMod::rangeBipolar, {1.0f}, 100.0f, "clamped at the top"},
        {0, 10.0f, -0.5f, AutoMod::rangeBipolar, {1.0f}, 0.0f, "clamped at the bottom"},
        {0, 20.0f, 0.2f, AutoMod::rangeBipolar, {1.0f, 0.5f}, 50.0f, "two links add up"},
        {0, 50.0f, 0.9f, AutoMod::rangeBipolar, {0.0f}, 50.0f, "depth 0 adds nothing"},
        {1, 5.0f, 0.33f, AutoMod::rangeBipolar, {1.0f}, 8.0f, "whole numbers stay whole"},
        {3, 0.0f, 0.25f, AutoMod::rangeBipolar, {1.0f}, 25.0f, "offset range"},
    };

    for (const auto& c : cases)
    {
        Prepared p;
        auto* param = p.param(c.param);
        param->setParamValue(c.base);

        KnownPtr mod = new KnownMod(c.output);
        mod->rangeParam->setParamValue((float) c.range);
        for (auto depth : c.depths)
            mod->addLink(param, depth);
        placeMod(p.processor, 0, mod);

        // Two blocks rather than one show that the offset is set anew per block and does not pile
        // up: the first row must stay at 70 and not reach 90.
        runBlocks(p.processor, 2, blockSize);
        EXPECT_NEAR(param->getParamValue(), c.expected, 1.0e-3f) << c.label;
        // Modulation lies on top of the base and must not be written into it, or removing the link
        // could not restore the value.
        EXPECT_FLOAT_EQ(param->getUnmodulatedParamValue(), c.base) << c.label;
        EXPECT_EQ(param->getParam()->getNumModLinks(), (int) c.depths.size()) << c.label;

        // Moving the knob keeps the modulation on top of the new base.
        if (c.param == 0 && c.depths.size() == 1 && c.depths[0] == 0.5f && c.range == AutoMod::rangeBipolar)
        {
            // Only the first row gets here. No block runs in between, so the stored offset has to
            // be applied to the new base at once: 20 + 0.4 * 0.5 * 100 = 40.
            param->setParamValue(20.0f);
            EXPECT_NEAR(param->getParamValue(), 40.0f, 1.0e-3f);
            param->setParamValue(c.base);
        }

        // Removing the modulator has to take its offset away immediately, before another block
        // runs. Removing the last one leaves a blank modulator in its place, so the list does not
        // become empty.
        p.processor.removeMod(0);
        EXPECT_FLOAT_EQ(param->getParamValue(), c.base) << c.label;
        EXPECT_EQ(param->getParam()->getNumModLinks(), 0) << c.label;
        EXPECT_EQ(param->getParam()->getModulationTotal(), 0.0f) << c.label;
        ASSERT_EQ(p.processor.modList.size(), 1);
        EXPECT_EQ(p.processor.modList.getMod(0)->getType(), AutoMod::EMPTY);
        EXPECT_EQ(p.processor.modList.getMod(0)->getNumLinks(), 0);

        // The audio side works from a snapshot of the list. Running on shows that the removed
        // modulator does not return through an old snapshot.
        runBlocks(p.processor, 2, blockSize);
        EXPECT_FLOAT_EQ(param->getParamValue(), c.base) << c.label;
    }
}

// The output 0.5 at depth 1 lifts 50 to 100. Each switch is followed by one block, after which the
// parameter must be back at exactly its base or fully modulated again.
TEST(ModulationRoad, DisabledOrInactiveModulatorsLetTheParameterReturn)
{
    Prepared p;
    auto* param = p.param(0);
    param->setParamValue(50.0f);
    KnownPtr mod = new KnownMod(0.5f);
    mod->addLink(param, 1.0f);
    placeMod(p.processor, 0, mod);

    runBlocks(p.processor, 1, blockSize);
    EXPECT_NEAR(param->getParamValue(), 100.0f, 1.0e-3f);

    mod->setEnabled(false);
    runBlocks(p.processor, 1, blockSize);
    EXPECT_FLOAT_EQ(param->getParamValue(), 50.0f);

    mod->setEnabled(true);
    runBlocks(p.processor, 1, blockSize);
    EXPECT_NEAR(param->getParamValue(), 100.0f, 1.0e-3f);

    {
        // States are matched to modulators by index, so states[0] belongs to the modulator in slot
        // 0. The modulator itself stays enabled here: an inactive state alone is enough to stop
        // it.
        const ModListLock::ScopedLockType sl(p.processor.modList.stateLock);
        p.processor.modList.states[0]->active.store(false);
    }
    runBlocks(p.processor, 1, blockSize);
    EXPECT_FLOAT_EQ(param->getParamValue(), 50.0f);
}

TEST(ModulationRoad, AnLfoFromTheKindsSweepsItsParameterAroundTheBase)
{
    Prepared p;
    auto* param = p.param(0);
    param->setParamValue(50.0f);
    // Takes over the processor's blank slot and links it with depth 1, which is why link 0 exists
    // for the next line to turn down.
    auto lfo = p.processor.getOrCreateModFor(AutoMod::LFO, param);
    ASSERT_NE(lfo, nullptr);
    lfo->setLinkDepth(0, 0.25f);

    // One second at 1 Hz: the value swings within base +- 25 and comes back near both ends.
    float lowest = 100.0f, highest = 0.0f;
    // 750 blocks of 64 samples make the 48000 samples of one full cycle.
    for (int b = 0; b < (int) rate / blockSize; ++b)
    {
        runBlocks(p.processor, 1, blockSize);
        lowest = juce::jmin(lowest, param->getParamValue());
        highest = juce::jmax(highest, param->getParamValue());
    }
    EXPECT_GE(lowest, 25.0f - 1.0e-3f);
    EXPECT_LE(highest, 75.0f + 1.0e-3f);
    // The value is read only once per block, so the exact peaks can fall between two readings. The
    // turning points are therefore only required to pass 30 and 70, while 25 and 75 remain the
    // hard limits.
    EXPECT_LT(lowest, 30.0f);
    EXPECT_GT(highest, 70.0f);
    EXPECT_FLOAT_EQ(param->getUnmodulatedParamValue(), 50.0f);
}

// The audio side runs a limited number of links per modulator, while the list and the parameter's
// count accept more.
TEST(ModulationRoad, AModulatorDrivesAtMostItsAudioLinkCapacity)
{
    Prepared p;
    auto* param = p.param(0);
    param->setParamValue(0.0f);
    KnownPtr mod = new KnownMod(1.0f);
    // Each link adds 0.01 of a range of 100, that is 1.0, so the final value equals the number of
    // links that were run. This reading holds only while the capacity is at most 100, where the
    // range would clamp the sum.
    for (int i = 0; i < AutoMod::maxAudioLinks + 6; ++i)
        mod->addLink(param, 0.01f);
    placeMod(p.processor, 0, mod);

    runBlocks(p.processor, 1, blockSize);
    EXPECT_EQ(param->getParam()->getNumModLinks(), AutoMod::maxAudioLinks + 6);
    EXPECT_NEAR(param->getParamValue(), (float) AutoMod::maxAudioLinks, 1.0e-2f);
}

// The modulator counts the blocks it was run for, which tells a road that did not run from one
// that ran without effect.
TEST(ModulationRoad, NothingRunsWhileAStateIsAppliedOrWithoutTheOwnModulationFlag)
{
    Prepared p;
    auto* param = p.param(0);
    param->setParamValue(50.0f);
    KnownPtr mod = new KnownMod(0.5f);
    mod->addLink(param, 1.0f);
    placeMod(p.processor, 0, mod);

    p.processor.setApplyingState(true);
    runBlocks(p.processor, 3, blockSize);
    EXPECT_EQ(mod->blocks.load(), 0);
    EXPECT_FLOAT_EQ(param->getParamValue(), 50.0f);
    p.processor.setApplyingState(false);

    p.processor.ownModulation.store(false);
    runBlocks(p.processor, 3, blockSize);
    EXPECT_EQ(mod->blocks.load(), 0);

    p.processor.ownModulation.store(true);
    runBlocks(p.processor, 3, blockSize);
    // Exactly 3: the six blocks run under the two conditions above are neither counted nor made up
    // for later.
    EXPECT_EQ(mod->blocks.load(), 3);
}

// The range covers first up to but not including first + count, cut to the parameters that exist.
// So -2 with 3 covers -2, -1 and 0 and drops only parameter 0, while 3 with 10 ends at parameter
// 5. A count of 0 or a start past the end drops nothing.
TEST(ModulationRoad, RemoveModLinksForParamRangeDropsExactlyTheRange)
{
    const struct
    {
        int first, count;
        std::vector<int> dropped;
    } cases[] = {
        {1, 2, {1, 2}},
        {0, 1, {0}},
        {3, 10, {3, 4, 5}},
        {2, 0, {}},
        {-2, 3, {0}},
        {6, 4, {}},
    };

    for (const auto& c : cases)
    {
        Prepared p;
        KnownPtr first = new KnownMod(0.1f), second = new KnownMod(0.2f);
        // Lives in the meta list, so the case that drops parameter 2 also shows that the removal
        // reaches beyond the ordinary list.
        KnownPtr meta = new KnownMod(0.3f, AutoMod::META);
        for (int i = 0; i < ModTestProcessor::numTestParams; ++i)
        {
            // Starting at the bottom of the range leaves room upwards, so the positive offset
            // cannot be clamped away and a remaining link shows as a higher value.
            p.param(i)->setParamValue(p.param(i)->getNormalisableRange().start);
            first->addLink(p.param(i), 0.5f);
            second->addLink(p.param(i), 0.5f);
        }
        meta->addLink(p.param(2), 1.0f);
        placeMod(p.processor, 0, first);
        placeMod(p.processor, 1, second);
        {
            // The scope ends before syncStatesArray below, which is handed the same lock.
            const ModListLock::ScopedLockType sl1(p.processor.metaModList.lock);
            p.processor.metaModList.mods.add(meta);
        }
        // The modulator was added to the array by hand, so its state has to be made here to keep
        // both arrays the same length.
        AutoMod::syncStatesArray(p.processor.metaModList.states, p.processor.metaModList.mods, p.processor.metaModList.lock, p.processor.metaModList.stateLock, blockSize);
        runBlocks(p.processor, 1, blockSize);

        p.processor.removeModLinksForParamRange(c.first, c.count);
        runBlocks(p.processor, 1, blockSize);

        for (int i = 0; i < ModTestProcessor::numTestParams; ++i)
        {
            auto* param = p.param(i);
            const bool dropped = std::find(c.dropped.begin(), c.dropped.end(), i) != c.dropped.end();
            // Two ordinary modulators link to each parameter; the meta modulator adds a third link
            // to parameter 2 only.
            const int expectedLinks = dropped ? 0 : (i == 2 ? 3 : 2);
            EXPECT_EQ(param->getParam()->getNumModLinks(), expectedLinks) << "range " << c.first << "+" << c.count << " param " << i;
            // The parameter's own count and the links in the lists are changed separately, so both
            // are checked.
            EXPECT_EQ(countLinksTo(p.processor, param), expectedLinks);
            if (dropped)
                EXPECT_FLOAT_EQ(param->getParamValue(), param->getUnmodulatedParamValue()) << i;
            else
                EXPECT_GT(param->getParamValue(), param->getUnmodulatedParamValue()) << i;
        }
    }
}

// The rows fix the order of choice: first a modulator of that kind already linked to the
// parameter, then an unlinked one of that kind that is not builtIn, then a blank slot, and a new
// one at the end when none of these exists.
TEST(ModulationRoad, GetOrCreateModForOverStartingLists)
{
    enum Start
    {
        linkedSameKind,
        unlinkedSameKind,
        reservedUnlinkedThenBlank,
        blankSlot,
        none
    };
    // { start, index of the modulator expected back, list size afterwards, label }
    const struct
    {
        Start start;
        int expectedIndex;
        int expectedSize;
        const char* label;
    } cases[] = {
        {linkedSameKind, 1, 2, "already linked: the same modulator"},
        {unlinkedSameKind, 1, 2, "an unlinked one of that kind is taken over"},
        {reservedUnlinkedThenBlank, 1, 2, "a builtIn one is skipped, the blank slot is used"},
        {blankSlot, 0, 1, "the blank slot becomes one of that kind"},
        {none, 1, 2, "added at the end"},
    };

    for (const auto& c : cases)
    {
        Prepared p;
        auto* target = p.param(0);
        auto* other = p.param(5);
        // Stays null for the starts where a modulator has to be made, and the identity check below
        // is then left out.
        AutoMod::Ptr expectedSame;

        switch (c.start)
        {
            case linkedSameKind:
            {
                // Fills the processor's first blank slot with another kind. Left blank, that slot
                // would be a second candidate and blur which rule was applied.
                placeMod(p.processor, 0, AutoMod::createOfType(AutoMod::ADSR));
                expectedSame = AutoMod::createOfType(AutoMod::LFO);
                expectedSame->addLink(target, 0.3f);
                placeMod(p.processor, 1, expectedSame);
                break;
            }
            case unlinkedSameKind:
                placeMod(p.processor, 0, AutoMod::createOfType(AutoMod::ADSR));
                expectedSame = AutoMod::createOfType(AutoMod::LFO);
                placeMod(p.processor, 1, expectedSame);
                break;
            case reservedUnlinkedThenBlank:
            {
                auto reserved = AutoMod::createOfType(AutoMod::LFO);
                // It has the right kind and no links, but builtIn reserves it, so the search must
                // go on to the blank slot at index 1.
                reserved->builtIn = true;
                placeMod(p.processor, 0, reserved);
                placeMod(p.processor, 1, AutoMod::createOfType(AutoMod::EMPTY));
                break;
            }
            case blankSlot:
                break; // the processor's own first blank modulator
            case none:
            {
                auto adsr = AutoMod::createOfType(AutoMod::ADSR);
                // The only slot is neither blank nor of the wanted kind, so the new modulator has
                // to go to index 1.
                adsr->addLink(other, 1.0f);
                placeMod(p.processor, 0, adsr);
                break;
            }
        }

        const int linksBefore = countLinksTo(p.processor, target);
        auto mod = p.processor.getOrCreateModFor(AutoMod::LFO, target);
        ASSERT_NE(mod, nullptr) << c.label;
        EXPECT_EQ(mod->getType(), AutoMod::LFO) << c.label;
        EXPECT_EQ(p.processor.modList.indexOf(mod.get()), c.expectedIndex) << c.label;
        EXPECT_EQ(p.processor.modList.size(), c.expectedSize) << c.label;
        if (expectedSame != nullptr)
            EXPECT_EQ(mod.get(), expectedSame.get()) << c.label;

        // Counts only the links of the returned modulator; countLinksTo looks at the whole
        // processor.
        int linksToTarget = 0;
        for (auto& link : mod->getLinks())
            if (link.param.get() == target)
                ++linksToTarget;
        EXPECT_EQ(linksToTarget, 1) << c.label;
        if (c.start != linkedSameKind)
        {
            // A fresh link is appended with full depth. The start that was linked already keeps
            // its link and its depth of 0.3, so it is left out.
            EXPECT_EQ(countLinksTo(p.processor, target), linksBefore + 1) << c.label;
            EXPECT_FLOAT_EQ(mod->getLinks().getLast().depth, 1.0f) << c.label;
        }
        EXPECT_EQ(target->getParam()->getNumModLinks(), countLinksTo(p.processor, target)) << c.label;

        // Asking again gives the same modulator and adds nothing.
        auto again = p.processor.getOrCreateModFor(AutoMod::LFO, target);
        EXPECT_EQ(again.get(), mod.get()) << c.label;
        // Comes to 1 for each start: linkedSameKind has its earlier link already in linksToTarget,
        // and for the others linksBefore is 0.
        EXPECT_EQ(countLinksTo(p.processor, target), linksToTarget + (c.start == linkedSameKind ? 0 : linksBefore)) << c.label;
    }

    Prepared p;
    EXPECT_EQ(p.processor.getOrCreateModFor(AutoMod::LFO, nullptr), nullptr);
    // A number that is no kind gives null rather than a blank modulator, unlike setMod, which
    // falls back to a blank one.
    EXPECT_EQ(p.processor.getOrCreateModFor(static_cast<AutoMod::MOD_TYPE>(12), p.param(0)), nullptr);
    EXPECT_EQ(p.processor.getOrCreateModFor(AutoMod::AUDIO, p.param(0)), nullptr); // takes no audio-rate modulation
    auto audio = p.processor.getOrCreateModFor(AutoMod::AUDIO, p.param(4));
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->getType(), AutoMod::AUDIO);
}

TEST(ModulationRoad, AddSetAndRemoveFollowTheirKindRules)
{
    Prepared p;
    auto& proc = p.processor;

    // Types 5 and 7 are refused because META and MIDI modulators have lists of their own; 9 and -1
    // lie outside the kinds.
    const struct
    {
        int type;
        bool made;
    } adds[] = {{0, true}, {1, true}, {2, true}, {3, true}, {4, true}, {5, false}, {6, true}, {7, false}, {8, true}, {9, false}, {-1, false}};
    // Starts at 1 for the blank modulator of the constructor. addMod appends and does not fill
    // that slot, so the seven accepted types land at indices 1 to 7 and the size ends at 8.
    int expectedSize = 1;
    for (const auto& a : adds)
    {
        auto mod = proc.addMod(static_cast<AutoMod::MOD_TYPE>(a.type));
        EXPECT_EQ(mod != nullptr, a.made) << a.type;
        if (mod != nullptr)
        {
            ++expectedSize;
            EXPECT_EQ(mod->getType(), a.type);
            EXPECT_EQ(proc.modList.indexOf(mod.get()), expectedSize - 1);
        }
    }
    EXPECT_EQ(proc.modList.size(), expectedSize);

    auto meta = proc.addMetaMod();
    auto midi = proc.addMidiMod();
    EXPECT_EQ(meta->getType(), AutoMod::META);
    EXPECT_EQ(midi->getType(), AutoMod::MIDI);
    EXPECT_EQ(proc.metaModList.indexOf(meta.get()), 0);
    EXPECT_EQ(proc.midiModList.indexOf(midi.get()), 0);

    // setMod keeps links and colour; META, MIDI and unknown kinds become blank.
    auto* param = p.param(0);
    auto lfo = proc.modList.getMod(2);
    lfo->colour = juce::Colours::red;
    lfo->addLink(param, 0.7f);
    proc.setMod(2, AutoMod::ADSR);
    auto adsr = proc.modList.getMod(2);
    EXPECT_EQ(adsr->getType(), AutoMod::ADSR);
    EXPECT_EQ(adsr->colour, juce::Colours::red);
    ASSERT_EQ(adsr->getNumLinks(), 1);
    EXPECT_FLOAT_EQ(adsr->getLinks()[0].depth, 0.7f);
    // The links move over rather than being copied. If the old modulator kept its link, the
    // parameter would count 2 instead of 1.
    EXPECT_EQ(lfo->getNumLinks(), 0);
    EXPECT_EQ(param->getParam()->getNumModLinks(), 1);
    // The slot is replaced three times in a row, and the link has to survive each change even
    // though a blank modulator makes no use of it.
    for (int type : {5, 7, 11})
    {
        proc.setMod(2, static_cast<AutoMod::MOD_TYPE>(type));
        EXPECT_EQ(proc.modList.getMod(2)->getType(), AutoMod::EMPTY) << type;
        EXPECT_EQ(proc.modList.getMod(2)->getNumLinks(), 1) << type;
    }

    // A builtIn slot stays as it is.
    auto reserved = proc.modList.getMod(3);
    reserved->builtIn = true;
    proc.setMod(3, AutoMod::CURVE);
    EXPECT_EQ(proc.modList.getMod(3).get(), reserved.get());

    // Links to a leaving modulator's own parameters go with it.
    auto sequencer = proc.modList.getMod(5);
    // A modulator's own parameter can be the target of another modulator. The sequencer variable
    // still holds the replaced modulator, so the link has to be dropped by setMod itself and not
    // merely by the object's destruction.
    meta->addLink(sequencer->getMidiParam(AutoMod::syncParamIndex), 1.0f);
    proc.setMod(5, AutoMod::LFO);
    EXPECT_EQ(meta->getNumLinks(), 0);

    proc.removeMod(2);
    EXPECT_EQ(proc.modList.size(), expectedSize - 1);
    EXPECT_EQ(param->getParam()->getNumModLinks(), 0);
    // An index past the end leaves the list as it is.
    proc.removeMod(99); // harmless
    EXPECT_EQ(proc.modList.size(), expectedSize - 1);

    // Shrinking cuts from the end and growing appends blank modulators. Removing slot 2 has moved
    // the builtIn modulator from index 3 to 2, so it is still among the three that remain.
    proc.setNumMods(3);
    EXPECT_EQ(proc.modList.size(), 3);
    proc.setNumMods(5);
    EXPECT_EQ(proc.modList.size(), 5);
    EXPECT_EQ(proc.modList.getMod(4)->getType(), AutoMod::EMPTY);

    // Unlike setMod, clearing takes the builtIn modulator away too. The ordinary list falls back
    // to one blank modulator, while the other two become empty.
    proc.clearMods();
    EXPECT_EQ(proc.modList.size(), 1);
    EXPECT_EQ(proc.modList.getMod(0)->getType(), AutoMod::EMPTY);
    EXPECT_EQ(proc.metaModList.size(), 0);
    EXPECT_EQ(proc.midiModList.size(), 0);
    const ModListLock::ScopedLockType sl(proc.modList.lock);
    EXPECT_EQ(proc.modList.states.size(), 1);
}

TEST(ModulationRoad, ListChangesAreBroadcast)
{
    // ChangeBroadcaster delivers asynchronously and merges messages that are still pending, so one
    // callback means that at least one change was announced.
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };

    Prepared p;
    auto& proc = p.processor;
    Counter counter;
    proc.modListBroadcaster.addChangeListener(&counter);

    // The order matters: all run on the same processor, and "set" and "remove" need the modulator
    // that "add" put at index 1. The last operation makes a link first, then delivers that message
    // and resets the count itself, so that only the removal is counted.
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"add", [&]
         { proc.addMod(AutoMod::LFO); }},
        {"add META", [&]
         { proc.addMetaMod(); }},
        {"add MIDI", [&]
         { proc.addMidiMod(); }},
        {"set", [&]
         { proc.setMod(1, AutoMod::ADSR); }},
        {"remove", [&]
         { proc.removeMod(1); }},
        {"set number", [&]
         { proc.setNumMods(4); }},
        {"clear", [&]
         { proc.clearMods(); }},
        {"range", [&]
         { proc.getOrCreateModFor(AutoMod::LFO, p.param(0)); proc.modListBroadcaster.dispatchPendingMessages(); counter.count = 0; proc.removeModLinksForParamRange(0, 1); }},
    };
    for (auto& [name, operation] : operations)
    {
        // Delivers what is still pending from the step before, which would otherwise be counted
        // for this one.
        proc.modListBroadcaster.dispatchPendingMessages();
        counter.count = 0;
        operation();
        proc.modListBroadcaster.dispatchPendingMessages();
        EXPECT_EQ(counter.count, 1) << name;
    }
    // The counter is destroyed before the processor, so it has to leave the broadcaster's list
    // first.
    proc.modListBroadcaster.removeChangeListener(&counter);
}

// A value that takes audio-rate modulation gets a buffer with one value per sample besides its
// usual single value per block.
TEST(ModulationRoad, PerSampleValuesAreWrittenForValuesTakingAudioRateModulation)
{
    Prepared p;
    auto* audioParam = p.param(4); // "E" takes audio-rate modulation
    auto* plainParam = p.param(5);
    audioParam->setParamValue(20.0f);
    plainParam->setParamValue(20.0f);

    KnownPtr ramp = new KnownMod(0.0f, AutoMod::AUDIO);
    // The output then rises from 0 to 1 across the block instead of staying constant.
    ramp->ramp = true;
    EXPECT_TRUE(ramp->addLink(audioParam, 0.5f));
    // An AUDIO modulator is refused by a parameter without audio-rate modulation, so this
    // parameter must come out of the block untouched.
    EXPECT_FALSE(ramp->addLink(plainParam, 0.5f));
    placeMod(p.processor, 0, ramp);

    const int historyBefore = audioParam->getParam()->getAudioModHistoryCount();
    runBlocks(p.processor, 1, blockSize);

    const auto* values = audioParam->getParam()->getPerSampleValues(blockSize);
    ASSERT_NE(values, nullptr);
    // Steps of 9 visit 0, 9, 18 and so on up to 63, which is the last sample of the block.
    for (int i = 0; i < blockSize; i += 9)
    {
        // For sample 9 the offset is 0.5 * 9 / 63, about 0.071, which gives 20 + 7.1 = 27.1.
        const float offset = 0.5f * (float) i / (float) (blockSize - 1);
        EXPECT_NEAR(values[i], 20.0f + 100.0f * offset, 1.0e-3f) << i;
    }
    EXPECT_NEAR(values[blockSize - 1], 70.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ(p.processor.lastPerSampleFirst, 20.0f); // ready before the effect ran
    EXPECT_GT(audioParam->getParam()->getAudioModHistoryCount(), historyBefore);
    // The extremes are kept as parts of the range with the depth applied: 0.5, not the 50 it means
    // in plain units.
    EXPECT_NEAR(audioParam->getParam()->getAudioModMax(), 0.5f, 1.0e-6f);
    EXPECT_NEAR(audioParam->getParam()->getAudioModMin(), 0.0f, 1.0e-6f);
    // The block-rate value follows the block's last output.
    EXPECT_NEAR(audioParam->getParamValue(), 70.0f, 1.0e-3f);

    EXPECT_FALSE(plainParam->getParam()->arePerSampleValuesReady());
    EXPECT_FLOAT_EQ(plainParam->getParamValue(), 20.0f);

    // Other kinds reach such a value per sample too.
    KnownPtr lfo = new KnownMod(0.25f);
    lfo->addLink(audioParam, 1.0f);
    placeMod(p.processor, 1, lfo);
    runBlocks(p.processor, 1, blockSize);
    values = audioParam->getParam()->getPerSampleValues(blockSize);
    ASSERT_NE(values, nullptr);
    // At the first sample the ramp is still 0, so only the constant 0.25 at full depth shows: 20 +
    // 25 = 45.
    EXPECT_NEAR(values[0], 45.0f, 1.0e-3f);

    // Without links the per-sample values are withdrawn.
    p.processor.clearMods();
    // The removal alone is not enough here: the check that the buffer is withdrawn comes after a
    // block has run.
    runBlocks(p.processor, 1, blockSize);
    EXPECT_FALSE(audioParam->getParam()->arePerSampleValuesReady());
    EXPECT_FLOAT_EQ(audioParam->getParamValue(), 20.0f);
}

TEST(ModulationRoad, TheAudioThreadSkipsABusyListWithoutWaiting)
{
    Prepared p;
    auto* param = p.param(0);
    param->setParamValue(0.0f);
    KnownPtr running = new KnownMod(0.1f);
    running->addLink(param, 1.0f);
    placeMod(p.processor, 0, running);
    runBlocks(p.processor, 1, blockSize);
    EXPECT_NEAR(param->getParamValue(), 10.0f, 1.0e-3f);

    // Another thread holds the list's lock and adds a modulator meanwhile.
    std::promise<void> held, release;
    // Taken before the thread starts, so that the thread only waits on the future and does not
    // touch the promise.
    auto releaseFuture = release.get_future();
    KnownPtr added = new KnownMod(0.2f);
    std::thread holder([&]
                       {
        const ModListLock::ScopedLockType sl(p.processor.modList.lock);
        // Only the modulator is added, without its state. That gap is closed by syncStatesArray
        // once the lock is free.
        p.processor.modList.mods.add(added);
        held.set_value();
        releaseFuture.wait(); });
    // Without this wait the blocks below could run before the other thread has the lock, and
    // nothing would be busy.
    held.get_future().wait();

    const int busyBefore = p.processor.modList.getNumBusyRefreshes();
    const int blocksBefore = p.processor.blocksProcessed.load();
    // The holder lets go only further down, so addLink must get by without the list's lock, or the
    // test would hang here.
    added->addLink(param, 1.0f);
    runBlocks(p.processor, 3, blockSize); // returns: the road never waits for the lock

    EXPECT_EQ(p.processor.blocksProcessed.load(), blocksBefore + 3);
    // Each block tries once, finds the lock taken and goes on with what it has.
    EXPECT_EQ(p.processor.modList.getNumBusyRefreshes(), busyBefore + 3);
    // One block before the lock was held plus the three during it.
    EXPECT_EQ(running->blocks.load(), 4); // the previous snapshot kept running
    EXPECT_EQ(added->blocks.load(), 0);

    release.set_value();
    holder.join();
    AutoMod::syncStatesArray(p.processor.modList.states, p.processor.modList.mods, p.processor.modList.lock, p.processor.modList.stateLock, blockSize);
    runBlocks(p.processor, 1, blockSize);
    EXPECT_EQ(added->blocks.load(), 1);
    // Both modulators now add up: 0.1 + 0.2 of a range of 100.
    EXPECT_NEAR(param->getParamValue(), 30.0f, 1.0e-3f);
}

// This thread changes the lists at random while a second one processes blocks. After each change
// the arrays must agree, and at the end the block and link counts must add up.
TEST(ModulationRoad, ListOperationsWhileTheRoadRunsOnAnotherThread)
{
    Prepared p;
    auto& proc = p.processor;

    // The first slot holds a builtIn modulator the operations below never replace; it counts
    // the blocks in which the road ran the modulators.
    KnownPtr counter = new KnownMod(0.05f);
    // Keeps getOrCreateModFor from taking it over and setMod from replacing it.
    counter->builtIn = true;
    counter->addLink(p.param(3), 1.0f);
    placeMod(proc, 0, counter);
    runBlocks(proc, 1, blockSize); // the road's first snapshot, before the lists get busy

    std::atomic<bool> stop{false};
    std::atomic<int> audioBlocks{0};
    std::thread audio([&]
                      {
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        while (!stop.load())
        {
            buffer.clear();
            proc.processBlock(buffer, midi);
            audioBlocks.fetch_add(1);
        } });

    // The fixed seed repeats the same sequence of operations on each run; how the two threads
    // interleave still varies.
    juce::Random random(1234);
    for (int round = 0; round < 400; ++round)
    {
        const int size = proc.modList.size();
        // Starts at 1 to spare the counter in slot 0: with 4 modulators it gives 1 to 3. With only
        // one it gives 1, which is past the end, so setMod also meets an index without a
        // modulator.
        const int index = 1 + random.nextInt(juce::jmax(1, size - 1));
        switch (random.nextInt(8))
        {
            case 0:
                // Draws 0 to 8, which includes the META and MIDI types that addMod refuses with
                // null.
                proc.addMod(static_cast<AutoMod::MOD_TYPE>(random.nextInt(9)));
                break;
            case 1:
                proc.setMod(index, static_cast<AutoMod::MOD_TYPE>(random.nextInt(9)));
                break;
            case 2:
                if (size > 1)
                    proc.removeMod(index);
                break;
            case 3:
                // Between 1 and 4, so slot 0 is not cut off.
                proc.setNumMods(1 + random.nextInt(4));
                break;
            case 4:
                proc.getOrCreateModFor(AutoMod::LFO, p.param(random.nextInt(ModTestProcessor::numTestParams)));
                break;
            case 5:
                // Starts from 0 to 3 and can therefore drop the counter's link to parameter 3. The
                // counter goes on counting blocks without it.
                proc.removeModLinksForParamRange(random.nextInt(4), 2);
                break;
            case 6:
                proc.addMetaMod()->addLink(p.param(random.nextInt(ModTestProcessor::numTestParams)), 0.5f);
                break;
            case 7:
            {
                // Hold the locks for a moment, as a slow editor would.
                const ModListLock::ScopedLockType sl1(proc.modList.lock);
                // Both locks are taken in this order wherever this test holds the two together.
                // Taking them the other way round on another thread could leave each waiting for
                // the other.
                const ModListLock::ScopedLockType sl2(proc.modList.stateLock);
                std::this_thread::yield();
                break;
            }
        }

        // Never torn: one state per modulator, no holes.
        const ModListLock::ScopedLockType sl1(proc.modList.lock);
        const ModListLock::ScopedLockType sl2(proc.modList.stateLock);
        ASSERT_EQ(proc.modList.mods.size(), proc.modList.states.size()) << round;
        for (auto* mod : proc.modList.mods)
            ASSERT_NE(mod, nullptr);
        ASSERT_EQ(proc.modList.mods[0].get(), counter.get());
    }

    // Let the road run a little more.
    const int target = audioBlocks.load() + 20;
    // Waits for blocks instead of time, so a slow machine only takes longer.
    while (audioBlocks.load() < target)
        std::this_thread::yield();

    // Every block ran the modulators: none was skipped for a lock.
    const int blocksSoFar = 1 + audioBlocks.load();
    // The 1 stands for the block run before the audio thread started, which audioBlocks does not
    // include.
    EXPECT_GE(counter->blocks.load(), blocksSoFar);
    EXPECT_LE(counter->blocks.load(), blocksSoFar + 1); // the block in flight

    // Clearing every list while the road runs.
    for (int round = 0; round < 100; ++round)
    {
        // This removes the counter as well, so from here on only the lengths of the arrays are
        // checked.
        proc.clearMods();
        proc.getOrCreateModFor(AutoMod::LFO, p.param(round % ModTestProcessor::numTestParams));
        proc.addMetaMod()->addLink(p.param(0), 0.25f);
        const ModListLock::ScopedLockType sl1(proc.modList.lock);
        const ModListLock::ScopedLockType sl2(proc.modList.stateLock);
        ASSERT_EQ(proc.modList.mods.size(), proc.modList.states.size()) << round;
    }

    stop.store(true);
    audio.join();
    // Exact only after the join, when no block can be under way.
    EXPECT_EQ(proc.blocksProcessed.load(), 1 + audioBlocks.load());

    // The counts agree with the links, and nothing went below 0.
    for (int i = 0; i < ModTestProcessor::numTestParams; ++i)
        EXPECT_EQ(p.param(i)->getParam()->getNumModLinks(), countLinksTo(proc, p.param(i))) << i;

    proc.clearMods();
    for (int i = 0; i < ModTestProcessor::numTestParams; ++i)
        EXPECT_EQ(p.param(i)->getParam()->getNumModLinks(), 0) << i;
}

// Saves links to four sorts of target: parameters from the array, a base parameter outside it, one
// that takes audio-rate modulation and one that belongs to another modulator.
TEST(ModulationRoad, ModulatorsAndLinksRoundTripThroughTheState)
{
    // Declared outside the block so that the source processor is gone before anything is loaded: a
    // restored link cannot point back into it.
    juce::ValueTree state("state");
    {
        Prepared source;
        auto& proc = source.processor;
        auto lfo = proc.getOrCreateModFor(AutoMod::LFO, source.param(0));
        lfo->colour = juce::Colours::cyan;
        lfo->setName("Sweep");
        lfo->rangeParam->setParamValue(1.0f);
        lfo->addLink(source.param(2), -0.25f);
        lfo->addLink(&proc.mixParam, 0.5f); // a base parameter outside the array
        auto adsr = proc.addMod(AutoMod::ADSR);
        adsr->setEnabled(false);
        adsr->addLink(source.param(1), 0.75f);
        auto meta = proc.addMetaMod();
        // On loading, this link can be resolved only once the LFO it points into exists again.
        meta->addLink(lfo->getMidiParam(AutoMod::syncParamIndex), 1.0f); // a modulator's parameter
        proc.addMidiMod()->addLink(source.param(4), 0.3f);
        proc.saveModsToTree(state);
    }
    // Each modulator is a child named after its list and its index in that list.
    ASSERT_TRUE(state.getChildWithName("mod0").isValid());
    ASSERT_TRUE(state.getChildWithName("mod1").isValid());
    ASSERT_TRUE(state.getChildWithName("metaMod0").isValid());
    ASSERT_TRUE(state.getChildWithName("midiMod0").isValid());

    // Saved again as text and read back, as a host chunk would be.
    const auto reread = juce::ValueTree::fromXml(state.toXmlString());
    ASSERT_TRUE(reread.isValid());

    Prepared target;
    auto& proc = target.processor;
    proc.loadModsFromTree(reread);

    // Two and not three: the LFO took the blank slot, and the ADSR was added after it.
    ASSERT_EQ(proc.modList.size(), 2);
    auto lfo = proc.modList.getMod(0);
    auto adsr = proc.modList.getMod(1);
    EXPECT_EQ(lfo->getType(), AutoMod::LFO);
    EXPECT_EQ(lfo->colour, juce::Colours::cyan);
    EXPECT_EQ(lfo->getName(), "Sweep");
    EXPECT_TRUE(lfo->isPositiveOnly());
    EXPECT_TRUE(lfo->isEnabled());
    ASSERT_EQ(lfo->getNumLinks(), 3);
    EXPECT_EQ(lfo->getLinks()[0].param.get(), target.param(0));
    // The depth 1 comes from getOrCreateModFor, which made this first link. Links have to come
    // back in the order they were added.
    EXPECT_FLOAT_EQ(lfo->getLinks()[0].depth, 1.0f);
    EXPECT_EQ(lfo->getLinks()[1].param.get(), target.param(2));
    EXPECT_FLOAT_EQ(lfo->getLinks()[1].depth, -0.25f);
    EXPECT_EQ(lfo->getLinks()[2].param.get(), &proc.mixParam);

    EXPECT_EQ(adsr->getType(), AutoMod::ADSR);
    EXPECT_FALSE(adsr->isEnabled());
    ASSERT_EQ(adsr->getNumLinks(), 1);
    EXPECT_EQ(adsr->getLinks()[0].param.get(), target.param(1));

    ASSERT_EQ(proc.metaModList.size(), 1);
    auto meta = proc.metaModList.getMod(0);
    EXPECT_EQ(meta->getType(), AutoMod::META);
    ASSERT_EQ(meta->getNumLinks(), 1);
    // The target must be the parameter of the newly loaded LFO in this processor.
    EXPECT_EQ(meta->getLinks()[0].param.get(), lfo->getMidiParam(AutoMod::syncParamIndex));

    ASSERT_EQ(proc.midiModList.size(), 1);
    EXPECT_EQ(proc.midiModList.getMod(0)->getType(), AutoMod::MIDI);
    EXPECT_EQ(proc.midiModList.getMod(0)->getLinks()[0].param.get(), target.param(4));

    EXPECT_EQ(target.param(0)->getParam()->getNumModLinks(), 1);
    EXPECT_EQ(target.param(1)->getParam()->getNumModLinks(), 1);
    {
        const ModListLock::ScopedLockType sl(proc.modList.lock);
        EXPECT_EQ(proc.modList.states.size(), 2);
    }

    // Loading again replaces rather than adds.
    proc.loadModsFromTree(reread);
    EXPECT_EQ(proc.modList.size(), 2);
    // A second load that left the old links in place would count 2 here.
    EXPECT_EQ(target.param(0)->getParam()->getNumModLinks(), 1);
    EXPECT_EQ(proc.mixParam.getParam()->getNumModLinks(), 1);

    // A state without modulators leaves one blank one.
    proc.loadModsFromTree(juce::ValueTree("state"));
    ASSERT_EQ(proc.modList.size(), 1);
    EXPECT_EQ(proc.modList.getMod(0)->getType(), AutoMod::EMPTY);
    EXPECT_EQ(target.param(0)->getParam()->getNumModLinks(), 0);
    EXPECT_EQ(proc.metaModList.size(), 0);
}

// The same round trip through the plugin's own state calls. Here the state is applied on another
// thread, so the test has to wait for the result.
TEST(ModulationRoad, ModulatorsAndLinksRoundTripThroughTheHostChunk)
{
    juce::MemoryBlock chunk;
    {
        Prepared source;
        auto lfo = source.processor.getOrCreateModFor(AutoMod::LFO, source.param(0));
        lfo->addLink(source.param(3), 0.4f);
        source.processor.addMod(AutoMod::SEQ)->addLink(source.param(1), -0.5f);
        source.processor.addMetaMod()->addLink(source.param(2), 1.0f);
        source.processor.getStateInformation(chunk);
    }
    ASSERT_GT(chunk.getSize(), 0u);

    // Not prepared for playing, so the state has to load without a call to prepareToPlay.
    ModTestProcessor target;
    target.setStateInformation(chunk.getData(), (int) chunk.getSize());

    // The load/save thread applies the state; the message loop runs meanwhile, within a bound.
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    // The new processor starts with one modulator, so a size of 2 shows that the list was loaded.
    // The second condition covers the time in which the list has its size but loading is not
    // finished. After 10 seconds the loop gives up and the size check below reports it.
    while ((target.modList.size() != 2 || target.isLoadingOrSaving()) && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);

    ASSERT_EQ(target.modList.size(), 2);
    auto lfo = target.modList.getMod(0);
    auto seq = target.modList.getMod(1);
    EXPECT_EQ(lfo->getType(), AutoMod::LFO);
    EXPECT_EQ(seq->getType(), AutoMod::SEQ);
    ASSERT_EQ(lfo->getNumLinks(), 2);
    EXPECT_EQ(lfo->getLinks()[0].param.get(), target.getMidiParam(0));
    EXPECT_EQ(lfo->getLinks()[1].param.get(), target.getMidiParam(3));
    EXPECT_FLOAT_EQ(lfo->getLinks()[1].depth, 0.4f);
    ASSERT_EQ(seq->getNumLinks(), 1);
    EXPECT_FLOAT_EQ(seq->getLinks()[0].depth, -0.5f);
    ASSERT_EQ(target.metaModList.size(), 1);
    EXPECT_EQ(target.metaModList.getMod(0)->getLinks()[0].param.get(), target.getMidiParam(2));
    // The LFO links to parameters 0 and 3, the sequencer to 1 and the meta modulator to 2, so each
    // has exactly one link.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(target.getMidiParam(i)->getParam()->getNumModLinks(), 1) << i;
}

TEST(ModulationRoad, ApplyingAStateKeepsABuiltInModulatorsKindAndLinks)
{
    juce::ValueTree state("state");
    {
        Prepared source;
        source.processor.addMod(AutoMod::ADSR);
        // The saved slot 0 is an ADSR while the target's slot 0 is a builtIn LFO, so the two
        // disagree on the kind.
        source.processor.setMod(0, AutoMod::ADSR);
        source.processor.modList.getMod(0)->addLink(source.param(0), 1.0f);
        source.processor.modList.getMod(0)->addLink(source.param(5), 0.5f);
        source.processor.modList.getMod(0)->rangeParam->setParamValue(1.0f);
        source.processor.saveModsToTree(state);
    }

    Prepared target;
    auto lfo = AutoMod::createOfType(AutoMod::LFO);
    lfo->builtIn = true;
    lfo->addLink(target.param(0), 1.0f); // the effect's own link
    placeMod(target.processor, 0, lfo);

    target.processor.loadModsFromTree(state);
    auto kept = target.processor.modList.getMod(0);
    // The same object, not a new one of the same kind: whoever holds a pointer to the builtIn
    // modulator can keep using it.
    EXPECT_EQ(kept.get(), lfo.get());
    EXPECT_EQ(kept->getType(), AutoMod::LFO);
    EXPECT_TRUE(kept->isPositiveOnly()); // its settings do load
    ASSERT_EQ(kept->getNumLinks(), 2);   // its own link once, plus the saved one it lacked
    EXPECT_EQ(countLinksTo(target.processor, target.param(0)), 1);
    EXPECT_EQ(countLinksTo(target.processor, target.param(5)), 1);
    // The second saved modulator meets no builtIn one and is loaded behind it as usual.
    EXPECT_EQ(target.processor.modList.size(), 2);
}

TEST(ModulationRoad, RecordModsFlagAndAudioSources)
{
    ModTestProcessor proc;
    EXPECT_FALSE(proc.isRecordingMods());
    proc.setRecordMods(true);
    EXPECT_TRUE(proc.isRecordingMods());
    proc.setRecordMods(false);
    EXPECT_FALSE(proc.isRecordingMods());
    EXPECT_EQ(proc.recordLengthParam.getName(20), "Rec Length");
    EXPECT_EQ(proc.recordSyncParam.getName(20), "Rec Sync");

    // Both sources are reported by a processor that was not prepared, with the input before the
    // sidechain.
    const auto sources = proc.getModSources();
    ASSERT_EQ(sources.size(), 2);
    EXPECT_EQ(sources[0], (ModSource{"input", "Input", 0, 0}));
    EXPECT_EQ(sources[1], (ModSource{"sidechain", "Sidechain", 2, 0}));
}
