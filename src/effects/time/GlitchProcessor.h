#pragma once

#include "dsp/filters/processors/SarnwickProcessor.h"
#include "effects/dynamics/GaterProcessor.h"
#include "effects/time/MeasureStore.h"
#include "framework/AudioNode.h"
#include "framework/InternalPlugin.h"
#include "modulation/ADSRMod.h"

#include <atomic>
#include <memory>

// The glitch machine: during playback its input goes into a ring that holds two measures. A measure
// has 16 steps; when a step begins, a draw against that step's own chance may start a glitch, which replays "Length" of the audio recorded one measure earlier from
// that step's start, "Repeats" times, each pass "Decay" dB quieter, maybe reversed or repitched
// (gliding home by "Pitch Ramp"), through a band-pass filter effect and an envelope, over the
// unchanged input. Type 11.
//
// Parameters: 0 "intPlugEnabled", 1 "Dry", 2 "Wet", 3 "Length", 4 "Repeats", 5 "Decay", 6 "Pan",
// 7 "Reverse Chance", 8 "Pitch Chance", 9 "Pitch Shift", 10 "Pitch Ramp", 11..21 the filter's
// eleven parameters prefixed "Filter " (18..21 drive the effect's own LFO modulator on the filter
// cutoff), 22..25 "ADSR Attack", "ADSR Decay", "ADSR Sustain", "ADSR Release".
//
// Steps count from where recording started (ring index 0), not from the host's bar lines; a
// measure shorter than 16 samples triggers nothing. The ring lives in a MeasureStore: a longer
// measure takes effect (ring zeroed) once the larger ring has arrived, never by allocating here.
//
// Threads: blocks on the audio thread; editors read the ring, the segment bounds and the read
// head (relaxed atomics) on the message thread; scenes on the load/save thread.
class GlitchProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 11;
    static constexpr int numSteps = 16;
    static constexpr int firstFilterParam = 11;
    static constexpr int firstEnvelopeParam = 22;

    enum ParamIndex
    {
        enabledIndex = 0,
        dryIndex,
        wetIndex,
        lengthIndex,
        repeatsIndex,
        decayIndex,
        panIndex,
        reverseChanceIndex,
        pitchChanceIndex,
        pitchShiftIndex,
        pitchRampIndex,
        numParams = 26
    };

    GlitchProcessor();
    ~GlitchProcessor() override;

    const juce::String getName() const override { return "Glitch Machine"; }
    void releaseResources() override {}
    double getTailLengthSeconds() const override;
    void setPlayHead(juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    static constexpr int editorWidth = 900, editorHeight = 380;
    juce::AudioProcessorEditor* createEditor() override;
    juce::Component* createNativeUI() override;
    void loadScene(juce::ValueTree tree) override;
    void saveScene(juce::ValueTree tree) override;

    // The read head's place within one measure, 0..1 (0 at a tempo that is not positive or
    // without a rate). Any thread.
    float getPlayPosPercent();

    // Audio thread: one step check, called for every sample of a block.
    void checkBoundaryTrigger();

    // For editors and tests (relaxed reads).
    int getSegmentStart() const noexcept { return segmentStart.load(std::memory_order_relaxed); }
    int getSegmentEnd() const noexcept { return segmentEnd.load(std::memory_order_relaxed); }
    float getReadPosition() const noexcept { return readPosition.load(std::memory_order_relaxed); }
    int getRingLength() const noexcept { return ringLength.load(std::memory_order_relaxed); }
    int getWritePosition() const noexcept { return writePosition.load(std::memory_order_relaxed); }
    // Message thread: the ring the audio thread records into now (null before preparation).
    const juce::AudioBuffer<float>* getPublishedRing() const noexcept;

private:
    void processPiece(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void followMeasure();
    void imposeRanges();
    void clearAfterNonFinite();

    std::unique_ptr<MasterPluginScope> constructionScope;

public:
    std::atomic<int> segmentStart{0}, segmentEnd{0};
    int repeatCount = 0;
    SarnwickProcessor filter;
    ADSRMod envelope;
    juce::Random random;
    AudioNode dryNode{""};
    ProbabilitySequencer sequencer;

private:
    juce::AudioBuffer<float> glitchBuffer{2, 512};
    std::atomic<int> writePosition{0};
    // The ring: two measures of the effect's own samples, grown off the audio thread.
    timefx::MeasureStore<1> ringStore;
    std::atomic<int> ringLength{0};

public:
    AudioNode wetNode{""};

private:
    std::atomic<float> readPosition{0.0f};
    int lastStep = 0;
    float playbackRate = 1.0f;
    float targetRate = 1.0f;
    float repeatGain = 1.0f;
    double preparedRate = 0.0;
    int capacity = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GlitchProcessor)
};
