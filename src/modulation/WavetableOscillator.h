#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <atomic>
#include <vector>

// One cycle of a wave as a set of band-limited tables, one per octave of playback rate: level L
// keeps the harmonics up to tableSize / 2 >> L (below tableSize / 2), so the level chosen for a
// playback rate has no harmonic above half the sample rate. Immutable once built (WavetableRenderer builds them);
// shared by reference count between the renderer, the owner and the audio thread.
class Wavetable : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Wavetable>;

    static constexpr int tableOrder = 11;
    static constexpr int tableSize = 1 << tableOrder;
    static constexpr int numLevels = tableOrder;

    // Builds the levels from one cycle of any length (resampled to tableSize by linear
    // interpolation; at least 2 samples, otherwise the table is silent). The cycle's DC is removed.
    explicit Wavetable(const std::vector<float>& cycle);

    // The level for a playback rate of `increment` cycles per sample.
    static int levelFor(double increment) noexcept;
    // The wave at `phase` (cycles, 0..1) from the level, interpolated.
    float read(int level, double phase) const noexcept;
    const std::vector<float>& getLevel(int level) const noexcept { return levels[(size_t) juce::jlimit(0, numLevels - 1, level)]; }

private:
    // Each level has one extra sample (a copy of the first) so reads need no wrap.
    std::array<std::vector<float>, numLevels> levels;
};

// An oscillator playing a Wavetable with up to maxVoices unison voices, detuned symmetrically by
// up to `detuneCents` and spread across the stereo field by `spread`.
//
// Threads: setWavetable and the settings may be called from any thread but the audio thread; the
// audio thread picks a new table up at its next block when it can take the hand-over lock without
// waiting. A replaced table is released on the next setWavetable (never on the audio thread).
class WavetableOscillator
{
public:
    static constexpr int maxVoices = 16;

    WavetableOscillator();
    ~WavetableOscillator();

    void prepare(double sampleRate);
    void setWavetable(Wavetable::Ptr table);
    bool hasWavetable() const noexcept;

    void setFrequency(double frequencyHz) noexcept { frequency.store(frequencyHz); }
    // 1..maxVoices voices, detune in cents (the outer voices' offset), spread 0 (centre) .. 1.
    void setUnison(int voices, float detuneCents, float spread) noexcept;
    int getNumVoices() const noexcept { return numVoices.load(); }

    // Renders numSamples into left and right (right may be null: the mono sum goes to left). Silence
    // without a table. Audio thread.
    void process(float* left, float* right, int numSamples) noexcept;

private:
    juce::SpinLock handOverLock;
    Wavetable::Ptr pending, playing, retired;
    std::atomic<bool> hasPending{false};

    std::atomic<double> frequency{440.0};
    std::atomic<int> numVoices{1};
    std::atomic<float> detune{0.0f}, stereoSpread{0.0f};

    double sampleRate = 44100.0;
    std::array<double, maxVoices> phases{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WavetableOscillator)
};
