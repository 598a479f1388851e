/*
 * Gates stereo audio from its own level and tracks a smoothed envelope alongside. A block is
 * handled in a fixed order: measure the input, open or release the gate envelope, run the
 * per-sample follower, then apply the gate's gain if Mode is on, so the follower sees the ungated
 * signal. updateCoefficients derives the follower's attack and release coefficients from the knob
 * times at preparation, on a parameter change and after a state load, and the audio thread reads
 * them as atomics. restoreDynamics relies on the envelopes and RMS values that calculateEnvelope
 * left for the same block.
 */
#include "effects/dynamics/EnvFollowerProcessor.h"

#include "framework/EditorMakers.h"

#include <cmath>

namespace
{
constexpr float thresholdMinDb = -100.0f, thresholdMaxDb = -6.0f, thresholdMidDb = -40.0f;

// sqrt(sum x^2 / n), summed in double precision.
float rmsOf(const float* samples, int n)
{
    // n must be above zero because the sum is divided by it; both callers return early on an empty
    // block.
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) samples[i] * (double) samples[i];
    return (float) std::sqrt(sum / (double) n);
}

// The one-pole coefficient for a time constant, kept within the follower's limits (a NaN from
// absurd inputs takes the lower limit).
float coefficientFor(double sampleRate, float ms)
{
    // The time constant in samples is the rate times the milliseconds times 0.001: 10 ms at 44100
    // Hz is 441 samples, giving exp(-1/441), about 0.9977. A time of zero gives exp of minus
    // infinity, which is 0 and is lifted to the lower limit.
    const float c = (float) std::exp(-1.0 / (sampleRate * (double) ms * 0.001));
    if (!(c >= EnvFollowerProcessor::minCoefficient))
        return EnvFollowerProcessor::minCoefficient;
    return juce::jmin(c, EnvFollowerProcessor::maxCoefficient);
}
} // namespace

//==================================================================================================
EnvFollowerProcessor::EnvFollowerProcessor()
    : InternalPlugin(BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
      levelQueue(new LockFreeQueue()),
      envelopeQueue(new LockFreeQueue())
{
    INTERNAL_PLUGIN_TYPE = typeId;
    // This effect starts bypassed, unlike the others.
    enabledParam.updateValue(0.0f, false);

    // The order of the addMidiParam calls fixes the indices that the header's constants name: Mode
    // 0, Threshold 1, then the mirrors from 2, which puts attack at 2 and release at 5. A
    // parameter inserted between them would make those constants point at the wrong one.
    auto* mode = addMidiParam(std::make_unique<MidiParam>("Mode", juce::NormalisableRange<float>(0.0f, 1.0f)));
    mode->setWholeNumbers(true);
    mode->setButtonMode(1);
    // Marked two-state on its value too, which is what the editors' sliders ask before they show
    // a switch.
    mode->getParam()->setBoolean(true);
    mode->updateValue(0.0f, false);

    auto* threshold = addMidiParam(std::make_unique<MidiParam>("Threshold", juce::NormalisableRange<float>(0.0f, 1.0f)));
    threshold->setRange(thresholdMinDb, thresholdMaxDb);
    // The skew places -40 dB at the middle of the knob, so the normalised default of 0.5 below
    // means -40 dB and not the linear middle of -53 dB.
    threshold->setSkewFactorFromMidPoint(thresholdMidDb);
    threshold->setUnits("dB");
    threshold->setDefaultValue(0.5f, true);
    threshold->updateValue(0.5f, false);

    struct Mirror
    {
        MidiParam* source;
        const char* shownAs;
    };
    const Mirror mirrors[] = {
        {gateEnvelope.attackParam, "A"},
        {gateEnvelope.decayParam, "D"},
        {gateEnvelope.sustainParam, "S"},
        {gateEnvelope.releaseParam, "R"},
        {gateEnvelope.attackSlopeParam, "A Slope"},
        {gateEnvelope.releaseSlopeParam, "R Slope"},
    };
    for (const auto& m : mirrors)
    {
        auto* p = addMidiParam(std::make_unique<MidiParam>(m.source->getHostName(), *m.source));
        p->setName(m.shownAs);
    }

    gateEnvelope.decayStageOn = true;
    gateEnvelope.sendChangeMessage();

    initParams();
}

EnvFollowerProcessor::~EnvFollowerProcessor()
{
    // Called here because the envelope and the queues still exist at this point; they are
    // destroyed before the base destructor runs.
    shutdown();
}

const juce::String EnvFollowerProcessor::getName() const
{
    return "Envelope Follower";
}

void EnvFollowerProcessor::releaseResources()
{
}

void EnvFollowerProcessor::prepareToPlay_internal(double sampleRate, int blockSize)
{
    setPlayConfigDetails(2, 2, sampleRate, blockSize);
    gateEnvelope.setSampleRate((int) sampleRate);
    // Reserved ahead so that the follower's per-sample adds need no allocation on the audio thread
    // for blocks up to this size.
    for (auto& b : envelopeBuffers)
        b.ensureStorageAllocated(juce::jmax(1, blockSize));
    // The knobs' times hold from the first preparation on, at the rate now known.
    updateCoefficients(attackIndex);
    updateCoefficients(releaseIndex);
}

//==================================================================================================
void EnvFollowerProcessor::measureInput(const juce::AudioBuffer<float>& buffer, bool keepMissingRight)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    // An empty or flagged-clear buffer skips the sums, which also keeps rmsOf from dividing by
    // zero. With fewer than two channels, keepMissingRight decides whether the right reading stays
    // as it was or becomes 0.
    if (n <= 0 || buffer.hasBeenCleared())
    {
        inputRms[0] = 0.0f;
        if (channels >= 2 || !keepMissingRight)
            inputRms[1] = 0.0f;
        return;
    }
    inputRms[0] = channels > 0 ? rmsOf(buffer.getReadPointer(0), n) : 0.0f;
    if (channels >= 2)
        inputRms[1] = rmsOf(buffer.getReadPointer(1), n);
    else if (!keepMissingRight)
        inputRms[1] = 0.0f;
}

