#pragma once

#include "effects/time/ModulatedDelayCore.h"
#include "framework/InternalPlugin.h"
#include "modulation/WaveGenProcessor.h"

#include <memory>

// The chorus: the input goes into a one-second ring and is read back a few milliseconds behind
// the write position, swept by the embedded LFO, resampled with anti-alias filtering, and added
// to the (attenuated) input. Type 15. The ring modulator embeds it and drives it by index:
// 0 "Mix", 1 "Freq" (the LFO's rate), 2 "Delay", 3 "Depth" (the LFO's amplitude, which the sweep
// also scales by, so the depth counts twice), 4 "Stereo" (the generator's stereo flag only).
// Once settled the delay is 1 + d x Delay x (1 - d x wave) samples, d the "Depth" fraction.
//
// Threads: prepare on the message thread, blocks on the audio thread, "Stereo" on whichever
// thread sets it. A mono block is processed on its one channel.
class ChorusProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 15;
    static constexpr float dryWetGain = 0.7f;

    enum ParamIndex
    {
        mixIndex = 0,
        freqIndex,
        delayIndex,
        depthIndex,
        stereoIndex
    };

    ChorusProcessor();
    ~ChorusProcessor() override;

    const juce::String getName() const override { return "Chorus"; }
    void releaseResources() override {}
    void setPlayHead(juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged(int index, float value) override;
    // The frame around a new ChorusUI, with the look seeded from this effect's colour.
    juce::AudioProcessorEditor* createEditor() override;
    juce::Component* createNativeUI() override;
    void loadScene(juce::ValueTree tree) override;
    void saveScene(juce::ValueTree tree) override;

    // For the editor's markers (any thread; relaxed reads).
    float getWritePosition() const noexcept { return core.writePosition.load(std::memory_order_relaxed); }
    float getReadPosition() const noexcept { return core.readPosition.load(std::memory_order_relaxed); }
    int getRingLength() const noexcept { return core.delayRing.getNumSamples(); }

private:
    void processPiece(juce::AudioBuffer<float>& buffer);

    std::unique_ptr<MasterPluginScope> constructionScope;

public:
    ModulatedDelayCore core;
    WaveGenProcessor lfo;

private:
    juce::AudioBuffer<float> lfoBuffer{2, 512};
    juce::MidiBuffer lfoMidi;
    double preparedRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ChorusProcessor)
};
