#pragma once

#include "dsp/filters/CreativeFilter.h"
#include "dsp/filters/processors/FFTProcessor.h"
#include "dsp/filters/SimpleLimiter.h"
#include "framework/InternalPlugin.h"

#include <juce_dsp/juce_dsp.h>

// The product's processor: a ten-band parametric equaliser. Every band is a CreativeFilter driven
// by four host parameters: frequency, slope, and two that the type gives a meaning (resonance or
// boost, drive or spread). Their labels, ranges and defaults change with the band's model and
// type; the names hosts see never do. After the bands come a post gain ramp and an output
// limiter, and three analysers (input, output and the difference between them) that the editor
// reads.
//
// Parameter array (host order): 0 a mirror of the base "Mix", 1 "Post Gain", then for band b
// (0..9) "Freq n", "Res n", "Drive n", "Slope n" at 4b + 2 ... 4b + 5, n = b + 1.
//
// Threads. processBlock_internal runs on the audio thread and reads parameters and band flags
// without a lock. The band edits (setBandTopology, setBandType, refreshBandParams) may come from
// any thread but the audio thread: editors call them on the message thread while loadScene calls
// them on the load/save thread (or on the host's thread). Each edit, and the band part of a
// scene as a whole, holds the band lock, so a band's model, type and the labels and ranges of its
// parameters always come from one edit. The audio thread never takes it; model changes reach it
// through each band's swap-pending flag. The response curves are computed on the message thread
// from the bands' display models while audio keeps running.
class OvlinEQAP : public InternalPlugin
{
public:
    static constexpr int typeId = 6;
    static constexpr int numBands = 10;
    static constexpr int paramsPerBand = 4;
    static constexpr int firstBandParam = 2;
    static constexpr int postGainParamIndex = 1;
    static constexpr float postGainRangeDb = 12.0f;
    // dB per doubling of the gain; -100 dB and below mutes.
    static constexpr float dbPerDoubling = 6.0206f;

    // Output limiter settings of the equaliser.
    static constexpr float outputLimiterThresholdDb = -6.0f;
    static constexpr float outputLimiterAttackSamples = 100.0f;
    static constexpr float outputLimiterReleaseSamples = 10000.0f;
    static constexpr float outputLimiterHoldSamples = 50.0f;

    // Point counts the curves are computed with.
    static constexpr int minCurvePoints = 250;
    static constexpr int maxCurvePoints = 1000;
    // A span between neighbouring curve points that moves more than this is refined.
    static constexpr double refineThresholdDb = 3.0;
    static constexpr int refineSteps = 10;
    static constexpr float curveFloorDb = -100.0f;

    OvlinEQAP();
    ~OvlinEQAP() override;

    const juce::String getName() const override;
    bool hasEditor() const override;
    // Re-seeds the look with the equaliser's colour and shows the product's own editor in the
    // editor frame, with the frame's automation and modulation strip offered.
    juce::AudioProcessorEditor* createEditor() override;
    juce::Component* createNativeUI() override;
    void releaseResources() override;
    void setPlayHead(juce::AudioPlayHead* newPlayHead) override;

    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // The output limiter closes every block.
    const SimpleLimiter* getClosingLimiter() const noexcept override { return &outputLimiter; }

    //==============================================================================================
    // Bands. Indices outside 0..9 are ignored.
    // Relabels the band's parameters from model t's descriptions (moving them to the new defaults
    // when jumpToDefault is set) and requests a crossfaded change to model t at the band's next
    // processed block. Numbers the factory does not know are taken as CleanSVF (0).
    void setBandTopology(int band, FilterTopologyType t, bool jumpToDefault);
    // Sets the band's filter type and refreshes its parameters.
    void setBandType(int band, FilterType t);
    // Relabels the band's parameters from its current (or pending) model and type, moves them to
    // the defaults and announces the change.
    void refreshBandParams(int band);

