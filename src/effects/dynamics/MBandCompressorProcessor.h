#pragma once

#include "dsp/filters/processors/MultiBandEQProcessor.h"
#include "effects/dynamics/CompressorProcessor.h"

#include <array>

// The three-band compressor: the four-band crossover splits the input (its "Low" band is the low
// band, "Mid" and "Mid Hi" together the middle band, "Hi" the high band, so the split points are
// its "Freq Lo" and "Freq Hi"), one CompressorProcessor per band compresses through its own road,
// and the bands are summed. Each band is delayed by the largest band lookahead less its own, so
// the bands stay aligned, and that largest lookahead is the reported latency.
//
// Parameters (all mirrors of the band compressors'): 0-2 "Lo Mix", "Mid Mix", "Hi Mix"; then per
// band (Lo 3-9, Mid 10-16, Hi 17-23) Threshold, Ratio, Attack, Release, Lookahead, Gain (the
// compressor's "PostGain") and Knee.
//
// Threads. processBlock_internal on the audio thread; the band compressors' modes are not
// published and not saved.
class MBandCompressorProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 3;
    static constexpr int numCompBands = 3;
    static constexpr int paramsPerBand = 7;
    static constexpr int firstBandParam = 3;

    MBandCompressorProcessor();
    ~MBandCompressorProcessor() override;

    const juce::String getName() const override;
    void releaseResources() override;
    void setPlayHead(juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged(int index, float value) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    juce::Component* createNativeUI() override;
    void loadScene(juce::ValueTree tree) override;
    void saveScene(juce::ValueTree tree) override;

    // The band's compressor: 0 low, 1 middle, 2 high.
    CompressorProcessor& getBandCompressor(int band) noexcept;
    MultiBandEQProcessor& getCrossover() noexcept { return crossover; }
    // The largest band lookahead, in internal samples and in host samples.
    int getLargestLookaheadSamples() const noexcept;
    int getLatencyInHostSamples() const noexcept;

private:
    void reportLatency();

    std::unique_ptr<MasterPluginScope> constructionScope;

public:
    CompressorProcessor hiComp, midComp, loComp;
    MultiBandEQProcessor crossover;

private:
    juce::AudioBuffer<float> bandBuffer, sumBuffer;
    // The crossover's four bands before they are grouped into three.
    std::array<juce::AudioBuffer<float>, MultiBandEQProcessor::numBands> splitBuffers;
    // Per band: the alignment delay line (2 channels) and its write position.
    std::array<juce::AudioBuffer<float>, numCompBands> alignRings;
    std::array<int, numCompBands> alignWritePos{0, 0, 0};
    int preparedBlockSize = 0;
    std::atomic<double> sampleRate{0.0};
    std::atomic<bool> latencyPending{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MBandCompressorProcessor)
};
