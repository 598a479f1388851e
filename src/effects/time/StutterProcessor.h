#pragma once

#include "dsp/clips/LiveResampler.h"
#include "dsp/clips/SkipFader.h"
#include "dsp/filters/LockFreeQueue.h"
#include "effects/time/MeasureLoopHelpers.h"
#include "effects/time/MeasureStore.h"
#include "framework/AudioNode.h"
#include "framework/InternalPlugin.h"

#include <atomic>

// The stutter: it records its input into one measure of the shared transport, and while its
// trigger (parameter 0, the base "Enabled") is on it loops a grain cut from that recording at a
// window-snapped place, repitched by "Grain Freq", crossfaded at every jump and re-cut at each turn
// (moving by "Grain Move" when that is not 0). The dry signal passes the "thru" strip and the
// optional gate; the loop passes the "stutter" strip and, with "Dynamics", follows the input's
// loudness. Type 52.
//
// Parameters: 0 the trigger, 1 "Mix", 2 "Grain Length" ("Size"), 3 "Grain Window" ("Window"),
// 4 "Grain Freq" ("Freq"), 5 "Grain Move" ("Move"), 6 "Grain Position" ("Position"),
// 7 "Fade Length" ("Fade"), 8 "Thru", 9 "Stutters". Host names and identifiers stay the names
// the parameters are created under.
//
// The trigger is the base "Enabled" but no bypass: the road runs the stutter whatever its value,
// so the recording, the half-measure snapshot and the queue go on while no loop plays, and the
// output is then the dry signal through "thru" plus the fading tails of the loop.
//
// Threads: blocks on the audio thread, the only one that cuts grains or resizes anything.
// Parameter reactions (trigger, position) on the host or message thread only leave requests that
// the next block carries out; the editor's switches and the gate target are atomics. Measure-sized
// buffers come from a MeasureStore, so a longer measure takes effect once its buffers arrive.
// One-channel blocks record and play channel 0 only.
class StutterProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 52;

    enum ParamIndex
    {
        triggerIndex = 0,
        mixIndex,
        grainLengthIndex,
        grainWindowIndex,
        grainFreqIndex,
        grainMoveIndex,
        grainPositionIndex,
        fadeLengthIndex,
        thruIndex,
        stuttersIndex,
        numParams
    };

    // The buffers of the measure store.
    enum MeasureBuffer
    {
        snapshotSlot = 0,
        measureSlot,
        grainSlot,
        // What a measure view reads, handed over by viewFeed.
        viewSlot
    };

    StutterProcessor();
    ~StutterProcessor() override;

    const juce::String getName() const override { return "Stutter"; }
    void releaseResources() override {}
    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged(int index, float value) override;
    juce::AudioProcessorEditor* createEditor() override;
    juce::Component* createNativeUI() override;
    void loadScene(juce::ValueTree tree) override;
    void saveScene(juce::ValueTree) override {}

    bool isTriggered() const noexcept { return enabledParam.getParamValue() != 0.0f; }
    // Lengths in samples of the effect's own rate.
    float getRelGrainLength() const;
    float getWinLength() const;
    float getAbsGrainLength() const;

    // Any thread: asks the next block to start a grain at `position` (-1: the record position).
    void requestStartGrain(int position) noexcept { startRequest.store(position); }

    // Editor switches and the gate target (any thread).
    std::atomic<bool> gateEnabled{false};
    std::atomic<bool> dynamicsEnabled{false};
    std::atomic<float> gateTarget{1.0f};

    // Values editors read (relaxed).
    std::atomic<int> recordPosition{0};
    std::atomic<int> grainStart{0};
    std::atomic<float> readPosition{0.0f};
    std::atomic<int> measureLength{0};
    int getGrainLength() const noexcept { return grainLength.load(std::memory_order_relaxed); }
    // The loop's loudness match ("Dynamics") at the end of the last block.
    float getLoudnessMatch() const noexcept { return loudnessMatch.load(std::memory_order_relaxed); }
    // Message thread: the recording the audio thread writes now (null before preparation).
    const juce::AudioBuffer<float>* getPublishedMeasure() const noexcept;
    // Message thread: the copy of the recording a measure view reads, holding the feed's lock,
    // and only while the feed's view is this buffer (null before preparation).
    const juce::AudioBuffer<float>* getPublishedView() const noexcept;
    timefx::measureloop::MeasureViewFeed& getMeasureFeed() noexcept { return viewFeed; }

    AudioNode thruNode{"thru"};
    AudioNode stutterNode{"stutter"};
    LockFreeQueue::Ptr measureQueue;

    // Audio thread (public for tests that drive the steps directly).
    void rebuildGrain(bool withFade);
    void triggerGrainMove();
    void startGrain(int position);

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void processPiece(juce::AudioBuffer<float>& buffer);
    void followMeasure();
    // Carries out the parameter reactions; true when a press of the trigger ("Live" on) came.
    bool takeRequests();
    // The trigger went off: the loop's continuation fades out over the crossfade, the gate opens.
    void releaseLoop();
    float speedForFreq() const;
    int grainLengthFor(float speedTarget) const;
    void clearRecording();

    LiveResampler resampler;
    juce::Array<float> speeds;
    Ramp speedRamp;
    timefx::MeasureStore<4> store;
    timefx::measureloop::MeasureViewFeed viewFeed;
    juce::AudioBuffer<float> sourceBlock;
    juce::AudioBuffer<float> stutterBuffer;
    int queuePhase = 0;
    Ramp gateRamp;
    Ramp dynamicsGain;
    SkipFader fader;
    std::atomic<int> grainLength{0};
    // The speed ramp's target, for editors (the ramp itself is the audio thread's).
    std::atomic<float> speedTarget{1.0f};
    std::atomic<float> loudnessMatch{1.0f};
    std::atomic<int> startRequest{INT_MIN};
    // 1 trigger pressed, 2 released (with "Live" on); 0 none.
    std::atomic<int> triggerRequest{0};
    // Set whenever the trigger is written off, so an off and on between two blocks still re-cuts.
    std::atomic<bool> triggerReleased{false};
    // The trigger as the last block saw it (audio thread).
    bool wasTriggered = false;
    double preparedRate = 0.0;
    int capacity = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StutterProcessor)
};
