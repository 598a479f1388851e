#include "dsp/filters/LinearSVF.h"

#include "dsp/filters/StereoLanes.h"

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
// The second integrator's leak, as filterSample applies it.
constexpr float integratorLeak = 0.999999f;
// Frames interleaved at a time by the stereo block (on the stack: 2 KB).
constexpr int stereoChunkFrames = 256;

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

StateVariableCascade::RestingStage StateVariableCascade::restingStage(int i) const
{
    // filterSample's stage, expanded in double: hp, bp and lp as sums of x, a = s1 and b = s2.
    const double gg = g[i], k = K[i], d = D[i];
    const double hpX = d, hpA = -d * k, hpB = -d;
    const double bpX = gg * hpX, bpA = 1.0 + gg * hpA, bpB = gg * hpB;
    const double lpX = gg * bpX, lpA = gg * bpA, lpB = 1.0 + gg * bpB;

    const double hm = highPassMix[i], bm = bandPassMix[i], lm = lowPassMix[i];
    const double yX = c0 + hm * hpX + bm * bpX + lm * lpX;
    const double yA = hm * hpA + bm * bpA + lm * lpA;
    const double yB = hm * hpB + bm * bpB + lm * lpB;
    const double w = stageWeight[i];
    const double leak = integratorLeak;

    RestingStage r;
    r.outX = (float) (1.0 + w * (yX - 1.0));
    r.outA = (float) (w * yA);
    r.outB = (float) (w * yB);
    // s1' - s1 = 2 bp - 2 s1
    r.s1X = (float) (2.0 * bpX);
    r.s1A = (float) (2.0 * gg * hpA);
    r.s1B = (float) (2.0 * bpB);
    // s2' - s2 = leak (2 lp - s2) - s2
    r.s2X = (float) (2.0 * leak * lpX);
    r.s2A = (float) (2.0 * leak * lpA);
    r.s2B = (float) ((leak - 1.0) + 2.0 * leak * gg * bpB);
    return r;
}

void StateVariableCascade::clearFromFirstNonFinite(float* samples, int numSamples)
{
    int i = 0;
    while (i < numSamples && std::isfinite(samples[i]))
        ++i;
    std::fill(samples + i, samples + numSamples, 0.0f);
}

void StateVariableCascade::processStereoBlock(FilterTopology& partner, float* left, float* right, int numSamples)
{
    auto* other = dynamic_cast<StateVariableCascade*>(&partner);
    // Without flush-to-zero the states need filterSample's guard against denormals.
    if (other == nullptr || other == this || other->numActiveStages != numActiveStages || !StereoLanes::denormalsFlushed())
    {
        FilterTopology::processStereoBlock(partner, left, right, numSamples);
        return;
    }

    using StereoLanes::Pair;
    const int stages = numActiveStages;
    RestingStage l[maxStages], r[maxStages];
    for (int i = 0; i < stages; ++i)
    {
        l[i] = restingStage(i);
        r[i] = other->restingStage(i);
    }

    alignas(16) float frames[2 * stereoChunkFrames];
    for (int offset = 0; offset < numSamples; offset += stereoChunkFrames)
    {
        const int n = std::min(stereoChunkFrames, numSamples - offset);
        StereoLanes::interleave(left + offset, right + offset, frames, n);

        // Stage by stage over the chunk, each stage's states and weights in registers.
        for (int i = 0; i < stages; ++i)
        {
            const auto& sl = l[i];
            const auto& sr = r[i];
            const Pair outX = StereoLanes::make(sl.outX, sr.outX), outA = StereoLanes::make(sl.outA, sr.outA), outB = StereoLanes::make(sl.outB, sr.outB);
            const Pair s1X = StereoLanes::make(sl.s1X, sr.s1X), s1A = StereoLanes::make(sl.s1A, sr.s1A), s1B = StereoLanes::make(sl.s1B, sr.s1B);
            const Pair s2X = StereoLanes::make(sl.s2X, sr.s2X), s2A = StereoLanes::make(sl.s2A, sr.s2A), s2B = StereoLanes::make(sl.s2B, sr.s2B);
            Pair a = StereoLanes::make(s1[i], other->s1[i]);
            Pair b = StereoLanes::make(s2[i], other->s2[i]);

            for (int k = 0; k < n; ++k)
            {
                float* frame = frames + 2 * k;
                const Pair x = StereoLanes::load(frame);
                const Pair y = outX * x + (outA * a + outB * b);
                const Pair da = s1X * x + (s1A * a + s1B * b);
                const Pair db = s2X * x + (s2A * a + s2B * b);
                a = a + da;
                b = b + db;
                StereoLanes::store(frame, y);
            }

            s1[i] = StereoLanes::left(a);
            other->s1[i] = StereoLanes::right(a);
            s2[i] = StereoLanes::left(b);
            other->s2[i] = StereoLanes::right(b);
        }

        StereoLanes::deinterleave(frames, left + offset, right + offset, n);
    }

    // One check per block: a state that went non-finite resets its channel's model, and that
    // channel's block is silent from the first non-finite sample on.
    auto checkChannel = [stages](StateVariableCascade& model, float* samples, int count)
    {
        for (int i = 0; i < stages; ++i)
        {
            if (!std::isfinite(model.s1[i]) || !std::isfinite(model.s2[i]))
            {
                model.reset();
                clearFromFirstNonFinite(samples, count);
                return;
            }
        }
    };
    checkChannel(*this, left, numSamples);
    checkChannel(*other, right, numSamples);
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

    // At 100 % the first channel runs half an octave below the cutoff, the second half above.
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
    // The centre response of the two channel instances: the spread is left out.
    const double omega = FilterMath::rationalTan(f / rate) / FilterMath::rationalTan(fc / rate);
    return cascadeMagnitude([omega](int)
                            { return omega; });
}
