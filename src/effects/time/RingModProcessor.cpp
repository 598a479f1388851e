/*
 * Multiplies the input by an embedded oscillator's output, doubles the product and passes it in
 * place through flanger, chorus and widener before copying it back. The constructor sets up the
 * four embedded processors and publishes linked copies of their parameters in one list, whose
 * order must match ParamIndex. Blocks are cut to the prepared size, because the two scratch
 * buffers are sized in prepare and shared by the pieces. Scenes, play head and loading state are
 * handed on to the embedded processors too.
 */
#include "effects/time/RingModProcessor.h"

#include "framework/EditorMakers.h"
#include "effects/time/TimeEffectHelpers.h"
#include "ui/look/StyleSheet.h"

namespace
{
// With JUCE's skew formula the middle of the knob gives 0.0039 + 1.9961 * 0.5^(1 / 0.3311), which
// is about 0.25, so half of its travel covers the rates below a quarter.
constexpr float carrierSyncedMin = 0.00390625f, carrierSyncedMax = 2.0f, carrierSyncedSkew = 0.33113685f;
// The constants with "Normalised" in their name are positions from 0 to 1 in a parameter's range;
// spread, stereo and width are plain parameter values. The two kinds go through different setters
// below.
constexpr float flangerMixNormalised = 1.0f, flangerFeedbackNormalised = 0.2f, flangerDepthNormalised = 0.03f;
constexpr float flangerSpread = 1.0f, chorusStereo = 1.0f, chorusDepthNormalised = 0.66f;
constexpr float widenerMixNormalised = 1.0f, widenerWidth = 0.5f;

// A linked copy of `other` created under `name`, shown as the same text.
MidiParam* addNamedCopy(ObjectWithParamArray& owner, const juce::String& name, MidiParam& other)
{
    auto* p = owner.addMidiParam(std::make_unique<MidiParam>(name, other));
    p->setName(name);
    return p;
}
} // namespace

