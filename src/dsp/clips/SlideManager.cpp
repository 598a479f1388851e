/*
 * Gathers notes that arrive close together into a chord and hands them to voices that are already
 * sounding. The first noteOn opens a window, moveTimer closes it, and processCollection then drops
 * released notes, restarts voices whose pitch is shared and glides the others to new pitches.
 * updateActiveVoices has to supply the sounding voices before the window closes. Lists are
 * reserved up front and refilled, so collecting and pairing need no allocation while rendering.
 */
#include "dsp/clips/SlideManager.h"

#include "dsp/clips/QM_SynthVoice.h"

#include <algorithm>
#include <cmath>

namespace
{
// juce::MPESynthesiser keeps startVoice and its voice list for its subclasses; the manager reaches
// the voices of any MPE synthesiser through this accessor. It reads the list without the
// synthesiser's voice lock (getVoice takes it), which is sound because voices are added and removed
// only while the synthesiser is not rendering, and the manager runs inside its rendering.
struct VoiceStarter : juce::MPESynthesiser
{
    // Naming the member through VoiceStarter satisfies the rule for protected access, while the
    // pointer still has the base class's type. It therefore works on any MPESynthesiser, without a
    // cast and without a VoiceStarter object.
    static void start(juce::MPESynthesiser& synth, juce::MPESynthesiserVoice* voice, juce::MPENote note)
    {
        (synth.*(&VoiceStarter::startVoice))(voice, note);
    }
    static juce::MPESynthesiserVoice* voiceAt(juce::MPESynthesiser& synth, int index)
    {
        return (synth.*(&VoiceStarter::voices))[index];
    }
};

// Stable insertion sort: the lists hold at most 128 entries, and std::stable_sort may allocate.
template <typename T>
void sortByPitch(std::vector<T>& list)
{
    // The strict comparison leaves equal pitches in arrival order.
    for (size_t i = 1; i < list.size(); ++i)
        for (size_t j = i; j > 0 && list[j].pitch < list[j - 1].pitch; --j)
            std::swap(list[j], list[j - 1]);
}
} // namespace

SlideManager::SlideManager()
{
    activeVoices.reserve(capacity);
    incomingNotes.reserve(capacity);
    glideAssignments.reserve(capacity);
    workVoices.reserve(capacity);
    workNotes.reserve(capacity);
}

void SlideManager::clearReleased() noexcept
{
    // The flag spares clearing the whole set when nothing was released.
    if (anyReleased)
        releasedNoteIds.reset();
    anyReleased = false;
}

void SlideManager::noteOn(const juce::MPENote& note)
{
    // Releases recorded before this chord are forgotten here, so an old one cannot cancel a new
    // note with the same id. Later notes join the open window without extending it.
    if (!collecting)
    {
        collecting = true;
        collectionTime = 0.0f;
        incomingNotes.clear();
        clearReleased();
    }
    // A chord of more notes than there are note numbers cannot arrive; the cap keeps the list
    // inside its reserved storage all the same.
    if ((int) incomingNotes.size() < capacity)
        incomingNotes.push_back({note, (float) note.initialNote});
}

void SlideManager::noteOff(int noteId)
{
    if (noteId < 0 || noteId >= maxNoteIds)
        return;
    // Only marks the id. A note released before the window closes is left out of the chord and
    // never started from here.
    releasedNoteIds.set((size_t) noteId);
    anyReleased = true;
}

void SlideManager::moveTimer(float elapsed)
{
    // A NaN added to collectionTime would make the comparison below false for good, and the window
    // would never close.
    if (!collecting || !std::isfinite(elapsed))
        return;
    collectionTime += elapsed;
    if (collectionTime >= collectionWindow)
    {
        // Closed before the notes are handled, so the next noteOn opens a fresh window.
        collecting = false;
        processCollection();
    }
}

void SlideManager::startVoice(int voiceIndex, const juce::MPENote& note)
{
    if (synthesiser == nullptr || voiceIndex < 0 || voiceIndex >= synthesiser->getNumVoices())
        return;
    if (auto* voice = VoiceStarter::voiceAt(*synthesiser, voiceIndex))
        VoiceStarter::start(*synthesiser, voice, note);
}

