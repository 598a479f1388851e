#pragma once

#include "dsp/filters/processors/SarnwickProcessor.h"
#include "framework/InternalPlugin.h"

#include <atomic>
#include <memory>

// The algorithmic reverb (type 10): JUCE's reverberator on a copy of the block, then the embedded
// swept filter (its cutoff moved by a built-in LFO of this processor), then a pre-delay of up to
// 200 ms; the result is added at half gain to the block, and the road blends that sum with the dry
// block by "Mix" (always-mix), so the output is dry + 0.5 x Mix x wet.
//
// The reverberator keeps the tuning it has on construction (44.1 kHz): it is never given the
// sample rate, so its decay times shrink at higher rates. A one-channel block reverberates channel
// 0 alone; blocks longer than the pre-delay ring run in pieces.
//
// Parameters: 0 "Mix", 1 "PreDelay" (ms), 2 "Size", 3 "Damping", 4 "Width" (%), 5 "Freeze", 6-16 the
// filter's eleven parameters as "Filter " + their names.
//
// Threads. A change of 2..16 (on any thread) stores the four reverb values and raises a pending
// flag; the audio thread hands the set to the reverberator at the start of its next block, so a
// block in progress is never disturbed and no lock is shared. A state applied on the load/save
// thread raises it too.
class ReverbProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 10;
    static constexpr double ringSeconds = 0.5;
    static constexpr float maxPreDelayMs = 200.0f, preDelayMidMs = 15.0f, initialPreDelayMs = 50.0f;
    static constexpr float mixMidPercent = 20.0f;
    static constexpr int numFilterParams = 11;

    enum ParamIndex
    {
        mixIndex = 0,
        preDelayIndex,
        sizeIndex,
        dampingIndex,
        widthIndex,
        freezeIndex,
        firstFilterIndex,
        numParams = firstFilterIndex + numFilterParams
    };

    ReverbProcessor();
    ~ReverbProcessor() override;

    const juce::String getName() const override { return "Reverb"; }
    void releaseResources() override {}
    void setPlayHead(juce::AudioPlayHead* newPlayHead) override;
    void parameterValueChanged(int index, float value) override;
    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    void loadScene(juce::ValueTree tree) override;
    void saveScene(juce::ValueTree tree) override;

    // The set the reverberator runs on (audio thread's copy; read it when no audio runs).
    const juce::Reverb::Parameters& getAppliedParameters() const noexcept { return applied; }
    int getRingLength() const noexcept { return ring.getNumSamples(); }

private:
    void processPiece(juce::AudioBuffer<float>& block, juce::MidiBuffer& midi);
    void publishParameters();
    void takePendingParameters() noexcept;

    std::unique_ptr<MasterPluginScope> constructionScope;

public:
    SarnwickProcessor filter;

private:
    std::unique_ptr<juce::Reverb> reverb;
    juce::Reverb::Parameters applied;
    // The notifying threads' values, handed over whole at the next block.
    std::atomic<float> pendingRoomSize{0.5f}, pendingDamping{0.5f}, pendingWidth{1.0f}, pendingFreeze{0.0f};
    std::atomic<bool> parametersPending{false};

    // Sized by preparation only (see the overdrive: a buffer built with a size reserves less than setSize).
    juce::AudioBuffer<float> workBuffer;
    juce::AudioBuffer<float> ring;
    bool ringCleared = false;
    int writePosition = 0;
    int capacity = 512;
    double preparedRate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ReverbProcessor)
};
