#pragma once

#include "modulation/BlepTables.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <array>
#include <atomic>
#include <cstdint>

// The shared oscillator of the LFO modulator, the oscillator processor and the wave displays.
// Held by std::shared_ptr so that a display can keep showing it while its owner goes away.
//
// The wave: one of the algorithmic shapes below on a phase warped by the skew (the first half of
// the cycle takes the fraction `skew` of the period: 0.5 leaves the wave as it is, other values
// move the sine's and triangle's peak, turn the triangle toward a saw and set the square's duty
// cycle). A second, "tone" oscillator at (1 + 7 x tear) times the rate can be blended in by
// toneDepth; with hardSync it restarts at every cycle of the main one, which tears the wave.
// toneOffset shifts the rate by that many semitones (the tone multiplier 2^(toneOffset / 12)).
//
// Band-limited mode: jumps and kinks of the wave (also those of the synced tone oscillator and
// those a change of shape makes between blocks) are smoothed with the band-limited step tables
// (BlepTables), scaled by blepOvertoneDepth (1 full, 0 none). That mode outputs its samples
// BlepTables::halfLength samples late; the plain mode has no delay.
//
// Threads: the settings are atomics that any thread may write (the audio thread reads them once
// per block); process(), restart() and setCurrentFreq() belong to the one thread that renders the
// generator (the audio thread), or to the owner while nothing renders. The display fields are
// written by that thread and read by displays. triggerRefresh() may be called from any thread;
// the rendering side picks the request up at its next block.
class WaveGenerator : public juce::ChangeBroadcaster
{
public:
    enum WaveType : int
    {
        sine = 0,
        triangle = 1,
        sawUp = 2,
        sawDown = 3,
        square = 4,
        // A new random level at the start of every cycle, held for the cycle (sample and hold).
        randomSteps = 5
    };
    static constexpr int numWaveTypes = 6;
    // "Sine", "Triangle", "Saw Up", "Saw Down", "Square", "Random".
    static juce::String getWaveTypeName(int type);

    static constexpr float minSkew = 0.01f, maxSkew = 0.99f;
    static constexpr int maxToneRatio = 8;
    // The phase offset follows phaseAngleTarget with this time constant, so turning it never clicks.
    static constexpr double phaseSmoothingSeconds = 0.02;

    WaveGenerator();
    ~WaveGenerator() override;

    //==============================================================================================
    // Settings.
    std::atomic<int> waveType{sine};
    std::atomic<float> skew{0.5f};
    // Output level (linear) and balance (-1 left .. 1 right; each side keeps full level toward its
    // own direction).
    std::atomic<float> volume{1.0f};
    std::atomic<float> pan{0.0f};
    std::atomic<float> blepOvertoneDepth{1.0f};
    // Phase offset in radians that the output phase slides to.
    std::atomic<float> phaseAngleTarget{0.0f};
    // Stereo: the second channel runs a quarter cycle ahead of the first. Off: both are the same.
    std::atomic<bool> stereo{false};
    std::atomic<bool> hardSync{true};
    // Semitones.
    std::atomic<float> toneOffset{0.0f};
    // 0..1 each: the tone oscillator's ratio above the rate and its share of the output.
    std::atomic<float> tear{0.0f};
    std::atomic<float> toneDepth{0.0f};
    // For displays: their narrow range applies when this is exactly 1.
    std::atomic<float> displayRange{0.0f};

    void setBWLimited(bool shouldBeLimited) noexcept { bwLimited.store(shouldBeLimited); }
    bool isBWLimited() const noexcept { return bwLimited.load(); }
    // Samples by which the output trails the phase (halfLength while band-limited).
    int getLatencySamples() const noexcept { return isBWLimited() ? BlepTables::halfLength : 0; }

    //==============================================================================================
    // Display fields.
    // The phase of the first channel at the end of the last block, radians 0 .. 2 pi.
    float getCurrentPhase() const noexcept { return currentPhase.load(std::memory_order_relaxed); }
    // The phase advance per sample that setCurrentFreq stored, times the tone multiplier.
    float getCurrentAngleStep() const noexcept { return currentAngleStep.load(std::memory_order_relaxed) * getToneMultiplier(); }
    float getToneMultiplier() const noexcept;
    // For owners that compute the wave themselves (the LFO modulator): what displays show as the
    // current phase (radians) and angle step (radians per sample, before the tone multiplier).
    void setDisplayState(float phase, float angleStep) noexcept
    {
        currentPhase.store(phase, std::memory_order_relaxed);
        currentAngleStep.store(angleStep, std::memory_order_relaxed);
    }