// Common tones are taken out first, so they do not use up a glide. Both lists must then be sorted,
// because computeGlideTrajectories takes the first entry as the lowest and the last as the
// highest.
void SlideManager::processCollection()
{
    if (incomingNotes.empty())
        return;

    workNotes.clear();
    for (const auto& n : incomingNotes)
        if (!isReleased((int) n.note.noteID))
            workNotes.push_back(n);
    clearReleased();
    if (workNotes.empty())
    {
        collecting = false;
        return;
    }

    // Works on a copy, since matched voices are erased from the list and activeVoices has to stay
    // whole.
    workVoices.assign(activeVoices.begin(), activeVoices.end());
    isolateCommonTones(workVoices, workNotes);

    sortByPitch(workVoices);
    sortByPitch(workNotes);
    computeGlideTrajectories(workVoices, workNotes);
}

void SlideManager::updateActiveVoices(const std::vector<VoiceState>& voices)
{
    // Assigning a vector from its own range is undefined, so passing the member itself changes
    // nothing. Voices beyond capacity are dropped to stay within the reserved storage.
    if (&voices == &activeVoices)
        return;
    activeVoices.assign(voices.begin(), voices.begin() + std::min<std::ptrdiff_t>((std::ptrdiff_t) voices.size(), capacity));
}

// Each match removes both the voice and the note, so one voice serves one common tone. With a
// tolerance below a semitone, voices 60, 64, 67 and notes 60, 65, 69 restart the first voice and
// leave 64, 67 to glide to 65, 69.
void SlideManager::isolateCommonTones(std::vector<VoiceState>& voices, std::vector<IncomingNote>& notes)
{
    for (size_t i = 0; i < notes.size();)
    {
        const auto match = std::find_if(voices.begin(), voices.end(), [&](const VoiceState& v)
                                        { return std::abs(v.pitch - notes[i].pitch) <= commonToneTolerance; });
        if (match == voices.end())
        {
            ++i;
            continue;
        }
        // Comes before the erase, which invalidates match. After it the next note has moved into
        // slot i, so i stays put.
        startVoice(match->voiceIndex, notes[i].note);
        voices.erase(match);
        notes.erase(notes.begin() + (std::ptrdiff_t) i);
    }
}

// Outer voices take the outer notes and inner ones pair by index. Voices 50, 60, 70, 80 with notes
// 52, 62, 72 give 50 to 52, 80 to 72 and 60 to 62, and the voice at 70 is not used.
void SlideManager::computeGlideTrajectories(std::vector<VoiceState>& voices, std::vector<IncomingNote>& notes)
{
    glideAssignments.clear();
    const int v = (int) voices.size(), n = (int) notes.size();
    // The first pairing below indexes entry 0 of both lists, so neither may be empty.
    if (v == 0 || n == 0)
        return;

    auto assign = [&](int voice, int note)
    { glideAssignments.push_back({voices[(size_t) voice].voiceIndex, voices[(size_t) voice].pitch, notes[(size_t) note].pitch, notes[(size_t) note].note}); };

    assign(0, 0);
    if (n >= 2 && v >= 2)
        assign(v - 1, n - 1);
    for (int i = 1; i <= n - 2; ++i)
    {
        // With more notes than voices, the limit v - 2 keeps inner notes off the top voice, which
        // belongs to the highest note. Fewer than three voices have no inner one, so voice 0 is
        // used.
        if (n > v)
            assign(v < 3 ? 0 : std::min(v - 2, i), i);
        else
            assign(i, i);
    }

    for (const auto& a : glideAssignments)
    {
        if (synthesiser == nullptr || a.voiceIndex < 0 || a.voiceIndex >= synthesiser->getNumVoices())
            continue;
        auto* voice = VoiceStarter::voiceAt(*synthesiser, a.voiceIndex);
        // The glide is handed over first, so it is in place when the note starts. A voice of
        // another type starts without one.
        if (auto* glider = dynamic_cast<QM_SynthVoice*>(voice))
            glider->setChordGlide(a.startPitch, a.targetPitch);
        startVoice(a.voiceIndex, a.note);
    }
}

// Compares how wide the two chords are, not where they lie: voices from 48 to 67 span 19, notes
// from 50 to 62 span 12, and the difference of 7 is held against breadthLimit. An empty list
// passes, as it has no lowest or highest pitch to read.
bool SlideManager::checkBreadthGate(const std::vector<VoiceState>& voices, const std::vector<IncomingNote>& notes) const
{
    if (voices.empty() || notes.empty())
        return true;
    const auto [vLow, vHigh] = std::minmax_element(voices.begin(), voices.end(), [](const auto& a, const auto& b)
                                                   { return a.pitch < b.pitch; });
    const auto [nLow, nHigh] = std::minmax_element(notes.begin(), notes.end(), [](const auto& a, const auto& b)
                                                   { return a.pitch < b.pitch; });
    return std::abs((vHigh->pitch - vLow->pitch) - (nHigh->pitch - nLow->pitch)) <= breadthLimit;
}
