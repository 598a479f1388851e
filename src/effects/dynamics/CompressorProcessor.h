#pragma once

#include "dsp/filters/LockFreeQueue.h"
#include "dsp/filters/processors/OvlinEQAP.h"
#include "framework/InternalPlugin.h"
#include "framework/RunningRMS.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// The dynamics core: a feed-forward compressor/expander with four gain laws and a soft knee,
// lookahead, sidechain, stereo link, mid/side routing, an equaliser in the detector path,
// automatic release and makeup, and level and history meters that feed the editor's graphs
// through lock-free queues. It runs as an effect of its own and inside others (the multiband
// compressor holds three); the owners mirror its parameters by index, so that order is fixed.
//
// The parameter array, in order: the base's "Enabled" and "Mix" mirrored (0, 1); then "PreGain",
// "Threshold", "Ratio", "Attack", "Release", "Knee", "Lookahead", "PostGain" (2-9);
// "AutoMakeup", "Sidechain" (10, 11); "Mid Side Mode" (12); "Stereo Link", "AutoRelease",
// "Use Peak" (13-15); "Soft Clip", "Saturation", "TanH Saturation" (16-18); and "Enable EQ",
// which mirrors the detector equaliser's "Enabled" (19). Nothing in the audio reads 12 or 16-18:
// they keep their slots.
//
// Threads. processBlock_internal on the audio thread, reading parameters once per block and the
// mode members (relaxed atomics) once per block; the editor writes the mode members, audition and
// meterRate on the message thread, a scene load on the load/save thread. getGainTargetFor may run
// on any thread. Latency is reported on the preparing thread or the message thread, never from
// an audio callback.
class TransferCurve;

class CompressorProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 40;

    enum CompressorMode
    {
        compressDown = 0,
        compressUp = 1,
        expandDown = 2,
        expandUp = 3
    };

    enum ParamIndex
    {
        enabledIndex = 0,
        mixIndex,
        preGainIndex,
        thresholdIndex,
        ratioIndex,
        attackIndex,
        releaseIndex,
        kneeIndex,
        lookaheadIndex,
        postGainIndex,
        autoMakeupIndex,
        sidechainIndex,
        midSideModeIndex,
        stereoLinkIndex,
        autoReleaseIndex,
        usePeakIndex,
        softClipIndex,
        saturationIndex,
        tanhSaturationIndex,
        enableEqIndex,
        numParams
    };

    static constexpr float silenceDb = -100.0f;
    static constexpr float kneeRangeDb = 24.0f;
    // The blend needs the level this far inside the knee, so a knee of 0.1 dB or less never blends.
    static constexpr float kneeMarginDb = 0.1f;
    static constexpr float log2Of10Over20 = 0.1660964f; // gain = 2^(-this x G dB)
    static constexpr int detectorChunk = 16;
    static constexpr int linearQueueStep = 20;
    static constexpr float minMeterRate = 20.0f, maxMeterRate = 2000.0f, defaultMeterRate = 100.0f;
    static constexpr double ringSeconds = 0.5;
    static constexpr int ringLengthBeforePreparation = 441;
    static constexpr double makeupRampSeconds = 0.2;
    static constexpr float maxLookaheadMs = 10.0f;
    static constexpr float autoReleaseCrestMs = 20.0f; // release time per unit of crest factor
    static constexpr float autoReleaseLongestMs = 5000.0f;
    static constexpr double defaultTempo = 120.0;

    CompressorProcessor();
    ~CompressorProcessor() override;

    const juce::String getName() const override;
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead(juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged(int index, float value) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    // A new CompressorUI on this compressor (defined with the editor).
    juce::Component* createNativeUI() override;
    // A new transfer curve on this compressor for the editors of the effects that embed one; the
    // caller owns it (defined with the graphs).
    TransferCurve* createGraph();
    // "compressorMode", "midCompBy", "sideCompBy", "useMidSideMode", then the detector
    // equaliser's keys in the same tree.
    void loadScene(juce::ValueTree tree) override;
    void saveScene(juce::ValueTree tree) override;
    // Brings a state saved before parameter 19 had an identifier of its own up to date.
    void prepareParamsForScene(const juce::ValueTree& scene) override;

    // Parameter 19's name and identifier ("EnableEQ"); before it had them it was saved under the
    // detector equaliser's base identifier, which is also parameter 0's.
    static constexpr const char* enableEqName = "Enable EQ";
    static constexpr const char* legacyEnableEqId = "intPlugEnabled";
    // Gives an old state's one shared "intPlugEnabled" child to parameter 19 (whose value it
    // holds) and leaves parameter 0 a child without a value, so that it takes its default.
    // `scene` is the scene child of a whole state of this type; anything else is left alone.
    // True when the state was changed. Takes `stateLock` while it edits the state.
    static bool upgradeSharedEnabledChild(juce::ValueTree scene, juce::CriticalSection& stateLock);

    //==============================================================================================
    void setMode(CompressorMode mode) noexcept { compressorMode.store((int) mode, std::memory_order_relaxed); }

    // Fills gainArrays from the detector signal and feeds the level meters. Audio thread.
    void calculateGainArray(juce::AudioBuffer<float>& detector);

    // The amount G in dB (the gain is -G dB) for a linear level under the current parameters.
    // Any thread.
    float getGainTargetFor(float level) const;
    // The same law with everything given; kneeLowOut and kneeHighOut are the output levels at the
    // knee's ends (ignored without a knee).
    float getGainTargetFast(float levelDb, float thresholdDb, float slope, float kneeDb, float kneeLowOut, float kneeHighOut) const noexcept;
    static float gainLaw(int mode, float levelDb, float thresholdDb, float slope) noexcept;
    static float levelToDb(float level) noexcept;

    // (1 - normalised "Threshold") x "Ratio".
    double getSaturationGain() const;

    // The attack and release times in ms after their units ("meas" follows the shared tempo).
    double getAttackMs() const;
    double getReleaseMs() const;

    // The lookahead in host samples (the delay itself is in internal samples).
    int getLookaheadLatencySamples() const;
    int getLookaheadDelaySamples() const noexcept;
    int getRingLength() const noexcept { return lookaheadRing.getNumSamples(); }

    float getEnvelope(int channel) const noexcept { return envelope[(size_t) (channel & 1)]; }
    float getDetectorMeter() const noexcept { return detectorMeter; }
    float getOutputMeter() const noexcept { return outputMeter; }
    float getGainMeter() const noexcept { return gainMeter; }
    float getMakeupValue() const noexcept { return makeupSmoother.getCurrentValue(); }
    float getMakeupTarget() const noexcept { return makeupSmoother.getTargetValue(); }
    const float* getGainArray(int channel) const noexcept { return gainArrays[(size_t) (channel & 1)].data(); }

    //==============================================================================================
    // Mode members (the editor and scene loads write them; the audio thread reads them).
    std::atomic<int> compressorMode{compressDown};
    std::atomic<bool> useMidSideMode{false};
    // Which detector channel's gains reach the mid (side) signal: 0 mid, 1 side, other none.
    std::atomic<int> midCompBy{0};
    std::atomic<int> sideCompBy{2};
    // Output the detector signal instead of the compressed one.
    std::atomic<bool> audition{false};
    // Meter periods per second, held within 20..2000 where read.
    std::atomic<float> meterRate{defaultMeterRate};
    // The editor's shaper lamp; nothing writes it yet.
    std::atomic<float> shaperLevel{0.0f};

    // The queues the graphs drain (one reader each).
    LockFreeQueue::Ptr historyInQueue, historyOutQueue, detectorDbQueue, outputDbQueue, gainDbQueue, detectorLevelQueue, outputLevelQueue;

private:
    // Active master of this thread while the effect and its members are built.
    std::unique_ptr<MasterPluginScope> constructionScope;

public:
    OvlinEQAP detectorEQ;

private:
    void processPiece(juce::AudioBuffer<float>& block, juce::MidiBuffer& midi, bool playing);
    void writeHistory(const juce::AudioBuffer<float>& block, int n);
    void meterSample(float level, float gain, float meterPeriod, int tickPeriod, bool playing) noexcept;
    void recoverNonFiniteState() noexcept;
    void reportLatency();
    double toMilliseconds(const MidiParam& param) const;
    void prepareWorkBuffers(int blockSize);

    juce::AudioBuffer<float> lookaheadRing{2, ringLengthBeforePreparation};
    int ringWritePos = 0;
    int historyCounter = 0;
    RunningRMS historyInRms, historyOutRms;
    int meterTick = 0;
    std::array<RunningRMS, 2> detectorRms;
    float detectorMeter = 0.0f, outputMeter = 0.0f, gainMeter = 0.0f;
    std::array<std::vector<float>, 2> gainArrays;
    std::array<float, 2> envelope{0.0f, 0.0f};
    // The pre gain of the last block; a new one ramps over the next block.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> preGainSmoother;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> makeupSmoother;
    juce::AudioBuffer<float> delayedInput, detectorBuffer, midSideBuffer;
    std::array<float, 2> blockInputRms{0.0f, 0.0f};
    // Second smoothed makeup, advanced for channel d + 1 and never applied.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> secondMakeupSmoother;

    // Threshold, ratio and knee width (dB) at the end of the last block (audio thread).
    std::array<float, 3> lawStart{0.0f, 0.0f, 0.0f};
    bool lawPrimed = false;

    std::atomic<double> sampleRate{0.0};
    int preparedBlockSize = 0;
    int detectorRmsWindow = 44;
    // A lookahead change heard on an audio thread: reported from the message thread.
    std::atomic<bool> latencyPending{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CompressorProcessor)
};
