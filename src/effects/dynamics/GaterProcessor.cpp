/*
 * Opens or closes a gate by chance as the song position moves from step to step. Each block turns
 * the position into a step; when that differs from the previous block's step, one random draw
 * against the step's probability starts or stops the gate envelope. The envelope's level then sets
 * the volume of the gain node that processes the audio. The probabilities are relaxed atomics
 * stored with the scene.
 */
#include "effects/dynamics/GaterProcessor.h"

#include "framework/EditorMakers.h"

#include <cmath>

//==================================================================================================
float ProbabilitySequencer::Probabilities::operator[](int index) const noexcept
{
    // An index outside the steps reads as probability 0, which can never win a draw; the block
    // code relies on this for negative steps.
    if (index < 0 || index >= numSteps)
        return 0.0f;
    return values[(size_t) index].load(std::memory_order_relaxed);
}

void ProbabilitySequencer::Probabilities::set(int index, float probability) noexcept
{
    if (index >= 0 && index < numSteps)
        values[(size_t) index].store(probability, std::memory_order_relaxed);
}

ProbabilitySequencer::ProbabilitySequencer() : random((juce::int64) juce::Time::getCurrentTime().getMilliseconds())
{
}

juce::Identifier ProbabilitySequencer::keyForStep(int index)
{
    return juce::Identifier("prob" + juce::String(index));
}

void ProbabilitySequencer::loadScene(juce::ValueTree tree)
{
    for (int i = 0; i < probabilities.size(); ++i)
    {
        const auto key = keyForStep(i);
        if (!tree.hasProperty(key))
        {
            // A step absent from the tree is cleared, so nothing from the previous scene remains
            // in it.
            probabilities.set(i, 0.0f);
            continue;
        }
        const float stored = (float) (double) tree.getProperty(key);
        // Finite values are held within 0 to 1, so 1.5 loads as 1; a non-finite one leaves the
        // step's current probability.
        if (std::isfinite(stored))
            probabilities.set(i, juce::jlimit(0.0f, 1.0f, stored));
    }
}

void ProbabilitySequencer::saveScene(juce::ValueTree tree)
{
    for (int i = 0; i < probabilities.size(); ++i)
        tree.setProperty(keyForStep(i), (double) probabilities[i], nullptr);
}

//==================================================================================================
GaterProcessor::GaterProcessor()
    : InternalPlugin(BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true))
{
    INTERNAL_PLUGIN_TYPE = typeId;
    mixParam.updateValue(1.0f, false);

    addMidiParam(std::make_unique<MidiParam>("Attack", *gateEnvelope.attackParam));
    addMidiParam(std::make_unique<MidiParam>("Release", *gateEnvelope.releaseParam));

    // The attack leads straight to the sustain level, which holds until a losing step.
    gateEnvelope.decayStageOn = false;
    gateEnvelope.sendChangeMessage();

    initParams();
}

GaterProcessor::~GaterProcessor()
{
    shutdown();
}

const juce::String GaterProcessor::getName() const
{
    return "Chance Gate";
}

void GaterProcessor::releaseResources()
{
}

void GaterProcessor::setPlayHead(juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead(newPlayHead);
}

void GaterProcessor::prepareToPlay_internal(double sampleRate, int blockSize)
{
    setPlayConfigDetails(2, 2, sampleRate, blockSize);
    gateEnvelope.setSampleRate((int) sampleRate);
    // Prepared at the rate the gate runs at, whoever owns the gate.
    gainNode.prepare(sampleRate, blockSize);
}

int GaterProcessor::stepForPosition(double ppqPosition) noexcept
{
    // Converting a NaN or a value too large for the integer type is undefined, so such positions
    // count as step 0.
    if (!std::isfinite(ppqPosition) || std::abs(ppqPosition) > 1.0e15)
        return 0;
    // Four steps make one quarter note: position 2.6 gives 10.4, cut to 10, then wrapped to the
    // pattern length. Truncation and the remainder both keep the sign, so -0.5 gives -2.
    return (int) (((long long) std::trunc(4.0 * ppqPosition)) % ProbabilitySequencer::numSteps);
}

void GaterProcessor::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Asked for only when it moved, so a block does not cost a change message.
    if (mixParam.getValue() != 1.0f)
        mixParam.updateValue(1.0f, false);

    const auto ppq = getSharedData().getPlayHead().getLastPosition().getPpqPosition();
    const double position = (ppq.hasValue() && std::isfinite(*ppq)) ? *ppq : 0.0;
    const int step = stepForPosition(position);
    const int previousStep = stepForPosition((double) lastPosition);

    // The draw happens only on a change of step, so blocks that fall within the same step leave
    // the gate as it is.
    if (step != previousStep)
    {
        const int count = sequencer.probabilities.size();
        const int index = count > 0 ? step % count : -1;
        const float probability = sequencer.probabilities[index];
        const float draw = sequencer.random.nextFloat();
        // The draw is at least 0 and below 1, so probability 0 never opens the gate and 1 always
        // does. With 0.25, a draw of 0.2 opens it and a draw of 0.25 closes it.
        if (probability > draw)
        {
            // Only winning steps are recorded here; a losing step leaves the last winner in place.
            sequencer.lastStep.store(index, std::memory_order_relaxed);
            gateEnvelope.startPlaying(true, nullptr);
        }
        else
        {
            gateEnvelope.stopPlaying(true);
        }
    }
    lastPosition = (float) position;

    // Read on every block, not just on a new step, so that attack and release carry on between
    // draws. The volume is set before processAudio so that this block uses it.
    const float level = gateEnvelope.getValueAfter(buffer.getNumSamples());
    gainNode.volumeParam.updateValue(level, false);
    gainNode.processAudio(buffer);
}

void GaterProcessor::valueChanged(juce::Value&)
{
}

juce::Component* GaterProcessor::createNativeUI()
{
    return EditorMakers::makeNativeUI(GaterProcessor::typeId, *this);
}

void GaterProcessor::loadScene(juce::ValueTree tree)
{
    sequencer.loadScene(tree);
}

void GaterProcessor::saveScene(juce::ValueTree tree)
{
    sequencer.saveScene(tree);
}
