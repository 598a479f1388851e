/*
 * Runs stereo audio through a tree of nine state-variable stages that yields four bands, then
 * either sums them under ramped gains or writes them out separately. At the start of a block the
 * parameters become ramp targets; the ramps feed clamped crossover frequencies to the stages, and
 * splitSample carries each sample through them. processBlock_internal and splitIntoBands advance
 * the same ramps and filter memories, so a block should go through one or the other.
 * prepareToPlay_internal must come first, since it gives the stages their rate and first
 * coefficients. The response curve is computed from the targets with separate local stages.
 */
#include "dsp/filters/processors/MultiBandEQProcessor.h"

#include "framework/EditorMakers.h"

#include "dsp/filters/AudioSpectrumMel.h"

#include <cmath>

namespace
{
constexpr float initialFreqLo = 200.0f, initialFreqHi = 8000.0f;
constexpr double freqSkew = 0.3;
const char* const gainNames[MultiBandEQProcessor::numBands] = {"Low", "Mid", "Mid Hi", "Hi"};

void setInitialPlainValue(MidiParam& param, float plain)
{
    param.updateValue(param.maxRangeTo0to1(plain), false);
}

// juce::jlimit lets NaN through, because its comparisons are all false, so clampCrossovers
// replaces non-finite values before limiting. Infinity takes the fallback too: an infinite low
// crossover becomes 20 Hz, not 18000 Hz.
float finiteOr(float value, float fallback) noexcept
{
    return std::isfinite(value) ? value : fallback;
}
} // namespace

//==================================================================================================
void MultiBandEQProcessor::CrossoverStage::setFrequency(float fc) noexcept
{
    // Uses the stage's own sampleRate, which must be set beforehand. The filter memories are left
    // alone, so a ramp can call this between samples without restarting the filter.
    g = stageCoefficient(fc, sampleRate);
    R = butterworthDamping;
    further = 1.0f;
}

void MultiBandEQProcessor::CrossoverStage::reset() noexcept
{
    s1[0] = s1[1] = s2[0] = s2[1] = 0.0f;
}

void MultiBandEQProcessor::CrossoverStage::response(double frequency, std::complex<double>& lp, std::complex<double>& hp) const noexcept
{
    const double w = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    // Dividing by g places the crossover at s = j. There the denominator is 1.414j, so each output
    // has magnitude 0.707, and two cascaded stages give 0.5, or about -6 dB.
    const std::complex<double> s(0.0, std::tan(0.5 * w) / (double) g);
    const auto denominator = s * s + 2.0 * (double) R * s + 1.0;
    lp = 1.0 / denominator;
    hp = s * s / denominator;
}

MultiBandEQProcessor::Crossovers MultiBandEQProcessor::clampCrossovers(float lo, float hi) noexcept
{
    // The low crossover is limited first because it sets the floor for the high one. Its 18000 Hz
    // ceiling leaves room for the 10 Hz gap below 20000 Hz. For example, 19000 and 15000 become
    // 18000 and 18010, with the middle near 18005.
    lo = juce::jlimit(lowestCrossoverHz, highestLowCrossoverHz, finiteOr(lo, lowestCrossoverHz));
    hi = juce::jlimit(lo + minCrossoverGapHz, highestCrossoverHz, finiteOr(hi, highestCrossoverHz));
    return {lo, hi, std::sqrt(lo * hi)};
}

float MultiBandEQProcessor::stageCoefficient(float fc, double rate) noexcept
{
    // The tangent grows without bound towards half the sample rate. At 44100 Hz the limit is 19845
    // Hz, so a 20000 Hz crossover is held there and g is about 6.31. The outer maximum stops a
    // very low rate from pushing the limit under 20 Hz.
    const double limit = juce::jmax(maxCrossoverFraction * rate, (double) lowestCrossoverHz);
    const double w = juce::MathConstants<double>::twoPi * (fc >= lowestCrossoverHz ? juce::jmin((double) fc, limit) : (double) lowestCrossoverHz);
    return (float) std::tan(w / (2.0 * rate));
}

float MultiBandEQProcessor::gainFromDb(float dB) noexcept
{
    // Written as a negated comparison so that NaN also gives zero. The parameter's floor of -80 dB
    // lies above this threshold and still passes a gain of 0.0001.
    if (!(dB > silenceDb))
        return 0.0f;
    return std::pow(10.0f, dB / 20.0f);
}

