#pragma once

#include "modulation/AutoMod.h"

#include <atomic>

// The ADSR envelope (kind 3), both as a modulator and as a plain member envelope of an effect (in
// no modulator list).
//
// Phases: attack from the level it starts at up to the peak over "Attack" ms, decay to the
// sustain level (Sustain / 100) over "Decay" ms, sustain until the gate closes, release from the
// level it starts at down to 0 over "Release" ms, then idle. With the decay stage off the attack
// rises to the sustain level itself and holds it until the release. Each segment is bent by its
// slope: with progress p (0..1) through the segment its share of the way is p^(2^(-2 x slope)),
// slope -1..1 from -100..100 %, so a positive slope moves fast at the start of the segment and 0
// is a straight line.
//
// Parameters after the base ones: "Attack" (0.1..6000 ms, skew 0.3, 10), "Decay" (0.1..5000 ms,
// skew 0.3, 300), "Sustain" (0..100 %, 50), "Release" (1..5000 ms, skew 0.3, 500), "Attack Slope",
// "Decay Slope", "Release Slope" (-100..100 %, 0).
//
// As a modulator it opens its gate on a note-on and closes it when no note is held, and opens it
// when the input level rises above triggerLevel and closes it when the level falls back to it or
// below. Output 0..1. "Loop Mode" does not apply to it.
//
// Threads: the member-envelope calls (setSampleRate, startPlaying, stopPlaying, getValueAfter,
// applyToBlock) belong to the one thread that runs the envelope (the owner's audio thread); the
// flags and levels are atomics that editors may read and write.
class ADSRMod : public AutoMod
{
public:
    enum EnvPhase : int
    {
        idle = 0,
        attack = 1,
        decay = 2,
        sustain = 3,
        release = 4
    };

    static constexpr int attackIndex = numBaseParams, decayIndex = numBaseParams + 1, sustainIndex = numBaseParams + 2,
                         releaseIndex = numBaseParams + 3, attackSlopeIndex = numBaseParams + 4, decaySlopeIndex = numBaseParams + 5,
                         releaseSlopeIndex = numBaseParams + 6;

    ADSRMod();
    ~ADSRMod() override;

    MidiParam* attackParam = nullptr;
    MidiParam* decayParam = nullptr;
    MidiParam* sustainParam = nullptr;
    MidiParam* releaseParam = nullptr;
    MidiParam* attackSlopeParam = nullptr;
    MidiParam* decaySlopeParam = nullptr;
    MidiParam* releaseSlopeParam = nullptr;

    // On: the attack is followed by the decay. Effects that embed the envelope set it and announce
    // it with the envelope's change message.
    std::atomic<bool> decayStageOn{true};
    // Linear input level above which the modulator's gate opens.
    std::atomic<float> triggerLevel{0.5f};
    // The input level of the modulator's last block (linear).
    std::atomic<float> lastInputLevel{0.0f};

    // The latest envelope value, 0..1.
    float getCurrentEnvelopValue() const noexcept { return juce::jlimit(0.0f, 1.0f, currentValue.load(std::memory_order_relaxed)); }

    //==============================================================================================
    // Member envelope.
    // The envelope then advances 1000 / sampleRate ms per sample (ignored unless above 0).
    void setSampleRate(int sampleRate);
    // Gate on for `state` (the envelope's own state when null): attack. restart: time and level
    // start again from 0; otherwise the attack continues from the current level.
    void startPlaying(bool restart, ModState::Ptr state);
    // true: the release starts from the current level unless it is releasing already (or idle);
    // false: stops at once (level 0, idle).
    void stopPlaying(bool release);
    // Advances by n samples through the phases and returns the new level 0..1.
    float getValueAfter(int n);
    bool isInRelease() const noexcept;
    bool isPlaying() const noexcept;
    EnvPhase getPhase() const noexcept;
    // Multiplies the block, sample by sample, by the envelope (advancing it); clears it when the
    // envelope is idle at 0.
    void applyToBlock(juce::AudioBuffer<float>& block);

    //==============================================================================================
    ModState::Ptr createState() override;
    void computeBlock(ModState& state, const BlockContext& context) override;
    bool isOneSided() const noexcept override { return true; }

    // "decayStageOn" and "triggerLevel".
    void saveExtraState(juce::ValueTree& tree) const override;
    void loadExtraState(const juce::ValueTree& tree) override;

private:
    struct EnvelopeState;
    EnvelopeState* envelopeOf(ModState* state) const noexcept;

    // One segment's settings, read once per block or per member call.
    struct Settings
    {
        double attackMs = 10.0, decayMs = 300.0, releaseMs = 500.0;
        float sustain = 0.5f;
        float attackCurve = 1.0f, decayCurve = 1.0f, releaseCurve = 1.0f;
        bool decayOn = true;
    };
    Settings readSettings() const noexcept;
    static void start(EnvelopeState& env, bool restart) noexcept;
    static void stop(EnvelopeState& env, bool release) noexcept;
    static float advance(EnvelopeState& env, const Settings& settings, double ms) noexcept;
    static void publish(EnvelopeState& env) noexcept;

    double msPerSample = 1000.0 / 44100.0;
    ModState::Ptr ownState;
    ModState::Ptr memberState;
    std::atomic<float> currentValue{0.0f};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ADSRMod)
};
