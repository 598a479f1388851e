#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <array>
#include <atomic>

// Peak-hold limiter that closes an audio road. Per frame it takes the largest absolute sample over
// the channels and holds it for `hold` frames (a higher one restarts the hold); one gain, shared by
// all channels, ramps linearly down over the attack until that held peak sits at the threshold and
// back up over the release once it drops. Sharing the gain keeps the stereo image in place.
//
// Threads: only process() runs on the audio thread. Setters, the enabled flag and loadScene() come
// from the message or load/save thread and take no lock: each setting is an atomic, read once per
// block by process().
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
    // The same, for a buffer that holds exactly what `before` (another limiter, or null) left of
    // the block it processed last: when that limiter found the block quiet below a level at or
    // under this one's, its measure of the block is taken instead of measuring it again.
    void process(juce::AudioBuffer<float>& buffer, const SimpleLimiter* before);
    // How many times process() has run (audio thread): a caller handing this limiter's block on
    // checks that it processed the block in question.
    juce::uint32 getProcessCount() const noexcept { return processCount; }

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
        bool isResting() const noexcept { return countdown <= 0; }
    };

    // One frame's peak through the hold stage; true when the held peak changed.
    bool holdStep(float peak, int hold) noexcept;
    // The hold stage and the gain ramp of one block.
    void processMoving(float* const* channels, int numChannels, int numSamples, float thresholdDb, int attackLength, int releaseLength, int hold);
    // A block that leaves the gain at unity: only the hold stage runs. False (nothing done) when
    // the block could move the gain.
    bool processResting(const float* const* channels, int numChannels, int numSamples, float thresholdDb, int hold, const SimpleLimiter* before);
    // One pass over the block: false when a sample is not finite or above quietLevel; otherwise
    // the levels (levelOf the frame peak) of the block's last frames are in tailLevels, the frame
    // at tailStart first.
    bool measureQuietBlock(const float* const* channels, int numChannels, int numSamples, int tailStart, float quietLevel) noexcept;

    Ramp ramp;
    std::atomic<float> attack{100.0f};
    std::atomic<float> release{10000.0f};
    std::atomic<float> threshold{-6.0f};
    std::atomic<float> gain{1.0f};
    bool attacking = true;
    float heldPeak = 0.0f;       // dB
    float heldLevel = 1.0f;      // the linear level heldPeak came from (silence as -100 dB)
    float heldPeakSource = 1.0f; // the frame peak heldPeak came from
    int holdCounter = 0;
    std::atomic<int> holdLength{50};

    // The levels of the last frames of a resting block, where its hold stage is decided (audio
    // thread). Frames before them are read from the block when the hold reaches back that far.
    static constexpr int tailCapacity = 1024;
    std::array<float, tailCapacity> tailLevels{};
    // The block of the last process() call when it was measured quiet (audio thread): its first
    // channel, its size, the level all its samples were at or below, and where its levels are.
    struct QuietBlock
    {
        const float* firstChannel = nullptr;
        int numChannels = 0;
        int numSamples = -1;
        float below = 0.0f;
        const float* levels = nullptr;
    };
    QuietBlock lastQuiet;
    juce::uint32 processCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SimpleLimiter)
};
