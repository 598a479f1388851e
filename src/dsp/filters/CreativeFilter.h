#pragma once

#include <array>

#include "dsp/filters/FilterModelFactory.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>

// A stereo filter with smoothed controls around one filter model: one model per channel plus a
// spare instance for drawing, which sees no audio and answers the curves' magnitude queries. A model
// change is built off the audio thread (prepareSwap), handed over through the swap-pending flag
// and crossfaded on the audio thread. It also carries the per-band display state its owners use.
//
// Threads. The audio thread runs process/processMono/processCrossfade; it alone touches the
// channel models and the four smoothers while audio runs. The control setters, setFilterType and
// snapControlsToTargets may be called from any thread: they leave requests that the audio thread
// takes at the start of its next block. prepareSwap, updateDisplayFilters and the magnitude and
// description queries run on the message thread or the load/save thread, never on the audio
// thread; the display model belongs to them (under a lock only they take), and the audio thread
// hands it its control values through a lock-free snapshot. The pending models belong to the
// thread that holds the swap lock: prepareSwap, requestTopology and prepare take it, so a message
// thread and a load/save thread asking for models at once take turns instead of both replacing
// (and freeing) the same pending models. The audio thread never takes it. prepare and reset run
// while audio is stopped. Models that leave the audio road are parked and deleted by the next
// prepareSwap or by the destructor, so the audio thread never frees memory.
class CreativeFilter
{
public:
    struct RefinementRecord
    {
        int pointIndex = 0;
        float lowestMagnitude = 0.0f;
        float highestMagnitude = 0.0f;
        float lowestFrequency = 0.0f;
        float highestFrequency = 0.0f;
    };

    static constexpr float defaultFadeTimeSeconds = 0.01f;
    static constexpr double cutoffRampSeconds = 0.005;
    static constexpr double driveRampSeconds = 0.05;

    CreativeFilter();
    ~CreativeFilter();

    // A new, unprepared model of that number (unknown numbers make a CleanSVF).
    static std::unique_ptr<FilterTopology> createTopology(FilterTopologyType type);

    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset();
    void updateAllParameters();
    void updateDisplayFilters(float newCutoff, float newResonance, float newDrive, float newOrder);

    // A model change: setTopology(t), prepareSwap(t), then raise swapPending (and curveDirty).
    // requestTopology does the three in one step under the swap lock, so the requested number and
    // the prepared models always belong to one request; editors and scenes use it (numbers the
    // factory does not know ask for a CleanSVF). A band installs its pending models as the number
    // they were built for.
    void requestTopology(FilterTopologyType type);
    void setTopology(FilterTopologyType type);
    // Builds the pending models for `type` (under the swap lock; waits, without a lock the audio
    // thread takes, for a hand-over the audio thread is making).
    void prepareSwap(FilterTopologyType type);
    // Installs the pending models; called by the processing operations at the start of a block.
    void performTopologySwap(FilterTopologyType type);

    void setCutoff(float hz);
    void setResonance(float value);
    void setDrive(float value);
    void setOrder(float value);
    // Ends any ramp at the next block: the controls jump to their targets.
    void snapControlsToTargets();

    void setFilterType(FilterType type);
    FilterType getFilterType() const { return (FilterType) requestedFilterType.load(); }
    void setTargetPitch(float) {}
    void setFadeTime(float seconds);

    // Audio-rate control buffers, used by the coming process call alone (null: none for that control).
    void setAudioModBuffers(const float* cutoffValues, const float* resonanceValues, const float* driveValues,
                            const float* orderValues, int numSamples);

    // On (the default), a stereo block whose controls rest runs both channel models in one pass
    // (FilterTopology::processStereoBlock); off, every block runs the two models one after the
    // other as while the controls ramp: the reference the paired pass is tested against. Call it
    // while audio is stopped.
    void setStereoPairing(bool shouldPair) { stereoPairing = shouldPair; }

    void process(const juce::dsp::ProcessContextReplacing<float>& context);
    void processCrossfade(float* left, float* right, int numSamples);
    void processMono(float* samples, int numSamples);

    float getMagnitudeForFrequency(float frequency, float sampleRateForQuery) const;
    // Changes whenever the magnitude query could answer differently (a new display model, filter
    // type or control values), after taking what the audio thread last published; 0 while there
    // is no display model yet. Equal keys mean equal magnitudes, so a curve need not be evaluated
    // again. Message thread.
    juce::uint64 getDisplayStateKey() const;

    // The description of control slot 0..3 for the current model (or the pending one while a swap
    // is pending), in the control set of the current filter type.
    FilterTopology::ParamMeta getParamMeta(int slot) const;
    FilterTopology::ParamMeta getParamMetaForType(int slot, FilterTopologyType type, FilterType filterTypeToDescribe) const;
    juce::String getParamName(int slot) const { return getParamMeta(slot).name; }

    float getCrossfadePosition() const { return crossfadePosition; }
    float getCrossfadeIncrement() const { return crossfadeIncrement.load(); }
    bool isCrossfading() const { return crossfadePosition < 1.0f; }

    // Whether any of the four controls was still ramping at the end of the last processed block
    // (any thread; the audio thread publishes it with the display snapshot).
    bool isAnyControlRamping() const noexcept { return displayRamping.load(std::memory_order_acquire); }

