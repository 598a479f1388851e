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

    // One sample: the output, and the state increments N s + P x (s1' - s1 = 2 bp - 2 s1,
    // s2' - s2 = leak (2 lp - s2) - s2).
    const double oX = 1.0 + w * (yX - 1.0), oA = w * yA, oB = w * yB;
    const double n11 = 2.0 * gg * hpA, n12 = 2.0 * bpB, p1 = 2.0 * bpX;
    const double n21 = 2.0 * leak * lpA, n22 = (leak - 1.0) + 2.0 * leak * gg * bpB, p2 = 2.0 * leak * lpX;

    // Two samples, with M = I + N: s after x0 is M s + P x0, so the second output is
    // C M s + C P x0 + outX x1, and the states move by (M^2 - I) s + M P x0 + P x1, where
    // M^2 - I = N (N + 2 I).
    const double m11 = 1.0 + n11, m12 = n12, m21 = n21, m22 = 1.0 + n22;
    const double q11 = n11 * (n11 + 2.0) + n12 * n21, q12 = n11 * n12 + n12 * (n22 + 2.0);
    const double q21 = n21 * (n11 + 2.0) + n22 * n21, q22 = n21 * n12 + n22 * (n22 + 2.0);

    RestingStage r;
    r.outX = (float) oX;
    r.outA = (float) oA;
    r.outB = (float) oB;
    r.s1X = (float) p1;
    r.s1A = (float) n11;
    r.s1B = (float) n12;
    r.s2X = (float) p2;
    r.s2A = (float) n21;
    r.s2B = (float) n22;

    r.out1X0 = (float) (oA * p1 + oB * p2);
    r.out1X1 = (float) oX;
    r.out1A = (float) (oA * m11 + oB * m21);
    r.out1B = (float) (oA * m12 + oB * m22);
    r.two1X0 = (float) (m11 * p1 + m12 * p2);
    r.two1X1 = (float) p1;
    r.two1A = (float) q11;
    r.two1B = (float) q12;
    r.two2X0 = (float) (m21 * p1 + m22 * p2);
    r.two2X1 = (float) p2;
    r.two2A = (float) q21;
    r.two2B = (float) q22;

    // Four samples. Output k is C M^k s + oX x_k + sum over j < k of C M^(k-1-j) P x_j; the states
    // move by (M^4 - I) s + sum over j of M^(3-j) P x_j, with M^4 - I = Q (Q + 2 I) for
    // Q = M^2 - I, so that low cutoffs keep their precision here too.
    double cm[4][2] = {{oA, oB}}; // C M^k
    double mp[4][2] = {{p1, p2}}; // M^k P
    for (int k = 1; k < 4; ++k)
    {
        cm[k][0] = cm[k - 1][0] * m11 + cm[k - 1][1] * m21;
        cm[k][1] = cm[k - 1][0] * m12 + cm[k - 1][1] * m22;
        mp[k][0] = m11 * mp[k - 1][0] + m12 * mp[k - 1][1];
        mp[k][1] = m21 * mp[k - 1][0] + m22 * mp[k - 1][1];
    }
    for (int k = 0; k < 4; ++k)
    {
        for (int j = 0; j < 4; ++j)
            r.quadOut[k][j] = (float) (j == k ? oX : (j < k ? cm[0][0] * mp[k - 1 - j][0] + cm[0][1] * mp[k - 1 - j][1] : 0.0));
        r.quadOut[k][4] = (float) cm[k][0];
        r.quadOut[k][5] = (float) cm[k][1];
    }
    const double r11 = q11 * (q11 + 2.0) + q12 * q21, r12 = q11 * q12 + q12 * (q22 + 2.0);
    const double r21 = q21 * (q11 + 2.0) + q22 * q21, r22 = q21 * q12 + q22 * (q22 + 2.0);
    for (int j = 0; j < 4; ++j)
    {
        r.quadIncrement[0][j] = (float) mp[3 - j][0];
        r.quadIncrement[1][j] = (float) mp[3 - j][1];
    }
    r.quadIncrement[0][4] = (float) r11;
    r.quadIncrement[0][5] = (float) r12;
    r.quadIncrement[1][4] = (float) r21;
    r.quadIncrement[1][5] = (float) r22;
    return r;
}

void StateVariableCascade::invalidateRestingStages() noexcept
{
    restingStagesValid = false;
    ++restingVersion;
}

const CascadeLanes::QuadStage* StateVariableCascade::quadStages(const StateVariableCascade& right)
{
    // The right instance's cache is brought up to date by the caller first.
    if (quadCacheValid && quadPartner == &right && quadOwnVersion == restingVersion && quadPartnerVersion == right.restingVersion)
        return quadCache;

    const RestingStage* l = restingStages();
    for (int i = 0; i < numActiveStages; ++i)
    {
        const auto& sl = l[i];
        const auto& sr = right.restingCache[i];
        auto& q = quadCache[i];
        for (int j = 0; j < 6; ++j)
        {
            for (int k = 0; k < 4; ++k)
            {
                q.out[j][2 * k] = sl.quadOut[k][j];
                q.out[j][2 * k + 1] = sr.quadOut[k][j];
            }
            q.states[j][0] = sl.quadIncrement[0][j];
            q.states[j][1] = sr.quadIncrement[0][j];
            q.states[j][2] = sl.quadIncrement[1][j];
            q.states[j][3] = sr.quadIncrement[1][j];
        }
    }
    quadPartner = &right;
    quadOwnVersion = restingVersion;
    quadPartnerVersion = right.restingVersion;
    quadCacheValid = true;
    return quadCache;
}

