#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

// Response mode of a filter. The values are the item ids of the filter-type menus and are stored
// as plain integers in saved state, so a FilterType may hold any integer; each model has its own
// fallback for values it does not list (the state-variable models play low-pass).
enum FilterType : int
{
    lowPass = 1,
    highPass = 2,
    bandPass = 3,
    notch = 4,
    lowShelf = 5,
    highShelf = 6,
    peak = 7,
    unlistedLowPass = 8, // offered by no menu; old scenes may hold it
    morphLpBpHp = 9,
    morphLpNotchHp = 10,
    morphLsPeakHs = 11
};

// The nineteen interchangeable filter models. Stored as a plain integer in saved state; any value
// the factory does not know makes a CleanSVF.
enum FilterTopologyType : int
{
    cleanSVF = 0,
    saturatedSVF = 1,
    saturatedStageSVF = 2,
    unifiedSVF = 3,
    oberheimFilter = 4,
    korg35Filter = 5,
    biquadFilter = 6,
    sallenKeyFilter = 7,
    multiPeakFilter = 8,
    combResonator = 9,
    advancedComb = 10,
    ladderFilter = 11,
    modernLadderFilter = 12,
    linearSVF = 13,
    metamorphFilter = 14,
    formantFilter = 15,
    mirrorSVF = 16,
    skewedMirror = 17,
    morphFilter = 18
};

constexpr int numFilterTopologies = 19;
constexpr FilterTopologyType defaultFilterTopology = linearSVF;

// Types 5, 6, 7 and 11 describe their controls with the shelf set, every other value (8, 9, 10
// and anything outside 1 to 11 included) with the normal set.
constexpr bool usesShelfControls(int filterType)
{
    return filterType == lowShelf || filterType == highShelf || filterType == peak || filterType == morphLsPeakHs;
}

// One mono, per-sample filter model. The host (CreativeFilter) owns one per channel plus a display
// instance; one instance is used by one thread at a time, and no operation reports failure: models
// clamp out-of-range controls and clear or bound a runaway state themselves.
class FilterTopology
{
public:
    // Description of one of the four controls for the user. An empty name means "no description":
    // owners leave the parameter as it is.
    struct ParamMeta
    {
        juce::String name;
        float minimum = 0.0f;
        float maximum = 1.0f;
        float defaultValue = 0.0f;
        float skewMidPoint = -1.0f; // negative (or the centre of the range): linear
        juce::String units;
        juce::String tooltip; // "Title\nDescription"

        // Builds a row in the order the control tables are written: name, units, range, default,
        // skew mid-point, tooltip.
        static ParamMeta fromRow(const juce::String& name, const juce::String& units, float minimum, float maximum,
                                 float defaultValue, float skewMidPoint, const juce::String& tooltip)
        {
            return {name, minimum, maximum, defaultValue, skewMidPoint, units, tooltip};
        }

        bool isEmpty() const { return name.isEmpty(); }
    };

    static constexpr int numControls = 4;
    static constexpr int maxStages = 8;
    using ControlSet = std::array<ParamMeta, numControls>;

    FilterTopology();
    virtual ~FilterTopology();

    virtual void prepare(const juce::dsp::ProcessSpec& spec) = 0;
    virtual void reset() = 0;
    virtual float processSample(float input) = 0;
    virtual void setFilterParams(float cutoff, float res, float drive, float order) = 0;
    virtual void computeCoefficients() = 0;
    virtual void updateSlowCoefficients() {}
    virtual void forceFullUpdate() {}
    virtual float getMagnitudeForFrequency(float frequency, float sampleRate) const = 0;
    virtual void setTargetPitch(float) {}
    // Stores the type first so that computeCoefficients already sees it.
    virtual void setFilterType(FilterType type);
    virtual bool isMorphFilter() const { return false; }

    // Filters a block in place: the host's entry point, one virtual call per run of samples that
    // share control values. Models derive from FilterModel<Model> so this loops over their own
    // processSample without a virtual call per sample. A model whose output goes non-finite is
    // reset here, so the block road never carries NaN or Inf on.
    virtual void processBlock(float* samples, int numSamples);

    // Filters a stereo pair in place: this instance runs the left channel and `partner`, an
    // instance of the same model built for the host's second channel, the right one. The host
    // calls it while the controls rest (both instances hold final values). By default the two
    // mono blocks run one after the other; a model that can compute both channels in the lanes of
    // one register (StereoLanes.h) overrides it, and must leave both instances in the states the
    // two mono blocks would have left, within rounding.
    virtual void processStereoBlock(FilterTopology& partner, float* left, float* right, int numSamples)
    {
        processBlock(left, numSamples);
        partner.processBlock(right, numSamples);
    }

    // The description of control slot 0..3 in the set that filter type `type` uses; the empty
    // description for a slot outside 0..3.
    ParamMeta getParamMetaForType(int slot, int type) const;

    FilterType filterType = lowPass;

    // Per-stage coefficients; models with stages of their own leave these unused.
    float g[maxStages]{};
    float R[maxStages]{0.707f};
    float A[maxStages]{1.0f};

    // Output mix weights: c0 weighs the stage input, c1..c3 the LP, BP and HP outputs, and
    // c4..c6 those same outputs scaled by (A - 1).
    double c0 = 0.0, c1 = 0.0, c2 = 0.0, c3 = 0.0, c4 = 0.0, c5 = 0.0, c6 = 0.0;

    ControlSet normalParams;
    ControlSet shelfParams;

    // Where this instance sits in its stereo pair: 0 left (and the drawing instance), 1 right.
    float channelPosition = 0.0f;

    JUCE_DECLARE_NON_COPYABLE(FilterTopology)
};

// Base of every concrete model: gives the block entry point a loop over the model's own
// processSample, called without virtual dispatch. Declare models `final`:
//     class SaturatedSVF final : public FilterModel<SaturatedSVF> { ... };
template <typename Model>
class FilterModel : public FilterTopology
{
public:
    void processBlock(float* samples, int numSamples) override
    {
        auto& model = static_cast<Model&>(*this);
        for (int i = 0; i < numSamples; ++i)
        {
            const float y = model.Model::processSample(samples[i]);
            if (std::isfinite(y))
            {
                samples[i] = y;
            }
            else
            {
                model.Model::reset();
                samples[i] = 0.0f;
            }
        }
    }
};
