#pragma once

#include "dsp/filters/processors/FFTProcessor.h"
#include "dsp/filters/LockFreeQueue.h"
#include "dsp/filters/SimpleLimiter.h"
#include "framework/InternalPlugin.h"
#include "framework/RunningRMS.h"
#include "modulation/Curve.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class CurveGraph;

// The transfer-curve dynamics effect (type 19). A band between two crossovers (fourth-order
// Linkwitz-Riley, from six state-variable sections) is split off, its level followed, and the gain
// of a drawn static curve applied to it; the rest is added back, then output or automatic makeup
// gain and the effect's own limiter. The curve exists twice (bank A, bank B); "Morph" blends the
// two, and with "Morph" switched off the preset property "bankB" picks one.
//
// Curve nodes live in 0..1 on both axes: level dB = 60 x - 60 for the detected level (x) and the
// output level (y). Each bank's curve is sampled into a response table of lutSize entries holding
// the attenuation below 0 dB as a positive number (60 (1 - y)).
//
// Threads. Blocks run on the audio thread, which takes no lock. The message thread (editors) and
// the load/save thread (scenes) edit the curves under each curve's own lock and rebuild the tables
// under it too. A rebuild fills a spare one of three tables per bank and publishes it through an
// atomic index; the audio thread marks the table it reads for the whole block, and a rebuild never
// writes the published or the marked one, so a block always reads one whole, finished table. The
// display queues have the audio thread as their only writer and the history editor as reader.
class TovalithAP : public InternalPlugin, private juce::ValueTree::Listener
{
public:
    static constexpr int typeId = 19;
    static constexpr int numBanks = 2;
    static constexpr int tablesPerBank = 3;
    // Nodes a scene may declare for one bank; a larger count is taken for damage and refused.
    static constexpr int maxSceneNodes = 1000;
    static constexpr float historyRateMin = 20.0f, historyRateMax = 2000.0f, defaultHistoryRate = 600.0f;
    static constexpr float crossoverRampSeconds = 0.02f, gainRampSeconds = 0.02f;
    static constexpr int envelopeFeedEvery = 20;

    enum ParamIndex
    {
        enabledIndex = 0,
        mixIndex,
        preGainIndex,
        loCrossoverIndex,
        hiCrossoverIndex,
        morphIndex,
        driveIndex,
        attackIndex,
        releaseIndex,
        smoothIndex,
        postGainIndex,
        autoMakeupIndex,
        autoReleaseIndex,
        usePeakIndex,
        numParams
    };

    TovalithAP();
    ~TovalithAP() override;