    // Per-band display state, read and written by the owners.
    std::atomic<bool> curveDirty{true};
    juce::Array<double> magnitudes;
    juce::Path responsePath;
    juce::Array<RefinementRecord> refinements;
    std::atomic<bool> bandSet{false};
    std::atomic<bool> bandEnabled{false};
    std::atomic<bool> leftChannel{true};
    std::atomic<bool> rightChannel{true};
    juce::Colour colour{juce::Colours::orange};

    double sampleRate = 44100.0;
    double displaySampleRate = -1.0;

    std::atomic<int> currentModelNumber{defaultFilterTopology};
    std::atomic<int> previousModelNumber{defaultFilterTopology};
    std::atomic<bool> swapPending{false};
    std::atomic<int> pendingModelNumber{defaultFilterTopology};

    // Audio-thread state of the four controls (5 ms ramps for cutoff and resonance, 50 ms for
    // drive and order). Read them on the audio thread; set them through the setters.
    juce::SmoothedValue<float> cutoff{1000.0f};
    juce::SmoothedValue<float> resonance{0.707f};
    juce::SmoothedValue<float> drive{1.0f};
    juce::SmoothedValue<float> order{1.0f};

private:
    struct ControlValues
    {
        float cutoff = 1000.0f, resonance = 0.707f, drive = 1.0f, order = 1.0f;
    };

    static constexpr int monoScratchSize = 4096;
    static constexpr int graveyardSize = 8;

    ControlValues requestedTargets() const;
    ControlValues smoothedTargets() const;
    void takeRequests();
    void snapSmoothers();
    void applyTypeToChannels();
    // `settled`: the values are final (no ramp or per-sample values on resonance, drive or order),
    // so models with slow coefficients take them completely now rather than at their next slow
    // update, which may never come while the controls rest.
    void sendToChannels(const ControlValues& values, bool bothChannels, bool settled);
    bool slowControlsSettled(bool buffered) const;
    bool hasMoved(const ControlValues& values) const;
    void filterBlock(float* left, float* right, int numSamples, bool sendSkippedValues);
    void finishBlock();
    void beginBlock();
    void processMonoCrossfade(float* samples, int numSamples);
    std::unique_ptr<FilterTopology> makePreparedModel(int number, float position, const ControlValues& values) const;

    void publishDisplayTargets();
    void syncDisplayWithAudio() const;

    void bury(std::unique_ptr<FilterTopology> model);
    void collectGraveyard();

    std::unique_ptr<FilterTopology> first, second;
    std::unique_ptr<FilterTopology> display;
    std::unique_ptr<FilterTopology> retiredFirst, retiredSecond;
    std::unique_ptr<FilterTopology> pendingFirst, pendingSecond;

    // Set by the audio thread around its look at swapPending, so that prepareSwap can wait until a
    // swap that is being taken over has finished before it touches the pending slots.
    std::atomic<bool> swapInProgress{false};
    // Raised by prepareSwap while it builds: the audio thread then takes no swap, whoever raised
    // swapPending meanwhile.
    std::atomic<bool> buildingPending{false};
    ControlValues pendingValues;
    // The model number the pending models were built as; the audio thread installs them as that.
    std::atomic<int> pendingBuiltModel{defaultFilterTopology};
    // Guards the pending slots and the rate and block size they are built for (see the top).
    juce::CriticalSection swapLock;

    float crossfadePosition = 1.0f;
    std::atomic<float> crossfadeIncrement{0.0f};
    std::atomic<float> fadeTime{defaultFadeTimeSeconds};
    juce::AudioBuffer<float> crossfadeBuffer{2, 512};
    std::array<float, monoScratchSize> monoScratch{};
    int preparedBlockSize = 512;
    bool stereoPairing = true;

    std::atomic<int> requestedFilterType{peak};
    int appliedFilterType = -1; // what the channel models were last told (audio thread)

    std::atomic<float> requestedCutoff{1000.0f};
    std::atomic<float> requestedResonance{0.707f};
    std::atomic<float> requestedDrive{1.0f};
    std::atomic<float> requestedOrder{1.0f};
    std::atomic<bool> snapRequested{false};

    const float* cutoffBuffer = nullptr;
    const float* resonanceBuffer = nullptr;
    const float* driveBuffer = nullptr;
    const float* orderBuffer = nullptr;
    int modBufferLength = 0;

    ControlValues lastApplied;
    ControlValues lastFullyApplied{-1.0f, -1.0e9f, -1.0e9f, -1.0e9f};

    // Display hand-over: the audio thread writes the values (odd version while writing); the
    // display's threads apply a complete, newer snapshot before they answer.
    std::atomic<juce::uint32> displayVersion{0};
    std::atomic<float> displayCutoff{1000.0f}, displayResonance{0.707f}, displayDrive{1.0f}, displayOrder{1.0f};
    std::atomic<bool> displayRamping{false};
    mutable juce::uint32 displaySeenVersion = 0;
    // Raised (under displayLock) whenever the display model changes in a way a query could see.
    mutable juce::uint64 displayEpoch = 1;
    mutable std::array<float, 4> displayApplied{{-1.0f, -1.0f, -1.0f, -1.0f}};
    juce::CriticalSection displayLock;
    // What answers magnitude queries before the first preparation (under displayLock, message
    // thread): built for the requested model and kept in step with the requested type and controls.
    mutable std::unique_ptr<FilterTopology> preview;
    mutable int previewNumber = -1, previewType = -1;
    mutable ControlValues previewValues;

    std::array<std::atomic<FilterTopology*>, graveyardSize> graveyard{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CreativeFilter)
};
