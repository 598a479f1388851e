#pragma once

#include "dsp/filters/processors/FFTProcessor.h"
#include "framework/InternalPlugin.h"

#include <array>
#include <complex>
#include <memory>

// The spectral widener: the input's mid is resynthesised twice by overlap-add, unchanged for the
// left output and with a per-bin phase offset for the right one: a fixed random phase per bin
// scaled by "Width", plus a slow wobble, inside "Min Freq".."Max Freq". Type 54. Other effects
// embed it (the ring modulator, the bit crusher) and drive it by index: 0 "Mix", 1 "Width",
// 2 "Min Freq", 3 "Max Freq". Every tenth output sample of each side goes to the scope queues.
//
// The frames are Hann-windowed on analysis and on synthesis at a quarter hop, which sums to 1.5;
// the result is kept at that level (both outputs are 1.5 x the mid, 3N/4 samples late), a level
// owners already rely on.
//
// Threads: preparation on the message thread, blocks on the audio thread, parameter reactions on
// whichever thread moves "Min Freq" or "Max Freq". A mono block gets the resynthesised mid.
class StereoizerProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 54;
    static constexpr int maxBins = 4096;
    static constexpr int minFftSize = 512;
    static constexpr int scopeDecimation = 10;
    static constexpr float minFreqGapNormalised = 0.1f;
    static constexpr float driftPerFrame = 0.002f;
    static constexpr float wobbleDepth = 0.15f;

    enum ParamIndex
    {
        mixIndex = 0,
        widthIndex,
        minFreqIndex,
        maxFreqIndex
    };

    StereoizerProcessor();
    ~StereoizerProcessor() override;

    const juce::String getName() const override { return "Stereoizer"; }
    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged(int index, float value) override;
    // A new StereoizerUI on this widener.
    juce::Component* createNativeUI() override;
    // The widener's state is its parameters'.
    void loadScene(juce::ValueTree) override {}
    void saveScene(juce::ValueTree) override {}

    void phaseStereoize(juce::AudioBuffer<float>& buffer);

    int getFftSize() const noexcept { return fftSize; }
    int getHop() const noexcept { return hop; }
    float getRandomPhase(int bin) const noexcept { return randomPhases[(size_t) bin]; }
    float getDrift() const noexcept { return drift; }
    LockFreeQueue::Ptr getScopeQueueLeft() const noexcept { return scopeQueueLeft; }
    LockFreeQueue::Ptr getScopeQueueRight() const noexcept { return scopeQueueRight; }

private:
    void runFrame(const float* mid, int available);
    void clearState();

    std::unique_ptr<MasterPluginScope> constructionScope;

public:
    FFTProcessor analyser;

private:
    std::array<float, maxBins> randomPhases{};
    float drift = 0.0f;
    int fftSize = minFftSize;
    int hop = minFftSize / 4;
    double preparedRate = 0.0;
    bool ready = false;

    juce::AudioBuffer<float> monoBuffer;
    juce::Array<float> inputWindow, analysisFrame, leftFrame, rightFrame;
    juce::Array<std::complex<float>> spectrum, leftSpectrum, rightSpectrum;
    juce::AudioBuffer<float> outputRing;
    int outputPosition = 0;

    LockFreeQueue::Ptr scopeQueueLeft, scopeQueueRight;
    int scopeCounter = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StereoizerProcessor)
};