//==================================================================================================
MultiBandEQProcessor::MultiBandEQProcessor()
    : InternalPlugin(BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true))
{
    INTERNAL_PLUGIN_TYPE = typeId;

    // Parameters are looked up by position, so the order of the addMidiParam calls here must agree
    // with firstGainParam, freqLoParam and freqHiParam.
    const auto mixId = mixParam.getId();
    addMidiParam(std::make_unique<MidiParam>(mixId.isEmpty() ? juce::String(MidiParam::invalidIdentifier) : mixId, mixParam));

    for (const char* name : gainNames)
    {
        auto* gain = addMidiParam(std::make_unique<MidiParam>(name, juce::NormalisableRange<float>(0.0f, 1.0f)));
        gain->setUnits("dB");
        gain->setRange(minGainDb, maxGainDb);
        gain->setSkewFactorFromMidPoint(0.0);
        gain->setDefaultValue(0.0f, false);
        setInitialPlainValue(*gain, 0.0f);
    }

    for (const auto& [name, value] : {std::pair{"Freq Lo", initialFreqLo}, std::pair{"Freq Hi", initialFreqHi}})
    {
        auto* freq = addMidiParam(std::make_unique<MidiParam>(name, AudioSpectrumMel));
        freq->setRange(lowestCrossoverHz, highestCrossoverHz);
        freq->setUnits("Hz");
        freq->setSkewFactor(freqSkew);
        freq->setDefaultValue(value, false);
        setInitialPlainValue(*freq, value);
    }

    freqLo.setCurrentAndTargetValue(initialFreqLo);
    freqHi.setCurrentAndTargetValue(initialFreqHi);
    initParams();
}

MultiBandEQProcessor::~MultiBandEQProcessor()
{
    // Has to happen here, while this class's members still exist; they are gone by the time the
    // base destructor runs.
    shutdown();
}

const juce::String MultiBandEQProcessor::getName() const
{
    return "MultiBand EQ";
}

void MultiBandEQProcessor::setPlayHead(juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead(newPlayHead);
    if (newPlayHead != nullptr)
        analyser.setPlayHead(newPlayHead);
}

//==================================================================================================
void MultiBandEQProcessor::prepareToPlay_internal(double newSampleRate, int blockSize)
{
    setPlayConfigDetails(2, 2, newSampleRate, blockSize);
    sampleRate = newSampleRate;

    // The ramp length is a whole number of samples, 882 at 44100 Hz. Setting current and target
    // together below makes playback start at the parameter values instead of gliding to them.
    const int rampLength = (int) std::floor(rampSeconds * newSampleRate);
    for (int b = 0; b < numBands; ++b)
    {
        gains[(size_t) b].reset(rampLength);
        gains[(size_t) b].setCurrentAndTargetValue(gainFromDb(getGainParam(b)->getParamValue()));
    }
    freqLo.reset(rampLength);
    freqHi.reset(rampLength);
    freqLo.setCurrentAndTargetValue(getMidiParam(freqLoParam)->getParamValue());
    freqHi.setCurrentAndTargetValue(getMidiParam(freqHiParam)->getParamValue());

    for (auto& stage : stages)
    {
        // The rate must reach every stage before rebuildFilters, which derives g from it. With the
        // ramps at rest the block loops don't recompute coefficients, so this is what sets them
        // until a crossover moves.
        stage.sampleRate = newSampleRate;
        stage.reset();
    }
    rebuildFilters();
    refreshReponseCurve();
    analyser.prepareToPlay(newSampleRate, blockSize);
}

void MultiBandEQProcessor::setStageFrequencies(float lo, float hi) noexcept
{
    // All nine stages are updated even if one crossover moved, since the middle frequency depends
    // on both and a rising low crossover can push the high one up.
    const auto x = clampCrossovers(lo, hi);
    for (int i = 0; i < 3; ++i)
    {
        stages[(size_t) i].setFrequency(x.mid);
        stages[(size_t) i + 3].setFrequency(x.lo);
        stages[(size_t) i + 6].setFrequency(x.hi);
    }
}

// Takes the ramps' current values, not their targets, so a call in mid-ramp doesn't make the
// filters jump ahead. Before preparation it does nothing.
void MultiBandEQProcessor::rebuildFilters()
{
    if (sampleRate > 0.0)
        setStageFrequencies(freqLo.getCurrentValue(), freqHi.getCurrentValue());
}

void MultiBandEQProcessor::resetStates() noexcept
{
    for (auto& stage : stages)
        stage.reset();
}

void MultiBandEQProcessor::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    // A mono block passes untouched.
    if (buffer.getNumChannels() < 2)
        return;

    const int s = buffer.getNumSamples();

    bool gainTargetChanged = false;
    for (int b = 0; b < numBands; ++b)
    {
        auto& gain = gains[(size_t) b];
        const float target = gainFromDb(getGainParam(b)->getParamValue());
        if (target != gain.getTargetValue())
        {
            gain.setTargetValue(target);
            gainTargetChanged = true;
        }
    }
    aimCrossovers();

    // Aiming the crossovers has to come first, or a new target would not yet show as smoothing.
    // The curve uses target gains, so a gain change needs one refresh rather than one per block of
    // its ramp.
    if (freqLo.isSmoothing() || freqHi.isSmoothing() || gainTargetChanged)
        refreshReponseCurve();

    float* left = buffer.getWritePointer(0);
    float* right = buffer.getWritePointer(1);
    for (int i = 0; i < s; ++i)
    {
        // Tangents only while a crossover moves: at rest the coefficients are those of the target.
        if (freqLo.isSmoothing() || freqHi.isSmoothing())
        {
            // Both ramps advance together; one already at rest just returns its target. The last
            // step lands on the target, leaving the right coefficients for the samples that
            // follow.
            const float lo = freqLo.getNextValue();
            const float hi = freqHi.getNextValue();
            setStageFrequencies(lo, hi);
        }
        // Taken once per sample, outside the channel loop, so left and right get the same gain and
        // the ramp keeps its intended length.
        const float gLow = gains[0].getNextValue(), gMid = gains[1].getNextValue();
        const float gMidHi = gains[2].getNextValue(), gHi = gains[3].getNextValue();

        for (int ch = 0; ch < 2; ++ch)
        {
            float* data = ch == 0 ? left : right;
            float low, mid, midHi, hi;
            splitSample(ch, data[i], low, mid, midHi, hi);
            data[i] = low * gLow + mid * gMid + midHi * gMidHi + hi * gHi;
        }
    }

    resetIfNonFinite();
    analyser.processBlock(buffer, midi);
}

