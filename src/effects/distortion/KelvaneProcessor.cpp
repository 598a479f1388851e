/*
 * Runs stereo audio through the graphic equaliser, then optional saturation, then an optional
 * low-pass. The constructor builds the parameter list, partly from the equaliser's own parameters,
 * in ParamIndex order, because the audio code and the editor find parameters by position.
 * Preparation has to come before audio, since it sizes workBuffer and sets up the low-passes. Each
 * block then reads the two switches and goes in pieces to processPiece, which works in workBuffer
 * and copies the result back.
 */
#include "effects/distortion/KelvaneProcessor.h"

#include "framework/EditorMakers.h"

#include "effects/time/TimeEffectHelpers.h"

#include <cmath>

namespace
{
// About 0.7616; dividing by it makes u in saturate reach exactly 1 at x = 1, where the cubic
// peaks.
const float tanhOfOne = std::tanh(1.0f);

// A two-state switch the way the kit's buttons mark their parameters, with its colour.
void makeToggle(MidiParam& p, juce::Colour colour, bool on)
{
    p.setMaxRange(0.0f, 1.0f);
    p.setRange(0.0f, 1.0f);
    p.setWholeNumbers(true);
    p.setButtonMode(1);
    p.getParam()->setBoolean(true);
    p.getParam()->setColor(colour, false);
    p.setDefaultValue(on ? 1.0f : 0.0f, true);
    p.updateValue(on ? 1.0f : 0.0f, false);
}
} // namespace

// For x = 0.5, tanh gives 0.462, u is 0.607 and the result about 0.80. The output peaks at 1 for x
// = 1; beyond that u exceeds 1 and the cubic turns down, settling near 0.84 for large x. The curve
// is odd, so negative input mirrors this.
float KelvaneProcessor::saturate(float x) noexcept
{
    const float u = std::tanh(x) / tanhOfOne;
    return juce::jlimit(-1.0f, 1.0f, 1.5f * (u - u * u * u / 3.0f));
}

