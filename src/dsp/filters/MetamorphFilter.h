#pragma once

#include "dsp/filters/FilterControls.h"
#include "dsp/filters/FilterTopology.h"

// Position of a frequency on the shared mel axis as 0..1, read from a 256-entry table of the axis
// (built once, on first use, thread-safely) so that a model can afford it on every control change.
float convertHzToMelProportional(float hz);

// Pieces of the morphing cascade that the morph, metamorph and mirror models share: the output
// weights of every filter type at a morph position and the per-stage magnitude of those mixes.
namespace MorphCascade
{
constexpr int maxStages = FilterTopology::maxStages;

using MixWeights = FilterControls::MixWeights;

// cos(pi p / 2) from its Taylor series to the sixth power: the "LP-BP-HP" crossfade runs per
// control change and needs no more than this.
float morphCosine(float morphPosition);

// The weights of `type` at morph position p (clamped to 0..1). Types 9..11 move with p: low-pass to
// high-pass through a band-pass, high-pass to low-pass through a full notch, low shelf to high
// shelf through a peak. The other types weigh as FilterControls::sevenTypeMix.
MixWeights weightsForType(int type, float morphPosition);

// What one magnitude query reads of a cascade.
struct StageArrays
{
    const float* g;      // frequency coefficient per stage
    const float* R;      // damping per stage
    const float* A;      // shelf gain per stage
    const float* weight; // stage weight
};

// Magnitude of the cascade for the response curves, stage by stage from the analytic two-pole
// responses (the product of each stage's magnitude raised to its weight). With
// `unitPeakBandPass` the band-pass output counts as normalised to 1 at the centre (as a model that
// scales it by 2R processes it); otherwise it peaks at 1 / (2R). Shelf and peak mixes always count
// the band-pass normalised.
float cascadeMagnitude(int type, float morphPosition, const StageArrays& stages, double frequency, double sampleRate,
                       bool unitPeakBandPass);
} // namespace MorphCascade

// The control flow the morph and metamorph models share: the last controls (a non-finite one keeps
// the value before it), the slow update on every 64th call, the morph mix, the stage layout, the
// boost per stage and the stage damping. The model maps the last controls (mapControls) and
// derives its own coefficients from what this keeps. `Model` is the concrete model, whose block
// loop FilterModel runs.
template <typename Model>
class MorphCascadeModel : public FilterModel<Model>
{
public:
    void setFilterParams(float cutoff, float res, float third, float slope) override
    {
        // A non-finite control keeps the value before it.
        FilterControls::keepIfFinite(lastCutoff, cutoff);
        FilterControls::keepIfFinite(lastRes, res, -maxAbsBoostDb, maxAbsBoostDb);
        FilterControls::keepIfFinite(lastThird, third, 0.0f, maxPercent);
        FilterControls::keepIfFinite(lastSlope, slope, 0.0f, maxSlopeDb);
        hasControls = true;

        mapControls();
        computeMorphMix();
        if (slowUpdate.isDue())
            this->updateSlowCoefficients();
        this->computeCoefficients();
        slowUpdate.advance();
    }

    void forceFullUpdate() override { slowUpdate.force(); }

    // The mix follows at once; once controls have arrived they are re-mapped too (shelf and normal
    // types read them differently), so the new type acts completely from the next sample on.
    void setFilterType(FilterType type) override
    {
        this->filterType = type;
        computeMorphMix();
        if (hasControls)
        {
            slowUpdate.force();
            setFilterParams(lastCutoff, lastRes, lastThird, lastSlope);
        }
    }

    bool isMorphFilter() const override { return true; }

    // Sets c0..c6 from the type and the morph position.
    void computeMorphMix()
    {
        FilterControls::applyMix(*this, MorphCascade::weightsForType((int) this->filterType, morphPosition));
    }

    // Read-outs for tests and displays.
    float getMorphPosition() const { return morphPosition; }
    int getActiveStageCount() const { return numActiveStages; }
    float getStageWeight(int stage) const { return stageWeight[FilterControls::clampStage(stage)]; }
    float getStageQ(int stage) const { return stageQ[FilterControls::clampStage(stage)]; }

protected:
    // Controls beyond these bounds would only push coefficients to their floors or overflow a
    // gain; the user ranges (res 0.01..10, boost -24..24 dB, the third control 0..100 %, slope
    // 12..96 dB) lie well inside.
    static constexpr float maxResonance = 48.0f;
    static constexpr float maxAbsBoostDb = 48.0f;
    static constexpr float maxPercent = 100.0f;
    static constexpr float maxSlopeDb = 96.0f; // eight full stages
    // A stage carries at most this many dB of the boost, so a tiny stage order cannot overflow A.
    static constexpr float maxStageBoostDb = 48.0f;
    static constexpr float minShelfDamping = 0.3f;
    static constexpr float minDamping = 0.05f; // caps a stage at Q 10

