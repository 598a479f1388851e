#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>
#include <atomic>

// Peak-hold gain limiter at the end of an audio road. It measures the peak of each sample frame
// across all channels, holds the highest recent peak for a number of samples and ramps one common
// gain linearly down (over the attack) so that the held peak meets the threshold, and back up
// (over the release) when the held peak falls.
//
// Threads: process() runs on the audio thread; the setters, the enabled flag and loadScene() are
// called from the message thread and the load/save thread without a lock. Every setting is an
// atomic that process() reads once per block.
class SimpleLimiter : public juce::ChangeBroadcaster
{
public:
    SimpleLimiter();
    ~SimpleLimiter() override;

    // Lengths are held within 0 ... 2^24 samples; non-finite values are ignored.
    // Attack ramp length in samples; the hold length becomes half of it (whole samples).
    void setAttack(float samples);
    // Release ramp length in samples.
    void setRelease(float samples);
    void setThreshold(float dB);
    // Hold length in whole samples.
    void setHold(float samples);

    float getAttack() const noexcept { return attack.load(std::memory_order_relaxed); }
    float getRelease() const noexcept { return release.load(std::memory_order_relaxed); }
    float getThreshold() const noexcept { return threshold.load(std::memory_order_relaxed); }
    int getHold() const noexcept { return holdLength.load(std::memory_order_relaxed); }

    // Linear gain applied to the last sample frame (1 when not limiting); for display.
    float getGain() const noexcept { return gain.load(std::memory_order_relaxed); }
    bool isAttacking() const noexcept { return attacking; }
    float getHeldPeakDb() const noexcept { return heldPeak; }

    // Limits the buffer in place; does nothing while disabled. Audio thread.
    void process(juce::AudioBuffer<float>& buffer);

    // Scene keys "useLimiter", "limThreshold", "limAtt", "limRel" and "limHold" in the caller's
    // tree, beside the caller's own keys. Loading sets the fields directly (the hold length is not
    // derived from the attack, and a scene without "limHold" leaves it as it is), holds attack,
    // release and hold within 0 ... 2^24 samples, and then sends a change message.
    void loadScene(juce::ValueTree tree);
    void saveScene(juce::ValueTree tree);

    // Set directly by the owner's editor.
    std::atomic<bool> enabled{true};

private:
    // Linear gain ramp: `step` is added while `countdown` runs, then the value sits on `target`.
    struct Ramp
    {
        float current = 0.0f;
        float target = 0.0f;
        int countdown = 0;
        float step = 0.0f;
        int length = 0;

        void restartFrom(float value, int newLength) noexcept;
        void setTarget(float newTarget) noexcept;
        float next() noexcept;
    };

    Ramp ramp;
    std::atomic<float> attack{100.0f};
    std::atomic<float> release{10000.0f};
    std::atomic<float> threshold{-6.0f};
    std::atomic<float> gain{1.0f};
    bool attacking = true;
    float heldPeak = 0.0f;
    int holdCounter = 0;
    std::atomic<int> holdLength{50};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SimpleLimiter)
};