void EnvFollowerProcessor::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();

    measureInput(buffer, true);
    // A non-finite input reads as silence, so the gate decides on something meaningful.
    for (auto& r : inputRms)
        if (!std::isfinite(r))
            r = 0.0f;

    // An RMS of 0.1 in both channels gives 0.1, or -20 dB; the same level in one channel alone
    // gives 0.05, about -26 dB. Zero skips the logarithm and takes the silence value.
    const float level = 0.5f * inputRms[0] + 0.5f * inputRms[1];
    const float levelDb = level > 0.0f ? juce::jmax(20.0f * std::log10(level), silenceDb) : silenceDb;
    const float threshold = getMidiParam(thresholdIndex)->getParamValue();

    // Exact equality changes nothing. The level is never below -100 dB, so with the threshold at
    // its minimum of -100 a silent block leaves the gate in its current state. The envelope is
    // started only when idle or releasing, so a loud passage does not retrigger it each block.
    if (levelDb > threshold)
    {
        if (!gateEnvelope.isPlaying() || gateEnvelope.isInRelease())
            gateEnvelope.startPlaying(true, nullptr);
    }
    else if (levelDb < threshold)
    {
        if (gateEnvelope.isPlaying() && !gateEnvelope.isInRelease())
            gateEnvelope.stopPlaying(true);
    }
    gateLevel = gateEnvelope.getValueAfter(n);

    calculateEnvelope(buffer);

    if (getMidiParam(modeIndex)->getParamValue() >= 0.5f)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.applyGainRamp(ch, 0, n, appliedGateLevel, gateLevel);
    }
    // Updated with Mode off as well, so that switching Mode on starts the ramp from the latest
    // gate level and not from an old one.
    appliedGateLevel = gateLevel;
}

