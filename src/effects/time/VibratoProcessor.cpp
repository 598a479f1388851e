/*
 * Sends the input through a delay core whose read point is moved by an embedded LFO, which bends
 * the pitch, and replaces the input with the result. Each piece goes through a fixed sequence:
 * check for non-finite samples, write to the core, advance the LFO, read back, copy out. Delay and
 * depth together set how far the read may swing, while rate and skew are linked to the LFO's own
 * parameters. The LFO's amplitude is pinned at construction and again after each scene load, so
 * depth is applied in one place.
 */
#include "effects/time/VibratoProcessor.h"

#include "framework/EditorMakers.h"

namespace
{
constexpr float freeRateMin = 0.1f, freeRateMax = 10.0f;
constexpr float syncedRateMin = 0.015625f, syncedRateMax = 2.0f, syncedRateSkew = 0.32448635f;
constexpr float initialSyncedRate = 0.25f;
constexpr float delayMinMs = 10.0f, delayMaxMs = 40.0f;
constexpr float initialDepthPercent = 50.0f;
} // namespace

VibratoProcessor::VibratoProcessor()
    : InternalPlugin(BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
      constructionScope(std::make_unique<MasterPluginScope>(this))
{
    INTERNAL_PLUGIN_TYPE = typeId;
    enabledParam.setParamValue(1.0f);
    lfo.loadDefaultPresetOnPrepare = false;
    core.setFiltersEnabled(false);

    auto generator = lfo.getWaveGenerator();
    generator->waveType = 0;

    // Delay and depth are looked up by index in processPiece, so the order of these calls must
    // match the index constants.
    addMidiParam(std::make_unique<MidiParam>(timefx::identifierOr(mixParam), mixParam));

    auto* delay = addMidiParam(std::make_unique<MidiParam>("Delay", juce::NormalisableRange<float>(0.0f, 1.0f)));
    delay->setUnits("ms");
    delay->setMaxRange(delayMinMs, delayMaxMs);
    delay->setRange(delayMinMs, delayMaxMs);
    // Halfway through 10 to 40 ms, which is 25 ms.
    timefx::setInitialNormalised(*delay, 0.5f);

    auto* depth = addMidiParam(std::make_unique<MidiParam>("Depth", juce::NormalisableRange<float>(0.0f, 1.0f)));
    depth->setUnits("%");
    depth->setRange(0.0f, 100.0f);
    timefx::setInitialPlainValue(*depth, initialDepthPercent);

    auto* freq = addMidiParam(timefx::linkedCopy(*lfo.getMidiParam(WaveGenProcessor::freqIndex), "Freq"));
    freq->setUnits("Hz");
    freq->setRange(freeRateMin, freeRateMax);
    timefx::setInitialNormalised(*freq, 0.1f);
    freq->setQProps(beatQuantized, juce::NormalisableRange<float>(syncedRateMin, syncedRateMax, 0.0f, syncedRateSkew), 0, false);
    freq->setBeatQuant(BeatQuantizations::common);
    freq->setUnits("meas");
    // Set after the synced range and the unit of measures, so 0.25 is a quarter of a measure and
    // replaces the free-rate value given above.
    timefx::setInitialPlainValue(*freq, initialSyncedRate);

    addMidiParam(timefx::linkedCopy(*lfo.getMidiParam(WaveGenProcessor::warpIndex), "Skew"));

    holdLfoAmplitude();
    // One wave serves both channels; processPiece reads LFO channel 0 only.
    generator->stereo = false;
    lfo.setBWLimited(true);
    generator->triggerRefresh();
    initParams();
    // Ends the scope opened in the initialiser list, after the parameters are added and initParams
    // has run.
    constructionScope.reset();
}

VibratoProcessor::~VibratoProcessor()
{
    // Runs while the core and the LFO still exist, which the base destructor could not count on.
    shutdown();
}

// The LFO's amplitude is not a control of the vibrato: over 0..1 without units it sits at 1.
void VibratoProcessor::holdLfoAmplitude()
{
    auto* amp = lfo.getMidiParam(WaveGenProcessor::ampIndex);
    amp->setMaxRange(0.0f, 1.0f);
    amp->setRange(0.0f, 1.0f);
    amp->setUnits("");
}

void VibratoProcessor::setPlayHead(juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead(newPlayHead);
    lfo.setPlayHead(newPlayHead);
}

void VibratoProcessor::prepareToPlay_internal(double sampleRate, int blockSize)
{
    preparedRate = sampleRate;
    const int block = juce::jmax(1, blockSize);
    // Two seconds of samples, 96000 at 48 kHz. The largest target formed in processPiece is far
    // below that: 40 ms at full depth is 1920.
    core.prepare((int) (sampleRate + sampleRate), block);
    lfoBuffer.setSize(2, block);
    lfoBuffer.clear();
    lfoMidi.ensureSize(256);
    lfo.prepareToPlay(sampleRate, block);
}

void VibratoProcessor::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // While off, the input stays in the buffer unchanged, and neither the core nor the LFO moves
    // on.
    if (enabledParam.getParamValue() == 0.0f)
        return;

    juce::ScopedNoDenormals noDenormals;
    // A piece must fit both the core and the LFO buffer. A capacity of 0 has to leave here, since
    // forEachPiece would then never advance.
    const int capacity = juce::jmin(core.capacity(), lfoBuffer.getNumSamples());
    if (capacity <= 0 || buffer.getNumChannels() <= 0)
        return;
    timefx::forEachPiece(buffer, capacity, [&](juce::AudioBuffer<float>& piece)
                         { processPiece(piece); });
}

