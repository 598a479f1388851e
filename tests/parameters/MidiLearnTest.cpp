/*
 * Feeds raw MIDI bytes through a handler into parameters and checks how mappings are learned,
 * matched, scaled and cleared. Control runs in two stages: road.run processes a block, which
 * stores new values and parks a learned message at once, and deliverPendingChanges then adopts the
 * parked message and tells the listeners. Tests that look at listener events, or at
 * getMappedMessages after learning, therefore deliver first, while tests that read the parameter
 * value need not. Mappings made directly with mapMidiCommand skip the parking stage.
 */
#include "MidiTestSupport.h"
#include "ParameterTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace ovlin::test;
using Event = RecordingParameterListener::Event;

// Divisors that turn a MIDI position into 0..1. A coarse and a fine part both at their top give
// 127 * 128 + 127 = 16383.
constexpr float sevenBit = 127.0f, fourteenBit = 16383.0f;

TEST(MidiLearn, AnArmedParameterLearnsTheNextControllerAndTheFollowingOneMovesIt)
{
    MidiParam cutoff("Cutoff", {0.0f, 100.0f});
    MidiParam other("Other", {0.0f, 100.0f});
    MidiRoad road{&cutoff, &other};
    RecordingParameterListener host;
    cutoff.addListener(&host);

    cutoff.mapNextMidi();
    EXPECT_TRUE(cutoff.isMidiLearnEnabled());

    // Learning uses up the armed state, so one message both disarms cutoff and marks it as mapped,
    // before the mapping appears in its list.
    road.run({cc(1, 7, 30)});
    EXPECT_FALSE(cutoff.isMidiLearnEnabled());
    EXPECT_TRUE(cutoff.isMappedToMidi());
    EXPECT_FALSE(other.isMappedToMidi());
    EXPECT_FLOAT_EQ(cutoff.getParamValue(), 0.0f) << "the learned message itself does not move the value";

    // Moves the parked message into the mapping list; indexing the list before this call would
    // find nothing there.
    road.handler.deliverPendingChanges();
    ASSERT_EQ(cutoff.getMappedMessages().size(), 1);
    const auto& learned = cutoff.getMappedMessages()[0]->getMessage();
    EXPECT_TRUE(learned.isController());
    EXPECT_EQ(learned.getControllerNumber(), 7);
    EXPECT_EQ(learned.getChannel(), 1);
    EXPECT_FALSE(cutoff.getMappedMessages()[0]->isFine());

    road.run({cc(1, 7, 127)});
    EXPECT_FLOAT_EQ(cutoff.getParamValue(), 100.0f) << "stored on the audio thread at once";
    EXPECT_FLOAT_EQ(other.getParamValue(), 0.0f);
    EXPECT_EQ(host.count(Event::value), 0) << "the host hears of it on the message thread";

    road.handler.deliverPendingChanges();
    ASSERT_EQ(host.count(Event::value), 1);
    // Listeners get the normalised value, so 100 in the range 0..100 arrives as 1.0.
    EXPECT_FLOAT_EQ(host.events.back().newValue, 1.0f);

    road.handler.deliverPendingChanges(); // delivered once only
    EXPECT_EQ(host.count(Event::value), 1);

    road.run({cc(1, 7, 64)});
    // 64 of 127 steps over a range of 100 gives about 50.39, not exactly half.
    EXPECT_NEAR(cutoff.getParamValue(), 100.0f * 64.0f / sevenBit, 1.0e-4f);
    // host is declared after cutoff and is destroyed first, so it must be unregistered here or
    // cutoff would keep a dangling pointer.
    cutoff.removeListener(&host);
}

TEST(MidiLearn, ALearnedMappingDrivesTheValueBeforeItIsAdopted)
{
    MidiParam p("p", {0.0f, 1.0f});
    MidiRoad road{&p};
    p.mapNextMidi();

    // Both messages sit in one block. The first is learned and the second already drives the value
    // to 127 / 127 = 1, although the mapping list stays empty until delivery.
    road.run({cc(3, 20, 5), cc(3, 20, 127)});
    EXPECT_FLOAT_EQ(p.getParamValue(), 1.0f);
    EXPECT_TRUE(p.getMappedMessages().isEmpty());

    road.handler.deliverPendingChanges();
    EXPECT_EQ(p.getMappedMessages().size(), 1);
}

