#pragma once

#include "modulation/AutoMod.h"

#include <array>
#include <atomic>

// The step sequencer (kind 4): "Steps" values in -1..1 played over "Length" measures, drawn in the
// editor or recorded from a parameter's gestures.
//
// The value at a position p (0..1 of the sequence): step k = floor(p x Steps) holds its value; the
// last "Amt" share of every step slopes to the next step's value (the last step slopes to the
// first), along a curve whose inflection sits at "Dest" of the slope and whose steepness grows
// with "Shape" (0: a straight slope; the curve's exponent is 1 + 3 x Shape). "Skew" then bends the
// values: v -> sign(v) |v|^(2^(-2 x Skew)), Skew -1..1 from -100..100 %.
//
// Parameters after the base ones: "Steps" (4..64 whole, 16), "Shape" (0..100 %, 0), "Skew"
// (-100..100 %, 0), "Dest" (0..100 %, 50), "Amt" (0..100 %, 0), "Length" (1/4..16 "meas",
// powers of two, 1).
//
// Play position: with "Sync" on and the transport playing, the transport's position (sequences
// counted from its start); otherwise it runs from its own start at the transport's tempo, and a
// note-on starts it again. "Loop Mode" off plays the sequence once and holds its end.
//
// Threads: the steps are guarded by the sequence lock. Editors call the operations below on the
// message thread; the audio thread copies the steps when it can take the lock without waiting
// and otherwise plays the copy it has.
class SeqMod : public AutoMod
{
public:
    static constexpr int maxSteps = 64;
    static constexpr int stepsIndex = numBaseParams, shapeIndex = numBaseParams + 1, skewIndex = numBaseParams + 2,
                         destIndex = numBaseParams + 3, amtIndex = numBaseParams + 4, lengthIndex = numBaseParams + 5;

    SeqMod();
    ~SeqMod() override;

    MidiParam* stepsParam = nullptr;
    MidiParam* shapeParam = nullptr;
    MidiParam* skewParam = nullptr;
    MidiParam* destParam = nullptr;
    MidiParam* amtParam = nullptr;
    MidiParam* lengthParam = nullptr;

    //==============================================================================================
    // The value -1..1 at a position 0..1, under the sequence lock.
    float getAutoVal(float position) const;
    // Sets the step under `position`; steps skipped since this gesture's last write are filled by
    // a straight line between the two values, so a fast drag leaves no gaps.
    void setAutomationData(float position, float value);
    // Every step to `value`, under the lock.
    void clearAutomation(float value);
    // The value of step k (0 outside the steps).
    float getStep(int k) const;
    int getNumSteps() const noexcept;

    // Play position 0..1 of the latest state.
    float getCurrentPercentage() const noexcept;

    // false forgets the last written step, so the next write starts a new stroke.
    void setGesturing(bool isGesturing);
    bool isGesturing() const noexcept { return gesturing.load(); }

    // Marks the sequence as filled by recording (the automation recorder removes only those).
    void setWasRecorded(bool recorded) noexcept { wasRecordedFlag.store(recorded); }
    bool wasRecorded() const noexcept { return wasRecordedFlag.load(); }

    // Records the parameter's gestures into the sequence at the play position while the owning
    // processor records modulation; null (or stopRecording) ends it.
    void setRecording(MidiParam* param);
    bool isRecording() const noexcept { return recording.load(); }
    void stopRecording() override;

    //==============================================================================================
    ModState::Ptr createState() override;
    void computeBlock(ModState& state, const BlockContext& context) override;

    // "steps": the maxSteps values, comma-separated; "wasRecorded".
    void saveExtraState(juce::ValueTree& tree) const override;
    void loadExtraState(const juce::ValueTree& tree) override;

private:
    struct Shape
    {
        int numSteps = 16;
        float amount = 0.0f, anchor = 0.5f, exponent = 1.0f, skewPower = 1.0f;
    };
    Shape readShape() const noexcept;
    static float evaluate(const std::array<float, maxSteps>& steps, const Shape& shape, double position) noexcept;
    void writeLocked(float position, float value);

    mutable juce::CriticalSection sequenceLock;
    std::array<float, maxSteps> steps{};
    int lastWrittenStep = -1;
    float lastWrittenValue = 0.0f;

    std::atomic<bool> gesturing{false}, wasRecordedFlag{false}, recording{false};
    // The parameter being recorded; it belongs to the processor that runs the sequence and lives
    // as long as it does.
    std::atomic<MidiParam*> recordedParam{nullptr};
    std::atomic<int> generation{0};

    // Audio thread.
    std::array<float, maxSteps> audioSteps{};
    int audioGeneration = -1;
    int recordedStep = -1;
    float recordedValue = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SeqMod)
};
