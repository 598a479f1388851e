#pragma once

#include "effects/time/ModulatedDelayCore.h"
#include "framework/InternalPlugin.h"
#include "modulation/WaveGenProcessor.h"

#include <memory>

// The vibrato: the chorus's modulated delay over a two-second ring, read without the resampler's
// filtering, with only the delayed signal as output (the road's "Mix" brings the dry back). Type
// 38. Its own "Depth" scales the sweep; the LFO runs at full amplitude, so the delay of output
// sample i is 1 + F x (1 - wave) samples, F = "Depth" fraction x "Delay".
//
// Parameters: 0 "Mix", 1 "Delay" (ms), 2 "Depth" (%), 3 "Freq" (the LFO's rate), 4 "Skew" (the
// LFO's wave skew). Threads as the chorus; a mono block is processed on its one channel.
class VibratoProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 38;

    enum ParamIndex
    {
        mixIndex = 0,
        delayIndex,
        depthIndex,
        freqIndex,
        skewIndex
    };

    VibratoProcessor();
    ~VibratoProcessor() override;

    const juce::String getName() const override { return "Vibrato"; }
    void releaseResources() override {}
    void setPlayHead(juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // The frame around a new VibratoUI, with the look seeded from this effect's colour.
    juce::AudioProcessorEditor* createEditor() override;
    juce::Component* createNativeUI() override;
    void loadScene(juce::ValueTree tree) override;
    void saveScene(juce::ValueTree tree) override;

private:
    void processPiece(juce::AudioBuffer<float>& buffer);
    void holdLfoAmplitude();

    std::unique_ptr<MasterPluginScope> constructionScope;

public:
    ModulatedDelayCore core;
    WaveGenProcessor lfo;

private:
    juce::AudioBuffer<float> lfoBuffer{2, 512};
    juce::MidiBuffer lfoMidi;
    double preparedRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VibratoProcessor)
};