    const juce::String getName() const override { return "Tovalith"; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    void setPlayHead(juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged(int, float) override {}
    // The effect's editor (TovalithUI.cpp).
    juce::Component* createNativeUI() override;
    // A curve editor of its own for the processor, owned by the caller (TovalithGraphsUI.cpp).
    CurveGraph* createGraph();
    void loadScene(juce::ValueTree scene) override;
    void saveScene(juce::ValueTree scene) override;

    //==============================================================================================
    // Curves and tables (message or load/save thread).
    Curve& getCurve(int bank) noexcept { return curves[(size_t) juce::jlimit(0, numBanks - 1, bank)]; }
    // Samples the bank's curve into a spare table and publishes it. An empty bank is the straight
    // line (0, 0)-(1, 1), 0 dB of gain.
    void rebuildResponseLUT(int bank);
    // The static gain in dB for a linear level and a morph 0..1, as the gain computer finds it.
    float getGainTargetFor(float level, float morph) const;
    // The bank curve's value at x (recorded as its last query position).
    float getValueAt(float x, int bank);
    // Stores -value at index of the bank's table; an index outside the table is refused.
    void setGainResponse(int bank, int index, float value);
    // Entry of the bank's published table (0 outside it).
    float getResponseEntry(int bank, int index) const;

    void loadCurveFromScene(int bank, juce::ValueTree scene, const juce::String& suffix);
    void saveCurveToScene(int bank, juce::ValueTree scene, const juce::String& suffix);

    // Whether bank B is the one used while "Morph" is off: the preset property "bankB", mirrored
    // whenever the property is set so the audio thread reads an atomic.
    bool isBankBSelected() const noexcept { return bankBSelected.load(std::memory_order_relaxed); }

    // The effect's limiter (scene keys "useLimiter", "limThreshold", "limAtt", "limRel"); named
    // apart from the road's own limiter of the base.
    SimpleLimiter& getTransferLimiter() noexcept { return transferLimiter; }

    //==============================================================================================
    // Display feed (audio thread writes, the history editor reads).
    LockFreeQueue::Ptr inputLevelQueue, outputLevelQueue, gainQueue, transferOutQueue, envelopeQueue, bandOutQueue;
    std::atomic<float> transferOutDb{-60.0f};
    // Display rate divisor, 20..2000; read once per block.
    std::atomic<float> historyRate{defaultHistoryRate};

    // When true the rest (low and high bands) is not added back. Any thread; read once per block.
    std::atomic<bool> bandOnly{false};
    const float minDb = -60.0f;
    const int lutSize = 1000;
    bool useMidSideMode = false;
    int midCompBy = 0, sideCompBy = 2;

    FFTProcessor bandAnalyser;

    // Current crossover frequencies (audio thread, for display).
    float getCurrentLoCrossover() const noexcept { return shownLo.load(std::memory_order_relaxed); }
    float getCurrentHiCrossover() const noexcept { return shownHi.load(std::memory_order_relaxed); }

private:
    // One second-order state-variable section of the crossover (Butterworth damping).
    struct Section
    {
        double sampleRate = 44100.0;
        float g = 0.0f;
        std::array<float, 2> s1{}, s2{};

        void setCutoff(float hz) noexcept;
        void clear() noexcept
        {
            s1 = {};
            s2 = {};
        }
        bool isFinite() const noexcept;
    };

    struct BankTables
    {
        std::array<std::vector<float>, tablesPerBank> tables;
        std::atomic<int> published{0};
        // The table the audio thread reads during the current block; -1 between blocks.
        std::atomic<int> inUse{-1};
    };

    void processPiece(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void rebuildFilters();
    void setCrossoverCoefficients(float lo, float hi) noexcept;
    void calculateGainArray(juce::AudioBuffer<float>& band, bool playing, float rate);
    void feedLevelDisplay(const juce::AudioBuffer<float>& output, int n, float rate);
    void recoverFromNonFinite();
    // Acquires the bank's published table for one block (audio thread).
    const float* acquireTable(int bank) noexcept;
    // A table that is neither published nor read now; caller holds the bank curve's lock.
    int spareTable(int bank) const noexcept;
    void refreshBankMirror();
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override;

    std::unique_ptr<MasterPluginScope> constructionScope;

    juce::AudioBuffer<float> restBuffer;
    juce::LinearSmoothedValue<float> loCrossover{20.0f}, hiCrossover{20000.0f};
    std::array<Section, 6> crossoverFilters;
    float appliedLo = -1.0f, appliedHi = -1.0f;
    SimpleLimiter transferLimiter;
    std::array<Curve, numBanks> curves;
    std::array<BankTables, numBanks> responseTables;

    int displayCounter = 0;
    RunningRMS inputMeterRms, outputMeterRms;
    int transferCounter = 0;
    std::array<RunningRMS, 2> detectorRms;
    std::array<double, 2> smoothedGains{};
    std::array<std::vector<float>, 2> gainArrays;
    std::array<float, 2> envelopes{};
    juce::LinearSmoothedValue<float> preGainSmoother{1.0f}, driveSmoother{1.0f}, postGainSmoother{1.0f};
    juce::AudioBuffer<float> dryBuffer, bandBuffer;
    std::array<float, 2> inputRms{};

    double preparedRate = 0.0;
    int capacity = 0;
    std::atomic<float> shownLo{20.0f}, shownHi{20000.0f};

    juce::ValueTree metadataView;
    std::atomic<bool> bankBSelected{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TovalithAP)
};
