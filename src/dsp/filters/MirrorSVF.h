#pragma once

#include "dsp/filters/FilterControls.h"
#include "dsp/filters/FilterTopology.h"

// Cascade of up to eight stages in double precision, each holding two state-variable sections
// that share one damping: one at the cutoff and one at its reflection about a movable centre on
// the mel axis. The types combine the pair, mostly as opposites (LP at the cutoff, HP at its
// reflection), so the band between them narrows as the cutoff nears the centre and widens as it
// leaves. MirrorSVF sums the two sections; SkewedMirror fades from one to the other as the cutoff
// goes up.
class MirrorCascade : public FilterTopology
{
public:
    enum class Blend
    {
        added,      // MirrorSVF: the sum of both, levelled per type, the notch corrected
        crossfaded, // SkewedMirror: cutoff section at the bottom of the axis, mirror at the top
    };

    explicit MirrorCascade(Blend blend);

    void prepare(const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample(float input) override { return filterSample(input, maxStages); }
    void processBlock(float* samples, int numSamples) override;
    // (cutoff Hz, res 0.01..10 or boost dB, centre 25..75 %, slope 12..96 dB)
    void setFilterParams(float cutoff, float res, float center, float slope) override;
    // Recomputes everything; there is no slow path.
    void computeCoefficients() override;
    float getMagnitudeForFrequency(float frequency, float sampleRate) const override;
    // Loads the two mix sets and recomputes the coefficients with the last controls.
    void setFilterType(FilterType type) override;

    // Read-outs for tests and displays.
    float getMirrorFrequency() const { return mirrorHz; }
    float getCutoffPosition() const { return cutoffPosition; }
    float getCentrePosition() const { return centrePosition; }
    float getStageWeight(int stage) const { return stageWeight[FilterControls::clampStage(stage)]; }
    float getStageQ(int stage) const { return 0.5f / R[FilterControls::clampStage(stage)]; }
    float getStageGain(int stage) const { return A[FilterControls::clampStage(stage)]; }
    float getOutputGain() const { return outputGain; }
    float getCutoffBalance() const { return cutoffBalance; }
    float getMirrorBalance() const { return mirrorBalance; }
    float getPeakQ() const { return peakQ; }
    float getGainDb() const { return gainDb; }

    // Weights of one mix set, in this order.
    enum MixSlot
    {
        dry,
        lowPassOut,
        bandPassOut,
        highPassOut,
        lowPassBoost,  // low-pass x (A - 1)
        bandPassBoost, // band-pass x (A - 1)
        highPassBoost, // high-pass x (A - 1)
        numMixSlots
    };

private:
    bool isNotchType() const { return filterType == notch || filterType == morphLpNotchHp; }
    double largerDryWeight() const { return std::max(cutMix[dry], mirrorMix[dry]); }

    // One sample through the first `numStages` stages; the stages after them must be idle copies
    // of the last one run.
    inline float filterSample(float input, int numStages);
    // How many stages a block has to run: every stage up to the first of the trailing run of
    // stages that carry no weight and agree with each other in every coefficient and state
    // (states as FilterControls::statesAgree has it). Fed the same signal with the same
    // coefficients, such stages stay equal, so running one and copying its states to the others
    // gives each the states running it would.
    int countStagesToRun() const;
    bool stagesAgree(int j, int k) const;

    const Blend blend;
    double sampleRate = 44100.0;
    double cutS1[maxStages]{}, cutS2[maxStages]{};
    double mirS1[maxStages]{}, mirS2[maxStages]{};
    float gCut = 0.0f;
    float gMirror = 0.0f;
    FilterMath::ButterworthQTable butterworth;
    double cutMix[numMixSlots]{};
    double mirrorMix[numMixSlots]{};
    float cutoffHz = 1000.0f;
    float resonance = 0.707f;
    float gainDb = 0.0f;
    float centreFraction = 0.5f;
    float stageOrder = 1.0f;
    float stageWeight[maxStages]{};
    float outputGain = 1.0f; // m
    float peakQ = 0.707f;
    double dryWeight = 0.0; // t (MirrorSVF)
    float cutoffBalance = 1.0f;
    float mirrorBalance = 0.0f;

    // Derived per stage by computeCoefficients so that a sample costs no division: 2R, the
    // sections' normalisers and each section's effective low-, band- and high-pass weights (the
    // band-pass one already scaled by 2R, which normalises it to unit peak).
    float mirrorHz = 1000.0f;
    float cutoffPosition = 0.5f;
    float centrePosition = 0.5f;
    double twoR[maxStages]{};
    double cutNorm[maxStages]{}, mirNorm[maxStages]{};
    double cutLp[maxStages]{}, cutBp[maxStages]{}, cutHp[maxStages]{};
    double mirLp[maxStages]{}, mirBp[maxStages]{}, mirHp[maxStages]{};
    double notchCorrection[maxStages]{}; // D, times the output gain
};

inline float MirrorCascade::filterSample(float input, int numStages)
{
    constexpr double leak = 0.999999;
    double v = input;
    const double gc = gCut;
    const double gm = gMirror;
    const double baseDry = blend == Blend::added ? dryWeight : largerDryWeight();
    for (int k = 0; k < numStages; ++k)
    {
        const double hpC = (v - cutS2[k] - (twoR[k] + gc) * cutS1[k]) * cutNorm[k];
        const double bpC = gc * hpC + cutS1[k];
        const double lpC = gc * bpC + cutS2[k];
        cutS1[k] = 2.0 * bpC - cutS1[k];
        cutS2[k] = (2.0 * lpC - cutS2[k]) * leak;

        const double hpM = (v - mirS2[k] - (twoR[k] + gm) * mirS1[k]) * mirNorm[k];
        const double bpM = gm * hpM + mirS1[k];
        const double lpM = gm * bpM + mirS2[k];
        mirS1[k] = 2.0 * bpM - mirS1[k];
        mirS2[k] = (2.0 * lpM - mirS2[k]) * leak;

        // The effective weights already carry the output gain or the balances.
        const double y = baseDry * v - notchCorrection[k] * v + cutLp[k] * lpC + cutBp[k] * bpC + cutHp[k] * hpC + mirLp[k] * lpM + mirBp[k] * bpM + mirHp[k] * hpM;
        const double w = stageWeight[k];
        v = (1.0 - w) * v + w * y;
    }

    if (!std::isfinite(v))
    {
        reset();
        return 0.0f;
    }
    return (float) v;
}

// Model 16: the mirror cascade adding both sections, with a per-type output gain and, for the
// notch types, a correction that turns the sum of two notches into one deep notch per section.
class MirrorSVF final : public MirrorCascade
{
public:
    MirrorSVF()
        : MirrorCascade(Blend::added)
    {
    }
};