KelvaneProcessor::KelvaneProcessor()
    : InternalPlugin(BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
      constructionScope(std::make_unique<MasterPluginScope>(this))
{
    INTERNAL_PLUGIN_TYPE = typeId;
    // Set before parameter 0 is built from enabledParam just below.
    enabledParam.setParamValue(0.0f);

    addMidiParam(std::make_unique<MidiParam>(timefx::identifierOr(enabledParam), enabledParam));
    auto* mix = addMidiParam(std::make_unique<MidiParam>(timefx::identifierOr(mixParam), mixParam));
    mix->setDefaultValue(1.0f, true);

    auto* limit = addMidiParam(std::make_unique<MidiParam>("Use Limiter", juce::NormalisableRange<float>(0.0f, 1.0f)));
    limit->setName("Limit");
    makeToggle(*limit, juce::Colours::teal.withBrightness(0.5f), false);

    addMidiParam(std::make_unique<MidiParam>(timefx::identifierOr(*equaliser.getMidiParam(GraphicEQProcessor::qParamIndex)), *equaliser.getMidiParam(GraphicEQProcessor::qParamIndex)));

    auto* filter = addMidiParam(std::make_unique<MidiParam>("Filter Mix", juce::NormalisableRange<float>(0.0f, 1.0f)));
    filter->setName("Filter");
    makeToggle(*filter, juce::Colours::purple.withBrightness(0.3f), true);

    // Band b lands at firstBandIndex + b, so band 0 is parameter 5 and band 30 is parameter 35;
    // nothing may be added between the bands.
    for (int b = 0; b < numBands; ++b)
    {
        auto* band = equaliser.getBandParam(b);
        addMidiParam(std::make_unique<MidiParam>(timefx::identifierOr(*band), *band));
    }

    equaliser.loadDefaultPresetOnPrepare = false;
    compressor.loadDefaultPresetOnPrepare = false;
    // These go to the compressor's own parameters, none of which join this effect's list.
    compressor.getMidiParam(CompressorProcessor::autoReleaseIndex)->updateValue(1.0f, false);
    timefx::setInitialPlainValue(*compressor.getMidiParam(CompressorProcessor::attackIndex), 0.25f);
    compressor.getMidiParam(CompressorProcessor::softClipIndex)->updateValue(1.0f, false);
    compressor.getMidiParam(CompressorProcessor::autoMakeupIndex)->updateValue(1.0f, false);

    initParams();
    // The scope was opened before the equaliser and compressor members were constructed; it ends
    // here so that processors built later on this thread do not take this effect as their master.
    constructionScope.reset();
}

KelvaneProcessor::~KelvaneProcessor()
{
    shutdown();
}

juce::Component* KelvaneProcessor::createNativeUI()
{
    return EditorMakers::makeNativeUI(KelvaneProcessor::typeId, *this);
}

juce::AudioProcessorEditor* KelvaneProcessor::createEditor()
{
    return createEditorFromMaker(KelvaneProcessor::typeId);
}

void KelvaneProcessor::setPlayHead(juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead(newPlayHead);
    compressor.setPlayHead(newPlayHead);
    equaliser.setPlayHead(newPlayHead);
}

void KelvaneProcessor::prepareToPlay_internal(double sampleRate, int blockSize)
{
    setPlayConfigDetails(2, 2, sampleRate, blockSize);
    capacity = juce::jmax(1, blockSize);
    // Allocates here so that processPiece, which asks setSize to avoid reallocating, can reuse the
    // storage for any piece of up to capacity samples.
    workBuffer.setSize(2, capacity, true, true, true);
    workBuffer.clear();
    compressor.prepareToPlay(sampleRate, capacity);
    equaliser.prepareToPlay(sampleRate, capacity);
    for (auto& f : lowPasses)
    {
        f.setCoefficients(juce::IIRCoefficients::makeLowPass(sampleRate, lowPassHz));
        f.reset();
    }
}

void KelvaneProcessor::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    // Read once here, so all pieces of a block share the same switch states.
    const bool limit = getMidiParam(limitIndex)->getValue() != 0.0f;
    const bool filter = getMidiParam(filterIndex)->getValue() != 0.0f;
    if (buffer.getNumChannels() <= 0)
        return;
    timefx::forEachPiece(buffer, capacity, [&](juce::AudioBuffer<float>& piece)
                         { processPiece(piece, midi, limit, filter); });
}

void KelvaneProcessor::processPiece(juce::AudioBuffer<float>& block, juce::MidiBuffer& midi, bool limit, bool filter)
{
    const int n = block.getNumSamples();
    const int channels = juce::jmin(2, block.getNumChannels());
    workBuffer.setSize(2, n, false, false, true);
    // The equaliser is handed two channels either way; with a one-channel block the second is
    // silence.
    for (int ch = 0; ch < 2; ++ch)
    {
        if (ch < channels)
            workBuffer.copyFrom(ch, 0, block, ch, 0, n);
        else
            workBuffer.clear(ch, 0, n);
    }

    equaliser.processBlock(workBuffer, midi);

    if (limit)
        for (int ch = 0; ch < 2; ++ch)
        {
            float* x = workBuffer.getWritePointer(ch);
            for (int i = 0; i < n; ++i)
                x[i] = saturate(x[i]);
        }

    // Filters the block's real channels only, so a one-channel block leaves the second filter's
    // history untouched.
    if (filter)
        for (int ch = 0; ch < channels; ++ch)
            lowPasses[(size_t) ch].processSamples(workBuffer.getWritePointer(ch), n);

    // A low-pass gone non-finite starts afresh.
    if (timefx::hasNonFinite(workBuffer, n))
    {
        // The filters feed their output back, so a NaN left in their history would spoil later
        // pieces too; this piece comes out silent.
        for (auto& f : lowPasses)
            f.reset();
        workBuffer.clear();
    }
    for (int ch = 0; ch < channels; ++ch)
        block.copyFrom(ch, 0, workBuffer, ch, 0, n);
}

void KelvaneProcessor::saveScene(juce::ValueTree tree)
{
    compressor.saveToTree(tree);
    equaliser.saveToTree(tree);
}

void KelvaneProcessor::loadScene(juce::ValueTree tree)
{
    compressor.loadFromTree(tree);
    equaliser.loadFromTree(tree);
}
