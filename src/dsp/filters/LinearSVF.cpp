#include "dsp/filters/LinearSVF.h"

namespace
{
// Out-of-range controls are clamped to the ranges the model describes (resonance 0.01..10, boost
// -24..24 dB, spread 0..100 %); slopes below 12 dB stay allowed, down to a vanishing stage.
constexpr float minResonance = 0.01f;
constexpr float maxResonance = 10.0f;
constexpr float maxBoostDb = 24.0f;
constexpr float maxSpreadPercent = 100.0f;
constexpr float maxOrder = 96.0f; // eight full stages
constexpr float minDamping = 0.01f;
// States of stages that dropped out halve at every slow update; below this they are cleared.
constexpr float stateFlushLevel = 1.0e-15f;

} // namespace

StateVariableCascade::StateVariableCascade()
{
    using Meta = ParamMeta;

    normalParams = FilterControls::normalSet(Meta::fromRow("Spread", "%", 0.0f, 100.0f, 0.0f, -1.0f,
                                                           "Spread\nStereo filter spread. Higher values create a wider stereo image by offsetting the cutoff between left and right channels."));

    shelfParams = FilterControls::shelfSet(Meta::fromRow("Spread", "%", 0.0f, 100.0f, 0.0f, -1.0f,
                                                         "Spread\nStereo filter spread for the shelving filter."));

    // Filled here as well as in prepare so that an unprepared instance still has finite stages.
    butterworth.fill();
}

void StateVariableCascade::prepareRate(const juce::dsp::ProcessSpec& spec)
{
    // A rate that is not a positive number keeps the previous one.
    if (FilterControls::isUsableSampleRate(spec.sampleRate))
    {
        sampleRate = (float) spec.sampleRate;
        reciprocalSampleRate = 1.0f / sampleRate;
        highestCutoff = 0.49f * sampleRate;
    }
}

void StateVariableCascade::reset()
{
    std::fill(std::begin(s1), std::end(s1), 0.0f);
    std::fill(std::begin(s2), std::end(s2), 0.0f);
}

void StateVariableCascade::processBlock(float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = filterSample(samples[i]);
}

void StateVariableCascade::flushTinyState(int stage)
{
    // Both integrators together: clearing one alone would leave the other ringing on its own.
    if (std::abs(s1[stage]) + std::abs(s2[stage]) < stateFlushLevel)
    {
        s1[stage] = 0.0f;
        s2[stage] = 0.0f;
    }
}

void StateVariableCascade::mapControls()
{
    const float slopeSteps = lastOrder * 0.0833333f; // slope in dB over 12
    spread = lastDrive * 0.01f;

    FilterControls::mapCascadeSlope((int) filterType, slopeSteps, resonance, stageOrder, gainDb, peakQ);
}

void StateVariableCascade::setFilterParams(float cutoff, float res, float drive, float order)
{
    // A non-finite control keeps the value before it.
    FilterControls::keepIfFinite(cutoffHz, cutoff);
    FilterControls::keepIfFinite(resonance, res, -maxBoostDb, maxBoostDb);
    FilterControls::keepIfFinite(lastDrive, drive, 0.0f, maxSpreadPercent);
    FilterControls::keepIfFinite(lastOrder, order, 0.0f, maxOrder);

    if (slowUpdate.isDue())
    {
        mapControls();
        updateSlowCoefficients();
    }
    else if (usesShelfControls((int) filterType) && resonance != gainDb)
    {
        // The boost follows at once rather than at the next slow update: a gain that moved in
        // steps of 64 calls would click while its control ramps.
        gainDb = resonance;
        updateStageGain();
    }

    computeCoefficients();
    slowUpdate.advance();
}

void StateVariableCascade::setFilterType(FilterType type)
{
    filterType = type;
    FilterControls::applyMix(*this, FilterControls::cascadeMix((int) filterType));
    mapControls();
    updateSlowCoefficients();
    computeCoefficients();
}

