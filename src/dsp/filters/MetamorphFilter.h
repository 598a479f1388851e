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

// Model 14: up to eight two-pole state-variable stages in double precision behind an optional
// waveshaper, offering the three morphing types. Its morph position follows the cutoff's place on
// the mel axis (0 up to about 149 Hz, 1 from about 3600 Hz), so sweeping the cutoff upwards also
// moves the response from its first shape to its last.
class MetamorphFilter final : public FilterModel<MetamorphFilter>
{
public:
    MetamorphFilter();

    void prepare(const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample(float input) override;
    void setFilterParams(float cutoff, float res, float drive, float slope) override;
    void computeCoefficients() override;
    void updateSlowCoefficients() override;
    void forceFullUpdate() override { slowUpdate.force(); }
    float getMagnitudeForFrequency(float frequency, float sampleRate) const override;
    // The mix follows at once; once controls have arrived they are re-mapped too (shelf and normal
    // types read them differently), so the new type acts completely from the next sample on.
    void setFilterType(FilterType type) override;
    bool isMorphFilter() const override { return true; }

    // Sets c0..c6 from the type and the morph position.
    void computeMorphMix();

    // Read-outs for tests and displays.
    float getMorphPosition() const { return morphPosition; }
    int getActiveStageCount() const { return numActiveStages; }
    float getStageWeight(int stage) const { return stageWeight[clampStage(stage)]; }
    float getStageQ(int stage) const { return stageQ[clampStage(stage)]; }
    float getStageDamping(int stage) const { return R[clampStage(stage)]; }
    float getStageGain(int stage) const { return A[clampStage(stage)]; }

private:
    static int clampStage(int stage) { return juce::jlimit(0, maxStages - 1, stage); }
    bool isShelfType() const { return usesShelfControls((int) filterType); }
    void mapControls();

    FilterMath::SlowUpdateCounter slowUpdate;
    float stageQ[maxStages]{0.707f};
    float reciprocalOrder = 1.0f;
    int numActiveStages = 1;
    float sumRG[maxStages]{};          // 2R + g
    float normaliser[maxStages]{1.0f}; // 1 / (1 + g (2R + g))
    double sampleRate = 44100.0;
    double s1[maxStages]{};
    double s2[maxStages]{};
    FilterMath::ButterworthQTable butterworth;
    float cutoffHz = 1000.0f;
    float resonanceSlot = 0.707f; // the resonance, or ten times the shape in shelf types
    float gainSlot = 0.0f;        // boost in dB in shelf types, drive / 100 otherwise
    float stageOrder = 1.0f;
    float morphPosition = 0.0f;
    float stageWeight[maxStages]{};
    float driveAmount = 0.0f;
    float drivePreGain = 0.0f;
    float driveNormaliser = 0.0f;

    // The last controls received, so a type change can re-map them.
    bool hasControls = false;
    float lastCutoff = 1000.0f, lastRes = 0.707f, lastDrive = 0.0f, lastSlope = 12.0f;
};
