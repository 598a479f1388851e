/*
 * Tests what modulators share through AutoMod: names, icons, links, per-run states, range
 * handling, recent values, editors and change messages. A block run follows one path: createState
 * makes a state, prepare gives it room, and runBlock fills it, after which the modulator offers
 * its latest state and a strip of recent values. KnownMod supplies a chosen constant level, so
 * outputs can be compared with fixed numbers. Some tests touch things shared beyond a single
 * modulator, such as the default look, the editor maker and the focused modulator, and they put
 * these back or detach from them before ending.
 */
#include "ModulationTestSupport.h"

#include "framework/MySharedData.h"
#include "ui/look/StyleSheet.h"

#include <gtest/gtest.h>

using ovlin::test::KnownMod;

namespace
{
// Installs a look as the default for the scope and puts the previous one back.
struct ScopedDefaultLook
{
    // The initialiser runs before the body, so the old default is noted before it is replaced. The
    // look is not owned and must outlive this object.
    explicit ScopedDefaultLook(juce::LookAndFeel* look) : previous(&juce::LookAndFeel::getDefaultLookAndFeel())
    {
        juce::LookAndFeel::setDefaultLookAndFeel(look);
    }
    ~ScopedDefaultLook() { juce::LookAndFeel::setDefaultLookAndFeel(previous); }
    juce::LookAndFeel* previous;
};

// Compares the bounds and the text form. Two empty paths count as the same, so a caller that needs
// a real icon has to check for emptiness itself.
bool samePath(const juce::Path& a, const juce::Path& b)
{
    return a.isEmpty() == b.isEmpty() && a.getBounds() == b.getBounds() && a.toString() == b.toString();
}

// Only the length is set; the rest of the context keeps its defaults.
AutoMod::BlockContext blockOf(int numSamples)
{
    AutoMod::BlockContext context;
    context.numSamples = numSamples;
    return context;
}
} // namespace

TEST(AutoMod, BlankModulatorStartsEnabledUnreservedWithTheBaseParameters)
{
    AutoMod::Ptr mod = new AutoMod();
    EXPECT_EQ(mod->getType(), AutoMod::EMPTY);
    EXPECT_TRUE(mod->isEnabled());
    EXPECT_FALSE(mod->builtIn);
    EXPECT_EQ(mod->getNumLinks(), 0);
    EXPECT_EQ(mod->getLatestState(), nullptr); // none until it has run

    // Asserted rather than expected, because the lines below index into the parameters.
    ASSERT_EQ(mod->getNumParams(), AutoMod::numBaseParams);
    EXPECT_EQ(mod->getMidiParam(AutoMod::syncParamIndex)->getName(20), "Sync");
    EXPECT_EQ(mod->getMidiParam(AutoMod::rangeParamIndex)->getName(20), "Range");
    EXPECT_EQ(mod->getMidiParam(AutoMod::loopModeParamIndex)->getName(20), "Loop Mode");
    EXPECT_FALSE(mod->isSynced());
    EXPECT_FALSE(mod->isPositiveOnly());
    EXPECT_TRUE(mod->isLooping());
}

TEST(AutoMod, NameIsTheOwnNameElseTheKindLabel)
{
    // Plain numbers instead of the enum's names pin the numbering as well as the labels:
    // reordering the kinds would fail here.
    const struct
    {
        int type;
        const char* label;
    } cases[] = {{0, "Empty"}, {1, "LFO"}, {2, "Env Follower"}, {3, "ADSR"}, {4, "Sequencer"}, {5, "Meta"}, {6, "Curve"}, {7, "MIDI"}, {8, "Audio"}};

    for (const auto& c : cases)
    {
        AutoMod::Ptr mod = AutoMod::createOfType(c.type);
        ASSERT_NE(mod, nullptr) << c.type;
        EXPECT_EQ(mod->getType(), c.type);
        EXPECT_EQ(mod->getName(), c.label) << c.type;
        // Once set, the own name takes the place of the kind's label.
        mod->setName("Wobble");
        EXPECT_EQ(mod->getName(), "Wobble") << c.type;
    }
    // 9 is one past the last kind and -1 lies below the first; both give null instead of falling
    // back to a blank modulator.
    EXPECT_EQ(AutoMod::createOfType(9), nullptr);
    EXPECT_EQ(AutoMod::createOfType(-1), nullptr);
}

