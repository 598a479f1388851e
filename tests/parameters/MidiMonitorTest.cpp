/*
 * Checks the ring that keeps recent MIDI messages and the monitor component that lists them.
 * Messages enter through push, readSince copies them out oldest first from a given position, and
 * the monitor shows them newest first after refresh or by its own timer. The monitor and the
 * handler share one ring for the whole process, so its tests allow for messages left by others,
 * while the ring tests use a ring of their own.
 */
#include "parameters/MidiMonitor.h"
#include "MidiTestSupport.h"
#include "ParameterTestSupport.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
using namespace ovlin::test;

std::vector<juce::MidiMessage> readAll(const RecentMidiMessages& ring, std::uint64_t from = 0)
{
    juce::Array<juce::MidiMessage> messages;
    ring.readSince(from, messages);
    return {messages.begin(), messages.end()};
}

// Calls mouseDown directly with a made-up event, so no window is needed. The x position is fixed
// because the rows depend on y alone.
void clickAt(juce::Component& c, float y)
{
    const juce::Point<float> at{10.0f, y};
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), at, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at, now, 1, false);
    c.mouseDown(e);
}

TEST(RecentMidiMessages, KeepsTheLastMessagesOldestFirst)
{
    RecentMidiMessages ring;
    // Ten more pushes than fit, so the ones with values 0 to 9 are overwritten and 10 becomes the
    // oldest. The last expectation needs capacity + 9 to stay below 128, where the controller
    // value would wrap.
    for (int i = 0; i < RecentMidiMessages::capacity + 10; ++i)
        ring.push(cc(1, 1, i % 128).data(), 3);

    // The total counts pushes, not messages still held, which lets readers use it as a position.
    EXPECT_EQ(ring.getTotalCount(), (std::uint64_t) RecentMidiMessages::capacity + 10);
    const auto messages = readAll(ring);
    ASSERT_EQ((int) messages.size(), RecentMidiMessages::capacity);
    EXPECT_EQ(messages.front().getControllerValue(), 10);
    EXPECT_EQ(messages.back().getControllerValue(), RecentMidiMessages::capacity + 9);

    juce::Array<juce::MidiMessage> none;
    // Reading from the end returns the same position and adds nothing, so a reader can poll
    // repeatedly.
    EXPECT_EQ(ring.readSince(ring.getTotalCount(), none), ring.getTotalCount());
    EXPECT_TRUE(none.isEmpty());
}

TEST(RecentMidiMessages, TwoByteMessagesKeepTheirLength)
{
    RecentMidiMessages ring;
    // 0xc3 holds channel 3 counted from zero, which juce::MidiMessage reports as 4.
    const MidiBytes program{0xc3, 0x05};
    ring.push(program.data(), 2);
    const auto messages = readAll(ring);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].isProgramChange());
    EXPECT_EQ(messages[0].getChannel(), 4);
    EXPECT_EQ(messages[0].getProgramChangeNumber(), 5);
}

TEST(RecentMidiMessages, ConcurrentWritersLoseNothingTheRingStillHolds)
{
    RecentMidiMessages ring;
    // Two writers push 40 messages together, and the ring must hold at least that many or older
    // ones would be overwritten and the count would fail.
    constexpr int perWriter = 20;
    std::thread a([&]
                  { for (int i = 0; i < perWriter; ++i) ring.push(noteOn(1, i, 1).data(), 3); });
    std::thread b([&]
                  { for (int i = 0; i < perWriter; ++i) ring.push(noteOn(2, i, 1).data(), 3); });
    a.join();
    b.join();

    const auto messages = readAll(ring);
    ASSERT_EQ((int) messages.size(), 2 * perWriter);
    // The channel tells the writers apart: 20 of 40 on channel 1 leaves 20 for the other writer,
    // so neither replaced the other's entries.
    int channelOne = 0;
    for (const auto& m : messages)
        channelOne += m.getChannel() == 1 ? 1 : 0;
    EXPECT_EQ(channelOne, perWriter);
}

TEST(MidiMonitor, ListsNewestFirstAndSelectsTheClickedRow)
{
    juce::SharedResourcePointer<RecentMidiMessages> ring;
    MidiMonitor monitor;
    monitor.setSize(200, 200);
    monitor.refresh(); // whatever other tests left in the process's ring
    // The rows already listed, needed below because the shared ring may not start empty.
    const int before = monitor.getNumMessages();

    EXPECT_FALSE(monitor.hasSelectedMessage());
    // Without a selection the monitor returns a message that is neither a controller nor a note,
    // so callers can ask for it before a click.
    EXPECT_FALSE(monitor.getSelectedMessage().isController());
    EXPECT_FALSE(monitor.getSelectedMessage().isNoteOnOrOff());

    ring->push(midiBuffer({cc(1, 7, 1), noteOn(1, 60, 100), pitchWheel(1, 0)}));
    monitor.refresh();
    // The list stops growing at maxMessages, so three new messages add fewer than three rows once
    // it is nearly full.
    ASSERT_EQ(monitor.getNumMessages(), juce::jmin(MidiMonitor::maxMessages, before + 3));
    EXPECT_TRUE(monitor.getMessage(0).isPitchWheel());
    EXPECT_TRUE(monitor.getMessage(1).isNoteOn());
    EXPECT_TRUE(monitor.getMessage(2).isController());

    struct Click
    {
        int y;
        bool selectsNote;
    };
    // Rows are 22 px: y 22..43 is row 1, the note.
    for (const auto& click : {Click{22, true}, Click{43, true}})
    {
        clickAt(monitor, (float) click.y);
        ASSERT_TRUE(monitor.hasSelectedMessage());
        EXPECT_EQ(monitor.getSelectedMessage().isNoteOn(), click.selectsNote) << click.y;
    }

    // A click below the last row keeps the selection.
    clickAt(monitor, 22.0f * (float) MidiMonitor::maxMessages + 5.0f);
    EXPECT_TRUE(monitor.getSelectedMessage().isNoteOn());

    // New messages push the rows down; the selected message stays the same message.
    ring->push(midiBuffer({cc(2, 1, 1)}));
    monitor.refresh();
    EXPECT_TRUE(monitor.getMessage(0).isController());
    // The note has moved from row 1 to row 2, so a selection stored as a row number would now give
    // the pitch wheel.
    EXPECT_TRUE(monitor.getSelectedMessage().isNoteOn());

    // Paints headless without a look installed.
    juce::Image image(juce::Image::ARGB, 200, 200, true);
    juce::Graphics g(image);
    monitor.paintEntireComponent(g, false);
    EXPECT_EQ(image.getPixelAt(199, 199).getAlpha(), 255) << "the background is filled";
}

TEST(MidiMonitor, ItsTimerReadsWhatTheHandlerPushes)
{
    MidiParam p("p", {0.0f, 1.0f});
    MidiRoad road{&p};
    MidiMonitor monitor;
    // Reads the backlog first, so what is awaited below is the new message. No refresh follows,
    // which leaves the update to the timer.
    monitor.refresh();

    // Channel 7 marks this message, so the wait ends when it reaches the top row and not on an
    // older entry.
    road.run({noteOn(7, 1, 2)});
    EXPECT_TRUE(pumpMessagesUntil([&]
                                  { return monitor.getNumMessages() > 0 && monitor.getMessage(0).getChannel() == 7; },
                                  1000));
}
} // namespace
