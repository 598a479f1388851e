#pragma once

#include "dsp/filters/LockFreeQueue.h"
#include "framework/InternalPlugin.h"
#include "modulation/ADSRMod.h"

#include <array>
#include <atomic>

class EnvGraph;

// The envelope follower: each block's level (the mean of the two channels' RMS) is compared with
// "Threshold" and opens or releases a gate envelope. With "Mode" off the audio passes untouched;
// with "Mode" on the block is multiplied by the gate envelope, ramped from the previous block's
// level. Every block also runs the per-sample follower (calculateEnvelope), which feeds the level
// and envelope queues of the graph while the host plays. restoreDynamics imposes the followed
// envelopes on a block and brings it back to its measured input level; the block does not use it.
//
// Parameters: 0 "Mode" (toggle), 1 "Threshold" (-100..-6 dB), 2-7 mirrors of the envelope's
// "Attack", "Decay", "Sustain", "Release", "Attack Slope" and "Release Slope", shown as "A", "D",
// "S", "R", "A Slope" and "R Slope". "A" and "R" also set the follower's coefficients.
//
// Threads: the block and the follower on the audio thread; parameterValueChanged on whichever
// thread moved the parameter, writing the coefficients and the decimation as relaxed atomics; the
// queues carry values to one reader on the message thread.
class EnvFollowerProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 1;
    static constexpr int modeIndex = 0, thresholdIndex = 1, attackIndex = 2, releaseIndex = 5;
    static constexpr float minCoefficient = 0.01f, maxCoefficient = 1.0f;
    // Below this the followed envelope is taken as silence.
    static constexpr float envelopeFloor = 0.00001f;
    static constexpr float maxRestoreGain = 1000.0f;
    static constexpr float restoreOutputFloor = 0.00000001f;
    static constexpr float silenceDb = -100.0f;

    EnvFollowerProcessor();
    ~EnvFollowerProcessor() override;

    const juce::String getName() const override;
    void releaseResources() override;
    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged(int index, float value) override;
    // A new EnvFollowerUI on this follower.
    juce::Component* createNativeUI() override;
    // A new history graph on this follower whose mouse sets nothing; the caller owns it.
    EnvGraph* getGraph();
    void loadScene(juce::ValueTree tree) override;
    void saveScene(juce::ValueTree tree) override;

    // Audio thread. The per-sample follower of sqrt|x| per channel into envelopeBuffers.
    void calculateEnvelope(juce::AudioBuffer<float>& buffer);
    // Audio thread. Multiplies the block by the envelopes calculateEnvelope left for it, then ramps
    // it to the input level measured there (make-up gain 0..1000, gliding from the last block's).
    void restoreDynamics(juce::AudioBuffer<float>& buffer);

    float getAttackCoeff() const noexcept { return attackCoeff.load(std::memory_order_relaxed); }
    float getReleaseCoeff() const noexcept { return releaseCoeff.load(std::memory_order_relaxed); }
    int getQueueDecimation() const noexcept { return queueDecimation.load(std::memory_order_relaxed); }
    float getRestoreGain() const noexcept { return restoreGain; }
    float getInputRms(int channel) const noexcept { return inputRms[(size_t) juce::jlimit(0, 1, channel)]; }
    float getEnvLevel(int channel) const noexcept { return envLevel[(size_t) juce::jlimit(0, 1, channel)]; }
    float getGateLevel() const noexcept { return gateLevel; }
    const juce::Array<float>& getEnvelopeBuffer(int channel) const noexcept { return envelopeBuffers[(size_t) juce::jlimit(0, 1, channel)]; }

    // The follower's state per channel (audio thread).
    std::array<float, 2> envLevel{};
    std::array<juce::Array<float>, 2> envelopeBuffers;
    LockFreeQueue::Ptr levelQueue;
    LockFreeQueue::Ptr envelopeQueue;
    ADSRMod gateEnvelope;

private:
    void measureInput(const juce::AudioBuffer<float>& buffer, bool keepMissingRight);
    void updateCoefficients(int index);

    std::atomic<float> attackCoeff{0.774f};
    std::atomic<float> releaseCoeff{0.999f};
    std::atomic<int> queueDecimation{50};
    float restoreGain = 0.0f;
    int sampleCounter = 0;
    std::array<float, 2> inputRms{};
    // The gate envelope's level of the last block, kept apart from the follower's state so the
    // two do not overwrite each other.
    float gateLevel = 0.0f;
    float appliedGateLevel = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EnvFollowerProcessor)
};
