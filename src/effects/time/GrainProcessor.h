#pragma once

#include "dsp/clips/SkipFader.h"
#include "dsp/filters/LockFreeQueue.h"
#include "effects/time/MeasureLoopHelpers.h"
#include "effects/time/MeasureStore.h"
#include "framework/InternalPlugin.h"

#include <atomic>
#include <climits>

// The grain effect, the stutter's sibling: it records one measure of the shared transport, cuts a
// faded grain at a window-snapped place when triggered or moved, feeds a 1000-values-a-measure
// queue and gates the dry signal. It renders no grain yet (its grain output stays silent), so it
// passes the dry signal through the gate, or silence while "Gate" is on. Type 53; the factory does
// not make it, hosts of the framework construct it directly.
//
// Parameters: 0 the trigger, 1 "Mix", 2 "Grain Length" ("Size"), 3 "Grain Window" ("Window"),
// 4 "Grain Pitch" ("Pitch"), 5 "Grain Tempo" ("Tempo"), 6 "Grain Position" ("Position"),
// 7 "Fade Length" ("Fade").
//
// Threads: as the stutter: only the audio thread cuts grains; the parameter reactions leave
// requests that the next block carries out; switches and the gate target are atomics.
class GrainProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 53;

    enum ParamIndex
    {
        triggerIndex = 0,
        mixIndex,
        grainLengthIndex,
        grainWindowIndex,
        grainPitchIndex,
        grainTempoIndex,
        grainPositionIndex,
        fadeLengthIndex,
        numParams
    };

    enum MeasureBuffer
    {
        snapshotSlot = 0,
        measureSlot,
        grainSlot,
        // What a measure view reads, handed over by viewFeed.
        viewSlot
    };

    GrainProcessor();
    ~GrainProcessor() override;

    const juce::String getName() const override { return "Grain"; }
    void releaseResources() override {}
    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged(int index, float value) override;
    juce::AudioProcessorEditor* createEditor() override;
    juce::Component* createNativeUI() override;
    void loadScene(juce::ValueTree) override {}
    void saveScene(juce::ValueTree) override {}

    bool isTriggered() const noexcept { return enabledParam.getParamValue() != 0.0f; }
    float getRelGrainLength() const;
    float getWinLength() const;
    float getAbsGrainLength() const;

    // Any thread: asks the next block to start a grain at `position` (-1: the record position).
    void requestStartGrain(int position) noexcept { startRequest.store(position); }

    std::atomic<bool> gateEnabled{false};
    // Set by the editor; nothing reads it yet.
    std::atomic<bool> dynamicsEnabled{false};
    std::atomic<float> gateTarget{1.0f};

    std::atomic<int> recordPosition{0};
    std::atomic<int> grainStart{0};
    std::atomic<float> readPosition{0.0f};
    std::atomic<int> measureLength{0};
    int getGrainLength() const noexcept { return grainLength.load(std::memory_order_relaxed); }
    const juce::AudioBuffer<float>* getPublishedMeasure() const noexcept;
    // Message thread: the copy of the recording a measure view reads, holding the feed's lock,
    // and only while the feed's view is this buffer (null before preparation).
    const juce::AudioBuffer<float>* getPublishedView() const noexcept;
    timefx::measureloop::MeasureViewFeed& getMeasureFeed() noexcept { return viewFeed; }
    // Message thread: the grain the audio thread cut last (null before preparation).
    const juce::AudioBuffer<float>* getPublishedGrain() const noexcept;

    LockFreeQueue::Ptr measureQueue;

    // Audio thread.
    void recInput(juce::AudioBuffer<float>& buffer);
    void addGrains() {}
    void triggerGrainMove();
    void rebuildGrain(bool withFade);
    void startGrain(int position);

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void processPiece(juce::AudioBuffer<float>& buffer);
    void takeRequests();

    juce::Array<float> speeds;
    Ramp speedRamp;
    timefx::MeasureStore<4> store;
    timefx::measureloop::MeasureViewFeed viewFeed;
    juce::AudioBuffer<float> stutterBuffer;
    int queuePhase = 0;
    Ramp gateRamp;
    SkipFader fader;
    std::atomic<int> grainLength{0};
    // The speed ramp's target, for editors (the ramp itself is the audio thread's).
    std::atomic<float> speedTarget{1.0f};
    std::atomic<int> startRequest{INT_MIN};
    std::atomic<int> triggerRequest{0};
    std::atomic<bool> recutRequest{false};
    std::atomic<float> speedRequest{0.0f};
    double preparedRate = 0.0;
    int capacity = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GrainProcessor)
};
