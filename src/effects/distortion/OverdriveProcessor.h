#pragma once

#include "dsp/filters/processors/MultiBandEQProcessor.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "framework/InternalPlugin.h"
#include "modulation/ChebyshevWaveShaper.h"

#include <array>
#include <memory>

// The overdrive (type 18): a drive gain, a soft saturation ("Fatten"), four Chebyshev harmonic
// generators of orders 2..5 added on top of the driven signal by their own amounts ("Dist B".."Dist
// E"), a 5 Hz DC blocker, the four-band tone equaliser, a compressor and an output gain. A new
// overdrive is switched off and its block then leaves the signal alone.
//
// Parameters: 0 "Enabled", 1 "Mix", 2 "Pre Gain" (shown "Drive", dB), 3 "Fatten" (%), 4-7 "Dist B".."Dist
// E" (%), 8-11 the equaliser's "Low", "Mid", "Mid Hi", "Hi" (shown "Lo", "Mid", "Mid-Hi", "Hi"),
// 12-13 the compressor's "Threshold" and "Ratio", 14 the output gain (host name "Gain", shown
// "Post Gain", dB).
//
// Threads. processBlock_internal on the audio thread (the shapers only try their own locks); the
// amounts ramp over 5 ms. Preparation on the preparing thread; scenes on the load/save thread.
class OverdriveProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 18;
    static constexpr int numShapers = 4;
    static constexpr float preGainMinDb = -100.0f, preGainMaxDb = 24.0f;
    static constexpr float preGainNormalised = 0.8064516f; // 0 dB's position before the skew
    static constexpr float postGainMaxDb = 24.0f;
    static constexpr float fattenMidPercent = 25.0f;
    static constexpr float fattenMaxK = 12.0f;
    static constexpr double dcBlockerHz = 5.0;
    static constexpr double amountRampSeconds = 0.005;

    enum ParamIndex
    {
        enabledIndex = 0,
        mixIndex,
        preGainIndex,
        fattenIndex,
        firstDistIndex, // "Dist B" .. "Dist E"
        lowIndex = firstDistIndex + numShapers,
        midIndex,
        midHiIndex,
        hiIndex,
        thresholdIndex,
        ratioIndex,
        postGainIndex,
        numParams
    };

    OverdriveProcessor();
    ~OverdriveProcessor() override;

    const juce::String getName() const override { return "Overdrive 5"; }
    void releaseResources() override {}
    void setPlayHead(juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    juce::AudioProcessorEditor* createEditor() override;
    void loadScene(juce::ValueTree tree) override;
    void saveScene(juce::ValueTree tree) override;

    // The soft saturation of one sample at strength k (0..12).
    static float fatten(float x, float k) noexcept { return x == 0.0f ? 0.0f : (k + 1.0f) * x / (k * std::abs(x) + 1.0f); }

    ChebyshevWaveShaper& getShaper(int i) noexcept { return shapers[(size_t) i]; }

private:
    void processPiece(juce::AudioBuffer<float>& block, juce::MidiBuffer& midi);
    void applyPreGainRanges();
    void resetState() noexcept;

    std::unique_ptr<MasterPluginScope> constructionScope;

public:
    CompressorProcessor compressor;
    MultiBandEQProcessor equaliser;

private:
    std::array<ChebyshevWaveShaper, numShapers> shapers;
    std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, numShapers> amountSmoothers;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> fattenSmoother;
    // Sized by preparation only: a buffer built with a size reserves a few bytes less than setSize asks for
    // the same size, so a later setSize back up to it would reallocate on the audio thread.
    juce::AudioBuffer<float> shaperBuffer, harmonicsBuffer, workBuffer;
    // JUCE's second-order high-pass design at 5 Hz, run in double precision: with float
    // coefficients the zeros miss DC by far more than the poles' distance from it, and an offset
    // leaks through at about -60 dB.
    struct DcBlocker
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1 = 0.0, s2 = 0.0;
        void setHighPass(double sampleRate, double frequency) noexcept;
        void reset() noexcept { s1 = s2 = 0.0; }
        void process(float* x, int n) noexcept;
    };
    std::array<DcBlocker, 2> dcBlockers;
    int capacity = 512;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OverdriveProcessor)
};