    //==============================================================================================
    // The wave's value at a phase (radians, any value: wrapped into one cycle) for the current wave
    // type with the skew applied, times `amplitude`. The plain wave of the main oscillator: no tone
    // blend, no band limiting. The random wave shows a fixed staircase of randomDisplaySteps levels
    // that triggerRefresh draws anew.
    float getValueAt(float phase, float amplitude) const;
    static constexpr int randomDisplaySteps = 8;

    // Asks the rendering side to rebuild the wave of the current type (new random levels, band
    // limiting started afresh) and broadcasts a change.
    void triggerRefresh();

    //==============================================================================================
    // Rendering.
    // Sets the rate that the next block moves to (within the block, so rate changes are smooth).
    // The tone multiplier applies on top. Rates are kept below half the sample rate.
    void setCurrentFreq(double frequencyHz, double sampleRate);
    double getSampleRate() const noexcept { return sampleRate; }

    // Starts the wave again at `phase` radians (plus the current phase offset), with the pending
    // band-limiting cleared.
    void restart(float phase = 0.0f);

    // Renders numSamples of the wave (volume and pan applied) into left and, when not null, right.
    void process(float* left, float* right, int numSamples) noexcept;

    //==============================================================================================
    // State: the properties "waveType", "volume", "pan", "skew", "blepOvertoneDepth",
    // "phaseAngleTarget", "stereo", "hardSync" and "toneOffset" of `tree`. Loading ignores missing and
    // unusable values (a wave type out of range, a value that is not finite) and limits the rest
    // to their ranges.
    void saveState(juce::ValueTree& tree) const;
    void loadState(const juce::ValueTree& tree);

private:
    // One block's view of the shape settings.
    struct Shape
    {
        int type = sine;
        double skew = 0.5;
        std::array<double, 6> breakpoints{};
        int numBreakpoints = 0;
    };

    // One phase accumulator with its random level.
    struct Track
    {
        double phase = 0.0; // cycles, 0..1
        float held = 0.0f;
        uint32_t rng = 0x9E3779B9u;
        float nextRandom() noexcept;
    };

    static constexpr int ringSize = 2 * BlepTables::halfLength;
    static constexpr int ringMask = ringSize - 1;
    static_assert((ringSize & ringMask) == 0, "the ring size must be a power of two");

    struct Voice
    {
        Track main, tone;
        double offset = 0.0; // cycles
        std::array<float, ringSize> ring{};
        int ringStart = 0;
        float lastNaive = 0.0f;
        void clearRing() noexcept
        {
            ring.fill(0.0f);
            ringStart = 0;
        }
    };

    // Everything one block needs, read from the settings once.
    struct BlockSettings
    {
        Shape shape;
        double ratio = 1.0;
        float toneMix = 0.0f;
        bool sync = true;
        bool limited = false;
        float correction = 1.0f;
        double offsetTarget = 0.0;
    };

    static Shape makeShape(int type, float skew) noexcept;
    static void evaluate(const Shape& shape, double u, bool leftSide, float held, float& value, float& slope) noexcept;
    float naiveValue(const BlockSettings& s, const Voice& v) const noexcept;

    void renderVoice(Voice& voice, const BlockSettings& s, float* out, int numSamples, double incStart, double incEnd) noexcept;
    void addEvent(Voice& voice, double pastEvent, float h, float k) const noexcept;
    void trackCrossings(Voice& voice, const Shape& shape, Track& track, double from, double to, bool includeEnd, double timeFrom, double timeTo, double perSample, float weight, float correction) const noexcept;
    void stepMain(Voice& voice, const BlockSettings& s, double delta) noexcept;
    void stepToneSynced(Voice& voice, const BlockSettings& s, double mainFrom, double delta) noexcept;

    std::atomic<bool> bwLimited{false};
    std::atomic<float> currentPhase{0.0f};
    std::atomic<float> currentAngleStep{0.0f};
    std::atomic<bool> refreshPending{true};

    std::array<std::atomic<float>, randomDisplaySteps> randomDisplay;

    // Rendering side.
    double sampleRate = 44100.0;
    double targetIncrement = 0.0, lastIncrement = 0.0;
    bool lastLimited = false, lastStereo = false;
    bool hasLastSettings = false;
    BlockSettings lastSettings;
    float lastGainLeft = 1.0f, lastGainRight = 1.0f;
    std::array<Voice, 2> voices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WaveGenerator)
};
