#pragma once

#include "dsp/filters/processors/FFTProcessor.h"
#include "framework/InternalPlugin.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

// An n-band graphic equaliser built as a filter bank: n - 1 crossovers spaced evenly on the mel
// axis; band b is the input low-passed at its upper crossover and high-passed at its lower one
// (second order each; the first band has no high-pass, the last no low-pass), scaled by its gain
// (ramped over 10 ms) and summed. A band at -100 dB or below is silent and costs nothing.
//
// Parameter array: 0 a linked copy of "Mix", 1 "Q" (0.1..20, shared by every crossover), then one
// gain per band in dB (-100..20), shown as "Freq " and the band's upper crossover in whole Hz.
//
// Threads. processBlock_internal on the audio thread. A change of "Q" rebuilds the coefficients on
// the message thread into a pending set; the audio thread copies that set into its filters'
// coefficient objects at the start of its next block, under a try-lock the rebuild holds while it
// writes, so a set is never torn and no coefficient object is released on the audio thread. The
// response curve is written and read on the message thread.
class GraphicEQProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 42;
    static constexpr int factoryBandCount = 31;
    static constexpr int qParamIndex = 1;
    static constexpr int firstBandParam = 2;
    static constexpr float minQ = 0.01f, maxQ = 20.0f, defaultQ = 0.70710677f;
    static constexpr float minGainDb = -100.0f, maxGainDb = 20.0f;
    static constexpr float defaultGainDb = 0.6666667f;
    static constexpr double gainRampSeconds = 0.01;
    static constexpr int numCurvePoints = 256;
    static constexpr float stateSnapThreshold = 1.0e-8f;

    // One band: low-pass filters at its upper crossover and high-pass filters at its lower one
    // (null where the band has none), and its gain.
    struct EQBand
    {
        std::array<std::unique_ptr<juce::dsp::IIR::Filter<float>>, 2> lowPass, highPass;
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gain;
    };

    explicit GraphicEQProcessor(int numBands = factoryBandCount);
    ~GraphicEQProcessor() override;

    const juce::String getName() const override;
    // Defined with the editor, in the interface library.
    juce::Component* createNativeUI() override;
    void setPlayHead(juce::AudioPlayHead* newPlayHead) override;
    void parameterValueChanged(int index, float value) override;
    // Its own change messages carry a "Q" change made on an audio thread to the message thread.
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    void setGain(int band, float dB);
    // Message thread (or preparation): coefficients for the current "Q", handed to the audio
    // thread at its next block, then the curve.
    void rebuildAllBands();
    // Message thread: 256 linear magnitudes on the mel axis of the bank as it is processed.
    void refreshReponseCurve();

    int getNumBands() const noexcept { return numBands; }
    // Band b's upper crossover (20000 Hz for the last band).
    float getBandFrequency(int band) const noexcept;
    float getQ() const;
    MidiParam* getBandParam(int band) const noexcept { return getMidiParam(firstBandParam + band); }

    juce::Array<float> responseCurve;
    FFTProcessor analyser;

private:
    // Normalised biquad coefficients b0, b1, b2, a1, a2.
    using Biquad = std::array<float, 5>;
    static Biquad lowPassCoefficients(double rate, float frequency, float q);
    static Biquad highPassCoefficients(double rate, float frequency, float q);
    void takePendingCoefficients() noexcept;
    void resetFilterStates() noexcept;
    static float gainFromDb(float dB) noexcept;

    const int numBands;
    int sampleRate = 0;
    juce::AudioBuffer<float> accumulator;
    juce::AudioBuffer<float> unusedBuffer{2, 0};
    juce::AudioBuffer<float> bandScratch;
    juce::OwnedArray<EQBand> bands;

    // Crossover c's pending low-pass (band c) and high-pass (band c + 1) coefficients.
    std::vector<Biquad> pendingLowPass, pendingHighPass;
    juce::CriticalSection pendingLock; // the audio thread only tries it
    std::atomic<bool> pendingReady{false};
    std::atomic<bool> rebuildWanted{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GraphicEQProcessor)
};