// constructionScope is declared before the embedded processors, so it already exists while they
// are constructed, and it is released at the end of this body. Moving its declaration below them
// would break that.
RingModProcessor::RingModProcessor()
    : InternalPlugin(BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
      constructionScope(std::make_unique<MasterPluginScope>(this))
{
    carrierBuffer.clear();
    INTERNAL_PLUGIN_TYPE = typeId;

    carrier.loadDefaultPresetOnPrepare = false;
    carrier.setBWLimited(true);
    auto generator = carrier.getWaveGenerator();
    generator->waveType = 0;
    // The carrier is mono; loadScene sets this again, because the state it loads into the carrier
    // could change it.
    generator->stereo = false;
    generator->triggerRefresh();
    auto* carrierRate = carrier.getMidiParam(WaveGenProcessor::freqIndex);
    carrierRate->setQProps(beatQuantized, juce::NormalisableRange<float>(carrierSyncedMin, carrierSyncedMax, 0.0f, carrierSyncedSkew), 0, false);
    carrierRate->setBeatQuant(BeatQuantizations::straight);
    timefx::setInitialNormalised(*carrier.getMidiParam(WaveGenProcessor::toneDepthIndex), 0.0f);

    // 0..6: copies under the copied parameter's identifier, showing its display name.
    addMidiParam(std::make_unique<MidiParam>(timefx::identifierOr(enabledParam), enabledParam));
    addMidiParam(std::make_unique<MidiParam>(timefx::identifierOr(mixParam), mixParam));
    // The order of this list gives the copies the places 2 to 6 in ParamIndex, so it can't be
    // rearranged alone.
    for (int index : {(int) WaveGenProcessor::freqIndex, (int) WaveGenProcessor::warpIndex, (int) WaveGenProcessor::phaseIndex,
                      (int) WaveGenProcessor::toneIndex, (int) WaveGenProcessor::toneDepthIndex})
    {
        auto& source = *carrier.getMidiParam(index);
        addMidiParam(std::make_unique<MidiParam>(timefx::identifierOr(source), source));
    }

    // These thirteen calls fill the places 7 to 19 in the order of ParamIndex. The editor
    // addresses its knobs by the same numbers, so a copy inserted here shifts both.
    addNamedCopy(*this, "Flanger Enable", flanger.enabledParam);
    addNamedCopy(*this, "Flanger Mix", *flanger.getMidiParam(FlangerProcessor::mixIndex));
    addNamedCopy(*this, "Flanger F", *flanger.getMidiParam(FlangerProcessor::freqIndex))->setBeatQuant(BeatQuantizations::straight);
    addNamedCopy(*this, "Flanger Feedback", *flanger.getMidiParam(FlangerProcessor::feedbackIndex));
    addNamedCopy(*this, "Chorus Enable", chorus.enabledParam);
    addNamedCopy(*this, "Chorus Mix", *chorus.getMidiParam(ChorusProcessor::mixIndex));
    addNamedCopy(*this, "Chorus F", *chorus.getMidiParam(ChorusProcessor::freqIndex));
    addNamedCopy(*this, "Chorus Depth", *chorus.getMidiParam(ChorusProcessor::depthIndex));
    addNamedCopy(*this, "Stereo Enable", stereoWidener.enabledParam);
    addNamedCopy(*this, "Stereo Mix", *stereoWidener.getMidiParam(StereoizerProcessor::mixIndex));
    addNamedCopy(*this, "Stereo Width", *stereoWidener.getMidiParam(StereoizerProcessor::widthIndex));
    addNamedCopy(*this, "Stereo Min", *stereoWidener.getMidiParam(StereoizerProcessor::minFreqIndex));
    addNamedCopy(*this, "Stereo Max", *stereoWidener.getMidiParam(StereoizerProcessor::maxFreqIndex));

    // The start values are written to the stages' own parameters. Flanger depth and spread and the
    // chorus's stereo setting have no copy in the list above, so this processor's knobs don't
    // offer them.
    timefx::setInitialNormalised(*flanger.getMidiParam(FlangerProcessor::mixIndex), flangerMixNormalised);
    timefx::setInitialNormalised(*flanger.getMidiParam(FlangerProcessor::feedbackIndex), flangerFeedbackNormalised);
    timefx::setInitialNormalised(*flanger.getMidiParam(FlangerProcessor::depthIndex), flangerDepthNormalised);
    timefx::setInitialPlainValue(*flanger.getMidiParam(FlangerProcessor::spreadIndex), flangerSpread);
    // The flanger's LFO is one of its own modulators, which only the master runs otherwise.
    flanger.ownModulation = true;
    timefx::setInitialNormalised(*stereoWidener.getMidiParam(StereoizerProcessor::mixIndex), widenerMixNormalised);
    timefx::setInitialPlainValue(*stereoWidener.getMidiParam(StereoizerProcessor::widthIndex), widenerWidth);
    chorus.getMidiParam(ChorusProcessor::stereoIndex)->setParamValue(chorusStereo);
    timefx::setInitialNormalised(*chorus.getMidiParam(ChorusProcessor::depthIndex), chorusDepthNormalised);

    // The three stages start switched off, so runStage skips them and a new ring modulator gives
    // just the doubled product.
    for (InternalPlugin* stage : {(InternalPlugin*) &flanger, (InternalPlugin*) &chorus, (InternalPlugin*) &stereoWidener})
    {
        stage->loadDefaultPresetOnPrepare = false;
        stage->enabledParam.setParamValue(0.0f);
    }

    // Runs once the parameter list is complete and the start values are set.
    initParams();
    constructionScope.reset();
}

juce::AudioProcessorEditor* RingModProcessor::createEditor()
{
    return createEditorFromMaker(RingModProcessor::typeId);
}

juce::Component* RingModProcessor::createNativeUI()
{
    return EditorMakers::makeNativeUI(RingModProcessor::typeId, *this);
}

RingModProcessor::~RingModProcessor()
{
    // Called in the body, while the embedded processors and buffers still exist; they are
    // destroyed after it returns.
    shutdown();
}

bool RingModProcessor::isLoading() const noexcept
{
    // The embedded processors load their parts of a scene themselves, so this one counts as
    // loading until the last of them has finished.
    return InternalPlugin::isLoading() || flanger.isLoading() || chorus.isLoading() || stereoWidener.isLoading() || carrier.isLoading();
}

void RingModProcessor::setPlayHead(juce::AudioPlayHead* newPlayHead)
{
    // The embedded processors are run from here and not by the host, so the play head has to be
    // handed on; the carrier's synced rate depends on the tempo.
    InternalPlugin::setPlayHead(newPlayHead);
    carrier.setPlayHead(newPlayHead);
    stereoWidener.setPlayHead(newPlayHead);
    flanger.setPlayHead(newPlayHead);
    chorus.setPlayHead(newPlayHead);
}

void RingModProcessor::prepareToPlay_internal(double sampleRate, int blockSize)
{
    // At least 1 after a prepare, so the initial 0 marks a processor that has not been prepared,
    // which processBlock_internal tests.
    capacity = juce::jmax(1, blockSize);
    stereoWidener.prepareToPlay(sampleRate, capacity);
    // The last argument keeps the present memory when it is large enough. The contents are then
    // undefined, so both buffers are cleared below.
    carrierBuffer.setSize(2, capacity, false, false, true);
    workBuffer.setSize(2, capacity, false, false, true);
    carrierBuffer.clear();
    workBuffer.clear();
    carrier.prepareToPlay(sampleRate, capacity);
    flanger.prepareToPlay(sampleRate, capacity);
    chorus.prepareToPlay(sampleRate, capacity);
}

void RingModProcessor::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    // Before the first prepare, or without channels, the block is left as it came.
    if (capacity <= 0 || buffer.getNumChannels() <= 0)
        return;
    // A block longer than prepared is handled in prepared-size pieces, so nothing grows here.
    timefx::forEachPiece(buffer, capacity, [&](juce::AudioBuffer<float>& piece)
                         { processPiece(piece, midi); });
}