TEST(AutoMod, IconsComeFromTheDefaultLookOnlyWhenItIsTheFrameworksLook)
{
    // Declared outside the block, so it is still alive when the scope inside puts the previous
    // look back.
    StyleSheet look;
    {
        ScopedDefaultLook scope(&look);
        // Kinds 2 and 6 share one icon, so this table cannot tell those two apart.
        const struct
        {
            int type;
            const juce::DrawablePath* icon;
        } cases[] = {{0, &look.plusIcon}, {1, &look.sineIcon}, {2, &look.levelTraceIcon}, {3, &look.adsrIcon}, {4, &look.stepsIcon}, {5, &look.powerGoldIcon}, {6, &look.levelTraceIcon}, {7, &look.powerIcon}, {8, &look.speakerIcon}};
        for (const auto& c : cases)
        {
            // Without this check a missing icon would pass, as two empty paths compare equal.
            EXPECT_FALSE(c.icon->getPath().isEmpty()) << c.type;
            EXPECT_TRUE(samePath(AutoMod::getIconForType(c.type), c.icon->getPath())) << c.type;
        }
        EXPECT_TRUE(AutoMod::getIconForType(9).isEmpty());
        EXPECT_TRUE(AutoMod::getIconForType(-3).isEmpty());

        AutoMod::Ptr mod = new AutoMod(AutoMod::ADSR);
        EXPECT_TRUE(samePath(mod->getIcon(), look.adsrIcon.getPath()));
        // getIcon goes by the kind, while getOwnIcon on this plain AutoMod gives the knob although
        // its kind is ADSR.
        EXPECT_TRUE(samePath(mod->getOwnIcon(), look.knobIcon.getPath()));
    }

    // This look is not a StyleSheet, so there are no icons to take and every kind must give an
    // empty path rather than fail.
    juce::LookAndFeel_V4 plain;
    ScopedDefaultLook scope(&plain);
    for (int type = 0; type < AutoMod::numModTypes; ++type)
        EXPECT_TRUE(AutoMod::getIconForType(type).isEmpty()) << type;
}

TEST(AutoMod, LinksMoveTheModLinkCountAndNeverBelowZero)
{
    MidiParam a("A", juce::NormalisableRange<float>(0.0f, 1.0f));
    MidiParam mirror("A mirror", a); // shares a's value object
    auto* value = a.getParam();

    AutoMod::Ptr mod = new KnownMod(0.5f);
    EXPECT_TRUE(mod->addLink(&a, 1.0f));
    EXPECT_TRUE(mod->addLink(&a, 0.5f)); // a second link to the same parameter adds its own share
    EXPECT_TRUE(mod->addLink(&mirror, 0.25f));
    EXPECT_FALSE(mod->addLink(nullptr, 1.0f));
    // The two links to a and the one to its mirror land on the same value object, and the refused
    // null link adds nothing: 3.
    EXPECT_EQ(value->getNumModLinks(), 3);
    EXPECT_TRUE(value->hasAnyModLinks());

    // Links are matched by parameter, not by the value behind it, so the mirror's link stays
    // although it shares a's value.
    EXPECT_EQ(mod->removeLinksTo(&a), 2);
    EXPECT_EQ(value->getNumModLinks(), 1);
    EXPECT_TRUE(mod->removeLink(0));
    // The list is empty by now; an index with no link behind it is reported as false.
    EXPECT_FALSE(mod->removeLink(0));
    EXPECT_EQ(value->getNumModLinks(), 0);

    // Removing more than was added stays at 0.
    value->removeModLink();
    EXPECT_EQ(value->getNumModLinks(), 0);

    // A modulator that goes away takes its links' counts with it.
    {
        // This pointer holds the only reference, so leaving the block destroys the modulator with
        // its link still in place.
        AutoMod::Ptr other = new KnownMod();
        other->addLink(&a, 1.0f);
        EXPECT_EQ(value->getNumModLinks(), 1);
    }
    EXPECT_EQ(value->getNumModLinks(), 0);

    // A non-finite depth contributes nothing.
    mod->addLink(&a, std::numeric_limits<float>::quiet_NaN());
    // All earlier links are gone, so index 0 is the new one. The link itself is kept; only its
    // depth is replaced by 0.
    EXPECT_EQ(mod->getLinks()[0].depth, 0.0f);
}

TEST(AutoMod, AudioModulatorsLinkOnlyToValuesTakingAudioRateModulation)
{
    MidiParam plain("Plain", juce::NormalisableRange<float>(0.0f, 1.0f));
    MidiParam audio("Audio", juce::NormalisableRange<float>(0.0f, 1.0f));
    audio.getParam()->acceptsAudioMod.store(true);

    AutoMod::Ptr audioMod = AutoMod::createOfType(AutoMod::AUDIO);
    EXPECT_FALSE(audioMod->addLink(&plain, 1.0f));
    EXPECT_TRUE(audioMod->addLink(&audio, 1.0f));
    // A refused link must not leave its mark on the parameter's count.
    EXPECT_EQ(plain.getParam()->getNumModLinks(), 0);

    AutoMod::Ptr lfo = AutoMod::createOfType(AutoMod::LFO);
    // The restriction belongs to the audio kind: an LFO may link to the very parameter refused
    // above.
    EXPECT_TRUE(lfo->addLink(&plain, 1.0f));
}

