#pragma once

#include "dsp/filters/FilterControls.h"
#include "dsp/filters/FilterTopology.h"

#include <complex>
#include <cstdint>
#include <limits>

// What the two four-pole transistor-ladder models (LadderFilter, ModernLadderFilter) share: their
// control rows, noise generator, feedback solve, output taps and small-signal response. The
// models differ only in the constants and options passed in.
namespace LadderMath
{
// The ladder's one-pole stages run in double precision; this is the per-sample input stage gain
// in front of the waveshaper (the shaper's slope at 0 is 1, so a small signal sees 0.75 x drive).
constexpr double inputStageGain = 0.75;
// States leak very slightly so that nothing piles up in the integrators.
constexpr double stateLeak = 0.999999;
// A Newton step this small leaves an error of the order of its square: the solve has settled.
constexpr double settledNewtonStep = 1.0e-9;

// Replaces the slope row of the normal set and the drive and shape rows of the shelf set.
void describeControls(FilterTopology& model);

// 32-bit linear congruential noise in -0.5 .. 0.5. The divisor is the model's own (2^31 or
// 2^31 - 1).
inline double nextNoise(uint32_t& seed, double divisor)
{
    seed = seed * 1103515245u + 12345u;
    return (double) (seed & 0x7fffffffu) / divisor - 0.5;
}

// Solves u = r - G4 (S(k u) - E) for the ladder output u by a bracketed Newton iteration. With
// `maxSteps` 4 and no early exit this is the classic fixed-step solve; the modern model allows up
// to 16 steps and stops once the residual or the bracket is small. Both stop once a step moves u
// by less than `settledStep`.
// `saturated` receives S(k u) at the returned u where the solve knows it well enough, NaN
// where the caller has to evaluate it.
double solveFeedback(double r, double excitation, double G4, double k, int maxSteps, bool earlyExit, double& saturated, double settledStep = settledNewtonStep);

// The four one-pole stage outputs for ladder input e, with the states advanced.
struct StageOutputs
{
    double y1, y2, y3, y4;
};

// `G` is g / (1 + g) and `norm` 1 / (1 + g), precomputed with the coefficients. Each stage
// output is its response to the states alone plus a power of G times e: the state parts do not
// wait for the feedback solve, and the outputs then follow from e side by side instead of one
// after the other.
inline StageOutputs runStages(double e, double G, double norm, double (&s)[4])
{
    const double r1 = s[0] * norm;
    const double r2 = G * r1 + s[1] * norm;
    const double r3 = G * r2 + s[2] * norm;
    const double r4 = G * r3 + s[3] * norm;
    const double G2 = G * G;
    StageOutputs out;
    out.y1 = G * e + r1;
    out.y2 = G2 * e + r2;
    out.y3 = G2 * G * e + r3;
    out.y4 = G2 * G2 * e + r4;
    s[0] = stateLeak * (2.0 * out.y1 - s[0]);
    s[1] = stateLeak * (2.0 * out.y2 - s[1]);
    s[2] = stateLeak * (2.0 * out.y3 - s[2]);
    s[3] = stateLeak * (2.0 * out.y4 - s[3]);
    return out;
}

// Everything the output mix needs besides the taps.
struct MixSettings
{
    int type = lowPass;
    bool shelf = false;
    double c0 = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0, c5 = 0, c6 = 0;
    double shelfGain = 1.0; // A
    double poleCount = 1.0; // P, 1 .. 4
    // Small-signal gain of the input stage (0.75 x drive gain). Shelves divide the ladder taps by
    // it so that their boost stays the boost whatever the drive; the other types keep the drive's
    // gain.
    double inputGain = inputStageGain;
};

// Output of the ladder for its taps: `dry` is the model's input, e the ladder input after the
// feedback, y1..y4 the stage outputs. Works on doubles for processing and on complex values for
// the magnitude query, so both follow one formula. The pole blend weights taps 1..4 by the two
// whole pole counts around P.
template <typename T>
T mixOutput(const MixSettings& m, T dry, T e, T y1, T y2, T y3, T y4)
{
    if (m.shelf)
    {
        const double norm = 1.0 / m.inputGain;
        e *= norm;
        y1 *= norm;
        y2 *= norm;
        y3 *= norm;
        y4 *= norm;
    }

    const T bp2 = 2.0 * (y1 - y2);
    const T bp3 = 4.0 * (y2 - y3);
    const T bp4 = 4.0 * (y2 - 2.0 * y3 + y4);
    const T hp1 = e - y1;
    const T hp2 = e - 2.0 * y1 + y2;
    const T hp3 = e - 3.0 * y1 + 3.0 * y2 - y3;
    const T hp4 = e - 4.0 * y1 + 6.0 * y2 - 4.0 * y3 + y4;
    const double a1 = m.shelfGain - 1.0;

    if (m.shelf)
    {
        const double a = (m.poleCount - 1.0) / 3.0;
        return dry + a1 * (m.c4 * ((1.0 - a) * y1 + a * y4) + m.c5 * ((1.0 - a) * bp2 + a * bp4) + m.c6 * ((1.0 - a) * (dry - y1) + a * hp4));
    }

    T m4 = m.c0 * dry + (m.c1 + m.c4 * a1) * y4 + (m.c2 + m.c5 * a1) * bp4 + (m.c3 + m.c6 * a1) * hp4;
    T t1 = y1, t2 = y2, t3 = y3;
    if (m.type == notch)
    {
        // Low- plus high-pass of two poles, (1 + s^2) / (1 + s)^2, nulls the cutoff (one pole has
        // no notch, so the first three taps share it); four poles add half the band-pass to make
        // (1 + s^2)^2 / (1 + s)^4, as y4 + hp4 alone is (1 + s^4) / (1 + s)^4 and has no null.
        t1 = t2 = t3 = y2 + hp2;
        m4 += 0.5 * bp4;
    }
    else if (m.type == highPass)
    {
        t1 = hp1;
        t2 = hp2;
        t3 = hp3;
    }
    else if (m.type == bandPass)
    {
        t1 = bp2;
        t2 = bp2;
        t3 = bp3;
    }

    const double p = std::clamp(m.poleCount, 1.0, 4.0);
    const int i = std::min((int) p, 3);
    const double t = p >= 4.0 ? 1.0 : p - (double) i;
    const T taps[4] = {t1, t2, t3, m4};
    return (1.0 - t) * taps[i - 1] + t * taps[i];
}

// Linear small-signal response at `frequency` (no shaper, saturation or noise), with the cutoff
// coefficient g derived for `sampleRate` the way processing derives it. Returns 1 at degenerate
// points (no valid rate, a vanishing denominator).
std::complex<double> smallSignalResponse(const MixSettings& m, double cutoffHz, double k, double frequency, double sampleRate, bool& degenerate);

// Resonance 0..10 and shelf boost -24..24 dB are what both models read.
constexpr float maxResonance = 10.0f;
constexpr float maxBoostDb = 24.0f;
} // namespace LadderMath

