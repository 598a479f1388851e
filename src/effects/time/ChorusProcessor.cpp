/*
 * Produces a chorus by mixing the input with a delayed copy whose reading is steered by an LFO.
 * processBlock_internal splits the buffer to fit the prepared work buffers, and processPiece
 * writes each piece to the delay core, renders the same length of LFO, reads the wet signal and
 * adds it to the dry. The LFO is a complete processor of its own, so the play head, preparation
 * and scenes are passed on to it as well.
 */
#include "effects/time/ChorusProcessor.h"

#include "framework/EditorMakers.h"

namespace
{
constexpr float freeRateMin = 0.1f, freeRateMax = 10.0f;
constexpr float syncedRateMin = 0.125f, syncedRateMax = 2.0f, syncedRateSkew = 0.43067655f;
constexpr float initialSyncedRate = 0.25f;
constexpr float delayMinMs = 10.0f, delayMaxMs = 40.0f;
} // namespace

ChorusProcessor::ChorusProcessor()
    : InternalPlugin(BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
      constructionScope(std::make_unique<MasterPluginScope>(this))
{
    INTERNAL_PLUGIN_TYPE = typeId;
    lfo.loadDefaultPresetOnPrepare = false;
    core.setFiltersEnabled(true);

    auto generator = lfo.getWaveGenerator();
    lfo.setBWLimited(true);
    generator->triggerRefresh();
    core.delayRing.clear();
    generator->stereo = true;

    auto* mix = addMidiParam(std::make_unique<MidiParam>(timefx::identifierOr(mixParam), mixParam));
    juce::ignoreUnused(mix);

    auto* freq = addMidiParam(timefx::linkedCopy(*lfo.getMidiParam(WaveGenProcessor::freqIndex), "Freq"));
    freq->setRange(freeRateMin, freeRateMax);
    freq->setUnits("Hz");
    freq->setQProps(beatQuantized, juce::NormalisableRange<float>(syncedRateMin, syncedRateMax, 0.0f, syncedRateSkew), 0, false);
    freq->setBeatQuant(BeatQuantizations::common);
    timefx::setInitialPlainValue(*freq, initialSyncedRate);

    auto* delay = addMidiParam(std::make_unique<MidiParam>("Delay", juce::NormalisableRange<float>(0.0f, 1.0f)));
    delay->setUnits("ms");
    delay->setMaxRange(delayMinMs, delayMaxMs);
    delay->setRange(delayMinMs, delayMaxMs);
    timefx::setInitialNormalised(*delay, 0.5f);

    auto* depth = addMidiParam(timefx::linkedCopy(*lfo.getMidiParam(WaveGenProcessor::ampIndex), "Depth"));
    depth->setUnits("%");
    depth->setMaxRange(0.0f, 100.0f);
    depth->setRange(0.0f, 100.0f);
    timefx::setInitialNormalised(*depth, 0.5f);

    auto* stereo = addMidiParam(std::make_unique<MidiParam>("Stereo", juce::NormalisableRange<float>(0.0f, 1.0f)));
    stereo->setUnits("");
    stereo->setRange(0.0f, 1.0f);
    stereo->setWholeNumbers(true);
    stereo->setButtonMode(1);
    stereo->setMaxRange(0.0f, 1.0f);
    stereo->setRange(0.0f, 1.0f);

    core.lastDepthSamples = 0.0f;
    generator->stereo = true;
    initParams();
    constructionScope.reset();
}

// Shuts down here, while the LFO and the delay core still exist; both are gone by the time the
// base destructor runs.
ChorusProcessor::~ChorusProcessor()
{
    shutdown();
}

void ChorusProcessor::setPlayHead(juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead(newPlayHead);
    lfo.setPlayHead(newPlayHead);
}

void ChorusProcessor::prepareToPlay_internal(double sampleRate, int blockSize)
{
    preparedRate = sampleRate;
    const int block = juce::jmax(1, blockSize);
    core.prepare((int) sampleRate, block);
    lfo.setBWLimited(true);
    lfo.getWaveGenerator()->triggerRefresh();
    // One value per sample for two channels. This length also limits the pieces in
    // processBlock_internal, so a host block longer than the prepared one is split and does not
    // run past the end.
    lfoBuffer.setSize(2, block);
    lfoBuffer.clear();
    lfoMidi.ensureSize(256);
    lfo.prepareToPlay(sampleRate, block);
}

void ChorusProcessor::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // When disabled, the buffer is left as it came, so the dry signal passes at its full level.
    if (enabledParam.getParamValue() == 0.0f)
        return;

    juce::ScopedNoDenormals noDenormals;
    const int capacity = juce::jmin(core.capacity(), lfoBuffer.getNumSamples());
    if (capacity <= 0 || buffer.getNumChannels() <= 0)
        return;
    timefx::forEachPiece(buffer, capacity, [&](juce::AudioBuffer<float>& piece)
                         { processPiece(piece); });
}

