#include "dsp/filters/MorphFilter.h"

namespace
{
// Controls beyond these bounds would only push coefficients to their floors or overflow a gain;
// the user ranges (res 0.01..10, boost -24..24 dB, morph 0..100 %, slope 12..96 dB) lie well
// inside.
constexpr float maxResonance = 48.0f;
constexpr float maxAbsBoostDb = 48.0f;
constexpr float maxPercent = 100.0f;
constexpr float maxSlopeDb = 96.0f; // eight full stages
// A stage carries at most this many dB of the boost, so a tiny stage order cannot overflow A.
constexpr float maxStageBoostDb = 48.0f;

constexpr float minShelfDamping = 0.3f;
constexpr float minDamping = 0.05f; // caps a stage at Q 10
constexpr float leak = 0.999999f;
// The single-precision twelfth the slope is scaled by: a whole multiple of 12 dB leaves the last
// stage a hair short of full weight.
constexpr float slopeToOrder = 0.0833333f;
// States below this are far under any audible level; clearing them keeps a silent filter out of
// the denormal range even where the caller has not switched denormals off.
constexpr float stateFlushLevel = 1.0e-15f;
} // namespace

MorphFilter::MorphFilter()
{
    using Meta = ParamMeta;

    normalParams = FilterControls::normalSet(Meta::fromRow("Morph", "%", 0.0f, 100.0f, 0.0f, -1.0f,
                                                           "Morph\nBlends between filter modes. Low values lean toward LP, middle toward BP, high values toward HP."));

    shelfParams = FilterControls::shelfSet(Meta::fromRow("Morph", "%", 0.0f, 100.0f, 0.0f, -1.0f,
                                                         "Morph\nBlends between shelving modes. Low values lean toward LS, middle toward Peak, high values toward HS."));

    // Filled here as well as in prepare so that an unprepared instance still has finite stages.
    butterworth.fill();
}

void MorphFilter::prepare(const juce::dsp::ProcessSpec& spec)
{
    // A rate that is not a positive number keeps the previous one.
    if (std::isfinite(spec.sampleRate) && spec.sampleRate > 0.0)
    {
        sampleRate = (float) spec.sampleRate;
        reciprocalSampleRate = 1.0f / sampleRate;
        cutoffCeiling = 0.49f * sampleRate;
    }

    butterworth.fill();
    setFilterType(filterType);
    reset();
}

void MorphFilter::reset()
{
    std::fill(std::begin(s1), std::end(s1), 0.0f);
    std::fill(std::begin(s2), std::end(s2), 0.0f);
}

void MorphFilter::setFilterType(FilterType type)
{
    filterType = type;
    computeMorphMix();
    if (hasControls)
    {
        slowUpdate.force();
        setFilterParams(lastCutoff, lastRes, lastMorph, lastSlope);
    }
}

void MorphFilter::computeMorphMix()
{
    FilterControls::applyMix(*this, MorphCascade::weightsForType((int) filterType, morphPosition));
}

void MorphFilter::mapControls()
{
    cutoffHz = lastCutoff;
    morphPosition = 0.01f * lastMorph;
    stageOrder = lastSlope * slopeToOrder;

    if (isShelfType())
    {
        gainSlot = lastRes;
        // In shelf types the morph percentage also sets the damping.
        resonanceSlot = lastMorph * 10.0f;
    }
    else
    {
        gainSlot = 0.0f;
        resonanceSlot = juce::jlimit(0.0f, maxResonance, lastRes);
    }
}

void MorphFilter::setFilterParams(float cutoff, float res, float morph, float slope)
{
    // A non-finite control keeps the value before it.
    if (std::isfinite(cutoff))
        lastCutoff = cutoff;
    if (std::isfinite(res))
        lastRes = juce::jlimit(-maxAbsBoostDb, maxAbsBoostDb, res);
    if (std::isfinite(morph))
        lastMorph = juce::jlimit(0.0f, maxPercent, morph);
    if (std::isfinite(slope))
        lastSlope = juce::jlimit(0.0f, maxSlopeDb, slope);
    hasControls = true;

    mapControls();
    computeMorphMix();
    if (slowUpdate.isDue())
        updateSlowCoefficients();
    computeCoefficients();
    slowUpdate.advance();
}

