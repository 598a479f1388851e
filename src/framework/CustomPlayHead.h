#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <atomic>
#include <cstdint>
#include <type_traits>

// The process-wide transport that every processor and editor reads: tempo, time signature,
// position in quarter notes, bar start and the playing flag, each with its presence flag, kept as
// one "last position record". A master processor either copies its host's play head into it once
// per block or, when it does not follow the host, advances it by itself.
//
// Threads: writers are audio threads (one per master processor, so there may be several); a writer
// only ever tries to take the record and skips that block's update when another writer holds it.
// Readers (audio threads of effects, editors on the message thread) never block a writer and never
// wait for one. The record is published in a small ring of slots, each a sequence counter and the
// record's bytes as atomic words: a writer fills the slot after the published one and then
// publishes it, so a writer stalled half-way holds up nobody, and a reader that finds the slot's
// sequence moved during its copy drops the copy and tries the newest slot again. A reader gets a
// whole record or, when it lost the race every time, none; never a mix of two.
class CustomPlayHead : public juce::AudioPlayHead
{
public:
    static constexpr double defaultBpm = 120.0;
    static constexpr int defaultBeatsPerMeasure = 4;

    CustomPlayHead();
    ~CustomPlayHead() override = default;

    // The last position record; no value only when writers overtook every try to copy it.
    juce::Optional<PositionInfo> getPosition() const override;
    // The last position record, or an empty one (no field present) when no whole copy could be had.
    PositionInfo getLastPosition() const;
    // Copies the last position record into `out`; false (out untouched) when no whole copy could
    // be had within a bounded number of tries. Any thread; never blocks.
    bool tryGetLastPosition(PositionInfo& out) const noexcept;

    // Audio thread. Takes the host's record as it is, keeping the current tempo when the host
    // gives none so the transport always knows a tempo. Returns false when another writer held
    // the record (nothing changed).
    bool followHost(const PositionInfo& hostPosition);

    // Audio thread. Moves the position on by numSamples at sampleRate and the current tempo, marks
    // the transport as playing, and keeps the bar start in step when a time signature is known.
    // Returns false when another writer held the record or the arguments make no sense.
    bool advance(int numSamples, double sampleRate);

    // Any thread. Sets the tempo (ignored unless finite and above 0).
    void setBpm(double bpm);
    // Any thread. Sets the time signature (ignored unless both parts are above 0).
    void setTimeSignature(int numerator, int denominator);

    // 1-based beat in the current bar; without a known time signature or position, 1.
    int getCurrentBeat() const;
    // The time signature's numerator; 4 when none is known.
    int getBeatsPerMeasure() const;
    // trunc(4 x position) mod 16 with the sign of the position; 0 when no position is known.
    int getCurrentSixteenth() const;
    // The tempo of the record (the default tempo until something else is known).
    double getBpm() const;
    bool isPlaying() const;

private:
    template <typename Fn>
    bool write(Fn&& change);
    // The writer (holding writerBusy): copies `record` into the slot after the published one and
    // publishes that slot.
    void publish(const PositionInfo& record) noexcept;

    static_assert(std::is_trivially_copyable_v<PositionInfo>, "the record travels as plain words");
    static constexpr size_t numWords = (sizeof(PositionInfo) + sizeof(uint64_t) - 1) / sizeof(uint64_t);
    static constexpr int numSlots = 4;
    static constexpr int maxReadAttempts = 1024;

    struct Slot
    {
        // Odd while a writer fills the slot.
        std::atomic<uint32_t> sequence{0};
        std::array<std::atomic<uint64_t>, numWords> words{};
    };

    // The writers' own copy of the record, touched only while holding writerBusy.
    PositionInfo record;
    std::array<Slot, numSlots> slots;
    std::atomic<int> publishedSlot{0};
    std::atomic_flag writerBusy = ATOMIC_FLAG_INIT;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CustomPlayHead)
};