// The controls, coefficients and states of the two ladder models, and one sample of the ladder up
// to its stage outputs. The models differ in the drive's span, the feedback scale, the solve and
// what they make of the taps. `Model` is the concrete model, whose block loop FilterModel runs.
template <typename Model>
class LadderModel : public FilterModel<Model>
{
public:
    void prepare(const juce::dsp::ProcessSpec& spec) override
    {
        if (FilterControls::isUsableSampleRate(spec.sampleRate))
            sampleRate = spec.sampleRate;
        reset();
    }

    void reset() override
    {
        // The noise generator runs on across resets.
        std::fill(std::begin(s), std::end(s), 0.0);
    }

    // (cutoff Hz, res 0..10 or boost dB, drive %, slope dB or shape %)
    void setFilterParams(float cutoff, float res, float drive, float slope) override
    {
        cutoffHz = std::isfinite(cutoff) ? cutoff : 1000.0f;
        driveGain = 1.0f + driveSpan * juce::jlimit(0.0f, 100.0f, std::isfinite(drive) ? drive : 0.0f) / 100.0f;

        if (usesShelfControls(this->filterType))
        {
            // res is the boost in dB and the fourth control the shape in percent.
            shelfGain = std::pow(10.0f, juce::jlimit(-LadderMath::maxBoostDb, LadderMath::maxBoostDb, std::isfinite(res) ? res : 0.0f) / 20.0f);
            resonance = 0.707f;
            poleCount = 1.0f + 3.0f * juce::jlimit(0.0f, 100.0f, std::isfinite(slope) ? slope : 0.0f) / 100.0f;
        }
        else
        {
            resonance = juce::jlimit(0.0f, LadderMath::maxResonance, std::isfinite(res) ? res : 0.707f);
            poleCount = juce::jlimit(1.0f, 4.0f, (std::isfinite(slope) ? slope : 12.0f) / 12.0f);
        }

        this->computeCoefficients();
    }

