#pragma once

#include "framework/InternalPlugin.h"
#include "modulation/WaveGenProcessor.h"

#include <memory>

// The tremolo: each channel is multiplied by a gain that the embedded LFO moves sample by sample.
// Type 37. "Depth" is the LFO's amplitude and also enters the gain law once more:
// g = (d x wave + 1 - d) / 2, so the gain never exceeds 1/2 and turns negative (the polarity
// flips) in the wave's low part above 50 % depth. The block does not look at "Enabled".
//
// Parameters: 0 "Mix", 1 "Depth" (the LFO's "Amp", %), 2 "Freq" (the LFO's rate), 3 "Skew".
// Threads: prepare on the message thread, blocks on the audio thread. A mono block is multiplied
// by the first gain channel only.
class TremoloProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 37;

    enum ParamIndex
    {
        mixIndex = 0,
        depthIndex,
        freqIndex,
        skewIndex
    };

    TremoloProcessor();
    ~TremoloProcessor() override;

    const juce::String getName() const override { return "Tremolo"; }
    void releaseResources() override {}
    void setPlayHead(juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void valueChanged(juce::Value& value) override { InternalPlugin::valueChanged(value); }
    // The frame around a new TremoloUI, with the look seeded from this effect's colour.
    juce::AudioProcessorEditor* createEditor() override;
    juce::Component* createNativeUI() override;
    void loadScene(juce::ValueTree tree) override;
    void saveScene(juce::ValueTree tree) override;

private:
    std::unique_ptr<MasterPluginScope> constructionScope;

public:
    WaveGenProcessor lfo;

private:
    juce::AudioBuffer<float> lfoBuffer{2, 512};
    juce::MidiBuffer lfoMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TremoloProcessor)
};