TEST(MidiLearn, TheOwnerListenersAndLinkedParametersHearMidiChangesOnTheMessageThread)
{
    MidiParam p("p", {0.0f, 10.0f});
    MidiParam mirror("mirror", p);
    RecordingParameterListener owner, mirrorOwner;
    CountingChangeListener changes;
    p.setOwnerListener(&owner);
    mirror.setOwnerListener(&mirrorOwner);
    p.addChangeListener(&changes);
    // Flushes notifications still queued from the setup, so that the count reset below starts from
    // a quiet state.
    pumpPendingMessages();
    changes.count = 0;

    // mirror is left out of the handler on purpose: it can hear of the change only through its
    // link to p.
    MidiRoad road{&p};
    // The data value 0 in a mapping is just a sample; channel and controller number are what later
    // messages are matched by.
    MidiMessageParsed mapping(message(cc(1, 1, 0)), nullptr);
    p.mapMidiCommand(mapping);
    road.run({cc(1, 1, 127)});
    EXPECT_FLOAT_EQ(mirror.getParamValue(), 10.0f) << "one shared value";
    EXPECT_EQ(owner.count(Event::value), 0);

    road.handler.deliverPendingChanges();
    EXPECT_EQ(owner.count(Event::value), 1);
    EXPECT_EQ(mirrorOwner.count(Event::value), 1);
    // The change listener is called through the message loop rather than directly by the delivery,
    // so the loop has to be pumped.
    EXPECT_TRUE(pumpMessagesUntil([&]
                                  { return changes.count > 0; }));
    p.removeChangeListener(&changes);
}

TEST(MidiLearn, TheHandlersTimerDeliversOnItsOwnOnceStarted)
{
    MidiParam p("p", {0.0f, 1.0f});
    MidiRoad road{&p};
    RecordingParameterListener host;
    p.addListener(&host);
    EXPECT_FALSE(road.handler.isRunning()) << "the owner starts it once its parameters are complete";
    road.handler.start();

    p.mapNextMidi();
    // The first block is learned and the second moves the value. Nothing calls
    // deliverPendingChanges here, so both results can reach the message thread only by the
    // handler's timer.
    road.run({cc(1, 2, 0)});
    road.run({cc(1, 2, 127)});
    // Waits for the value event and the adopted mapping together, since seeing one does not prove
    // the other.
    EXPECT_TRUE(pumpMessagesUntil([&]
                                  { return host.count(Event::value) == 1 && p.getMappedMessages().size() == 1; }));
    road.handler.stop();
    EXPECT_FALSE(road.handler.isRunning());
    p.removeListener(&host);
}

