/*
 * Drives lanes of timed notes through editing, grid moves, MIDI export and scene storage,
 * comparing the resulting beats with hand-worked values. Notes enter through addNoteOn as start,
 * length and velocity, and are then cut, moved or erased in place. A MidiClip reaches its lanes
 * through pointers, so edits made through the clip show up in the lanes themselves. Scenes travel
 * through a juce::ValueTree whose contents may be incomplete or malformed, and loading either
 * replaces the lane's notes or refuses and leaves them alone.
 */
#include "dsp/clips/BeatSequence.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// Copies start and end in the lane's own order without sorting, so comparing two results checks
// note order as well as timing.
std::vector<std::pair<float, float>> spans(const BeatSequence& s)
{
    std::vector<std::pair<float, float>> v;
    for (auto* n : s.getNotes())
        v.emplace_back(n->start, n->end);
    return v;
}
} // namespace

TEST(BeatSequence, AddingCuttingAndErasingNotes)
{
    // A default-constructed lane accepts no notes: the addNoteOn call leaves it empty.
    BeatSequence none;
    none.addNoteOn(1.0f, 1.0f, 0.8f);
    EXPECT_EQ(none.getNotes().size(), 0);

    BeatSequence lane(36, juce::Colours::red);
    lane.addNoteOn(1.0f, 2.0f, 0.8f);
    // The first note would run from 1.0 to 3.0; a second one starting at 2.0 cuts it back to 0.01
    // beats before that start, hence 1.99.
    lane.addNoteOn(2.0f, 0.5f, 0.5f);
    ASSERT_EQ(lane.getNotes().size(), 2);
    EXPECT_FLOAT_EQ(lane.getNotes()[0]->end, 1.99f);
    EXPECT_EQ(lane.getNotes()[1]->colour, juce::Colours::red);
    EXPECT_EQ(lane.getNotes()[1]->note.initialNote, 36);
    EXPECT_EQ(lane.getNotes()[1]->note.midiChannel, 1);
    EXPECT_NEAR(lane.getNotes()[1]->note.noteOnVelocity.asUnsignedFloat(), 0.5f, 1.0e-3f);

    // The latest-starting note at or before the position ends there.
    lane.addNoteOff(2.25f);
    EXPECT_FLOAT_EQ(lane.getNotes()[1]->end, 2.25f);
    lane.addNoteOff(0.5f); // none starts before: nothing
    // The first note spans 1.0 to 1.99, so 1.5 finds that very object; after the last note's end
    // the lookup gives null, which callers have to expect.
    EXPECT_EQ(lane.getNoteEventAt(1.5f), lane.getNotes()[0].get());
    EXPECT_EQ(lane.getNoteEventAt(5.0f), nullptr);

    lane.addNoteOn(0.0f, 0.5f, 1.0f); // appended last, the others sorted
    // The range's end is exclusive: the note starting at 1.0 goes, while the one starting exactly
    // at 2.0 stays. The survivors keep their order, so the late addition at 0.0 remains last.
    lane.clearNotesWithin({1.0f, 2.0f});
    const auto left = spans(lane);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_FLOAT_EQ(left[0].first, 2.0f);
    EXPECT_FLOAT_EQ(left[1].first, 0.0f);

    // Velocities outside 0..1 or not finite are held to the range.
    lane.addNoteOn(8.0f, 1.0f, 7.0f);
    lane.addNoteOn(10.0f, 1.0f, std::numeric_limits<float>::quiet_NaN());
    // Two notes survived the erasing, so the new ones sit at indices 2 and 3: 7.0 is held to 1 and
    // NaN becomes 0.
    EXPECT_FLOAT_EQ(lane.getNotes()[2]->note.noteOnVelocity.asUnsignedFloat(), 1.0f);
    EXPECT_FLOAT_EQ(lane.getNotes()[3]->note.noteOnVelocity.asUnsignedFloat(), 0.0f);
}

