#pragma once

#include "dsp/filters/FilterMath.h"
#include "dsp/filters/FilterTopology.h"

#include <complex>

// What several filter models share about reading their controls and mixing their outputs, so
// that a rule the models have in common is written once.
namespace FilterControls
{
// A control that is not a finite number keeps the value before it; a finite one is stored, clamped
// to lo..hi where a range is given.
inline void keepIfFinite(float& slot, float value)
{
    if (std::isfinite(value))
        slot = value;
}

inline void keepIfFinite(float& slot, float value, float lo, float hi)
{
    if (std::isfinite(value))
        slot = juce::jlimit(lo, hi, value);
}

// Two stage states close enough to stand for each other: equal, or apart by no more than a
// millionth of a millionth of their size (plus 1e-15), far below anything a stage passes on.
// Lets the models whose idle stages share coefficients run one of them once the others have
// caught up with it. NaN agrees with nothing.
inline bool statesAgree(double a, double b)
{
    return a == b || std::abs(a - b) <= 1.0e-12 * std::max(std::abs(a), std::abs(b)) + 1.0e-15;
}

// A stage index for the read-outs, clamped to the eight stages.
inline int clampStage(int stage) { return juce::jlimit(0, FilterTopology::maxStages - 1, stage); }

// A magnitude query most models answer: a positive finite rate and a finite frequency. They
// answer any other with 1.
inline bool isAnswerableQuery(float frequency, float rate) { return rate > 0.0f && std::isfinite(rate) && std::isfinite(frequency); }

// A sample rate that is not a positive finite number keeps the one before it.
inline bool isUsableSampleRate(double rate) { return std::isfinite(rate) && rate > 0.0; }

// A frequency as the models derive coefficients and curves from it: 20 Hz at least, `ceiling` at
// most; a NaN stays NaN.
template <typename T>
T clampCutoffTo(T hz, T ceiling)
{
    return hz < T(20) ? T(20) : std::min(hz, ceiling);
}

// The same with the ceiling a fraction of the sample rate (0.48 unless the model says otherwise).
inline double clampCutoff(double hz, double sampleRate, double topFraction = 0.48)
{
    return clampCutoffTo(hz, topFraction * sampleRate);
}

// Output mix weights, as FilterTopology keeps them: c0 weighs the stage input, c1..c3 the
// LP, BP and HP outputs, and c4..c6 those same outputs scaled by (A - 1).
struct MixWeights
{
    double c0 = 0.0, c1 = 0.0, c2 = 0.0, c3 = 0.0, c4 = 0.0, c5 = 0.0, c6 = 0.0;
};

// The seven listed types: high-pass c3, band-pass c2, notch c1 + c3, low shelf c0 + c4, high shelf
// c0 + c6, peak c0 + c5. Every other value (8 to 11 and anything outside 1 to 11) is low-pass, c1.
MixWeights sevenTypeMix(int type);

// The seven listed types as sevenTypeMix, with fixed mixes for the morphing types that models
// without a morph position play: 9 the band-pass plus half of both LP and HP, 10 the notch,
// 11 the input with all three boosts. 8 and unlisted values are low-pass.
MixWeights cascadeMix(int type);

// Stores the weights in the model's c0..c6.
inline void applyMix(FilterTopology& model, const MixWeights& w)
{
    model.c0 = w.c0;
    model.c1 = w.c1;
    model.c2 = w.c2;
    model.c3 = w.c3;
    model.c4 = w.c4;
    model.c5 = w.c5;
    model.c6 = w.c6;
}

// The description rows most models share. The normal set's cutoff (20..20000 Hz, default 1000),
// resonance (0.01..10, default 0.707), drive (0..100 %, default 0) and slope (12..96 dB); the
// shelving set's cutoff, boost (-24..24 dB) and slope.
FilterTopology::ParamMeta cutoffRow();
FilterTopology::ParamMeta resonanceRow();
FilterTopology::ParamMeta driveRow();
FilterTopology::ParamMeta slopeRow();
FilterTopology::ParamMeta shelfCutoffRow();
FilterTopology::ParamMeta boostRow();
FilterTopology::ParamMeta shelfSlopeRow();

// Cutoff, resonance, `third` and slope; the set of the models whose third control is their own.
FilterTopology::ControlSet normalSet(const FilterTopology::ParamMeta& third);
// Cutoff, boost, `third` and slope of the shelving set.
FilterTopology::ControlSet shelfSet(const FilterTopology::ParamMeta& third);

// Stage count, weights and Butterworth Qs of a fractional stage order (the slope over 12): whole
// stages run at weight 1, the stage after them at the fraction. The order is clamped to 0.001..8
// (a non-finite one counts as 1).
struct StageLayout
{
    int numActive = 1;
    float order = 1.0f; // after clamping
    float weight[FilterTopology::maxStages]{};
    float q[FilterTopology::maxStages]{};
};

StageLayout layoutStages(float stageOrder, const FilterMath::ButterworthQTable& table);

// Q of the single stage of a Butterworth cascade's peak: 12 dB of slope (`slopeSteps` 1) gives
// Q 0.707 and 96 dB Q 10; the floor keeps slopes below 12 dB from making it negative.
inline float peakQForSlope(float slopeSteps)
{
    return std::max((slopeSteps - 1.0f) / 7.0f * 9.293f + 0.707f, 0.1f);
}

// How the Butterworth cascades read their slope (`slopeSteps`, the slope over 12 dB) and boost:
// normal types run that many stages without boost; shelves take the boost and run more stages the
// gentler the slope (8 at 0 dB down to 1 at 96 dB); the peak takes the boost on one stage whose Q
// the slope sets. The peak Q keeps its value in the other types.
template <typename Decibels>
void mapCascadeSlope(int type, float slopeSteps, float boostDb, float& stageOrder, Decibels& gainDb, float& peakQ)
{
    if (usesShelfControls(type))
    {
        gainDb = boostDb;
        if (type == peak)
        {
            stageOrder = 1.0f;
            peakQ = peakQForSlope(slopeSteps);
        }
        else
        {
            stageOrder = (1.0f - 0.125f * slopeSteps) * 7.0f + 1.0f;
        }
    }
    else
    {
        stageOrder = slopeSteps;
        gainDb = Decibels(0);
    }
}

// Stages from `firstDropped` on fade by half at every slow update instead of being cleared, so
// raising the slope again does not start them from a jump. A state that has fallen below
// `flushLevel` is cleared (0: none is), which keeps a silent stage out of the denormal range.
template <typename Sample>
void fadeDroppedStages(Sample* s1, Sample* s2, int firstDropped, Sample flushLevel = Sample(0))
{
    for (int k = firstDropped; k < FilterTopology::maxStages; ++k)
    {
        s1[k] *= Sample(0.5);
        s2[k] *= Sample(0.5);
        if (std::abs(s1[k]) < flushLevel)
            s1[k] = Sample(0);
        if (std::abs(s2[k]) < flushLevel)
            s2[k] = Sample(0);
    }
}

// Damping of the single peak stage of the saturated cascades: the boost narrows the bell as it
// grows (and widens a cut) by 10^(|boost| / 40), keeping the peak at the cutoff; `minDamping`
// caps the Q.
inline float peakStageDamping(double gainDb, float peakQ, double minDamping)
{
    double a = gainDb != 0.0 ? std::pow(10.0, std::abs(gainDb) * 0.025) : 1.0;
    if (gainDb < 0.0)
        a = 1.0 / a;
    return (float) std::max(1.0 / (2.0 * (double) peakQ * a), minDamping);
}

// The analog frequency, relative to a stage's, at which a stage of trapezoidal integrators with
// frequency coefficient g responds as the digital stage does at `frequency`: tan(pi f / fs) / g,
// with the frequency clamped to 0 .. 0.4999 fs.
inline double warpedFrequency(double frequency, double sampleRate, double g)
{
    const double f = std::clamp(frequency, 0.0, 0.4999 * sampleRate);
    return std::tan(FilterMath::pi * f / sampleRate) / g;
}

// Exact digital response at `frequency` of a two-pole state-variable stage with trapezoidal
// integrators, frequency coefficient g and damping k: processing prewarps with g, so the analog
// prototype is evaluated at tan(pi f / fs) / g. The frequency is clamped to 0 .. 0.4999 fs.
struct StageResponse
{
    std::complex<double> lp, bp, hp;
};

inline StageResponse stageResponse(double g, double k, double frequency, double sampleRate)
{
    const double omega = warpedFrequency(frequency, sampleRate, g);
    const std::complex<double> den(1.0 - omega * omega, k * omega);
    return {1.0 / den, std::complex<double>(0.0, omega) / den, -omega * omega / den};
}

// Small-signal output of one two-pole stage mixed as the saturated cascades mix it (for types 1..7
// the low-pass, high-pass, band-pass, notch, shelf and peak response): the model's c0..c6 over the
// input, the low-pass, the band-pass scaled by 2R and the high-pass, with boost A. `omega` is the
// frequency over the stage's and `den` the stage denominator 1 - omega^2 + j 2R omega.
inline std::complex<double> saturatedStageMix(const FilterTopology& model, double omega, std::complex<double> den, double R, double A)
{
    const double u1 = A - 1.0;
    const std::complex<double> lp = 1.0 / den;
    const std::complex<double> bp = std::complex<double>(0.0, omega) * lp;
    const std::complex<double> hp = -omega * omega * lp;
    return model.c0 + (model.c1 + model.c4 * u1) * lp + 2.0 * R * (model.c2 + model.c5 * u1) * bp + (model.c3 + model.c6 * u1) * hp;
}
} // namespace FilterControls