void ChorusProcessor::processPiece(juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int channels = juce::jmin(2, buffer.getNumChannels());

    // Comes before writeBlock, so bad samples are dealt with before the piece enters the delay
    // line, where they could return in later blocks.
    if (timefx::hasNonFinite(buffer, n))
        core.clearAfterNonFinite(buffer, n);

    // The product of "Delay" and the rate is taken in double precision, as the ring length is.
    const float d = getMidiParam(depthIndex)->getParamValueProp();
    // The delay in samples, scaled by the depth: a depth proportion of 0.5, 25 ms and 48 kHz give
    // 0.5 * 25 * 48000 / 1000 = 600. At zero depth the target is 0.
    const float target = d * (float) (getMidiParam(delayIndex)->getParamValue() * preparedRate / 1000.0);

    core.writeBlock(buffer, n);

    // The LFO advances by exactly this block's length.
    juce::AudioBuffer<float> lfoPiece(lfoBuffer.getArrayOfWritePointers(), 2, 0, n);
    // lfoPiece is a view of the first n samples of lfoBuffer, so the result lands in memory that
    // is already allocated. readBlock then takes only its first channel.
    lfo.processBlock(lfoPiece, lfoMidi);

    core.readBlock(lfoPiece.getReadPointer(0), target, n, channels, false);

    for (int ch = 0; ch < channels; ++ch)
    {
        // Dry and wet share one gain. The dry signal is scaled before the wet is added; the other
        // way round the wet would be scaled twice.
        buffer.applyGain(ch, 0, n, dryWetGain);
        buffer.addFrom(ch, 0, core.wetBuffer, ch, 0, n, dryWetGain);
    }
}

void ChorusProcessor::parameterValueChanged(int index, float value)
{
    InternalPlugin::parameterValueChanged(index, value);
    // The generator holds its own stereo flag, which is updated here when the parameter changes;
    // any non-zero value switches it on.
    if (index == stereoIndex)
        lfo.getWaveGenerator()->stereo = getMidiParam(stereoIndex)->getParamValue() != 0.0f;
}

void ChorusProcessor::loadScene(juce::ValueTree tree)
{
    InternalPlugin::loadScene(tree);
    // Without the oscillator's child the LFO stays as it was.
    if (tree.isValid() && tree.getChildWithName(WaveGenProcessor::sceneChildName).isValid())
        lfo.loadScene(tree);
    // Set again after both loads, so that Depth shows 0 to 100 % whatever unit or range they left
    // on it.
    auto* depth = getMidiParam(depthIndex);
    depth->setUnits("%");
    depth->setMaxRange(0.0f, 100.0f);
    depth->setRange(0.0f, 100.0f);
}

void ChorusProcessor::saveScene(juce::ValueTree tree)
{
    // Both write to the same tree, which is why loadScene can look for the LFO's child in the tree
    // it is given.
    InternalPlugin::saveScene(tree);
    lfo.saveScene(tree);
}

juce::AudioProcessorEditor* ChorusProcessor::createEditor()
{
    return createEditorFromMaker(ChorusProcessor::typeId);
}

juce::Component* ChorusProcessor::createNativeUI()
{
    return EditorMakers::makeNativeUI(ChorusProcessor::typeId, *this);
}
