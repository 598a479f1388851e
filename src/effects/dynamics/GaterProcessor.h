#pragma once

#include "framework/AudioNode.h"
#include "framework/InternalPlugin.h"
#include "modulation/ADSRMod.h"

#include <array>
#include <atomic>

// Sixteen step probabilities, the generator the draws come from and the last step that fired. The
// chance gate owns one and so does the glitch effect; their step displays edit it. It lives in the
// gate's processor files so that it is built into the engine library only.
//
// Threads: the owner's audio thread draws and writes lastStep; a step display on the message
// thread writes probabilities and reads lastStep. Every field it shares is an atomic, without a
// lock; scenes load and save on the owner's load/save thread.
class ProbabilitySequencer
{
public:
    static constexpr int numSteps = 16;

    // Array-like access to the step probabilities (relaxed atomics, 0 at construction).
    class Probabilities
    {
    public:
        int size() const noexcept { return numSteps; }
        bool isEmpty() const noexcept { return false; }
        // 0 for an index outside the table.
        float operator[](int index) const noexcept;
        float get(int index) const noexcept { return (*this)[index]; }
        // Ignored for an index outside the table.
        void set(int index, float probability) noexcept;

    private:
        std::array<std::atomic<float>, numSteps> values{};
    };

    ProbabilitySequencer();

    Probabilities probabilities;
    // Seeded with the millisecond part (0..999) of the time of construction. Audio thread.
    juce::Random random;
    // The step that fired last; -1 until one has.
    std::atomic<int> lastStep{-1};

    // "prob0" .. "prob15": missing keys read 0, non-finite ones are ignored, others are clamped
    // to 0..1.
    void loadScene(juce::ValueTree tree);
    // Writes the sixteen keys as doubles.
    void saveScene(juce::ValueTree tree);

    static juce::Identifier keyForStep(int index);
};

// The chance gate: at every new sixteenth of the shared transport, seen at the start of a block, it
// draws against that step's probability; a win restarts the gate envelope from silence, a loss
// releases it. The envelope's level (0..1) drives a gain stage's volume as a position of its
// -80..+6 dB range, so an open gate holding the envelope's default sustain of 50 % plays at -12 dB.
//
// Parameters: 0 "Attack" and 1 "Release", mirrors of the envelope's own. The base "Mix" is kept at
// 100 % so the road passes only the gated signal.
//
// Threads: processBlock_internal on the audio thread (the only writer of the envelope, lastStep
// and lastPosition); scenes on the load/save thread.
class GaterProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 32;

    GaterProcessor();
    ~GaterProcessor() override;

    const juce::String getName() const override;
    void releaseResources() override;
    void setPlayHead(juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void valueChanged(juce::Value& value) override;
    // A new GaterMachineUI on this gate.
    juce::Component* createNativeUI() override;
    void loadScene(juce::ValueTree tree) override;
    void saveScene(juce::ValueTree tree) override;

    // trunc(4 x position) mod 16 with the sign of the position.
    static int stepForPosition(double ppqPosition) noexcept;

    AudioNode gainNode{""};
    ProbabilitySequencer sequencer;
    ADSRMod gateEnvelope;
    // The transport position (quarter notes) of the previous block; 0 when it gave none. Audio
    // thread.
    float lastPosition = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GaterProcessor)
};