    MorphCascadeModel()
    {
        // Filled here as well as in prepare so that an unprepared instance still has finite stages.
        butterworth.fill();
    }

    static constexpr int maxStages = FilterTopology::maxStages;
    bool isShelfType() const { return usesShelfControls((int) this->filterType); }

    // Maps lastCutoff, lastRes, lastThird and lastSlope onto cutoffHz, morphPosition, stageOrder,
    // resonanceSlot and gainSlot.
    virtual void mapControls() = 0;

    // Lays out the stages of stageOrder (reciprocalOrder, stageWeight, stageQ, numActiveStages)
    // and returns the number of active stages.
    int layOutStages()
    {
        const auto layout = FilterControls::layoutStages(stageOrder, butterworth);
        reciprocalOrder = 1.0f / layout.order;
        for (int k = 0; k < maxStages; ++k)
        {
            stageWeight[k] = layout.weight[k];
            stageQ[k] = layout.q[k];
        }
        numActiveStages = layout.numActive;
        return numActiveStages;
    }

    // The gain of one stage: the boost in dB is shared out over the stage order.
    float boostStageGain() const
    {
        const float stageDb = juce::jlimit(-maxStageBoostDb, maxStageBoostDb, gainSlot * reciprocalOrder);
        return std::pow(10.0f, stageDb / 20.0f);
    }

    // Each stage's damping for r, the resonance slot over 10.
    void computeDamping(float r, float* damping) const
    {
        if (isShelfType())
        {
            // r is the third control in percent here, so every value above about 1 % sits on the
            // floor.
            std::fill(damping, damping + maxStages, std::max(minShelfDamping, 0.707f - 0.4f * r));
        }
        else
        {
            // Each stage takes an equal share of the total peak, 24 r + 3.0103 dB.
            const float lift = std::pow(10.0f, (1.2f * r + 0.150515f) * reciprocalOrder);
            for (int k = 0; k < maxStages; ++k)
                damping[k] = std::max(0.5f / (stageQ[k] * lift), minDamping);
        }
    }

    FilterMath::SlowUpdateCounter slowUpdate;
    FilterMath::ButterworthQTable butterworth;
    float stageQ[maxStages]{0.707f};
    float stageWeight[maxStages]{};
    float reciprocalOrder = 1.0f;
    int numActiveStages = 1;
    float cutoffHz = 1000.0f;
    float resonanceSlot = 0.707f; // the resonance, or ten times the third control in shelf types
    float gainSlot = 0.0f;        // boost in dB in shelf types; the model's own value otherwise
    float stageOrder = 1.0f;
    float morphPosition = 0.0f;

    // The last controls received, so a type change can re-map them.
    bool hasControls = false;
    float lastCutoff = 1000.0f, lastRes = 0.707f, lastThird = 0.0f, lastSlope = 12.0f;
};

// Model 14: a double-precision chain of at most eight state-variable biquads after an optional
// waveshaper, playing the three morphing types. The morph position is tied to where the cutoff
// sits on the mel axis (0 below about 149 Hz, 1 above about 3600 Hz): a rising sweep also walks
// through the shapes from first to last. Its third control is the drive (in shelf types the
// shape).
class MetamorphFilter final : public MorphCascadeModel<MetamorphFilter>
{
public:
    MetamorphFilter() = default;

    void prepare(const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample(float input) override;
    void computeCoefficients() override;
    void updateSlowCoefficients() override;
    float getMagnitudeForFrequency(float frequency, float sampleRate) const override;

    // Read-outs for tests and displays.
    float getStageDamping(int stage) const { return R[FilterControls::clampStage(stage)]; }
    float getStageGain(int stage) const { return A[FilterControls::clampStage(stage)]; }

private:
    void mapControls() override;

    float sumRG[maxStages]{};          // 2R + g
    float normaliser[maxStages]{1.0f}; // 1 / (1 + g (2R + g))
    double sampleRate = 44100.0;
    double s1[maxStages]{};
    double s2[maxStages]{};
    float driveAmount = 0.0f;
    float drivePreGain = 0.0f;
    float driveNormaliser = 0.0f;
};