void VibratoProcessor::processPiece(juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int channels = juce::jmin(2, buffer.getNumChannels());

    // Checked before the write, because a NaN or infinity stored in the delay memory could return
    // in later blocks.
    if (timefx::hasNonFinite(buffer, n))
        core.clearAfterNonFinite(buffer, n);

    const float d = getMidiParam(depthIndex)->getParamValueProp();
    // Milliseconds to samples, scaled by the depth: 25 ms at depth 0.5 and 48 kHz is 0.5 x 25 x
    // 48000 / 1000 = 600 samples. Depth 0 gives a target of 0.
    const float target = d * (float) (getMidiParam(delayIndex)->getParamValue() * preparedRate / 1000.0);

    core.writeBlock(buffer, n);

    // A view of exactly n samples, so the LFO advances in step with the audio even in a short last
    // piece.
    juce::AudioBuffer<float> lfoPiece(lfoBuffer.getArrayOfWritePointers(), 2, 0, n);
    lfo.processBlock(lfoPiece, lfoMidi);

    core.readBlock(lfoPiece.getReadPointer(0), target, n, channels, true);

    // The delayed signal overwrites the input here, with no dry part added; channels past the
    // second keep their input.
    for (int ch = 0; ch < channels; ++ch)
        buffer.copyFrom(ch, 0, core.wetBuffer, ch, 0, n);
}

void VibratoProcessor::loadScene(juce::ValueTree tree)
{
    InternalPlugin::loadScene(tree);
    if (tree.isValid() && tree.getChildWithName(WaveGenProcessor::sceneChildName).isValid())
        lfo.loadScene(tree);
    // Comes after both loads, so it overrides whatever amplitude range the scene brought.
    holdLfoAmplitude();
}

void VibratoProcessor::saveScene(juce::ValueTree tree)
{
    InternalPlugin::saveScene(tree);
    lfo.saveScene(tree);
}

juce::AudioProcessorEditor* VibratoProcessor::createEditor()
{
    return createEditorFromMaker(VibratoProcessor::typeId);
}

juce::Component* VibratoProcessor::createNativeUI()
{
    return EditorMakers::makeNativeUI(VibratoProcessor::typeId, *this);
}
