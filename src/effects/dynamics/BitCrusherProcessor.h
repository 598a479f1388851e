#pragma once

#include "dsp/filters/LockFreeQueue.h"
#include "dsp/filters/processors/SarnwickProcessor.h"
#include "effects/time/StereoizerProcessor.h"
#include "framework/InternalPlugin.h"

#include <memory>

// The bit crusher: truncation toward zero onto a grid of 2^-Bits, sample-and-hold over groups of
// "Rate Reduction" samples (counted afresh in every block), Gaussian noise that can follow the
// crushed left channel and is coloured by an embedded swept filter with its own LFO, and the stereo
// width: mid/side scaling up to 100 %, the spectral widener above it. Decimated output samples go
// to two scope queues.
//
// The widener is an embedded StereoizerProcessor driven by its parameters 0 ("Mix") and 1
// ("Width").
//
// Parameters: 0 "intPlugEnabled", 1 "Mix", 2 "Noise", 3 "Bits", 4 "Rate Reduction" ("Rate
// Redux"), 5 "Noise Mode", 6 "Spread", 7-17 "Filter " + the filter's own host names, mirrors of its
// parameters; 13-16 drive the crusher's filter LFO instead of the filter's. Group "Filter": 8-16.
//
// Threads: processBlock_internal on the audio thread, the only writer of the scope queues; scenes
// on the load/save thread; preparation on the message thread.
class BitCrusherProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 17;
    static constexpr int widenerTypeId = 54;
    static constexpr int enabledIndex = 0, mixIndex = 1, noiseIndex = 2, bitsIndex = 3, rateIndex = 4, noiseModeIndex = 5,
                         spreadIndex = 6, firstFilterIndex = 7, numFilterParams = 11;
    static constexpr int filterFreqIndex = firstFilterIndex + SarnwickProcessor::firstFilterParam;
    static constexpr int firstLfoIndex = firstFilterIndex + 6; // 13..16: the crusher's LFO
    static constexpr float lfoDepth = 0.5f;
    static constexpr int scopeDecimation = 10;
    static constexpr float noiseOffDb = -100.0f;
    static constexpr int initialBlockSize = 512;

    BitCrusherProcessor();
    ~BitCrusherProcessor() override;

    const juce::String getName() const override;
    void releaseResources() override;
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead(juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // A new BitCrusherUI on this crusher.
    juce::Component* createNativeUI() override;
    void loadScene(juce::ValueTree tree) override;
    void saveScene(juce::ValueTree tree) override;

    // The modulator that sweeps the filter frequency (in the crusher's own list).
    AutoMod::Ptr getFilterLfo() const;
    bool hasWidener() const noexcept { return true; }
    InternalPlugin* getWidener() noexcept { return &widener; }
    int getScopeOffset() const noexcept { return scopeOffset; }

    juce::AudioBuffer<float> noiseBuffer{2, initialBlockSize};
    SarnwickProcessor filter;
    StereoizerProcessor widener;
    juce::Array<float> noiseSamples;
    LockFreeQueue::Ptr scopeLeft;
    LockFreeQueue::Ptr scopeRight;
    juce::AudioBuffer<float> workBuffer{2, initialBlockSize};
    // Seeded once; the noise draws only from it, never from a generator other threads share.
    juce::Random noiseRandom;

private:
    void crushPiece(juce::AudioBuffer<float>& buffer, int start, int n, juce::MidiBuffer& midi);
    void linkLfoToFilterFrequency();

    int scopeOffset = 0;
    AutoMod::Ptr filterLfo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BitCrusherProcessor)
};