    void computeCoefficients() override
    {
        if (!(sampleRate > 0.0))
            return;

        const double fc = FilterControls::clampCutoff(cutoffHz, sampleRate);
        cutoffCoefficient = (float) FilterMath::rationalTan(fc / sampleRate);
        resonanceCopy = resonance;
        const double r = 0.1 * resonanceCopy;
        feedbackAmount = feedbackScale * r * r;

        const double g = cutoffCoefficient;
        stageNorm = 1.0 / (1.0 + g);
        G1 = g * stageNorm;
        G2 = G1 * G1;
        G3 = G2 * G1;
        G4 = G2 * G2;
    }

    // The block loop of FilterModel, with the mix settings gathered once per block instead of
    // once per sample: nothing changes them inside a block.
    void processBlock(float* samples, int numSamples) override
    {
        auto& model = static_cast<Model&>(*this);
        const auto mix = mixSettings();
        for (int i = 0; i < numSamples; ++i)
        {
            const float y = model.Model::renderSample(samples[i], mix);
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

    // Reloads the mix weights only; coefficients do not depend on the type.
    void setFilterType(FilterType type) override
    {
        this->filterType = type;
        FilterControls::applyMix(*this, FilterControls::sevenTypeMix((int) this->filterType));
    }

    // Read-outs for tests and displays.
    double getFeedbackAmount() const { return feedbackAmount; }
    float getDriveGain() const { return driveGain; }
    float getPoleCount() const { return poleCount; }
    float getShelfGain() const { return shelfGain; }

protected:
    // `driveSpan`: the drive gain at 100 % is 1 + driveSpan; `feedbackScale`: k at resonance 10.
    LadderModel(float driveSpanValue, double feedbackScaleValue)
        : driveSpan(driveSpanValue), feedbackScale(feedbackScaleValue)
    {
        LadderMath::describeControls(*this);
        FilterControls::applyMix(*this, FilterControls::sevenTypeMix((int) this->filterType));
    }

    LadderMath::MixSettings mixSettings() const
    {
        LadderMath::MixSettings m;
        m.type = (int) this->filterType;
        m.shelf = usesShelfControls(this->filterType);
        m.c0 = this->c0;
        m.c1 = this->c1;
        m.c2 = this->c2;
        m.c3 = this->c3;
        m.c4 = this->c4;
        m.c5 = this->c5;
        m.c6 = this->c6;
        m.shelfGain = shelfGain;
        m.poleCount = poleCount;
        m.inputGain = LadderMath::inputStageGain * driveGain;
        return m;
    }

    struct LadderSample
    {
        double e; // the ladder input after the feedback
        LadderMath::StageOutputs y;
    };

    // Shapes the input, adds the noise, solves the feedback (`maxSteps` and `earlyExit` as
    // LadderMath::solveFeedback takes them) and runs the four stages.
    LadderSample runLadder(float input, double noiseDivisor, int maxSteps, bool earlyExit)
    {
        const double g = cutoffCoefficient;
        const double k = feedbackAmount;

        const double q = LadderMath::inputStageGain * FilterMath::softSaturate(driveGain * input);
        const double noise = LadderMath::nextNoise(noiseSeed, noiseDivisor);
        const double excitation = q + (1.0e-6 * k + (1.0 + 0.2 * driveGain) * std::abs(q) * 1.0e-5) * noise;

        // Ladder output for zero ladder input.
        const double r = (s[3] + G1 * s[2] + G2 * s[1] + G3 * s[0]) * stageNorm;
        double saturated = 0.0;
        double u = LadderMath::solveFeedback(r, excitation, G4, k, maxSteps, earlyExit, saturated);
        if (!std::isfinite(u))
        {
            u = r;
            saturated = std::numeric_limits<double>::quiet_NaN();
        }

        const double e = excitation - (std::isnan(saturated) ? (double) FilterMath::softSaturate((float) (k * u)) : saturated);
        return {e, LadderMath::runStages(e, G1, stageNorm, s)};
    }

    // The small-signal magnitude times `makeUpGain`, shelves held at `shelfCeiling` at most.
    float ladderMagnitude(float frequency, float sampleRateHz, double makeUpGain, double shelfCeiling) const
    {
        bool degenerate = false;
        const auto settings = mixSettings();
        const auto h = LadderMath::smallSignalResponse(settings, cutoffHz, feedbackAmount, frequency, sampleRateHz, degenerate);
        if (degenerate)
            return 1.0f;

        double magnitude = std::abs(h) * makeUpGain;
        if (!std::isfinite(magnitude))
            return settings.shelf ? 1.0f : 0.0f;
        if (settings.shelf)
            magnitude = std::min(magnitude, shelfCeiling);
        return (float) magnitude;
    }

    const float driveSpan;
    const double feedbackScale;
    double sampleRate = 44100.0;
    float cutoffHz = 1000.0f;
    float resonance = 0.707f;
    float driveGain = 1.0f;
    float poleCount = 1.0f;
    float shelfGain = 1.0f;
    double s[4]{};
    float cutoffCoefficient = 0.0f;
    float resonanceCopy = 0.707f;
    uint32_t noiseSeed = 987654321u;
    double feedbackAmount = 0.0;
    // Derived with the coefficients so that a sample needs no division for them: 1 / (1 + g)
    // and powers of G = g / (1 + g).
    double stageNorm = 1.0;
    double G1 = 0.0, G2 = 0.0, G3 = 0.0, G4 = 0.0;
};

// Model 11: four-pole transistor ladder in double precision with a waveshaped input, a trace of
// noise and a saturating zero-delay feedback solved by four Newton steps. Taps of the one-pole
// stages give one- to four-pole LP, BP and HP responses; a fractional pole count (slope / 12)
// mixes two of them, and the shelves and the peak are mixes of the taps.
class LadderFilter final : public LadderModel<LadderFilter>
{
public:
    LadderFilter();

    float processSample(float input) override { return renderSample(input, mixSettings()); }
    // One sample with the mix settings of the current controls.
    float renderSample(float input, const LadderMath::MixSettings& settings);
    // Also derives the triangular pole weights.
    void computeCoefficients() override;
    float getMagnitudeForFrequency(float frequency, float sampleRate) const override;

    // Read-outs for tests and displays.
    double getPoleWeight(int pole) const { return poleWeights[juce::jlimit(0, 3, pole - 1)]; }
    float getCutoffCoefficient() const { return cutoffCoefficient; }

private:
    double poleWeights[4]{1.0, 0.0, 0.0, 0.0};
};
