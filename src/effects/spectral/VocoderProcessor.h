#pragma once

#include "dsp/filters/processors/FFTProcessor.h"
#include "framework/InternalPlugin.h"

#include <array>
#include <complex>
#include <vector>

// Analysis and synthesis state of one channel of the pitch shifter; every array holds N values.
struct VocoderChannelState
{
    std::vector<float> frame, outFrame;
    juce::Array<std::complex<float>> spectrum;
    std::vector<float> magnitude, phase, lastPhase, trueFreq, synthMagnitude, synthFreq, synthPhase;
    juce::Array<std::complex<float>> outSpectrum;
    std::vector<float> accumulator;

    void resize(int n);
    void clear();
};

// The phase-vocoder pitch shifter (type 31): "Pitch Shift" semitones, -24..24, through a
// short-time transform of N samples (the power of two at or above the prepared block), a hop of
// N / 4, per-bin frequencies estimated from phase differences, bins moved by the pitch ratio with
// their phases re-accumulated, and windowed overlap-add. The analysis and the resynthesis windows
// are both Hann; their product sums to 3/2 at a quarter hop, hence the factor 2/3. The output lags
// the input by N - H samples (not reported to the host) while host blocks are whole hops; blocks
// of other lengths add H - 1 samples once, so that the output never runs dry between blocks.
// "Pitch Shift 2" is kept and saved but drives nothing.
//
// Threads: preparation on the message thread, blocks on the audio thread (the transforms are used
// only there); parameter reactions on whichever thread moves a parameter.
class Vocoder : public InternalPlugin
{
public:
    static constexpr int typeId = 31;
    static constexpr int minRingSize = 32768;
    // The smallest transform with a hop of at least one sample.
    static constexpr int minFftSize = 4;
    static constexpr float silentBinMagnitude = 1.0e-5f;

    enum ParamIndex
    {
        mixIndex = 0,
        pitchShiftIndex,
        pitchShift2Index
    };

    Vocoder();
    ~Vocoder() override;

    const juce::String getName() const override { return "Vocoder"; }
    void releaseResources() override {}
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead(juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged(int index, float value) override;
    // The knob editor (built with the editors, VocoderUI.cpp).
    juce::Component* createNativeUI() override;
    // The effect's state is its parameters'.
    void loadScene(juce::ValueTree) override {}
    void saveScene(juce::ValueTree) override {}

    // Processes the buffer in place (audio thread).
    void phaseVocoder(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    // The spectral step of one frame of one channel, at the pitch ratio `ratio`.
    void alterFFT(juce::Array<std::complex<float>>& spectrum, int channel, float ratio);
    static float wrap_phase(float x) noexcept;

    int getFftSize() const noexcept { return fftSize; }
    int getHop() const noexcept { return hop; }
    int getRingSize() const noexcept { return ringSize; }
    const VocoderChannelState& getChannelState(int channel) const { return channelStates[(size_t) juce::jlimit(0, 1, channel)]; }

    FFTProcessor fftEngine;

private:
    void processPiece(juce::AudioBuffer<float>& buffer);
    void runHop(int channel, float ratio);

    std::unique_ptr<MasterPluginScope> constructionScope;

    juce::AudioBuffer<float> inputRing, outputRing;
    std::array<VocoderChannelState, 2> channelStates;
    int inputWritePos = 0, inputReadPos = 0, pendingInput = 0;
    int outputWritePos = 0, outputReadPos = 0, outputAvailable = 0;
    // Silence sent for lack of finished samples since preparation (see processPiece).
    int paddingEmitted = 0;

    int fftSize = minFftSize, hop = 1, ringSize = minRingSize, pieceCapacity = 1;
    std::vector<float> window, synthesisWindow, scratch;
    bool ready = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Vocoder)
};
