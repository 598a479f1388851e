#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <bitset>
#include <vector>

// Chord-to-chord glides for a polyphonic MPE synthesiser. When a chord starts while the last one
// is still releasing, its notes are gathered for a short window (a note let go inside it is
// dropped); a note on a pitch that is sounding takes that voice, and the others are matched with
// the releasing voices in pitch order, each voice sliding to its new note.
//
// Threads: the synthesiser's render thread (audio); after construction no lock is taken and no
// memory allocated (every list is reserved for 128 notes and voices, the
// released ids are a fixed bit set over the 16-bit note ids).
class SlideManager
{
public:
    struct VoiceState
    {
        int voiceIndex = 0;
        float pitch = 0.0f;
        bool released = true;
    };

    struct IncomingNote
    {
        juce::MPENote note;
        float pitch = 0.0f;
    };

    struct GlideAssignment
    {
        int voiceIndex = 0;
        float startPitch = 0.0f;
        float targetPitch = 0.0f;
        juce::MPENote note;
    };

    SlideManager();

    void noteOn(const juce::MPENote& note);
    void noteOff(int noteId);
    // The caller's time unit; the owner passes each block's length in milliseconds.
    void moveTimer(float elapsed);
    void processCollection();
    void updateActiveVoices(const std::vector<VoiceState>& voices);
    void isolateCommonTones(std::vector<VoiceState>& voices, std::vector<IncomingNote>& notes);
    void computeGlideTrajectories(std::vector<VoiceState>& voices, std::vector<IncomingNote>& notes);
    bool checkBreadthGate(const std::vector<VoiceState>& voices, const std::vector<IncomingNote>& notes) const;

    bool isCollecting() const noexcept { return collecting; }
    bool isReleased(int noteId) const noexcept { return noteId >= 0 && noteId < maxNoteIds && releasedNoteIds.test((size_t) noteId); }
    const std::vector<VoiceState>& getActiveVoices() const noexcept { return activeVoices; }
    const std::vector<IncomingNote>& getIncomingNotes() const noexcept { return incomingNotes; }
    const std::vector<GlideAssignment>& getGlideAssignments() const noexcept { return glideAssignments; }

    juce::MPESynthesiser* synthesiser = nullptr;
    float collectionWindow = 15.0f;
    float breadthLimit = 24.0f;

    static constexpr int capacity = 128;
    static constexpr int maxNoteIds = 65536;
    // Pitches this close count as the same tone.
    static constexpr float commonToneTolerance = 0.01f;

private:
    void startVoice(int voiceIndex, const juce::MPENote& note);
    void clearReleased() noexcept;

    bool collecting = false;
    float collectionTime = 0.0f;
    std::vector<VoiceState> activeVoices;
    std::vector<IncomingNote> incomingNotes;
    std::vector<GlideAssignment> glideAssignments;
    std::bitset<maxNoteIds> releasedNoteIds;
    bool anyReleased = false;

    // Scratch lists of processCollection, reserved with the others.
    std::vector<VoiceState> workVoices;
    std::vector<IncomingNote> workNotes;
};