TEST(BeatSequence, MovingWithTheGrid)
{
    struct Case
    {
        float newStart, newEnd, grid, start, end;
        const char* label;
    };
    // Each case starts from a note at 1.0 to 2.0, and which ends differ from that decides how the
    // move is treated. With both changed, 1.3 snaps to 1.25 and the length of 1.0 puts the end at
    // 2.25. With the end alone changed, 2.6 snaps to 2.5, but 1.1 snaps to 1.0, which would leave
    // no length, so the move is dropped.
    const Case cases[] = {
        {1.3f, 2.3f, 0.25f, 1.25f, 2.25f, "dragged whole: snapped, length kept"},
        {1.0f, 1.1f, 0.25f, 1.0f, 2.0f, "end only, snapped end not after the start: unchanged"},
        {1.0f, 2.6f, 0.25f, 1.0f, 2.5f, "end only: snapped"},
        {1.6f, 2.0f, 0.25f, 1.5f, 2.0f, "start only: snapped"},
        {2.1f, 2.0f, 0.5f, 1.0f, 2.0f, "start only past the end's snap: unchanged"},
        {1.0f, 2.0f, 0.25f, 1.0f, 2.0f, "neither"},
        {1.33f, 2.71f, 0.0f, 1.33f, 2.71f, "no grid"},
        {1.33f, 2.71f, -1.0f, 1.33f, 2.71f, "negative grid"},
    };
    for (const auto& c : cases)
    {
        // A new lane per case, so a move cannot carry over into the next one.
        BeatSequence lane(60);
        lane.addNoteOn(1.0f, 1.0f, 1.0f);
        auto n = lane.getNotes()[0];
        n->moveNote(c.newStart, c.newEnd, c.grid);
        EXPECT_NEAR(n->start, c.start, 1.0e-5f) << c.label;
        EXPECT_NEAR(n->end, c.end, 1.0e-5f) << c.label;
    }
}

TEST(BeatSequence, MidiSequenceAndFile)
{
    BeatSequence kick(36), snare(38);
    kick.addNoteOn(0.5f, 0.5f, 1.0f);
    kick.addNoteOn(3.5f, 1.0f, 0.5f); // its note-off at 4.5 lies outside the bar
    snare.addNoteOn(1.0f, 0.25f, 0.75f);
    snare.addNoteOn(4.0f, 0.25f, 0.75f); // outside the bar

    const auto lane = kick.getMidiSequence();
    // Two notes give two on/off pairs. The export also links each pair, as the first note-on's
    // noteOffObject shows.
    ASSERT_EQ(lane.getNumEvents(), 4);
    EXPECT_TRUE(lane.getEventPointer(0)->message.isNoteOn());
    EXPECT_EQ(lane.getEventPointer(0)->noteOffObject, lane.getEventPointer(1));

    MidiClip clip;
    // The clip is given the addresses of local lanes. They are declared before it and so are
    // destroyed after it, which keeps the pointers valid for the clip's whole life.
    clip.sequences.add(&kick);
    clip.sequences.add(&snare);
    const auto bar = clip.getMidiWithin({0.0f, 4.0f});
    // The kick gives on 0.5, off 1.0 and on 3.5; the snare gives on 1.0 and off 1.25. Selection is
    // per event, not per note, so a note-on can be kept without its note-off, and beat 4.0 itself
    // is outside.
    EXPECT_EQ(bar.getNumEvents(), 5);

    juce::MemoryOutputStream out;
    ASSERT_TRUE(clip.getAsFile().writeTo(out));
    // The stream reads the memory of `out` without copying it, so `out` must stay alive and
    // unwritten while the file is parsed.
    juce::MemoryInputStream in(out.getData(), out.getDataSize(), false);
    juce::MidiFile back;
    ASSERT_TRUE(back.readFrom(in));
    EXPECT_EQ(back.getTimeFormat(), 96);
    ASSERT_EQ(back.getNumTracks(), 1);
    const auto* track = back.getTrack(0);
    std::vector<std::tuple<double, bool, int>> events;
    for (const auto* e : *track)
        if (e->message.isNoteOnOrOff())
            events.emplace_back(e->message.getTimeStamp(), e->message.isNoteOn(), e->message.getNoteNumber());
    // Times are in ticks, 96 to the beat: 0.5 becomes 48, 1.25 becomes 120 and 3.5 becomes 336. At
    // tick 96 the kick's note-off comes before the snare's note-on.
    const std::vector<std::tuple<double, bool, int>> expected{{48.0, true, 36}, {96.0, false, 36}, {96.0, true, 38}, {120.0, false, 38}, {336.0, true, 36}};
    EXPECT_EQ(events, expected);

    // Clearing through the clip reaches both lanes: the kick loses its note at 0.5, and the
    // snare's note at exactly 1.0 is kept by the exclusive end.
    clip.clearNotesWithin({0.0f, 1.0f});
    EXPECT_EQ(kick.getNotes().size(), 1);
    EXPECT_EQ(snare.getNotes().size(), 2);
}

