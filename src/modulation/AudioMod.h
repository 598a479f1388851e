#pragma once

#include "modulation/AutoMod.h"
#include "modulation/ModSource.h"

#include <atomic>

// The audio-rate modulator (kind 8): follows one of the processor's audio sources (its own copy of
// the processor's ModSource list, chosen by the source index) sample by sample. It only links to
// values that take audio-rate modulation.
//
// Per sample, with x the mean of the source's two channels:
//   - the source: x itself, or with "Log Mode" on its level |x| in dB mapped from -60..0 dB onto
//     0..1; smoothed by a one-pole over "Time" ms (0: none);
//   - "Shape" bends it: v -> sign(v) |v|^(2^(-2 x Shape)), Shape -1..1 from -100..100;
//   - "Skew" tilts the halves: positive values are scaled by 1 + Skew, negative by 1 - Skew (Skew
//     -1..1 from -100..100), then limited to -1..1;
//   - "Step" quantises to that many levels across -1..1 (below 2: continuous);
//   - "Depth" (-100..100 %, 100) scales the result.
//
// Parameters after the base ones: "Depth" (-100..100 %, 100), "Skew" (-100..100, 0), "Shape"
// (-100..100, 0), "Time" (0..1000 ms, 0), "Step" (0..32 whole, 0), "Log Mode" (0/1, off).
class AudioMod : public AutoMod
{
public:
    static constexpr int depthIndex = numBaseParams, skewIndex = numBaseParams + 1, shapeIndex = numBaseParams + 2,
                         timeIndex = numBaseParams + 3, stepIndex = numBaseParams + 4, logModeIndex = numBaseParams + 5;
    static constexpr float logFloorDb = -60.0f;

    AudioMod();
    ~AudioMod() override;

    MidiParam* depthParam = nullptr;
    MidiParam* skewParam = nullptr;
    MidiParam* shapeParam = nullptr;
    MidiParam* timeParam = nullptr;
    MidiParam* stepParam = nullptr;
    MidiParam* logModeParam = nullptr;

    //==============================================================================================
    // Sources (message thread). prepare takes a copy of the owning processor's sources.
    void setSources(const juce::Array<ModSource>& newSources);
    // A copy of the source list (message thread; the list is read under its lock).
    juce::Array<ModSource> getSources() const;
    // The source followed; an index outside the list follows the first two channels.
    void setSourceIndex(int index);
    int getSourceIndex() const noexcept { return sourceIndex.load(std::memory_order_relaxed); }

    // The source's latest level: linear peak, or the 0..1 value with "Log Mode" on.
    float getLatestSourceLevel() const noexcept { return latestSourceLevel.load(std::memory_order_relaxed); }
    // The smallest and largest output of the last block.
    float getRecentMin() const noexcept { return recentMin.load(std::memory_order_relaxed); }
    float getRecentMax() const noexcept { return recentMax.load(std::memory_order_relaxed); }

    //==============================================================================================
    void prepare(double sampleRate, int maximumBlockSize) override;
    void computeBlock(ModState& state, const BlockContext& context) override;

    // "sourceIndex".
    void saveExtraState(juce::ValueTree& tree) const override;
    void loadExtraState(const juce::ValueTree& tree) override;

private:
    void updateSourceChannel();

    mutable juce::CriticalSection sourceLock;
    juce::Array<ModSource> sources;
    std::atomic<int> sourceIndex{0};
    std::atomic<int> sourceChannel{0};

    std::atomic<float> latestSourceLevel{0.0f};
    std::atomic<float> recentMin{0.0f}, recentMax{0.0f};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioMod)
};
