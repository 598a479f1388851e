#pragma once

#include "dsp/filters/CascadeLanes.h"
#include "dsp/filters/FilterControls.h"
#include "dsp/filters/FilterTopology.h"

// A linear chain of at most eight trapezoidal state-variable biquads (two integrators per stage),
// computed in float. The slope sets a fractional stage count whose stages take Butterworth Qs;
// the third control spreads the two channel instances' cutoffs up to one octave apart. The linear
// and the clean model share this cascade and differ only in how they prepare and in their
// magnitude query.
class StateVariableCascade : public FilterTopology
{
public:
    StateVariableCascade();

    void reset() override;
    float processSample(float input) override { return filterSample(input); }
    void processBlock(float* samples, int numSamples) override;
    // Both channels in the lanes of one register, through the resting recurrence below, when the
    // partner is a cascade too and denormals are flushed; otherwise the two mono blocks.
    void processStereoBlock(FilterTopology& partner, float* left, float* right, int numSamples) override;
    void setFilterParams(float cutoff, float res, float drive, float order) override;
    void computeCoefficients() override;
    void updateSlowCoefficients() override;
    void forceFullUpdate() override { slowUpdate.force(); }
    // Also re-derives the stage order and gain from the last controls, so the new type (shelf and
    // peak map the slope differently) acts completely from the next sample on.
    void setFilterType(FilterType type) override;

    // Read-outs of the slow update, for tests and displays.
    int getActiveStageCount() const { return numActiveStages; }
    float getStageQ(int stage) const { return stageQ[FilterControls::clampStage(stage)]; }
    float getStageWeight(int stage) const { return stageWeight[FilterControls::clampStage(stage)]; }
    float getStageOrder() const { return stageOrder; }
    float getSpreadFactor() const { return spreadFactor; }
    float getEffectiveCutoff() const;

protected:
    void prepareRate(const juce::dsp::ProcessSpec& spec);
    // Magnitude of the cascade for a normalised frequency coefficient ratio per stage; `omegaOf`
    // maps a stage index to that stage's Omega.
    template <typename OmegaOfStage>
    float cascadeMagnitude(OmegaOfStage omegaOf) const;

    static constexpr float antiDenormal = 1.0e-20f;

    inline float filterSample(float x)
    {
        for (int i = 0; i < numActiveStages; ++i)
        {
            const float a = s1[i];
            const float b = s2[i];
            const float hp = (x - b - K[i] * a) * D[i];
            const float bp = g[i] * hp + a;
            const float lp = g[i] * bp + b;
            // Adding and taking away a tiny offset rounds a decaying state to exactly zero long
            // before it could turn denormal (and leaves any audible value untouched), so silence
            // after a loud signal costs no more than the signal did, with or without the
            // caller's flush-to-zero mode. The second integrator leaks slightly so that DC cannot
            // pile up in it.
            s1[i] = (2.0f * bp - a + antiDenormal) - antiDenormal;
            s2[i] = ((2.0f * lp - b) * 0.999999f + antiDenormal) - antiDenormal;
            const float y = highPassMix[i] * hp + bandPassMix[i] * bp + (float) c0 * x + lowPassMix[i] * lp;
            x += (y - x) * stageWeight[i];
        }

        if (!std::isfinite(x))
        {
            reset();
            return 0.0f;
        }
        return x;
    }