void RingModProcessor::runStage(InternalPlugin& stage, juce::AudioBuffer<float>& work, juce::MidiBuffer& midi)
{
    // Reads the stage's own switch, to which the copy in this processor's list is linked. A stage
    // that is off leaves the work buffer untouched for the next one.
    if (stage.enabledParam.getParamValue() == 0.0f)
        return;
    stage.processBlock(work, midi);
    stage.mixToBuffer(work);
}

void RingModProcessor::processPiece(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int channels = juce::jmin(2, buffer.getNumChannels());

    // Both are views on the member buffers and allocate no samples. They are valid only while n
    // does not exceed capacity, which the cutting into pieces ensures.
    juce::AudioBuffer<float> carrierPiece(carrierBuffer.getArrayOfWritePointers(), 2, 0, n);
    juce::AudioBuffer<float> work(workBuffer.getArrayOfWritePointers(), 2, 0, n);
    carrier.processBlock(carrierPiece, midi);

    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::multiply(work.getWritePointer(ch), buffer.getReadPointer(ch), carrierPiece.getReadPointer(ch), n);
    // A one-channel block: the stages see dual mono.
    if (channels == 1)
        work.copyFrom(1, 0, work, 0, 0, n);
    // Doubled before the stages, so they receive the raised level: an input of 0.5 times a carrier
    // of 0.5 gives 0.25, then 0.5.
    work.applyGain(2.0f);

    // The stages share one buffer, so the order is part of the sound: the chorus gets the
    // flanger's result and the widener gets the chorus's.
    runStage(flanger, work, midi);
    runStage(chorus, work, midi);
    runStage(stereoWidener, work, midi);

    // Writes back at most two channels; further channels keep their input.
    for (int ch = 0; ch < channels; ++ch)
        buffer.copyFrom(ch, 0, work, ch, 0, n);
}

void RingModProcessor::saveScene(juce::ValueTree tree)
{
    InternalPlugin::saveScene(tree);
    if (!tree.isValid())
        return;
    // The carrier and the widener write straight into this tree, beside this processor's own
    // state; the flanger and chorus get children of their own.
    carrier.saveToTree(tree);
    flanger.saveScene(tree.getOrCreateChildWithName(flangerSceneChild, nullptr));
    chorus.saveScene(tree.getOrCreateChildWithName(chorusSceneChild, nullptr));
    stereoWidener.saveScene(tree);
}

void RingModProcessor::loadScene(juce::ValueTree tree)
{
    InternalPlugin::loadScene(tree);
    if (!tree.isValid())
        return;
    // Follows the base class's load, so the embedded processors' states are applied on top of it.
    carrier.loadFromTree(tree);
    carrier.getWaveGenerator()->stereo = false;

    // The older form kept one oscillator child that both stages read.
    auto flangerScene = tree.getChildWithName(flangerSceneChild);
    auto chorusScene = tree.getChildWithName(chorusSceneChild);
    // Each stage falls back by itself: a scene with a "flanger" child but no "chorus" child gives
    // the chorus the whole tree.
    flanger.loadScene(flangerScene.isValid() ? flangerScene : tree);
    chorus.loadScene(chorusScene.isValid() ? chorusScene : tree);
    stereoWidener.loadScene(tree);

    // Gives the two rate copies their full range again after the stages have been handed their
    // scenes, so a narrower range set before does not stay on the knobs.
    for (int index : {(int) flangerFreqIndex, (int) chorusFreqIndex})
    {
        auto* p = getMidiParam(index);
        const auto full = p->getMaxRange();
        p->setRange(full.start, full.end);
    }
    // Delivered later on the message thread; the editor listens and refreshes its switches and
    // knobs.
    sendChangeMessage();
}
