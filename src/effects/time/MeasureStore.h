#pragma once

#include "framework/InternalPlugin.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cmath>
#include <memory>

namespace timefx
{
// One measure of the shared transport in samples at `rate` (the rate the effect itself runs at,
// which inside the oversampled master is twice the host's): beats x 60 / tempo seconds, 0.5 s a
// beat without a tempo (or at 0), the numerator limited to 2..20; 44100 without a time signature
// or a rate. Any thread; lock-free.
inline int measureLengthSamples(InternalPlugin& processor, double rate)
{
    const auto position = processor.getSharedData().getPlayHead().getLastPosition();
    const auto signature = position.getTimeSignature();
    if (rate <= 0.0 || !signature.hasValue())
        return 44100;
    const auto bpm = position.getBpm();
    const double secondsPerBeat = (bpm.hasValue() && std::isfinite(*bpm) && *bpm > 0.0) ? 60.0 / *bpm : 0.5;
    const int beats = juce::jlimit(2, 20, signature->numerator);
    return juce::jmax(1, juce::roundToInt(rate * secondsPerBeat * beats));
}

// The measure to make room for when preparing: the shared transport's, or the processor's own
// play head's when that knows a longer one (a master copies its host's transport only from its
// first block on). Message thread.
inline int measureLengthForPreparation(InternalPlugin& processor, double rate)
{
    int length = measureLengthSamples(processor, rate);
    if (auto* head = processor.getCurrentPlayHead(); head != nullptr && rate > 0.0)
        if (const auto position = head->getPosition())
            if (const auto signature = position->getTimeSignature())
            {
                const auto bpm = position->getBpm();
                const double secondsPerBeat = (bpm.hasValue() && std::isfinite(*bpm) && *bpm > 0.0) ? 60.0 / *bpm : 0.5;
                length = juce::jmax(length, juce::roundToInt(rate * secondsPerBeat * juce::jlimit(2, 20, signature->numerator)));
            }
    return length;
}

// The position in the measure (0..1) of the shared transport: fmod(quarter notes, beats) / beats,
// beats the numerator (at most 20; 2 below 3 or without one); 0 without a position, at a tempo of
// 0, or for a phase outside 0..1.
inline double measurePhase(InternalPlugin& processor)
{
    const auto position = processor.getSharedData().getPlayHead().getLastPosition();
    const auto bpm = position.getBpm();
    if (bpm.hasValue() && *bpm == 0.0)
        return 0.0;
    const auto signature = position.getTimeSignature();
    int beats = signature.hasValue() ? juce::jmin(20, signature->numerator) : 2;
    if (beats < 3)
        beats = 2;
    const auto ppq = position.getPpqPosition();
    const double quarters = ppq.hasValue() && std::isfinite(*ppq) ? *ppq : 0.0;
    const double phase = std::fmod(quarters, (double) beats) / beats;
    return (phase < 0.0 || phase >= 1.0 || !std::isfinite(phase)) ? 0.0 : phase;
}

// Stereo buffers whose length follows the measure without the audio thread ever allocating.
//
// prepare() (message thread, audio stopped) allocates room for the current length. When the audio
// thread needs more room it raises a request (ensure); a message-thread timer allocates a larger
// set, which the audio thread takes over at the start of a block with one atomic exchange; the
// set it leaves is freed by the timer on its next turn. Until the larger set arrives the effect
// keeps working within the room it has. Editors read published() on the message thread, where
// nothing is freed under them.
template <int NumBuffers>
class MeasureStore : private juce::Timer
{
public:
    struct Set
    {
        int capacity = 0;
        std::array<juce::AudioBuffer<float>, NumBuffers> buffers;
    };

    static constexpr int timerIntervalMs = 20;

    MeasureStore() = default;
    ~MeasureStore() override { release(); }

    // Message thread (or before audio starts). Sizes every buffer for `capacity` samples, cleared.
    void prepare(int capacity)
    {
        stopTimer();
        const juce::ScopedLock sl(lock);
        dropPendingAndRetired();
        if (current == nullptr || current->capacity < capacity)
        {
            auto fresh = makeSet(capacity);
            publishedSet.store(fresh.get());
            current = std::move(fresh);
        }
        for (auto& b : current->buffers)
            b.clear();
        requested.store(0);
        startTimer(timerIntervalMs);
    }

    // Stops the timer and frees everything (the owner's destructor).
    void release()
    {
        stopTimer();
        const juce::ScopedLock sl(lock);
        dropPendingAndRetired();
        publishedSet.store(nullptr);
        current.reset();
    }

    // Audio thread, at the start of a block: takes over a larger set when one is ready (its buffers
    // are clear) and returns true then; asks for `needed` samples of room when there is less.
    // With `keepContents` the new buffers start with what the old ones held (a plain copy, no
    // allocation).
    bool ensure(int needed, bool keepContents = false) noexcept
    {
        bool swapped = false;
        if (auto* ready = pending.exchange(nullptr))
        {
            if (keepContents && current != nullptr)
                for (size_t k = 0; k < (size_t) NumBuffers; ++k)
                {
                    const int common = juce::jmin(current->buffers[k].getNumSamples(), ready->buffers[k].getNumSamples());
                    for (int ch = 0; ch < 2; ++ch)
                        ready->buffers[k].copyFrom(ch, 0, current->buffers[k], ch, 0, common);
                }
            retired.store(current.release());
            current.reset(ready);
            publishedSet.store(ready);
            swapped = true;
            if (ready->capacity >= requested.load())
                requested.store(0);
        }
        if (current == nullptr || needed > current->capacity)
        {
            int previous = requested.load();
            while (needed > previous && !requested.compare_exchange_weak(previous, needed))
            {
            }
        }
        return swapped;
    }

    // Audio thread.
    int capacity() const noexcept { return current != nullptr ? current->capacity : 0; }
    juce::AudioBuffer<float>& buffer(int index) noexcept { return current->buffers[(size_t) index]; }
    bool hasRoom() const noexcept { return current != nullptr && current->capacity > 0; }

    // Message thread: the set the audio thread works on now (null before prepare).
    const Set* published() const noexcept { return publishedSet.load(); }
    int requestedCapacity() const noexcept { return requested.load(); }

    // Makes the timer's work happen now (tests, and hosts without a running message loop).
    void serviceNow() { timerCallback(); }

private:
    static std::unique_ptr<Set> makeSet(int capacity)
    {
        auto set = std::make_unique<Set>();
        set->capacity = juce::jmax(1, capacity);
        for (auto& b : set->buffers)
        {
            b.setSize(2, set->capacity + 2);
            b.clear();
        }
        return set;
    }

    void dropPendingAndRetired()
    {
        delete pending.exchange(nullptr);
        delete retired.exchange(nullptr);
    }

    void timerCallback() override
    {
        const juce::ScopedLock sl(lock);
        delete retired.exchange(nullptr);
        const int wanted = requested.load();
        // A new set only once the previous hand-over is complete, so the audio thread always finds
        // the retired slot empty when it swaps.
        if (wanted > 0 && pending.load() == nullptr && retired.load() == nullptr && wanted > offered)
        {
            offered = wanted;
            pending.store(makeSet(wanted).release());
        }
        if (wanted == 0)
            offered = 0;
    }

    juce::CriticalSection lock;
    std::unique_ptr<Set> current;
    std::atomic<Set*> pending{nullptr};
    std::atomic<Set*> retired{nullptr};
    std::atomic<const Set*> publishedSet{nullptr};
    std::atomic<int> requested{0};
    int offered = 0;

    JUCE_DECLARE_NON_COPYABLE(MeasureStore)
};
} // namespace timefx
