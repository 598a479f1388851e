#pragma once

#include "effects/time/ChorusProcessor.h"
#include "effects/time/FlangerProcessor.h"
#include "effects/time/StereoizerProcessor.h"
#include "framework/InternalPlugin.h"
#include "modulation/WaveGenProcessor.h"

#include <memory>

// The ring modulator: the input times a band-limited carrier (an embedded oscillator processor),
// doubled, then through a flanger, a chorus and a spectral widener, each a stage of its own that
// runs only while its "Enabled" copy is on. Type 35.
//
// Parameters: 0 "intPlugEnabled", 1 "Mix", 2 "Freq" (carrier rate, tempo-synced), 3 "Warp",
// 4 "Phase", 5 "Tone", 6 "ToneDepth"; 7..10 flanger enable, mix, rate, feedback; 11..14 chorus
// enable, mix, rate, depth; 15..19 widener enable, mix, width, min and max frequency.
//
// Scene: the carrier's whole state, the flanger's scene under the child "flanger" and the chorus's
// under "chorus" (each keeps its LFO there, so the two never overwrite each other). A scene
// without those children (the older form) feeds its one oscillator child to both.
//
// Threads: prepare on the message thread, blocks (all stages included) on the audio thread. A
// one-channel block is processed as dual mono: the work buffer's second channel copies the first.
class RingModProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 35;
    static constexpr const char* flangerSceneChild = "flanger";
    static constexpr const char* chorusSceneChild = "chorus";

    enum ParamIndex
    {
        enabledIndex = 0,
        mixIndex,
        freqIndex,
        warpIndex,
        phaseIndex,
        toneIndex,
        toneDepthIndex,
        flangerEnableIndex,
        flangerMixIndex,
        flangerFreqIndex,
        flangerFeedbackIndex,
        chorusEnableIndex,
        chorusMixIndex,
        chorusFreqIndex,
        chorusDepthIndex,
        stereoEnableIndex,
        stereoMixIndex,
        stereoWidthIndex,
        stereoMinIndex,
        stereoMaxIndex,
        numParams
    };

    RingModProcessor();
    ~RingModProcessor() override;

    const juce::String getName() const override { return "RingMod"; }
    void setPlayHead(juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;
    juce::Component* createNativeUI() override;
    void loadScene(juce::ValueTree tree) override;
    void saveScene(juce::ValueTree tree) override;

    // True while this processor or any of its stages applies a state (each stage loads its part
    // of a scene on its own load thread).
    bool isLoading() const noexcept override;

private:
    void processPiece(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    static void runStage(InternalPlugin& stage, juce::AudioBuffer<float>& work, juce::MidiBuffer& midi);

    std::unique_ptr<MasterPluginScope> constructionScope;

public:
    WaveGenProcessor carrier;
    StereoizerProcessor stereoWidener;
    FlangerProcessor flanger;
    ChorusProcessor chorus;

private:
    juce::AudioBuffer<float> carrierBuffer{2, 1000};
    juce::AudioBuffer<float> workBuffer;
    int capacity = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RingModProcessor)
};