const StateVariableCascade::RestingStage* StateVariableCascade::restingStages()
{
    // Derived again only after the coefficients changed: at rest, once.
    if (!restingStagesValid)
    {
        for (int i = 0; i < numActiveStages; ++i)
            restingCache[i] = restingStage(i);
        restingStagesValid = true;
    }
    return restingCache;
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
    const RestingStage* l = restingStages();
    const RestingStage* r = other->restingStages();

    // Stage i's one- and two-sample maps over interleaved frames: pairs of frames, then a last
    // single one.
    auto runPairs = [&](int i, float* frames, int n)
    {
        const auto& sl = l[i];
        const auto& sr = r[i];
        auto lanes = [&sl, &sr](float RestingStage::*weight)
        { return StereoLanes::make(sl.*weight, sr.*weight); };
        Pair a = StereoLanes::make(s1[i], other->s1[i]);
        Pair b = StereoLanes::make(s2[i], other->s2[i]);

        {
            const Pair outX = lanes(&RestingStage::outX), out1X0 = lanes(&RestingStage::out1X0), out1X1 = lanes(&RestingStage::out1X1), out1A = lanes(&RestingStage::out1A), out1B = lanes(&RestingStage::out1B);
            const Pair outA = lanes(&RestingStage::outA), outB = lanes(&RestingStage::outB);
            const Pair t1X0 = lanes(&RestingStage::two1X0), t1X1 = lanes(&RestingStage::two1X1), t1A = lanes(&RestingStage::two1A), t1B = lanes(&RestingStage::two1B);
            const Pair t2X0 = lanes(&RestingStage::two2X0), t2X1 = lanes(&RestingStage::two2X1), t2A = lanes(&RestingStage::two2A), t2B = lanes(&RestingStage::two2B);

            for (int k = 0; k + 2 <= n; k += 2)
            {
                float* frame = frames + 2 * k;
                Pair x0, x1;
                StereoLanes::loadTwo(frame, x0, x1);
                const Pair y0 = outX * x0 + (outA * a + outB * b);
                const Pair y1 = (out1X0 * x0 + out1X1 * x1) + (out1A * a + out1B * b);
                // The states' own terms are added last: they arrive last.
                const Pair na = (a + (t1X0 * x0 + t1X1 * x1)) + (t1A * a + t1B * b);
                const Pair nb = (b + (t2X0 * x0 + t2X1 * x1)) + (t2A * a + t2B * b);
                a = na;
                b = nb;
                StereoLanes::storeTwo(frame, y0, y1);
            }
        }

        if ((n & 1) != 0)
        {
            float* frame = frames + 2 * (n - 1);
            const Pair x = StereoLanes::load(frame);
            const Pair y = lanes(&RestingStage::outX) * x + (lanes(&RestingStage::outA) * a + lanes(&RestingStage::outB) * b);
            const Pair da = lanes(&RestingStage::s1X) * x + (lanes(&RestingStage::s1A) * a + lanes(&RestingStage::s1B) * b);
            const Pair db = lanes(&RestingStage::s2X) * x + (lanes(&RestingStage::s2A) * a + lanes(&RestingStage::s2B) * b);
            a = a + da;
            b = b + db;
            StereoLanes::store(frame, y);
        }

        s1[i] = StereoLanes::left(a);
        other->s1[i] = StereoLanes::right(a);
        s2[i] = StereoLanes::left(b);
        other->s2[i] = StereoLanes::right(b);
    };

    if (CascadeLanes::hasLanes())
    {
        // Stage by stage over the whole block, four frames a step straight from the two channels;
        // the last frames of a block that is no multiple of four go through the pair maps.
        const auto* quads = quadStages(*other);
        const auto width = CascadeLanes::activeWidth();
        const int numQuads = numSamples / 4;
        const int tail = numSamples - 4 * numQuads;
        for (int i = 0; i < stages; ++i)
        {
            float state[4] = {s1[i], other->s1[i], s2[i], other->s2[i]};
            CascadeLanes::runQuads(width, quads[i], left, right, numQuads, state);
            s1[i] = state[0];
            other->s1[i] = state[1];
            s2[i] = state[2];
            other->s2[i] = state[3];
            if (tail > 0)
            {
                alignas(16) float frames[8];
                StereoLanes::interleave(left + 4 * numQuads, right + 4 * numQuads, frames, tail);
                runPairs(i, frames, tail);
                StereoLanes::deinterleave(frames, left + 4 * numQuads, right + 4 * numQuads, tail);
            }
        }
    }
    else
    {
        alignas(16) float frames[2 * stereoChunkFrames];
        for (int offset = 0; offset < numSamples; offset += stereoChunkFrames)
        {
            const int n = std::min(stereoChunkFrames, numSamples - offset);
            StereoLanes::interleave(left + offset, right + offset, frames, n);
            // Stage by stage over the chunk, each stage's states and weights in registers.
            for (int i = 0; i < stages; ++i)
                runPairs(i, frames, n);
            StereoLanes::deinterleave(frames, left + offset, right + offset, n);
        }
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
    invalidateRestingStages();
    filterType = type;
    FilterControls::applyMix(*this, FilterControls::cascadeMix((int) filterType));
    mapControls();
    updateSlowCoefficients();
    computeCoefficients();
}

void StateVariableCascade::updateSlowCoefficients()
{
    invalidateRestingStages();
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
    invalidateRestingStages();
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
    invalidateRestingStages();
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
