/*
 * Turns the output of an embedded LFO into a gain and multiplies the input by it in place. The
 * constructor exposes the LFO's own amplitude, rate and warp as linked parameters, so turning a
 * knob acts on the LFO directly. Preparation sizes the gain buffer and prepares the LFO with the
 * same block size; blocks are then worked through in pieces that fit both. The play head and the
 * scenes are handed on to the LFO as well, since it is a processor of its own inside this one.
 */
#include "effects/time/TremoloProcessor.h"

#include "framework/EditorMakers.h"

#include "effects/time/TimeEffectHelpers.h"

namespace
{
constexpr float freeRateMin = 0.1f, freeRateMax = 10.0f;
constexpr float syncedRateMin = 0.00390625f, syncedRateMax = 0.5f, syncedRateSkew = 0.98872381f;
constexpr float initialSyncedRate = 0.1f;
constexpr float initialDepthPercent = 8.0f;
} // namespace

TremoloProcessor::TremoloProcessor()
    : InternalPlugin(BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
      constructionScope(std::make_unique<MasterPluginScope>(this))
{
    INTERNAL_PLUGIN_TYPE = typeId;
    enabledParam.setParamValue(1.0f);
    lfo.loadDefaultPresetOnPrepare = false;

    auto generator = lfo.getWaveGenerator();
    generator->waveType = 0;
    lfo.setBWLimited(true);
    generator->triggerRefresh();

    // The order of the addMidiParam calls must match ParamIndex, as the block fetches the depth by
    // its index.
    addMidiParam(std::make_unique<MidiParam>(timefx::identifierOr(mixParam), mixParam));

    auto* depth = addMidiParam(timefx::linkedCopy(*lfo.getMidiParam(WaveGenProcessor::ampIndex), "Depth"));
    depth->setUnits("%");
    depth->setMaxRange(0.0f, 100.0f);
    depth->setRange(0.0f, 100.0f);
    timefx::setInitialPlainValue(*depth, initialDepthPercent);

    auto* freq = addMidiParam(timefx::linkedCopy(*lfo.getMidiParam(WaveGenProcessor::freqIndex), "Freq"));
    freq->setUnits("Hz");
    freq->setRange(freeRateMin, freeRateMax);
    timefx::setInitialNormalised(*freq, 0.1f);
    freq->setQProps(beatQuantized, juce::NormalisableRange<float>(syncedRateMin, syncedRateMax, 0.0f, syncedRateSkew), 0, false);
    freq->setBeatQuant(BeatQuantizations::common);

    addMidiParam(timefx::linkedCopy(*lfo.getMidiParam(WaveGenProcessor::warpIndex), "Skew"));

    // Repeated after the rate's quantising is set up. A plain value is converted through the
    // parameter's range at the time of the call, so ranges must stand before values.
    timefx::setInitialPlainValue(*depth, initialDepthPercent);
    timefx::setInitialPlainValue(*freq, initialSyncedRate);
    generator->stereo = false;
    initParams();
    // The scope is declared ahead of `lfo`, so it is already alive while the LFO is constructed;
    // it ends here, once the parameters are complete.
    constructionScope.reset();
}

TremoloProcessor::~TremoloProcessor()
{
    // Called in this body, while the LFO and the buffers still exist; they are gone by the time
    // the base destructor runs.
    shutdown();
}

void TremoloProcessor::setPlayHead(juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead(newPlayHead);
    lfo.setPlayHead(newPlayHead);
}

void TremoloProcessor::prepareToPlay_internal(double sampleRate, int blockSize)
{
    // At least 1, because processBlock_internal steps by the buffer's length and a step of 0 would
    // never end.
    const int block = juce::jmax(1, blockSize);
    lfoBuffer.setSize(2, block);
    lfoBuffer.clear();
    lfoMidi.ensureSize(256);
    lfo.prepareToPlay(sampleRate, block);
}

void TremoloProcessor::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const int capacity = lfoBuffer.getNumSamples();
    const int total = buffer.getNumSamples();
    const int channels = juce::jmin(2, buffer.getNumChannels());
    // With a capacity of 512, a block of 1200 runs as 512, 512 and 176.
    for (int start = 0; start < total; start += capacity)
    {
        const int n = juce::jmin(capacity, total - start);
        // The LFO advances by exactly this piece's length.
        juce::AudioBuffer<float> gains(lfoBuffer.getArrayOfWritePointers(), 2, 0, n);
        lfo.processBlock(gains, lfoMidi);

        const float d = getMidiParam(depthIndex)->getParamValueProp();
        for (int ch = 0; ch < 2; ++ch)
        {
            float* g = gains.getWritePointer(ch);
            // The wave arrives already scaled by the depth. At d = 0.08 a wave of 1 gives (0.08 +
            // 0.92) / 2 = 0.5, and a wave of -1 gives (-0.08 + 0.92) / 2 = 0.42.
            juce::FloatVectorOperations::add(g, 1.0f - d, n);
            juce::FloatVectorOperations::multiply(g, 0.5f, n);
        }
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::multiply(buffer.getWritePointer(ch, start), gains.getReadPointer(ch), n);
    }
}

void TremoloProcessor::loadScene(juce::ValueTree tree)
{
    InternalPlugin::loadScene(tree);
    // A scene without the LFO's child leaves the LFO's settings as they are.
    if (tree.isValid() && tree.getChildWithName(WaveGenProcessor::sceneChildName).isValid())
        lfo.loadScene(tree);
}

void TremoloProcessor::saveScene(juce::ValueTree tree)
{
    InternalPlugin::saveScene(tree);
    // A ValueTree is a handle to shared data, so the LFO writes into the caller's tree although it
    // is passed by value.
    lfo.saveScene(tree);
}

juce::AudioProcessorEditor* TremoloProcessor::createEditor()
{
    return createEditorFromMaker(TremoloProcessor::typeId);
}

juce::Component* TremoloProcessor::createNativeUI()
{
    return EditorMakers::makeNativeUI(TremoloProcessor::typeId, *this);
}