// Syncing gives the state array one state per modulator, prepared for the requested block length,
// and drops the states left over when the list shrinks.
TEST(AutoMod, SyncStatesArrayFollowsTheList)
{
    juce::ReferenceCountedArray<AutoMod> mods;
    juce::ReferenceCountedArray<AutoMod::ModState> states;
    ModListLock listLock, stateLock;

    for (int i = 0; i < 3; ++i)
        mods.add(new AutoMod());
    AutoMod::syncStatesArray(states, mods, listLock, stateLock, 64);
    ASSERT_EQ(states.size(), 3);
    for (auto* state : states)
    {
        EXPECT_TRUE(state->active.load());
        EXPECT_EQ(state->getCapacity(), 64);
    }

    // Remembered to show that a modulator staying in the list keeps the same state object. A new
    // one would lose whatever the state carries from block to block.
    auto* kept = states[0].get();
    mods.removeLast();
    mods.removeLast();
    AutoMod::syncStatesArray(states, mods, listLock, stateLock, 64);
    ASSERT_EQ(states.size(), 1);
    EXPECT_EQ(states[0].get(), kept);
}

TEST(AutoMod, RangeShapesTheOutputAndNonFiniteValuesBecomeZero)
{
    const struct
    {
        float raw;
        int range;
        float expected;
    } cases[] = {
        {0.4f, AutoMod::rangeBipolar, 0.4f},
        {-0.6f, AutoMod::rangeBipolar, -0.6f},
        {-0.6f, AutoMod::rangePositiveOnly, 0.2f},
        {1.0f, AutoMod::rangePositiveOnly, 1.0f},
        {-1.0f, AutoMod::rangePositiveOnly, 0.0f},
        {3.0f, AutoMod::rangeBipolar, 1.0f}, // outputs are limited to -1..1
        {std::numeric_limits<float>::quiet_NaN(), AutoMod::rangeBipolar, 0.0f},
        {std::numeric_limits<float>::infinity(), AutoMod::rangePositiveOnly, 0.5f},
    };

    for (const auto& c : cases)
    {
        juce::ReferenceCountedObjectPtr<KnownMod> mod = new KnownMod(c.raw);
        mod->rangeParam->setParamValue((float) c.range);
        AutoMod::ModState::Ptr state = mod->createState();
        // A state has no room until it is prepared, and without room runBlock writes nothing.
        state->prepare(16);
        mod->runBlock(*state, blockOf(16));
        EXPECT_EQ(state->getNumValues(), 16);
        EXPECT_FLOAT_EQ(state->getValues()[15], c.expected) << c.raw << " range " << c.range;
        EXPECT_FLOAT_EQ(state->getLatestValue(), c.expected);
        // Running a block is what makes the state available from the modulator; before the first
        // run this is null.
        ASSERT_NE(mod->getLatestState(), nullptr);
        EXPECT_FLOAT_EQ(mod->getLatestState()->getLatestValue(), c.expected);
    }
}

TEST(AutoMod, ABlockLongerThanTheStateComputesWhatFits)
{
    juce::ReferenceCountedObjectPtr<KnownMod> mod = new KnownMod(0.25f);
    AutoMod::ModState::Ptr state = mod->createState();
    state->prepare(8);
    mod->runBlock(*state, blockOf(32));
    // The block is cut to the 8 values the state can hold instead of writing past its end.
    EXPECT_EQ(state->getNumValues(), 8);

    AutoMod::ModState::Ptr empty = mod->createState();
    mod->runBlock(*empty, blockOf(32)); // no room: nothing runs, nothing is written
    EXPECT_EQ(empty->getNumValues(), 0);
    // Only the first run reached the kind's own computation; the state without room was turned
    // away before it.
    EXPECT_EQ(mod->blocks.load(), 1);
}