void MorphFilter::updateSlowCoefficients()
{
    const auto layout = FilterControls::layoutStages(stageOrder, butterworth);
    reciprocalOrder = 1.0f / layout.order;

    FilterControls::fadeDroppedStages(s1, s2, layout.numActive, stateFlushLevel);

    // The boost in dB is shared out over the stage order.
    const float stageDb = juce::jlimit(-maxStageBoostDb, maxStageBoostDb, gainSlot * reciprocalOrder);
    const float stageGain = std::pow(10.0f, stageDb / 20.0f);

    for (int k = 0; k < maxStages; ++k)
    {
        stageA[k] = stageGain;
        stageWeight[k] = layout.weight[k];
        stageQ[k] = layout.q[k];
    }
    numActiveStages = layout.numActive;
    updateOutputWeights();
}

void MorphFilter::updateOutputWeights()
{
    for (int k = 0; k < maxStages; ++k)
    {
        const double u = (double) stageA[k] - 1.0;
        lowPassWeight[k] = (float) (c1 + c4 * u);
        bandPassWeight[k] = (float) (c2 + c5 * u);
        highPassWeight[k] = (float) (c3 + c6 * u);
    }
}

void MorphFilter::computeCoefficients()
{
    // The output weights follow the morph and the type on every call: the host stops sending
    // controls when a ramp ends, and a weight left behind at a slow update would stay stale.
    updateOutputWeights();

    const float r = resonanceSlot * 0.1f;
    const float fc = cutoffHz < 20.0f ? 20.0f : std::min(cutoffHz, cutoffCeiling);
    const float gg = FilterMath::rationalTan(fc * reciprocalSampleRate);

    if (isShelfType())
    {
        // r is the morph percentage here, so every morph above about 1 % sits on the floor.
        const float damping = std::max(minShelfDamping, 0.707f - 0.4f * r);
        std::fill(std::begin(stageR), std::end(stageR), damping);
    }
    else
    {
        // The resonance spreads a peak of 24 r + 3.0103 dB evenly over the stage order.
        const float lift = std::pow(10.0f, (1.2f * r + 0.150515f) * reciprocalOrder);
        for (int k = 0; k < maxStages; ++k)
            stageR[k] = std::max(0.5f / (stageQ[k] * lift), minDamping);
    }

    for (int k = 0; k < maxStages; ++k)
    {
        stageG[k] = gg;
        sumRG[k] = 2.0f * stageR[k] + gg;
        normaliser[k] = 1.0f / (1.0f + gg * sumRG[k]);
        // 2R normalises the band-pass share to unit gain at the stage's centre.
        bandPassCoefficient[k] = 2.0f * stageR[k] * bandPassWeight[k];
    }
}

float MorphFilter::processSample(float input)
{
    float v = input;
    const auto dry = (float) c0;
    for (int k = 0; k < numActiveStages; ++k)
    {
        const float a1 = s1[k];
        const float a2 = s2[k];
        const float hp = normaliser[k] * (v - a2 - sumRG[k] * a1);
        const float bp = stageG[k] * hp + a1;
        const float lp = stageG[k] * bp + a2;
        s1[k] = 2.0f * bp - a1;
        // The second integrator leaks slightly so that DC cannot pile up in it.
        s2[k] = (2.0f * lp - a2) * leak;
        const float y = dry * v + lowPassWeight[k] * lp + bandPassCoefficient[k] * bp + highPassWeight[k] * hp;
        v += (y - v) * stageWeight[k];
    }

    // A non-finite sample would otherwise live on in the states until the next reset.
    if (!std::isfinite(v))
    {
        reset();
        return 0.0f;
    }
    return v;
}

float MorphFilter::getMagnitudeForFrequency(float frequency, float rate) const
{
    const MorphCascade::StageArrays stages{stageG, stageR, stageA, stageWeight};
    return MorphCascade::cascadeMagnitude((int) filterType, morphPosition, stages, frequency, rate, true);
}
