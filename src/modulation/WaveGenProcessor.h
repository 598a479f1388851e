#pragma once

#include "framework/InternalPlugin.h"
#include "modulation/WaveGenerator.h"

#include <memory>

class WaveGeneratorGraph;

// The oscillator processor: an internal effect (type 9, "LFO") around a shared WaveGenerator that
// fills its block with the oscillator's signal, amplitude x wave in -1..1 on both channels. Effects
// hold one as a member and run it through the framework's processBlock on a buffer of their own,
// to use it as an LFO or as an audio-rate carrier.
//
// Parameters, in array order:
//   0 "Freq": the rate. Free set 0.1..10 "Hz" (1 Hz at construction); beat set 0.015625..1 "meas"
//     (cycle length in bars of the shared transport), both with the skew that puts
//     0.25 measure at mid-travel (0.483001), which stays when an effect changes the ranges.
//   1 "Amp": amplitude 0..100 "%", 100 at construction (an effect may give it dB units).
//   2 "Warp" (shown as "Skew"): the wave's skew, -100..100 "%", 0 leaves the wave symmetric.
//   3 "Phase": phase offset -180..180 "deg"; the wave slides to a new offset over 20 ms.
//   4 "Tone" (shown as "Tear"): 0..100 "%", the tone oscillator's ratio 1 .. 8 times the rate.
//   5 "Tone Depth" (identifier "ToneDepth", shown as "Tone"): 0..100 "%" (100 at construction), the
//     tone oscillator's share of the output. With "Tear" at 0 the synced tone oscillator is the
//     main one, so the wave is plain whatever the depth.
//   6 "Pitch Offset": -24..24 "semis", multiplies the rate by 2^(semis / 12).
//
// Block processing (audio thread, inside the road): the generator's stereo flag is cleared, the
// rate, shape and phase are taken from the parameters, the generator renders, and both channels
// are scaled by the amplitude smoothed over 50 ms. Every max(1, rate x 0.001)-th sample of the
// first channel goes, negated, to the level queue (scope queue 0) that wave displays read.
class WaveGenProcessor : public InternalPlugin
{
public:
    static constexpr int internalType = 9;
    static constexpr double ampSmoothingSeconds = 0.05;
    static constexpr const char* sceneChildName = "WaveGenProcessor";

    enum ParamIndex
    {
        freqIndex = 0,
        ampIndex,
        warpIndex,
        phaseIndex,
        toneIndex,
        toneDepthIndex,
        pitchOffsetIndex,
        numParams
    };

    WaveGenProcessor();
    ~WaveGenProcessor() override;

    const juce::String getName() const override { return "LFO"; }

    std::shared_ptr<WaveGenerator> getWaveGenerator() const noexcept { return waveGen; }

    // The queue the level trace of the output goes to.
    LockFreeQueue::Ptr getLevelQueue() const noexcept { return levelQueue; }

    // A new wave display on the generator, dragging "Freq" across and "Amp" up and showing the
    // level queue; the caller owns it. Built with the editors (message thread).
    WaveGeneratorGraph* getGraph();

    // Passes the play head on to the framework, where the synced rate reads tempo and position.
    void setPlayHead(juce::AudioPlayHead* newPlayHead) override;

    // Band limiting of the generator on or off.
    void setBWLimited(bool shouldBeLimited);

    // The generator's state lives in the child "WaveGenProcessor" of the scene (made when missing):
    // "waveType", "volume", "pan", "skew", "blepOvertoneDepth", "phaseAngleTarget", "stereo",
    // "hardSync" and "toneOffset". Loading broadcasts a change of the generator and the processor.
    void loadScene(juce::ValueTree tree) override;
    void saveScene(juce::ValueTree tree) override;

    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged(int index, float value) override;

    // The rate in Hz that the parameters give now: "Freq" in "Hz", or one cycle per "Freq" measures
    // of the shared transport in "meas"; the pitch offset is not included.
    double getRateHz();

    // The amplitude the parameters give now (before smoothing), 0..1.
    float getTargetAmplitude() const;

private:
    // Copies the shape settings of the parameters into the generator (displays read them too).
    void updateGeneratorFromParams();

    std::shared_ptr<WaveGenerator> waveGen;
    LockFreeQueue::Ptr levelQueue;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> amplitude;
    double renderRate = 0.0;
    int levelDecimation = 1;
    int levelCounter = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WaveGenProcessor)
};