// Each block queues a single value for the strip, whatever its length. Reading moves the queue
// into a fixed-size history only once at least three values wait, and new values enter at its end.
TEST(AutoMod, LatestDataMovesQueuedValuesOnlyFromThreeOn)
{
    juce::ReferenceCountedObjectPtr<KnownMod> mod = new KnownMod();
    AutoMod::ModState::Ptr state = mod->createState();
    state->prepare(4);

    auto runWith = [&](float level)
    {
        mod->level.store(level);
        mod->runBlock(*state, blockOf(4));
    };

    runWith(0.1f);
    runWith(0.2f);
    auto data = mod->getLatestData();
    // The size is full from the start: places not yet filled hold 0.
    ASSERT_EQ(data.size(), AutoMod::latestDataSize);
    for (auto v : data)
        EXPECT_EQ(v, 0.0f); // two waiting values stay queued

    runWith(0.3f);
    data = mod->getLatestData();
    ASSERT_EQ(data.size(), AutoMod::latestDataSize);
    // The two values held back earlier were not lost; they arrive together with the third, in the
    // order they were made.
    EXPECT_FLOAT_EQ(data[AutoMod::latestDataSize - 3], 0.1f);
    EXPECT_FLOAT_EQ(data[AutoMod::latestDataSize - 2], 0.2f);
    EXPECT_FLOAT_EQ(data[AutoMod::latestDataSize - 1], 0.3f);
    EXPECT_EQ(data[0], 0.0f);

    // The ring keeps the 70 newest, oldest first.
    for (int i = 0; i < 100; ++i)
        runWith((float) i / 100.0f);
    data = mod->getLatestData();
    // The runs give 0.00 to 0.99. The newest 70 begin at run 30, hence 0.30 in front and 0.99 at
    // the end.
    EXPECT_FLOAT_EQ(data[0], 0.30f);
    EXPECT_FLOAT_EQ(data[AutoMod::latestDataSize - 1], 0.99f);
}

namespace
{
// Returns a new component that the caller has to delete.
juce::Component* makeLabelEditor(AutoMod& mod)
{
    return new juce::Label({}, mod.getName());
}
} // namespace

TEST(AutoMod, EditorHookGivesNothingUntilEditorsAreRegisteredAndNeverForMetaOrMidi)
{
    AutoMod::Ptr blank = new AutoMod();
    AutoMod::Ptr meta = AutoMod::createOfType(AutoMod::META);
    AutoMod::Ptr midi = AutoMod::createOfType(AutoMod::MIDI);

    // The maker is static, so one registered elsewhere in the same process could still be set;
    // clearing it gives a known start.
    AutoMod::setEditorMaker(nullptr);
    EXPECT_EQ(blank->getEditor(), nullptr);

    AutoMod::setEditorMaker(&makeLabelEditor);
    // The caller owns the editor, so it goes straight into a unique_ptr.
    std::unique_ptr<juce::Component> editor(blank->getEditor());
    ASSERT_NE(editor, nullptr);
    // A maker is registered at this point, so the null comes from the kind itself.
    EXPECT_EQ(meta->getEditor(), nullptr);
    EXPECT_EQ(midi->getEditor(), nullptr);
    // Taken out again so that later tests in this process do not find it.
    AutoMod::setEditorMaker(nullptr);
}

TEST(AutoMod, EnabledChangeSendsTheModulatorsChangeMessage)
{
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    AutoMod::Ptr mod = new AutoMod();
    mod->addChangeListener(&counter);
    mod->setEnabled(true); // unchanged
    // Change messages are normally delivered later by the message loop. Dispatching by hand
    // delivers a waiting one now, so the count can be checked at once.
    mod->dispatchPendingMessages();
    EXPECT_EQ(counter.count, 0);
    mod->setEnabled(false);
    mod->dispatchPendingMessages();
    EXPECT_EQ(counter.count, 1);
    EXPECT_FALSE(mod->isEnabled());
    mod->removeChangeListener(&counter);
}

TEST(AutoMod, FocusedModulatorChangesOnlyWhenItDiffers)
{
    // All users of this pointer type share one object, so its state may come from other code and
    // it can outlive this test.
    juce::SharedResourcePointer<MySharedData> shared;
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    // Delivers anything still waiting before the listener is added; otherwise an older message
    // could be counted as the first change.
    shared->dispatchPendingMessages();
    shared->addChangeListener(&counter);

    AutoMod::Ptr mod = new AutoMod();
    shared->setFocusedMod(mod.get());
    shared->dispatchPendingMessages();
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(shared->focusedMod.get(), mod.get());

    // The same modulator again: no message, so the count stays at 1.
    shared->setFocusedMod(mod.get());
    shared->dispatchPendingMessages();
    EXPECT_EQ(counter.count, 1);

    // Clearing the focus is a change like any other and is announced.
    shared->setFocusedMod(nullptr);
    shared->dispatchPendingMessages();
    EXPECT_EQ(counter.count, 2);
    EXPECT_EQ(shared->focusedMod.get(), nullptr);

    // A focused modulator that goes away leaves no dangling focus.
    shared->setFocusedMod(mod.get());
    // This was the last reference: being focused does not keep a modulator alive, and the focus
    // turns null when it is destroyed.
    mod = nullptr;
    EXPECT_EQ(shared->focusedMod.get(), nullptr);
    // The counter lives on the stack while the shared object may live on, so the listener has to
    // be removed before the test returns.
    shared->removeChangeListener(&counter);
}
