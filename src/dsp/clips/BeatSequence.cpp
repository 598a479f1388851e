/*
 * Keeps one lane's notes as reference-counted events and turns them into MIDI. Adding a note cuts
 * an overlapped one, sorts the array and appends; addNoteOff then ends the latest note that fits,
 * while moveNote changes a single event and leaves the array's order alone. Rendering goes lane by
 * lane: getMidiSequence makes on and off pairs, MidiClip merges the lanes it points to, and
 * getAsFile scales the result to ticks. A scene holds only times and velocities, so loaded notes
 * take the lane's current number and the default colour.
 */
#include "dsp/clips/BeatSequence.h"

#include <cmath>

namespace
{
float unitOrZero(float v) noexcept { return std::isfinite(v) ? juce::jlimit(0.0f, 1.0f, v) : 0.0f; }
} // namespace

void BeatSequence::NoteEvent::moveNote(float newStart, float newEnd, float grid)
{
    // Written as a negation so that a NaN grid also means no snapping; fmod by 0 or NaN would turn
    // both ends into NaN.
    if (!(grid > 0.0f))
    {
        start = newStart;
        end = newEnd;
        return;
    }

    // Snaps towards zero: with a grid of 0.25, 1.30 becomes 1.25.
    const float snappedStart = newStart - std::fmod(newStart, grid);
    const float snappedEnd = newEnd - std::fmod(newEnd, grid);
    // Exact comparison, so for a resize the caller must pass the untouched end back unchanged, or
    // it counts as a drag.
    const bool startMoved = newStart != start;
    const bool endMoved = newEnd != end;

    if (startMoved && endMoved)
    {
        // A drag of the whole note keeps its length.
        start = snappedStart;
        // With grid 0.25, a note 1.0 to 2.0 dragged to 1.30 to 2.30 lands on 1.25 to 2.25.
        end = newEnd - newStart + snappedStart;
    }
    else if (startMoved)
    {
        // If both ends snap to the same line the note stays as it was; otherwise only the moved
        // end is snapped.
        if (snappedStart >= snappedEnd)
            return;
        start = snappedStart;
        end = newEnd;
    }
    else if (endMoved)
    {
        if (snappedStart >= snappedEnd)
            return;
        start = newStart;
        end = snappedEnd;
    }
    else
    {
        start = newStart;
        end = newEnd;
    }
}

BeatSequence::BeatSequence(int number, juce::Colour c)
    : noteNumber(number), colour(c)
{
}

juce::MPENote BeatSequence::makeNote(float velocity) const
{
    return juce::MPENote(1, noteNumber, juce::MPEValue::fromUnsignedFloat(unitOrZero(velocity)), juce::MPEValue::centreValue(), juce::MPEValue::maxValue(), juce::MPEValue::maxValue(), juce::MPENote::keyDown);
}

void BeatSequence::addNoteOn(float startPpq, float lengthPpq, float velocity)
{
    if (noteNumber < 0 || noteNumber > 127)
        return;

    bool spanned = false;
    for (auto* n : notes)
        if (n->start <= startPpq && startPpq <= n->end)
            spanned = true;
    // Searches from the back for a note starting at least the gap earlier, so a cut never puts an
    // end before its start. A note 0 to 1 cut at 0.5 ends at 0.49.
    if (spanned)
        for (int i = notes.size() - 1; i >= 0; --i)
            if (notes.getUnchecked(i)->start <= startPpq - cutGapPpq)
            {
                notes.getUnchecked(i)->end = startPpq - cutGapPpq;
                break;
            }

    struct ByStart
    {
        static int compareElements(NoteEvent* a, NoteEvent* b) { return a->start < b->start ? -1 : (b->start < a->start ? 1 : 0); }
    };
    ByStart byStart;
    notes.sort(byStart, true);

    // Appended after the sort, so the new note stays last until the next add and addNoteOff,
    // walking from the back, tries it first.
    notes.add(new NoteEvent(startPpq, startPpq + lengthPpq, makeNote(velocity), colour));
}

void BeatSequence::addNoteOff(float ppq)
{
    for (int i = notes.size() - 1; i >= 0; --i)
        if (notes.getUnchecked(i)->start <= ppq)
        {
            notes.getUnchecked(i)->end = ppq;
            return;
        }
}