TEST(BeatSequence, SceneKeys)
{
    BeatSequence lane(40);
    lane.addNoteOn(0.0f, 1.0f, 1.0f);
    lane.addNoteOn(2.0f, 0.5f, 0.25f);
    juce::ValueTree tree("Lane");
    lane.saveScene(tree);
    EXPECT_EQ((int) tree["numNotes"], 2);
    EXPECT_FLOAT_EQ((float) tree.getChildWithName("note1")["noteOnPPQ"], 2.0f);
    EXPECT_FLOAT_EQ((float) tree.getChildWithName("note1")["noteOffPPQ"], 2.5f);

    BeatSequence copy(40);
    copy.loadScene(tree);
    EXPECT_EQ(spans(copy), spans(lane));
    EXPECT_NEAR(copy.getNotes()[1]->note.noteOnVelocity.asUnsignedFloat(), 0.25f, 1.0e-3f);
    // Neither lane was given a colour, and the loaded notes are grey.
    EXPECT_EQ(copy.getNotes()[1]->colour, juce::Colours::grey);

    // Missing children are created empty and give notes at 0 ... 0.
    juce::ValueTree sparse("Lane");
    sparse.setProperty("numNotes", 3, nullptr);
    juce::ValueTree first("note0");
    first.setProperty("noteOnPPQ", 1.0, nullptr);
    first.setProperty("noteOffPPQ", 2.0, nullptr);
    first.setProperty("noteVel", 0.5, nullptr);
    sparse.appendChild(first, nullptr);
    // Loading replaces the two notes already in the copy. A ValueTree is a handle to shared data,
    // so the children that loadScene creates are visible through `sparse` afterwards.
    copy.loadScene(sparse);
    EXPECT_EQ(sparse.getNumChildren(), 3);
    EXPECT_TRUE(sparse.getChildWithName("note2").isValid());
    ASSERT_EQ(copy.getNotes().size(), 3);
    EXPECT_EQ(copy.getNotes()[2]->start, 0.0f);
    EXPECT_EQ(copy.getNotes()[2]->end, 0.0f);
}

TEST(BeatSequence, HostileScenes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        juce::var numNotes;
        int expectedNotes; // -1: refused, the lane keeps its two notes
        const char* label;
    };
    const Case cases[] = {
        {-5, 0, "negative count reads as 0"},
        {65537, -1, "too many notes refused"},
        {1.0e300, -1, "huge real refused"},
        {nan, 0, "NaN count"},
        {inf, -1, "infinite count refused"},
        {"2", 2, "a count written as text"},
        {2, 1, "a note with a non-finite position is skipped"},
    };
    for (const auto& c : cases)
    {
        BeatSequence lane(50);
        lane.addNoteOn(0.0f, 1.0f, 1.0f);
        lane.addNoteOn(2.0f, 1.0f, 1.0f);
        juce::ValueTree tree("Lane");
        tree.setProperty("numNotes", c.numNotes, nullptr);
        juce::ValueTree bad("note1");
        // The label doubles as a switch: the case whose text contains "non-finite" gets a NaN
        // position in note1. In the other cases note1 has no properties, and when counted it loads
        // as a note at 0.
        if (juce::String(c.label).contains("non-finite"))
            bad.setProperty("noteOnPPQ", nan, nullptr);
        tree.appendChild(bad, nullptr);
        lane.loadScene(tree);
        if (c.expectedNotes < 0)
        {
            // A refusal happens before anything changes: the lane still has its two notes and the
            // tree still has its single child, with no empty children added for the requested
            // count.
            EXPECT_EQ(lane.getNotes().size(), 2) << c.label;
            EXPECT_EQ(tree.getNumChildren(), 1) << c.label;
        }
        else
        {
            EXPECT_EQ(lane.getNotes().size(), c.expectedNotes) << c.label;
        }
    }
}
