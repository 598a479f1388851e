/*
 * Adds a reverberated, filtered and delayed copy of the input to each block. Parameter changes go
 * through publishParameters into atomics, and the audio thread collects them in
 * takePendingParameters before it processes anything. The block is then cut into pieces no longer
 * than the prepared size; processPiece runs a copy of each through the reverberator and the
 * filter, writes it to the ring, reads it back from an earlier position and mixes it in.
 * prepareToPlay_internal has to come first, as it sizes the ring, the work buffer and the pieces.
 */
#include "effects/time/ReverbProcessor.h"

#include "framework/EditorMakers.h"

#include "effects/time/TimeEffectHelpers.h"
#include "modulation/WaveGenMod.h"

namespace
{
void makePercent(MidiParam& p, float initial)
{
    p.setRange(0.0f, 100.0f);
    p.setUnits("%");
    p.setDefaultValue(initial, false);
    timefx::setInitialPlainValue(p, initial);
}
} // namespace

// Parameters must be added in the order of ParamIndex, because the rest of the class fetches them
// by index. The construction scope is declared before the filter, so it exists while the filter is
// built, and it ends only after initParams.
ReverbProcessor::ReverbProcessor()
    : InternalPlugin(BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true)),
      constructionScope(std::make_unique<MasterPluginScope>(this)),
      reverb(std::make_unique<juce::Reverb>())
{
    INTERNAL_PLUGIN_TYPE = typeId;

    addMidiParam(std::make_unique<MidiParam>(timefx::identifierOr(mixParam), mixParam));
    mixParam.setSkewFactorFromMidPoint(mixMidPercent);
    mixParam.setDefaultValue(0.5f, true);

    auto* pre = addMidiParam(std::make_unique<MidiParam>("PreDelay", juce::NormalisableRange<float>(0.0f, 1.0f)));
    pre->setRange(0.0f, maxPreDelayMs);
    pre->setUnits("ms");
    pre->setSkewFactorFromMidPoint(preDelayMidMs);
    pre->setDefaultValue(initialPreDelayMs, false);
    timefx::setInitialPlainValue(*pre, initialPreDelayMs);
    alwaysMix = true;

    makePercent(*addMidiParam(std::make_unique<MidiParam>("Size", juce::NormalisableRange<float>(0.0f, 1.0f))), 50.0f);
    makePercent(*addMidiParam(std::make_unique<MidiParam>("Damping", juce::NormalisableRange<float>(0.0f, 1.0f))), 50.0f);
    makePercent(*addMidiParam(std::make_unique<MidiParam>("Width", juce::NormalisableRange<float>(0.0f, 1.0f))), 50.0f);
    auto* freeze = addMidiParam(std::make_unique<MidiParam>("Freeze", juce::NormalisableRange<float>(0.0f, 1.0f)));
    freeze->setWholeNumbers(true);
    freeze->setButtonMode(1);
    freeze->setDefaultValue(0.0f, true);
    freeze->updateValue(0.0f, false);

    for (int i = 0; i < numFilterParams; ++i)
    {
        auto* source = filter.getMidiParam(i);
        auto* p = addMidiParam(std::make_unique<MidiParam>("Filter " + source->getHostName(), *source));
        p->setName(source->getName());
    }

    // Proxies by the filter's order: 2 "Freq", 3 "Res", 7..10 the LFO's rate, amount, skew, phase.
    auto* freqProxy = getMidiParam(firstFilterIndex + SarnwickProcessor::firstFilterParam);
    auto lfoProxy = [this](int k)
    { return getMidiParam(firstFilterIndex + SarnwickProcessor::firstLfoParam + k); };
    if (auto lfo = getOrCreateModFor(AutoMod::LFO, freqProxy))
    {
        lfo->builtIn = true;
        if (auto* wave = dynamic_cast<WaveGenMod*>(lfo.get()))
        {
            MidiParam* targets[] = {wave->freqParam, wave->ampParam, wave->skewParam, wave->phaseParam};
            for (int k = 0; k < 4; ++k)
                if (targets[k] != nullptr)
                    lfoProxy(k)->linkToParam(targets[k], false, true);
        }
        freqProxy->setName("Freq");
        getMidiParam(firstFilterIndex + SarnwickProcessor::firstFilterParam + 1)->setName("Q");
        lfoProxy(0)->setName("LFO F");
        lfoProxy(1)->setName("LFO %");
        for (const auto& [k, value] : {std::pair{0, 0.0f}, std::pair{1, 0.0f}, std::pair{2, 0.5f}})
        {
            lfoProxy(k)->setDefaultValue(value, true);
            lfoProxy(k)->setValue(value);
        }
        lfo->addLink(freqProxy, 0.5f);
    }
    addParamGroup(firstFilterIndex + 1, numParams - 1, "Filter");

    filter.loadDefaultPresetOnPrepare = false;
    filter.alwaysMix = true;
    initParams();
    constructionScope.reset();
}

ReverbProcessor::~ReverbProcessor()
{
    shutdown();
}

juce::Component* ReverbProcessor::createNativeUI()
{
    return EditorMakers::makeNativeUI(ReverbProcessor::typeId, *this);
}

void ReverbProcessor::setPlayHead(juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead(newPlayHead);
    filter.setPlayHead(newPlayHead);
    filter.analyser.setPlayHead(newPlayHead);
}

void ReverbProcessor::parameterValueChanged(int index, float value)
{
    InternalPlugin::parameterValueChanged(index, value);
    // Mix and pre-delay are not reverberator settings. A filter change, index 6 and up, passes
    // this test too and merely publishes the same four values again.
    if (index >= sizeIndex)
        publishParameters();
}

