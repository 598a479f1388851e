#pragma once

#include "framework/InternalPlugin.h"
#include "modulation/WaveGenProcessor.h"

#include <memory>

// The flanger (type 8): a stereo delay with feedback, its length moved by the embedded LFO from
// 1.5 ms up to 1.5 ms plus "Depth" and read through a four-point cubic; a mid/side "Spread" sets
// its width, and wet and dry are summed at half level. Every tenth wet sample of each side
// goes to scope queues 0 and 1. The block does not look at "Enabled": an owner decides whether
// to run it (the ring modulator embeds it).
//
// The ring is two seconds long and stays so: the sweep never reads further back than 21.5 ms.
//
// Parameters: 0 "Mix", 1 "Depth" (ms), 2 "Feedback" (%), 3 "Freq" (the LFO's rate), 4 "Warp",
// 5 "Tone", 6 "ToneDepth" (the LFO's shape controls), 7 "Spread" (%). Threads: prepare on the
// message thread, blocks on the audio thread. A mono block runs on its one channel and skips
// the spread.
class FlangerProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 8;
    static constexpr int scopeDecimation = 10;
    static constexpr double sweepBaseMs = 1.5;

    enum ParamIndex
    {
        mixIndex = 0,
        depthIndex,
        feedbackIndex,
        freqIndex,
        warpIndex,
        toneIndex,
        toneDepthIndex,
        spreadIndex
    };

    FlangerProcessor();
    ~FlangerProcessor() override;

    const juce::String getName() const override { return "Flanger"; }
    void releaseResources() override {}
    void setPlayHead(juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // The frame around a new FlangerUI, with the look seeded from this effect's colour.
    juce::AudioProcessorEditor* createEditor() override;
    juce::Component* createNativeUI() override;
    void loadScene(juce::ValueTree tree) override;
    void saveScene(juce::ValueTree tree) override;

private:
    void processPiece(juce::AudioBuffer<float>& buffer);
    void holdLfoAmplitude();

    std::unique_ptr<MasterPluginScope> constructionScope;

public:
    WaveGenProcessor lfo;
    float lastDepthSamples = 0.0f;
    juce::AudioBuffer<float> delayRing{2, 2048};
    juce::AudioBuffer<float> wetBuffer{2, 512};
    float writePosition = 0.0f;
    int scopeCounter = 0;

private:
    juce::AudioBuffer<float> lfoBuffer{2, 512};
    juce::MidiBuffer lfoMidi;
    LockFreeQueue::Ptr scopeLeft, scopeRight;
    double preparedRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FlangerProcessor)
};