// Coarse controller 1 and fine controller 33 form a 14-bit pair once 33 is marked fine.
TEST(MidiLearn, FourteenBitPairsWithTheFineFlag)
{
    MidiParam p("p", {0.0f, 1.0f});
    MidiRoad road{&p};
    // MIDI pairs coarse controllers 0..31 with fine controllers 32 higher, hence 1 and 33.
    MidiMessageParsed coarse(message(cc(1, 1, 0)), nullptr), fine(message(cc(1, 33, 0)), nullptr);
    ASSERT_TRUE(p.mapMidiCommand(coarse));
    ASSERT_TRUE(p.mapMidiCommand(fine));

    // Unflagged, both are ordinary 7-bit controllers.
    road.run({cc(1, 33, 127)});
    EXPECT_FLOAT_EQ(p.getParamValue(), 1.0f);

    // The message passed in carries value 99 while the mapping was made with 0, so a lookup that
    // compared whole messages would fail here.
    ASSERT_TRUE(p.setAsFineMessage(message(cc(1, 33, 99)), true)) << "matched by controller, not by value";
    EXPECT_TRUE(p.getMappedMessages()[1]->isFine());
    EXPECT_FALSE(p.getMappedMessages()[0]->isFine());
    EXPECT_FALSE(p.setAsFineMessage(message(cc(2, 33, 0)), true)) << "another channel is another controller";

    // One message and the value expected after it. The steps build on each other, because a fine
    // message is combined with the coarse value that came before it.
    struct Step
    {
        MidiBytes event;
        float expected;
        const char* label;
    };
    // For example, coarse 64 gives 64 * 128 = 8192, or about 0.50003 of the range; fine 100 then
    // makes it 8292, or about 0.50613. Coarse 65 drops that fine part and starts again from 8320.
    const Step steps[] = {
        {cc(1, 1, 64), 64.0f * 128.0f / fourteenBit, "coarse alone: the high 7 bits"},
        {cc(1, 33, 100), (64.0f * 128.0f + 100.0f) / fourteenBit, "fine adds the low 7 bits"},
        {cc(1, 33, 5), (64.0f * 128.0f + 5.0f) / fourteenBit, "fine again keeps the coarse part"},
        {cc(1, 1, 65), 65.0f * 128.0f / fourteenBit, "a new coarse value resets the fine part"},
        {cc(1, 33, 127), (65.0f * 128.0f + 127.0f) / fourteenBit, "fine on the new coarse value"},
        {cc(1, 1, 127), 127.0f * 128.0f / fourteenBit, "top coarse"},
        {cc(1, 33, 127), 1.0f, "top of the 14-bit range"},
        {cc(1, 1, 0), 0.0f, "bottom"},
    };
    for (const auto& step : steps)
    {
        road.run({step.event});
        EXPECT_NEAR(p.getParamValue(), step.expected, 1.0e-6f) << step.label;
    }

    // Clearing the flag changes the scale of the coarse controller: 127 now gives 127 / 127 = 1,
    // where the pair gave 127 * 128 / 16383, about 0.992.
    p.setAsFineMessage(message(cc(1, 33, 0)), false);
    road.run({cc(1, 1, 127)});
    EXPECT_FLOAT_EQ(p.getParamValue(), 1.0f) << "without a fine mapping the coarse controller is 7-bit again";
}

// Notes follow the parameter's button mode.
TEST(MidiLearn, NotesFollowTheButtonMode)
{
    struct Step
    {
        MidiBytes event;
        float expected;
    };
    // One button mode with a message sequence played on a fresh parameter. Each expected value
    // depends on the state left by the steps before it.
    struct Case
    {
        int buttonMode;
        std::vector<Step> steps;
        const char* label;
    };
    // In the toggle row the velocities 100, 10 and 1 differ to show that they do not matter: three
    // note-ons give 1, 0, 1. In mode 0 velocity 64 gives 64 / 127, about 0.504.
    const std::vector<Case> cases = {
        {1, {{noteOn(1, 60, 100), 1.0f}, {noteOff(1, 60), 1.0f}, {noteOn(1, 60, 10), 0.0f}, {noteOff(1, 60), 0.0f}, {noteOn(1, 60, 1), 1.0f}}, "toggle: note-on flips, note-off is ignored"},
        {2, {{noteOn(1, 60, 100), 1.0f}, {noteOff(1, 60), 0.0f}, {noteOn(1, 60, 1), 1.0f}, {noteOn(1, 60, 0), 0.0f}}, "momentary: on while held; velocity 0 is a note-off"},
        {0, {{noteOn(1, 60, 127), 1.0f}, {noteOn(1, 60, 64), 64.0f / sevenBit}, {noteOff(1, 60), 0.0f}}, "mode 0: the value follows the velocity"},
    };

    for (const auto& c : cases)
    {
        MidiParam p("p", {0.0f, 1.0f});
        // Mode 0 has to stay continuous, since a fraction such as 0.504 could not survive on a
        // parameter limited to whole numbers.
        if (c.buttonMode != 0)
            p.setWholeNumbers(true);
        p.setButtonMode(c.buttonMode);
        MidiRoad road{&p};
        MidiMessageParsed mapping(message(noteOn(1, 60, 100)), nullptr);
        ASSERT_TRUE(p.mapMidiCommand(mapping));

        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            road.run({c.steps[i].event});
            EXPECT_NEAR(p.getParamValue(), c.steps[i].expected, 1.0e-6f) << c.label << ", step " << i;
        }

        // One note differs in number and the other in channel, so a match on just one of the two
        // would move the value away from the last step's result.
        road.run({noteOn(1, 61, 100), noteOn(2, 60, 100)});
        EXPECT_NEAR(p.getParamValue(), c.steps.back().expected, 1.0e-6f) << c.label << ": other notes and channels do nothing";
    }
}

