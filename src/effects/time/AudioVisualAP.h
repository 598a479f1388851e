#pragma once

#include "dsp/filters/processors/FFTProcessor.h"
#include "dsp/filters/processors/FFT_History.h"
#include "framework/InternalPlugin.h"

#include <atomic>
#include <memory>

// The pass-through analyser effect: the sound is not changed; a spectrum engine with its
// measure recording on reads every block, and the frame history ("Frame Allocator") collects the
// recorded bar for the analysis views. Type 21. Nothing runs before a host has given a rate.
//
// Starting a thread allocates and locks, so the block only raises a request; a message-thread
// timer of the processor starts the history thread when it finds the request and the thread
// stopped.
class AudioVisualAP : public InternalPlugin
{
public:
    static constexpr int typeId = 21;
    static constexpr int analysisSize = 4000;
    static constexpr int startCheckIntervalMs = 50;

    AudioVisualAP();
    ~AudioVisualAP() override;

    const juce::String getName() const override { return "AudioVisual"; }
    void releaseResources() override {}
    void reset() override {}
    void setPlayHead(juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // A new AudioVisualUI on this effect.
    juce::Component* createNativeUI() override;
    void loadScene(juce::ValueTree tree) override;
    void saveScene(juce::ValueTree) override {}

    bool isHistoryStartRequested() const noexcept { return historyStartRequested.load(); }
    // Message thread: what the timer does, for callers that cannot wait for it.
    void startHistoryIfRequested();

private:
    struct StartTimer : public juce::Timer
    {
        explicit StartTimer(AudioVisualAP& o) : owner(o) {}
        void timerCallback() override { owner.startHistoryIfRequested(); }
        AudioVisualAP& owner;
    };

    std::unique_ptr<MasterPluginScope> constructionScope;

public:
    FFTProcessor analyser;
    FFT_History history{&analyser};

private:
    std::atomic<bool> historyStartRequested{false};
    StartTimer startTimer{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioVisualAP)
};