void EnvFollowerProcessor::calculateEnvelope(juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    measureInput(buffer, false);

    for (auto& b : envelopeBuffers)
    {
        // clearQuick keeps the storage, so the next line allocates only when a block is larger
        // than any before it.
        b.clearQuick();
        b.ensureStorageAllocated(n);
    }

    // The host's transport once per block: its playing flag gates the graph's queues.
    bool hostPlaying = false;
    if (auto* head = getCurrentPlayHead())
        if (const auto position = head->getPosition())
            hostPlaying = position->getIsPlaying();

    const float attack = getAttackCoeff();
    const float release = getReleaseCoeff();
    const int decimation = juce::jmax(1, getQueueDecimation());
    const int channels = juce::jmin(buffer.getNumChannels(), 2);

    for (int c = 0; c < channels; ++c)
    {
        const float* in = buffer.getReadPointer(c);
        float e = envLevel[(size_t) c];
        if (!std::isfinite(e))
            e = 0.0f;
        for (int k = 0; k < n; ++k)
        {
            // The follower works on the square root of the magnitude: a sample of 0.25 is followed
            // as 0.5. The coefficient is the share of the old distance that remains, so with e at
            // 0, x at 1 and g at 0.9 the envelope moves to 0.1.
            const float x = std::sqrt(std::abs(in[k]));
            const float g = x > e ? attack : release;
            e = x + g * (e - x);
            if (e < envelopeFloor)
                e = 0.0f;
            if (c == 0 && hostPlaying)
            {
                // One value in every `decimation` samples of the first channel goes to the graph,
                // and both queues are written together so the traces stay in step. The counter
                // wraps at a multiple of the decimation, which keeps the spacing even across the
                // wrap.
                if (sampleCounter % decimation == 0)
                {
                    levelQueue->writeTo(&x, 1);
                    envelopeQueue->writeTo(&e, 1);
                }
                sampleCounter = (sampleCounter + 1) % (decimation * 1000);
            }
            // Non-finite input would stay in the state for good.
            if (!std::isfinite(e))
                e = 0.0f;
            envelopeBuffers[(size_t) c].add(e);
        }
        envLevel[(size_t) c] = e;
    }
}

void EnvFollowerProcessor::restoreDynamics(juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int channels = juce::jmin(buffer.getNumChannels(), 2);
    if (n <= 0 || channels == 0)
        return;

    for (int c = 0; c < channels; ++c)
    {
        auto* data = buffer.getWritePointer(c);
        const auto& env = envelopeBuffers[(size_t) c];
        // Samples beyond the stored envelope are silenced, so calculateEnvelope must have run on a
        // block of at least this length.
        for (int k = 0; k < n; ++k)
            data[k] *= k < env.size() ? env.getUnchecked(k) : 0.0f;
    }

    float out = 0.0f;
    for (int c = 0; c < channels; ++c)
        out += 0.5f * rmsOf(buffer.getReadPointer(c), n);
    // The floor keeps the division below from dividing by zero when the shaped block is silent.
    out = juce::jmax(out, restoreOutputFloor);

    // An input level of 0.2 against a shaped level of 0.05 asks for a gain of 4. A non-finite
    // ratio becomes 0, since a limit alone would not remove a NaN.
    float target = (0.5f * inputRms[0] + 0.5f * inputRms[1]) / out;
    target = std::isfinite(target) ? juce::jlimit(0.0f, maxRestoreGain, target) : 0.0f;

    // The ramp stops one step short of the target, which the next block's first sample then uses:
    // going from 1 to 2 over four samples gives 1, 1.25, 1.5, 1.75.
    const float step = (target - restoreGain) / (float) n;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* data = buffer.getWritePointer(ch);
        for (int k = 0; k < n; ++k)
            data[k] *= restoreGain + step * (float) k;
    }
    restoreGain = target;
}

//==================================================================================================
void EnvFollowerProcessor::updateCoefficients(int index)
{
    const double fs = getInternalSampleRate();
    if (fs <= 0.0)
        return;
    if (index == attackIndex)
    {
        const float a = getMidiParam(attackIndex)->getParamValue();
        attackCoeff.store(coefficientFor(fs, a), std::memory_order_relaxed);
        // The graph's spacing follows the attack time: 0.5 ms keeps one sample in 50, and very
        // short times still keep every sample.
        queueDecimation.store(juce::jmax(1, (int) (a * 100.0f)), std::memory_order_relaxed);
    }
    else if (index == releaseIndex)
    {
        releaseCoeff.store(coefficientFor(fs, getMidiParam(releaseIndex)->getParamValue()), std::memory_order_relaxed);
    }
}

void EnvFollowerProcessor::parameterValueChanged(int index, float value)
{
    // Changes made before a sample rate is known go no further; prepareToPlay_internal reads the
    // knobs itself later.
    if (getInternalSampleRate() <= 0.0)
        return;
    updateCoefficients(index);
    InternalPlugin::parameterValueChanged(index, value);
}

juce::Component* EnvFollowerProcessor::createNativeUI()
{
    return EditorMakers::makeNativeUI(EnvFollowerProcessor::typeId, *this);
}

void EnvFollowerProcessor::loadScene(juce::ValueTree)
{
    // A state's values arrive without parameter callbacks: the follower takes its times from them
    // here (nothing happens before the first preparation).
    updateCoefficients(attackIndex);
    updateCoefficients(releaseIndex);
}

void EnvFollowerProcessor::saveScene(juce::ValueTree)
{
}