    FilterMath::SlowUpdateCounter slowUpdate;
    float spreadFactor = 1.0f;
    float stageQ[maxStages]{0.707f};
    float stageBandPassWeight[maxStages]{};
    float reciprocalOrder = 1.0f;
    int numActiveStages = 1;
    float sampleRate = 44100.0f;
    float reciprocalSampleRate = 1.0f / 44100.0f;
    float highestCutoff = 0.49f * 44100.0f;
    float s1[maxStages]{};
    float s2[maxStages]{};
    FilterMath::ButterworthQTable butterworth;
    float cutoffHz = 1000.0f;
    float resonance = 0.707f;
    float stageOrder = 1.0f;
    float spread = 0.0f;
    float gainDb = 0.0f;
    float peakQ = 0.707f;
    float stageWeight[maxStages]{};
    float K[maxStages]{};
    float D[maxStages]{1.0f};
    float lowPassMix[maxStages]{};
    float bandPassMix[maxStages]{};
    float highPassMix[maxStages]{};

private:
    // One stage with its controls at rest, written as the linear map it is: the stage output and
    // the increments of its two states are each a weighted sum of the stage input and the two
    // states. The type's output mix, the stage weight and the leak are folded into the weights, so
    // a stage costs the same whatever its type. The map is applied two samples at a time (the
    // second sample's output and the states after both follow from the states before and the two
    // inputs), which halves the chain from one state to the next; a block of odd length ends with
    // one single step. The states move by increments (as in filterSample) so that low cutoffs,
    // whose weights would sit next to one, keep their precision.
    struct RestingStage
    {
        // One sample: y = outX x + outA s1 + outB s2; s1 += s1X x + s1A s1 + s1B s2; likewise s2.
        float outX, outA, outB;
        float s1X, s1A, s1B;
        float s2X, s2A, s2B;
        // Two samples x0, x1: the second output and the increments over both.
        float out1X0, out1X1, out1A, out1B;
        float two1X0, two1X1, two1A, two1B;
        float two2X0, two2X1, two2A, two2B;
        // Four samples x0..x3: output k weighs x0..x3, s1 and s2 (terms 0..5); the state
        // increments over the four likewise (s1 first).
        float quadOut[4][6];
        float quadIncrement[2][6];
    };
    RestingStage restingStage(int stage) const;
    // The active stages' maps, from a cache that every coefficient change invalidates.
    const RestingStage* restingStages();
    void invalidateRestingStages() noexcept;
    RestingStage restingCache[maxStages]{};
    bool restingStagesValid = false;
    // Counts the invalidations, so a partner can tell that its lanes' weights went stale.
    unsigned restingVersion = 0;

    // The lane weights of both channels for the four-frame steps (kept by the left instance),
    // and the partner and versions they were built from.
    const CascadeLanes::QuadStage* quadStages(const StateVariableCascade& right);
    CascadeLanes::QuadStage quadCache[maxStages]{};
    const StateVariableCascade* quadPartner = nullptr;
    unsigned quadOwnVersion = 0, quadPartnerVersion = 0;
    bool quadCacheValid = false;
    // Zeroes a channel from its first non-finite sample on, after its states went non-finite.
    static void clearFromFirstNonFinite(float* samples, int numSamples);

    void flushTinyState(int stage);
    void updateStageGain();
    void mapControls();

    // The last drive and order received, so a type change can re-map them.
    float lastDrive = 0.0f;
    float lastOrder = 12.0f;
};

template <typename OmegaOfStage>
inline float StateVariableCascade::cascadeMagnitude(OmegaOfStage omegaOf) const
{
    double magnitude = 1.0;
    for (int i = 0; i < maxStages; ++i)
    {
        const double w = stageWeight[i];
        if (w < 0.001)
            continue;

        const double omega = omegaOf(i);
        const double re = 1.0 - omega * omega;
        const double im = 2.0 * R[i] * omega;
        const double den = std::sqrt(re * re + im * im);
        if (den < 1.0e-10)
            return (float) magnitude;

        // The stage mix over the stage denominator: c0 (re + j im) + lp - hp omega^2 + j bp omega,
        // faded with the dry input by the stage weight. For types 1..7 this is the low-pass,
        // high-pass, band-pass, notch, shelf and peak response; 8..11 get what they process.
        const double mixRe = c0 * re + lowPassMix[i] - highPassMix[i] * omega * omega;
        const double mixIm = c0 * im + bandPassMix[i] * omega;
        const double outRe = (1.0 - w) * re + w * mixRe;
        const double outIm = (1.0 - w) * im + w * mixIm;
        magnitude *= std::sqrt(outRe * outRe + outIm * outIm) / den;
    }
    return (float) magnitude;
}

// Model 13, every host's starting model. Its magnitude query shows the centre response of the two
// channel instances (without the spread).
class LinearSVF final : public StateVariableCascade
{
public:
    LinearSVF() = default;

    void prepare(const juce::dsp::ProcessSpec& spec) override;
    float getMagnitudeForFrequency(float frequency, float sampleRate) const override;
};
