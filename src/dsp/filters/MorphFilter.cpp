#include "dsp/filters/MorphFilter.h"

namespace
{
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
}

void MorphFilter::prepare(const juce::dsp::ProcessSpec& spec)
{
    // A rate that is not a positive number keeps the previous one.
    if (FilterControls::isUsableSampleRate(spec.sampleRate))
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

void MorphFilter::mapControls()
{
    cutoffHz = lastCutoff;
    morphPosition = 0.01f * lastThird;
    stageOrder = lastSlope * slopeToOrder;

    if (isShelfType())
    {
        gainSlot = lastRes;
        // In shelf types the morph percentage also sets the damping.
        resonanceSlot = lastThird * 10.0f;
    }
    else
    {
        gainSlot = 0.0f;
        resonanceSlot = juce::jlimit(0.0f, maxResonance, lastRes);
    }
}

void MorphFilter::updateSlowCoefficients()
{
    const int numActive = layOutStages();
    FilterControls::fadeDroppedStages(s1, s2, numActive, stateFlushLevel);
    std::fill(std::begin(stageA), std::end(stageA), boostStageGain());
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

    const float fc = FilterControls::clampCutoffTo(cutoffHz, cutoffCeiling);
    const float gg = FilterMath::rationalTan(fc * reciprocalSampleRate);
    computeDamping(resonanceSlot * 0.1f, stageR);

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