void ReverbProcessor::publishParameters()
{
    auto fraction = [this](int index, float scale)
    { return juce::jlimit(0.0f, 1.0f, getMidiParam(index)->getParamValue() / scale); };
    pendingRoomSize.store(fraction(sizeIndex, 100.0f));
    pendingDamping.store(fraction(dampingIndex, 100.0f));
    pendingWidth.store(fraction(widthIndex, 100.0f));
    pendingFreeze.store(fraction(freezeIndex, 1.0f));
    // The flag goes up last, so an audio thread that sees it also sees the values stored before
    // it.
    parametersPending.store(true, std::memory_order_release);
}

void ReverbProcessor::takePendingParameters() noexcept
{
    // The flag is cleared before the values are read. A change arriving during the reads raises it
    // again and the next block takes the newer set; clearing it afterwards could lose that change.
    if (!parametersPending.exchange(false, std::memory_order_acq_rel))
        return;
    applied.roomSize = pendingRoomSize.load();
    applied.damping = pendingDamping.load();
    applied.width = pendingWidth.load();
    applied.freezeMode = pendingFreeze.load();
    // Fully wet, since processPiece adds the result to the untouched block; a dry share here would
    // come out filtered and delayed.
    applied.wetLevel = 1.0f;
    applied.dryLevel = 0.0f;
    reverb->setParameters(applied);
}

void ReverbProcessor::prepareToPlay_internal(double sampleRate, int blockSize)
{
    setPlayConfigDetails(2, 2, sampleRate, blockSize);
    preparedRate = sampleRate;
    filter.prepareToPlay(sampleRate, blockSize);

    const int length = juce::jmax(1, (int) (sampleRate * ringSeconds));
    // Preparing again at the same rate keeps the ring's contents. At 48000 Hz it holds 24000
    // samples, well over the longest pre-delay of 9600.
    if (length != ring.getNumSamples() || ring.getNumChannels() != 2 || !ringCleared)
    {
        ring.setSize(2, length);
        ring.clear();
        ringCleared = true;
    }
    // Pieces never exceed the size the work buffer is prepared for, so processPiece can resize it
    // without allocating.
    capacity = juce::jlimit(1, length, blockSize);
    workBuffer.setSize(2, juce::jmax(1, blockSize), true, true, true);
    workBuffer.clear();
}

void ReverbProcessor::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    takePendingParameters();
    if (buffer.getNumChannels() <= 0 || ring.getNumSamples() <= 0)
        return;
    timefx::forEachPiece(buffer, capacity, [this, &midi](juce::AudioBuffer<float>& piece)
                         { processPiece(piece, midi); });
}

void ReverbProcessor::processPiece(juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    const int n = block.getNumSamples();
    const bool stereo = block.getNumChannels() >= 2;
    workBuffer.setSize(2, n, false, false, true);
    if (n <= 0)
        return;

    workBuffer.copyFrom(0, 0, block, 0, 0, n);
    if (stereo)
    {
        workBuffer.copyFrom(1, 0, block, 1, 0, n);
        reverb->processStereo(workBuffer.getWritePointer(0), workBuffer.getWritePointer(1), n);
    }
    else
    {
        // processMono fills channel 0 only; without this the filter and the ring would get the
        // previous piece's channel 1.
        workBuffer.clear(1, 0, n);
        reverb->processMono(workBuffer.getWritePointer(0), n);
    }

    filter.processBlock(workBuffer, midi);

    const int L = ring.getNumSamples();
    const float delay = getMidiParam(preDelayIndex)->getParamValue() * (float) (preparedRate / 1000.0);
    const int w = writePosition % L;
    for (int ch = 0; ch < 2; ++ch)
    {
        // A write that passes the end goes on at 0: with L = 24000, w = 23800 and n = 512, 200
        // samples go in at the end and 312 at the start.
        const int first = juce::jmin(n, L - w);
        ring.copyFrom(ch, w, workBuffer, ch, 0, first);
        if (first < n)
            ring.copyFrom(ch, 0, workBuffer, ch, first, n - first);
    }
    // The ring was written first, so a pre-delay of 0 reads this very piece. Adding L keeps the
    // position from going negative: write position 1000 and 50 ms at 48000 Hz give (24000 + 1000 -
    // 2400) % 24000 = 22600.
    const int r = (int) ((float) L + ((float) writePosition - delay)) % L;
    if (r >= 0)
        for (int ch = 0; ch < 2; ++ch)
        {
            const int first = juce::jmin(n, L - r);
            workBuffer.copyFrom(ch, 0, ring, ch, r, first);
            if (first < n)
                workBuffer.copyFrom(ch, first, ring, ch, 0, n - first);
        }
    writePosition = (writePosition + n) % L;

    // A reverberator gone non-finite would ring on for ever: it, the ring and this piece start
    // afresh.
    if (timefx::hasNonFinite(workBuffer, n))
    {
        reverb->reset();
        ring.clear();
        workBuffer.clear();
    }

    // The mix comes after the check above, so a piece found non-finite adds only silence to the
    // block.
    block.addFrom(0, 0, workBuffer, 0, 0, n, 0.5f);
    if (stereo)
        block.addFrom(1, 0, workBuffer, 1, 0, n, 0.5f);
}

void ReverbProcessor::loadScene(juce::ValueTree tree)
{
    filter.loadFromTree(tree);
    // The reverberator runs on its own copy of the settings, so they are published again after a
    // load.
    publishParameters();
}

void ReverbProcessor::saveScene(juce::ValueTree tree)
{
    filter.saveToTree(tree);
}
