#pragma once

#include "dsp/filters/CreativeFilter.h"
#include "dsp/filters/processors/FFTProcessor.h"
#include "dsp/filters/SimpleLimiter.h"
#include "framework/InternalPlugin.h"

#include <memory>

class FilterGraph;

// The swept filter effect: one stereo CreativeFilter whose cutoff its own LFO (modulator slot 0,
// built in) sweeps. The four filter parameters take their labels, ranges and defaults from the
// model's control descriptions when the model or type changes, and all four accept per-sample
// modulation. As the master it limits its own output; an analyser sees the filtered signal.
// Other effects embed it as their filter section and mirror its parameters.
//
// Parameters by index: 0 and 1 mirror "Enabled" and "Mix"; 2-5 are the filter's four controls
// ("Freq", "Res", "Drive", "Slope"); 6 is "Mode", which the audio never reads; 7-10 mirror the
// LFO's "Freq", "Amp" ("LFO %"), "Skew" ("LFO Skew") and "Phase".
//
// Threads. processBlock_internal on the audio thread, reading parameters without locks; the
// editor calls (setTopology, setFilterType, curve requests) and the asynchronous updates on the
// message thread; loadScene on the load/save thread. Model changes reach the audio thread through
// the filter's swap-pending flag.
class SarnwickProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 2;
    static constexpr int firstFilterParam = 2; // Freq, Res, Drive, Slope follow
    static constexpr int modeParamIndex = 6;
    static constexpr int firstLfoParam = 7;
    static constexpr int minCurvePoints = 4;
    static constexpr int maxCurvePoints = 500;
    // The curve stores attenuation in dB, floored at -24 dB (24 stored).
    static constexpr float curveFloorMagnitude = 0.0631f;
    static constexpr float curveFloorDb = 24.0f;

    SarnwickProcessor();
    ~SarnwickProcessor() override;

    const juce::String getName() const override;
    // Re-seeds the look with the effect's teal, shows the framework's editor with the filter
    // editor's "sync" button in its toolbar and the modulation strip open. Both are defined with
    // the editor, in the interface library.
    juce::AudioProcessorEditor* createEditor() override;
    juce::Component* createNativeUI() override;
    static juce::Colour getEditorSeedColour();
    void releaseResources() override;
    void reset() override;
    void setPlayHead(juce::AudioPlayHead* newPlayHead) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    void prepareToPlay_internal(double sampleRate, int blockSize) override;
    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    //==============================================================================================
    void setFilterType(FilterType t);
    // Numbers the factory does not know are taken as CleanSVF (0).
    void setTopology(FilterTopologyType t);
    void setCreativeFilterDrive(float value) { filter.setDrive(value); }
    void setFilterOrder(float value) { filter.setOrder(value); }
    void setLFOEnabled(bool shouldBeEnabled);
    AutoMod* getLFOAutomator() const;

    // Relabels parameters 2..5 from the current (or pending) model, or from model t, in the
    // current filter type; values move to new defaults only outside state loading and saving.
    void refreshFilterParams();
    void refreshFilterParams(FilterTopologyType t);

    // Message thread. Attenuation in dB at numPoints (4..500) mel-spaced frequencies, in the
    // filter's magnitude array; the path follows lazily in getFreqResponse.
    void refreshResponseCurve(int numPoints);
    const juce::Path& getFreqResponse();
    // A new graph of this filter, owned by the caller (the editors that embed the filter show it).
    FilterGraph* createFilterGraph();

    void parameterValueChanged(int index, float value) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override;

    // "topology" and "filterType"; a loaded "order" sets "Slope" (never written).
    void loadScene(juce::ValueTree tree) override;
    void saveScene(juce::ValueTree tree) override;

    CreativeFilter& getFilter() noexcept { return filter; }
    MidiParam* getFilterParam(int slot) const noexcept { return getMidiParam(firstFilterParam + slot); }
    double getCurveSampleRate() const noexcept { return curveSampleRate; }

private:
    void sendParamsToFilter();
    void relabelAll(bool forModel, FilterTopologyType t);
    int currentOrPendingModel() const noexcept;
    void requestModel(FilterTopologyType t);

    // Active master of this thread while the effect and its members are built, so the processors
    // built inside it (its analyser) take it as their master.
    std::unique_ptr<MasterPluginScope> constructionScope;

public:
    juce::AudioBuffer<float> workBuffer{2, 512};
    bool curveFlag = true;
    SimpleLimiter outputLimiter;
    float lastCutoff = -1.0f, lastResonance = -1.0f, lastSlope = -1.0f; // audio thread

private:
    double curveSampleRate = 44100.0;

public:
    CreativeFilter filter;
    FFTProcessor analyser;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SarnwickProcessor)
};