    CreativeFilter* getBand(int band) const noexcept { return bands[band]; }
    // The parameter of control slot 0..3 of a band (null outside the ranges).
    MidiParam* getBandParam(int band, int slot) const noexcept;
    MidiParam* getPostGainParam() const noexcept { return getMidiParam(postGainParamIndex); }

    //==============================================================================================
    // Scenes: per band "enabled", "set", "filterType", "topology", "use_L", "use_R" followed by
    // the band index 0..9, then the limiter's keys in the same tree.
    void loadScene(juce::ValueTree tree) override;
    void saveScene(juce::ValueTree tree) override;
    // Relabels every band's parameters for the model and type the scene gives it (without moving
    // them), as loadScene will: a state's values then fit the ranges they were saved with.
    void prepareParamsForScene(const juce::ValueTree& tree) override;

    //==============================================================================================
    // Response curves (message thread). refreshResponseCurves recomputes the bands that changed
    // with numPoints points (kept within 250..1000) on the mel axis; getFreqResponse returns a copy
    // of a band's path (0..9) or of the combined one (-1), in point-index and dB coordinates.
    void refreshResponseCurves(int numPoints);
    juce::Path getFreqResponse(int band) const;

    //==============================================================================================
    // The band the editors work on, -1 for none (message thread). setFocusedBand is the one way to
    // change it: a band not yet in use is brought into use at 1000 Hz (its "Freq" parameter keeps
    // its value and takes over at the next block), then the change is announced. Values outside
    // -1..9 are ignored.
    int getFocusedBand() const noexcept { return focusedBand; }
    void setFocusedBand(int band);

    //==============================================================================================
    // Output limiter, analysers and curve data. The editor reads them on the message thread.
    SimpleLimiter outputLimiter;
    float lastPostGain = 0.0f; // audio thread
    FFTProcessor inputAnalyser, outputAnalyser, differenceAnalyser;
    juce::AudioBuffer<float> dryCopy;
    // The mono mixes of the input (channel 0) and the output (1) of a block, for the analysers.
    juce::AudioBuffer<float> analysisMono;
    juce::OwnedArray<CreativeFilter> bands;
    juce::Array<double> curveFrequencies;
    juce::Array<double> combinedMagnitudes;
    // What each band's magnitudes were last evaluated from (display state, points, rate): a dirty
    // band whose display state is unchanged keeps them.
    struct CurveSource
    {
        juce::uint64 key = 0;
        int points = 0;
        float rate = 0.0f;
        bool operator==(const CurveSource&) const = default;
    };
    std::array<CurveSource, numBands> curveSources{};
    juce::uint32 lastShownBands = 0xffffffffu;
    juce::Path combinedResponsePath;
    juce::dsp::ProcessSpec processSpec{0.0, 0, 2};

    // The band lock (see the top). Editors that rename a band's parameters for display hold it
    // around the renaming, so a scene's relabel on the load thread comes before or after theirs.
    juce::CriticalSection& getBandLock() noexcept { return bandLock; }

private:
    int focusedBand = 0;

    // Serialises the band edits and the band part of scenes (see the top). Recursive: setBandType
    // and loadScene run other edits inside theirs. Nothing under it waits for the message thread.
    juce::CriticalSection bandLock;

    void relabel(MidiParam& param, const FilterTopology::ParamMeta& description, bool jumpToDefault);
    void sendParamsToBand(int band);
    double curveSampleRate() const noexcept;
    // Evaluates a band's magnitudes and refinements; false when its display state is the one they
    // were evaluated from, which leaves them as they are.
    bool recomputeBand(CreativeFilter& band);
    void rebuildBandPath(CreativeFilter& band);
    static bool isValidBand(int band) noexcept { return band >= 0 && band < numBands; }
    // The filter type and model a scene gives band i, as loadScene applies them.
    static FilterType sceneFilterType(const juce::ValueTree& tree, int i);
    static FilterTopologyType sceneTopology(const juce::ValueTree& tree, int i);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OvlinEQAP)
};