TEST(MidiLearn, ALearnedNoteMatchesItsNoteOffToo)
{
    MidiParam p("p", {0.0f, 1.0f});
    // In momentary mode the note-off has a visible effect, a return to 0, which shows whether it
    // was matched.
    p.setButtonMode(2);
    MidiRoad road{&p};

    p.mapNextMidi();
    road.run({noteOff(4, 40)}); // a note-off is the tail of an earlier note: not learned
    EXPECT_TRUE(p.isMidiLearnEnabled());
    // This note-on is taken as the mapping; the same note has to be sent again below to drive the
    // value.
    road.run({noteOn(4, 40, 90)});
    EXPECT_FALSE(p.isMidiLearnEnabled());

    road.run({noteOn(4, 40, 90)});
    EXPECT_FLOAT_EQ(p.getParamValue(), 1.0f);
    // The mapping was learned from a note-on, yet it has to match the note-off of the same note
    // and channel, or a held button would never be released.
    road.run({noteOff(4, 40)});
    EXPECT_FLOAT_EQ(p.getParamValue(), 0.0f);
}

TEST(MidiLearn, PitchWheelGivesItsFourteenBitPosition)
{
    MidiParam p("Bend", {-12.0f, 12.0f});
    MidiRoad road{&p};
    p.mapNextMidi();
    // The position is irrelevant while learning, because the mapping stands for the whole wheel of
    // channel 2.
    road.run({pitchWheel(2, 8192)});
    road.handler.deliverPendingChanges();
    ASSERT_EQ(p.getMappedMessages().size(), 1);
    EXPECT_TRUE(p.getMappedMessages()[0]->getMessage().isPitchWheel());

    struct Step
    {
        int position;
        float expected;
    };
    // The wheel has an even number of positions and so no exact middle: 8192 gives -12 + 24 * 8192
    // / 16383, about 0.0007 rather than 0. It comes last so that the check on another channel
    // starts from a value that position 0 would change to -12.
    for (const auto& step : {Step{0, -12.0f}, Step{16383, 12.0f}, Step{8192, -12.0f + 24.0f * 8192.0f / fourteenBit}})
    {
        road.run({pitchWheel(2, step.position)});
        EXPECT_NEAR(p.getParamValue(), step.expected, 1.0e-4f) << step.position;
    }

    road.run({pitchWheel(3, 0)});
    EXPECT_NEAR(p.getParamValue(), -12.0f + 24.0f * 8192.0f / fourteenBit, 1.0e-4f) << "another channel";
}

TEST(MidiLearn, InversionFlipsEveryKindOfMapping)
{
    MidiParam p("p", {0.0f, 100.0f});
    MidiRoad road{&p};
    MidiMessageParsed controller(message(cc(1, 7, 0)), nullptr), wheel(message(pitchWheel(1, 0)), nullptr), note(message(noteOn(1, 36, 1)), nullptr);
    p.mapMidiCommand(controller);
    p.mapMidiCommand(wheel);
    p.mapMidiCommand(note);
    // Inversion belongs to the parameter and not to a mapping, so setting it after the three
    // mappings still affects them all.
    p.setInverted(true);

    struct Step
    {
        MidiBytes event;
        float expectedPlain;
        const char* label;
    };
    // The plain value runs backwards: controller 127 gives 100 * (1 - 127 / 127) = 0 and
    // controller 0 gives 100. The note-off counts as velocity 0 and so ends at 100.
    const Step steps[] = {
        {cc(1, 7, 127), 0.0f, "controller top"},
        {cc(1, 7, 0), 100.0f, "controller bottom"},
        {pitchWheel(1, 16383), 0.0f, "wheel top"},
        {noteOn(1, 36, 127), 0.0f, "note at full velocity"},
        {noteOff(1, 36), 100.0f, "note off"},
    };
    for (const auto& step : steps)
    {
        road.run({step.event});
        EXPECT_NEAR(p.getParamValue(), step.expectedPlain, 1.0e-4f) << step.label;
    }
    // The last step left the plain value at 100, which inversion turns into 1 - 100 / 100 = 0 as
    // the normalised value.
    EXPECT_FLOAT_EQ(p.getValue(), 0.0f) << "the host sees the inverted position";
}

