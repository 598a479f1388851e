#pragma once

#include "dsp/filters/processors/GraphicEQProcessor.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "framework/InternalPlugin.h"

#include <array>
#include <memory>

// The saturator (type 41): the 31-band graphic equaliser shapes the tone, a switchable saturation
// ("Use Limiter", shown "Limit": tanh(x) / tanh(1), then the clamped cubic 1.5 (u - u^3 / 3)) and a
// switchable 8 kHz low-pass ("Filter Mix", shown "Filter") follow. The embedded compressor is
// configured, prepared and saved with the effect but stays out of the signal path. A new saturator
// is switched off.
//
// Parameters: 0 "Enabled", 1 "Mix", 2 "Use Limiter", 3 the equaliser's "Q", 4 "Filter Mix", 5-35 the
// equaliser's band gains in band order.
//
// Threads. processBlock_internal on the audio thread, reading both switches once per block; a
// one-channel block runs channel 0 only.
class KelvaneProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 41;
    static constexpr int numBands = 31;
    static constexpr double lowPassHz = 8000.0;

    enum ParamIndex
    {
        enabledIndex = 0,
        mixIndex,
        limitIndex,
        qIndex,
        filterIndex,
        firstBandIndex,
        numParams = firstBandIndex + numBands
    };

    KelvaneProcessor();
    ~KelvaneProcessor() override;

    const juce::String getName() const override { return "Kelvane"; }
    void releaseResources() override {}
    void setPlayHead(juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    juce::AudioProcessorEditor* createEditor() override;
    void loadScene(juce::ValueTree tree) override;
    void saveScene(juce::ValueTree tree) override;

    // The saturation curve of one sample.
    static float saturate(float x) noexcept;

private:
    void processPiece(juce::AudioBuffer<float>& block, juce::MidiBuffer& midi, bool limit, bool filter);

    std::unique_ptr<MasterPluginScope> constructionScope;

public:
    GraphicEQProcessor equaliser{numBands};
    CompressorProcessor compressor;

private:
    // Sized by preparation only (see the overdrive: a buffer built with a size reserves less than setSize).
    juce::AudioBuffer<float> workBuffer;
    std::array<juce::IIRFilter, 2> lowPasses;
    int capacity = 512;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KelvaneProcessor)
};