void MultiBandEQProcessor::aimCrossovers() noexcept
{
    // Multiplicative ramps need positive values; NaN keeps the old target.
    auto aimAt = [](auto& smoother, float value)
    {
        if (std::isfinite(value) && value > 0.0f && value != smoother.getTargetValue())
            smoother.setTargetValue(value);
    };
    aimAt(freqLo, getMidiParam(freqLoParam)->getParamValue());
    aimAt(freqHi, getMidiParam(freqHiParam)->getParamValue());
}

void MultiBandEQProcessor::resetIfNonFinite() noexcept
{
    // Stages that went non-finite would stay so; the road silences this block.
    float probe = 0.0f;
    // A finite value minus itself is 0, while infinity or NaN gives NaN, which then sticks in the
    // sum. One test at the end thus covers all 36 memories. This relies on IEEE arithmetic, which
    // fast-math options may break.
    for (const auto& stage : stages)
        for (int ch = 0; ch < 2; ++ch)
            probe += stage.s1[ch] - stage.s1[ch] + stage.s2[ch] - stage.s2[ch];
    if (!(probe == 0.0f))
        resetStates();
}

void MultiBandEQProcessor::splitIntoBands(const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>* const bands[numBands])
{
    juce::ScopedNoDenormals noDenormals;
    const int n = input.getNumSamples();
    const int channels = juce::jmin(2, input.getNumChannels());
    // With empty input the band buffers keep their old contents and the ramps don't move.
    if (channels <= 0 || n <= 0)
        return;

    aimCrossovers();

    float* out[numBands][2];
    for (int b = 0; b < numBands; ++b)
    {
        bands[b]->setNotClear();
        for (int ch = 0; ch < 2; ++ch)
            out[b][ch] = bands[b]->getWritePointer(ch);
    }
    // A mono input is read for both channels, so the bands still come out as two channels.
    // Channels beyond the second are ignored.
    const float* in[2] = {input.getReadPointer(0), input.getReadPointer(channels - 1)};

    for (int i = 0; i < n; ++i)
    {
        if (freqLo.isSmoothing() || freqHi.isSmoothing())
        {
            const float lo = freqLo.getNextValue();
            const float hi = freqHi.getNextValue();
            setStageFrequencies(lo, hi);
        }
        for (int ch = 0; ch < 2; ++ch)
            splitSample(ch, in[ch][i], out[0][ch][i], out[1][ch][i], out[2][ch][i], out[3][ch][i]);
    }
    resetIfNonFinite();
}

//==================================================================================================
void MultiBandEQProcessor::refreshReponseCurve()
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const auto x = clampCrossovers(freqLo.getTargetValue(), freqHi.getTargetValue());

    // The tree at the targets, evaluated as the stages process.
    CrossoverStage mid, lo, hi;
    for (auto* stage : {&mid, &lo, &hi})
        stage->sampleRate = rate;
    mid.setFrequency(x.mid);
    lo.setFrequency(x.lo);
    hi.setFrequency(x.hi);

    const double gLow = gains[0].getTargetValue(), gMid = gains[1].getTargetValue();
    const double gMidHi = gains[2].getTargetValue(), gHi = gains[3].getTargetValue();
    for (int k = 0; k < numCurvePoints; ++k)
    {
        // Points run from 1/256 to 1 on the normalised axis, so the last sits at its top end and
        // the very bottom is not sampled.
        const double f = AudioSpectrumMel.convertFrom0to1((float) (k + 1) / (float) numCurvePoints);
        std::complex<double> midLp, midHp, loLp, loHp, hiLp, hiHp;
        mid.response(f, midLp, midHp);
        lo.response(f, loLp, loHp);
        hi.response(f, hiLp, hiHp);
        const auto lowHalf = midLp * midLp;
        const auto highHalf = midHp * midHp;
        // Squaring stands for two cascaded stages. The bands are added as complex values before
        // the magnitude is taken, because their phases decide how they combine where they overlap.
        const auto h = gLow * loLp * loLp * lowHalf + gMid * loHp * loHp * lowHalf + gMidHi * hiLp * hiLp * highHalf + gHi * hiHp * hiHp * highHalf;
        responseCurve[(size_t) k] = (float) std::abs(h);
    }
}

juce::Component* MultiBandEQProcessor::createNativeUI()
{
    return EditorMakers::makeNativeUI(MultiBandEQProcessor::typeId, *this);
}