void BeatSequence::clearNotesWithin(juce::Range<float> range)
{
    // Backwards, since a removal shifts the later indices. Only the start counts: clearing 1 to 2
    // keeps a note from 0.9 to 1.5.
    for (int i = notes.size() - 1; i >= 0; --i)
        if (range.contains(notes.getUnchecked(i)->start))
            notes.remove(i); // the array gives storage back once it is less than half used
}

BeatSequence::NoteEvent* BeatSequence::getNoteEventAt(float ppq)
{
    for (auto* n : notes)
        if (n->start <= ppq && ppq <= n->end)
            return n;
    return nullptr;
}

juce::MidiMessageSequence BeatSequence::getMidiSequence()
{
    juce::MidiMessageSequence sequence;
    for (auto* n : notes)
    {
        // The number was fixed when the note was made; setNoteNumber does not change existing
        // notes.
        const int number = n->note.initialNote;
        const float velocity = n->note.noteOnVelocity.asUnsignedFloat();
        sequence.addEvent(juce::MidiMessage::noteOn(1, number, velocity).withTimeStamp(n->start));
        sequence.addEvent(juce::MidiMessage::noteOff(1, number, velocity).withTimeStamp(n->end));
    }
    sequence.updateMatchedPairs();
    return sequence;
}

void BeatSequence::saveScene(juce::ValueTree tree)
{
    tree.setProperty("numNotes", notes.size(), nullptr);
    for (int i = 0; i < notes.size(); ++i)
    {
        auto child = tree.getOrCreateChildWithName("note" + juce::String(i), nullptr);
        const auto n = notes.getUnchecked(i);
        child.setProperty("noteOnPPQ", n->start, nullptr);
        child.setProperty("noteOffPPQ", n->end, nullptr);
        child.setProperty("noteVel", n->note.noteOnVelocity.asUnsignedFloat(), nullptr);
    }
}

void BeatSequence::loadScene(juce::ValueTree tree)
{
    // Read as a real number first: a huge or non-finite value must not pass through an int cast.
    const double requested = tree["numNotes"];
    // Returns before the clear, so a refused scene leaves the current notes in place. NaN passes
    // this test and becomes a count of 0 below.
    if (requested > (double) maximumSceneNotes)
        return;
    const int count = std::isfinite(requested) && requested > 0.0 ? (int) requested : 0;

    notes.clear();
    for (int i = 0; i < count; ++i)
    {
        auto child = tree.getOrCreateChildWithName("note" + juce::String(i), nullptr);
        const float start = (float) (double) child["noteOnPPQ"];
        const float end = (float) (double) child["noteOffPPQ"];
        const float velocity = (float) (double) child["noteVel"];
        if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(velocity))
            continue;
        // A lane without a note number holds no notes.
        if (noteNumber < 0 || noteNumber > 127)
            continue;
        notes.add(new NoteEvent(start, end, makeNote(velocity)));
    }
    sendChangeMessage();
}

void MidiClip::clearNotesWithin(juce::Range<float> range)
{
    for (auto* s : sequences)
        if (s != nullptr)
            s->clearNotesWithin(range);
}

juce::MidiMessageSequence MidiClip::getMidiWithin(juce::Range<float> range)
{
    juce::MidiMessageSequence result;
    for (auto* s : sequences)
    {
        if (s == nullptr)
            continue;
        const auto lane = s->getMidiSequence();
        for (const auto* e : lane)
        {
            const double t = e->message.getTimeStamp();
            // Half-open, so an event exactly on the border of two adjoining ranges is given once,
            // by the later one.
            if (t >= range.getStart() && t < range.getEnd())
                result.addEvent(e->message);
        }
    }
    result.updateMatchedPairs();
    return result;
}

juce::MidiFile MidiClip::getAsFile()
{
    auto track = getMidiWithin({0.0f, 4.0f});
    // From quarter notes to ticks: 1.5 becomes 144.
    for (auto* e : track)
        e->message.setTimeStamp(e->message.getTimeStamp() * ticksPerQuarterNote);
    juce::MidiFile file;
    file.setTicksPerQuarterNote(ticksPerQuarterNote);
    file.addTrack(track);
    return file;
}