TEST(MidiLearn, MalformedAndUnexpectedMessagesChangeNothing)
{
    MidiParam p("p", {0.0f, 100.0f});
    MidiRoad road{&p};
    MidiMessageParsed controller(message(cc(1, 7, 0)), nullptr), note(message(noteOn(1, 60, 1)), nullptr);
    p.mapMidiCommand(controller);
    p.mapMidiCommand(note);
    // 50 lies away from both ends, so a message wrongly taken as controller 7 or note 60 at value
    // 0 or 127 would show up.
    p.setParamValue(50.0f);

    // reachesMonitor says whether the handler records the message among the recent ones, and
    // learnable whether an armed parameter could take it. The two differ: a program change is
    // recorded but cannot be learned.
    struct Case
    {
        MidiBytes bytes;
        bool reachesMonitor, learnable;
        const char* label;
    };
    // Several entries reuse the mapped numbers, 0x07 for the controller and 0x3c (60) for the
    // note, so that a match on the data bytes without the status byte would be caught.
    const Case cases[] = {
        {cc(2, 7, 127), true, true, "the mapped controller on another channel"},
        {cc(1, 8, 127), true, true, "another controller"},
        {noteOn(1, 7, 127), true, true, "a note with the controller's number"},
        {noteOn(16, 60, 127), true, true, "the mapped note on another channel"},
        {{0xc0, 0x07}, true, false, "program change"},
        {{0xa0, 0x3c, 0x7f}, true, false, "polyphonic aftertouch of the mapped note"},
        {{0xd0, 0x7f}, true, false, "channel pressure"},
        {{0xf0, 0xb0, 0x07, 0x7f, 0xf7}, false, false, "system exclusive carrying the controller's bytes"},
        {{0xf0, 0xb0, 0x07, 0x7f}, false, false, "unterminated system exclusive"},
        {{0xb0, 0x07}, false, false, "truncated controller (a lost running-status byte)"},
        {{0xb0, 0x07, 0x90}, false, false, "a status byte where the value should be"},
        {{0xf8}, false, false, "clock"},
        {{0xff}, false, false, "reset"},
    };

    for (const auto& c : cases)
    {
        // Compared as a difference, because the recent messages are shared by the whole process
        // and the total includes what other tests pushed.
        const auto before = road.handler.getRecentMessages().getTotalCount();
        road.run({c.bytes});
        EXPECT_FLOAT_EQ(p.getParamValue(), 50.0f) << c.label;
        EXPECT_EQ(road.handler.getRecentMessages().getTotalCount() - before, c.reachesMonitor ? 1u : 0u) << c.label;
    }

    // An armed parameter learns none of the ones that cannot drive it.
    p.mapNextMidi();
    // The learnable entries are skipped here, since the first of them would disarm the parameter
    // and hide a wrong result from the rest.
    for (const auto& c : cases)
        if (!c.learnable)
            road.run({c.bytes});
    EXPECT_TRUE(p.isMidiLearnEnabled());
    road.handler.deliverPendingChanges();
    // Still the controller and the note mapped at the top, with nothing parked and then adopted.
    EXPECT_EQ(p.getMappedMessages().size(), 2);
}

TEST(MidiLearn, EveryArmedParameterLearnsTheSameMessage)
{
    MidiParam a("a", {0.0f, 1.0f}), b("b", {0.0f, 1.0f}), c("c", {0.0f, 1.0f});
    MidiRoad road{&a, &b, &c};
    a.mapNextMidi();
    b.mapNextMidi();
    // Both controllers arrive in one block. Learning 74 in a does not use the message up for b,
    // and both are disarmed before 71 comes.
    road.run({cc(5, 74, 10), cc(5, 71, 127)});
    road.handler.deliverPendingChanges();

    for (auto* p : {&a, &b})
    {
        ASSERT_EQ(p->getMappedMessages().size(), 1);
        EXPECT_EQ(p->getMappedMessages()[0]->getMessage().getControllerNumber(), 74) << "the first message, not the second";
    }
    EXPECT_FALSE(c.isMappedToMidi());
}