void StateVariableCascade::updateSlowCoefficients()
{
    const auto layout = FilterControls::layoutStages(stageOrder, butterworth);
    reciprocalOrder = 1.0f / layout.order;
    const int count = layout.numActive;

    // Stages that drop out fade by half at every slow update instead of being cleared, so raising
    // the slope again does not start them from a jump. Unlike fadeDroppedStages, a stage's two
    // states are cleared together.
    for (int i = count; i < maxStages; ++i)
    {
        s1[i] *= 0.5f;
        s2[i] *= 0.5f;
        flushTinyState(i);
    }

    // Full spread moves the left channel's cutoff half an octave down and the right's half up.
    spreadFactor = std::exp2((2.0f * channelPosition - 1.0f) * spread * 0.5f);

    updateStageGain();

    for (int i = 0; i < maxStages; ++i)
    {
        stageQ[i] = layout.q[i];
        stageWeight[i] = layout.weight[i];
    }

    numActiveStages = count;
}

void StateVariableCascade::updateStageGain()
{
    // The boost is shared out evenly over the stage order.
    const float stageGain = std::exp2(gainDb * 0.05f * reciprocalOrder * 3.321928f);
    const double u = (double) stageGain - 1.0;
    const auto lowMix = (float) (c1 + c4 * u);
    const auto highMix = (float) (c3 + c6 * u);
    const auto bandWeight = (float) (c2 + c5 * u);

    for (int i = 0; i < maxStages; ++i)
    {
        A[i] = stageGain;
        lowPassMix[i] = lowMix;
        highPassMix[i] = highMix;
        stageBandPassWeight[i] = bandWeight;
    }
}

float StateVariableCascade::getEffectiveCutoff() const
{
    const float raw = cutoffHz * spreadFactor;
    return FilterControls::clampCutoffTo(raw, highestCutoff);
}

void StateVariableCascade::computeCoefficients()
{
    const float gg = FilterMath::rationalTan(getEffectiveCutoff() * reciprocalSampleRate);
    const int type = (int) filterType;

    if (type == peak)
    {
        // The boost narrows the bell as it grows (and widens a cut), keeping the peak at the cutoff.
        const float a = gainDb != 0.0f ? std::pow(10.0f, gainDb / 40.0f) : 1.0f;
        const float r = std::max(0.5f / (peakQ * a), minDamping);
        const float k = gg + 2.0f * r;
        const float d = 1.0f / (gg * k + 1.0f);
        for (int i = 0; i < maxStages; ++i)
        {
            g[i] = gg;
            R[i] = r;
            K[i] = k;
            D[i] = d;
            bandPassMix[i] = 2.0f * r * stageBandPassWeight[i];
        }
        return;
    }

    float resonanceFactor = 1.0f;
    if (type != lowShelf && type != highShelf && type != morphLsPeakHs)
    {
        // Resonance 0..10 maps to -3..+24 dB; 3.0103 dB lift it to the Butterworth value, and the
        // result is spread over the stage order.
        const float res = juce::jlimit(minResonance, maxResonance, resonance);
        const float x = ((res * 0.1f * 27.0f - 3.0f) / 20.0f + 0.150515f) * reciprocalOrder;
        resonanceFactor = std::exp2(3.321928f * x);
    }

    for (int i = 0; i < maxStages; ++i)
    {
        const float r = std::max(0.5f / (resonanceFactor * stageQ[i]), minDamping);
        g[i] = gg;
        R[i] = r;
        K[i] = gg + 2.0f * r;
        D[i] = 1.0f / (gg * K[i] + 1.0f);
        // 2R normalises the band-pass output to unity gain at the stage's centre.
        bandPassMix[i] = 2.0f * r * stageBandPassWeight[i];
    }
}

void LinearSVF::prepare(const juce::dsp::ProcessSpec& spec)
{
    prepareRate(spec);
    butterworth.fill();
    setFilterType(filterType);
    updateSlowCoefficients();
    computeCoefficients();
    reset();
}

float LinearSVF::getMagnitudeForFrequency(float frequency, float rate) const
{
    if (!FilterControls::isAnswerableQuery(frequency, rate))
        return 1.0f;

    const double top = 0.499 * rate;
    const double f = juce::jlimit(20.0, top, (double) frequency);
    const double fc = juce::jlimit(20.0, top, (double) cutoffHz);
    // The curve shows the unspread cutoff, between the two channels' actual ones.
    const double omega = FilterMath::rationalTan(f / rate) / FilterMath::rationalTan(fc / rate);
    return cascadeMagnitude([omega](int)
                            { return omega; });
}