TEST(MidiLearn, MapMidiCommandTakesNotesControllersAndTheWheelOnce)
{
    MidiParam p("p", {0.0f, 1.0f});
    struct Case
    {
        MidiBytes bytes;
        bool accepted;
        const char* label;
    };
    // The order matters, because a refusal as a duplicate depends on the rows above: the note-off
    // of 60 is refused since its note-on is already mapped, while the note-off of 61 is new. Five
    // rows are accepted.
    const Case cases[] = {
        {cc(1, 7, 10), true, "controller"},
        {cc(1, 7, 90), false, "the same controller with another value"},
        {cc(2, 7, 90), true, "the same controller on another channel"},
        {noteOn(1, 60, 100), true, "note-on"},
        {noteOff(1, 60), false, "the note-off of a mapped note"},
        {noteOff(1, 61), true, "a note-off of another note"},
        {pitchWheel(1, 0), true, "pitch wheel"},
        {{0xc0, 0x07}, false, "program change"},
        {{0xd0, 0x10}, false, "channel pressure"},
    };
    int expectedCount = 0;
    for (const auto& c : cases)
    {
        MidiMessageParsed mapping(message(c.bytes), nullptr);
        EXPECT_EQ(p.mapMidiCommand(mapping), c.accepted) << c.label;
        expectedCount += c.accepted ? 1 : 0;
        EXPECT_EQ(p.getMappedMessages().size(), expectedCount) << c.label;
    }

    MidiMessageParsed sysex(juce::MidiMessage::createSysExMessage("abc", 3), nullptr);
    EXPECT_FALSE(p.mapMidiCommand(sysex));
    // An empty pointer is refused with false like an unsuitable message, so callers may pass one
    // on.
    EXPECT_FALSE(p.mapMidiCommand(std::unique_ptr<MidiMessageParsed>()));
}

TEST(MidiLearn, ClearMapForgetsMidiAndKeyMappingsAndAParkedOne)
{
    MidiParam p("p", {0.0f, 1.0f});
    MidiRoad road{&p};
    MidiMessageParsed mapping(message(cc(1, 7, 10)), nullptr);
    p.mapMidiCommand(mapping);
    p.enableKeyLearn(true);
    p.handleKeyPress(juce::KeyPress('q'), true);
    // Arms p a second time while controller 7 is mapped, so that both an adopted and a parked
    // mapping exist when the map is cleared.
    p.mapNextMidi();
    road.run({cc(1, 9, 10)}); // parked, not yet adopted
    ASSERT_TRUE(p.isMappedToKey());

    p.clearMap();
    EXPECT_FALSE(p.isMappedToMidi());
    EXPECT_FALSE(p.isMappedToKey());
    EXPECT_EQ(p.getMappedKey().getKeyCode(), 0);
    // If clearMap left the parked controller 9 behind, this delivery would bring it back after the
    // user had cleared everything.
    road.handler.deliverPendingChanges();
    EXPECT_TRUE(p.getMappedMessages().isEmpty());

    // Both the adopted and the parked controller are sent at full scale; a surviving mapping would
    // move the value from 0 to 1.
    road.run({cc(1, 7, 127), cc(1, 9, 127)});
    EXPECT_FLOAT_EQ(p.getParamValue(), 0.0f);
}

TEST(MidiLearn, MidiMessageParsedKeepsItsMessageDeviceAndFineFlag)
{
    MidiMessageParsed m(message(cc(3, 11, 40)), juce::String("Pad Controller"));
    m.setFine(true);
    const MidiMessageParsed copy(m);
    EXPECT_TRUE(copy.isFine());
    EXPECT_EQ(copy.getDeviceName(), "Pad Controller");
    EXPECT_EQ(copy.getFields().channel, 3);
    EXPECT_EQ(copy.getFields().number, 11);
    // matches ignores the value, 0 against 40, but not the channel, as the next check shows.
    EXPECT_TRUE(copy.matches(message(cc(3, 11, 0))));
    EXPECT_FALSE(copy.matches(message(cc(4, 11, 40))));

    // A null input device is allowed and gives an empty name.
    const MidiMessageParsed noDevice(message(noteOn(1, 1, 1)), static_cast<const juce::MidiInput*>(nullptr));
    EXPECT_TRUE(noDevice.getDeviceName().isEmpty());
}
} // namespace
