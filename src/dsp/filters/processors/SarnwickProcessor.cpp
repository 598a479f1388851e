/*
 * Runs one multi-model filter over the signal, with a built-in LFO linked to its frequency, then a
 * limiter when the processor is the master, then an analyser. Parameters reach the filter by two
 * routes: the audio block reads them directly, and changes made off the audio thread also arrive
 * through an async update that refreshes the display filters. Changing model or type rewrites the
 * descriptions of the four control parameters before their values are sent on. Atomic-style flags
 * on the filter, for a pending swap and a dirty curve, link these edits to the response curve,
 * which is computed on request and turned into a path later.
 */
#include "dsp/filters/processors/SarnwickProcessor.h"

#include "framework/EditorMakers.h"

#include "dsp/filters/AudioSpectrumMel.h"
#include "dsp/filters/FilterModelFactory.h"
#include "dsp/filters/FilterParamRelabel.h"
#include "modulation/WaveGenMod.h"
#include "parameters/AudioThread.h"

#include <cmath>

namespace
{
constexpr float initialCutoffHz = 8000.1f;
constexpr float initialResonance = 1.0f, defaultResonance = 0.707f, resonanceMid = 2.0f;
constexpr float initialDrive = 1.0f, driveMid = 2.0f;
constexpr float minSlope = 12.0f, maxSlope = 96.0f, initialSlope = 24.0f;
constexpr float maxMode = 18.0f;
// Serves both the constructor and loadScene, where it replaces a model number that is absent or
// stored as 0.
constexpr int defaultModel = linearSVF;

// Only the hue of teal survives: saturation and brightness both drop to 5 per cent, which is close
// to black.
const juce::Colour editorSeedColour = juce::Colours::teal.withSaturation(0.05f).withBrightness(0.05f);

// Sets a plain value before the parameter is published (nobody to notify yet).
void setInitialPlainValue(MidiParam& param, float plain)
{
    // The plain value passes through the parameter's maximum range to become the 0..1 value that
    // is stored, so callers set up the ranges first.
    param.updateValue(param.maxRangeTo0to1(plain), false);
}

juce::String identifierOr(const MidiParam& param)
{
    const auto id = param.getId();
    return id.isEmpty() ? juce::String(MidiParam::invalidIdentifier) : id;
}

FilterTopologyType knownModel(int number)
{
    // The upper bound is exclusive: a number equal to numFilterTopologies already falls back to
    // cleanSVF. The result is used as an index into the model table, so it has to stay inside it.
    return (number < 0 || number >= numFilterTopologies) ? cleanSVF : (FilterTopologyType) number;
}

// Filter types a scene may ask for, kept within the set the model's menus offer.
FilterType typeForModel(int type, FilterTopologyType model)
{
    // The two families of types do not mix. A type outside the model's family lands on the nearer
    // end of it, so a type above peak becomes peak for a model without morph types.
    if (getFilterModelTable()[(size_t) model].offersMorphTypes)
        return (FilterType) juce::jlimit((int) morphLpBpHp, (int) morphLsPeakHs, type);
    return (FilterType) juce::jlimit((int) lowPass, (int) peak, type);
}
} // namespace

//==================================================================================================
SarnwickProcessor::SarnwickProcessor()
    : InternalPlugin(stereoWithSidechain()),
      constructionScope(std::make_unique<MasterPluginScope>(this))
{
    INTERNAL_PLUGIN_TYPE = typeId;
    enabledParam.setParamValue(1.0f);

    addMidiParam(std::make_unique<MidiParam>(identifierOr(enabledParam), enabledParam));
    auto* mix = addMidiParam(std::make_unique<MidiParam>(identifierOr(mixParam), mixParam));
    // The flag says how the default is given: true for a normalised 0..1 value, as here, false for
    // a plain one such as the slope's 24 dB.
    mix->setDefaultValue(1.0f, true);

    auto* freq = addMidiParam(std::make_unique<MidiParam>("Freq", AudioSpectrumMel));
    freq->setUnits("Hz");
    freq->setDefaultValue(0.5f, true);
    setInitialPlainValue(*freq, initialCutoffHz);
    getOrCreateModFor(AutoMod::LFO, freq);

    auto* res = addMidiParam(std::make_unique<MidiParam>("Res", juce::NormalisableRange<float>(0.0f, 1.0f)));
    res->setRange(0.01f, 10.0f);
    res->setSkewFactorFromMidPoint(resonanceMid);
    res->setDefaultValue(defaultResonance, false);
    setInitialPlainValue(*res, initialResonance);

    auto* drive = addMidiParam(std::make_unique<MidiParam>("Drive", juce::NormalisableRange<float>(0.0f, 1.0f)));
    drive->setMaxRange(0.1f, 10.0f);
    drive->setRange(0.1f, 10.0f);
    drive->setSkewFactorFromMidPoint(driveMid);
    drive->setDefaultValue(initialDrive, false);
    setInitialPlainValue(*drive, initialDrive);

    auto* slope = addMidiParam(std::make_unique<MidiParam>("Slope", juce::NormalisableRange<float>(0.0f, 1.0f)));
    slope->setRange(minSlope, maxSlope);
    slope->setUnits("dB");
    slope->setDefaultValue(initialSlope, false);
    setInitialPlainValue(*slope, initialSlope);

    auto* mode = addMidiParam(std::make_unique<MidiParam>("Mode", juce::NormalisableRange<float>(0.0f, 1.0f)));
    mode->setRange(0.0f, maxMode);
    mode->setDefaultValue(0.0f, true);
    setInitialPlainValue(*mode, 0.0f);

    filter.setCutoff(freq->getParamValue());
    filter.setResonance(res->getParamValue());

    // The LFO that getOrCreateModFor linked to "Freq" is swapped for a fresh one that keeps the
    // link (a plain replacement would drop it and sweep nothing), then fixed in its slot.
    setMod(0, AutoMod::LFO);
    auto* lfo = dynamic_cast<WaveGenMod*>(modList.getMod(0).get());
    jassert(lfo != nullptr);
    if (lfo != nullptr)
    {
        lfo->builtIn = true;

        // Each entry exposes one of the LFO's own parameters as a parameter of this processor. It
        // is created under one name and then renamed, so "LFO Amp" is shown as "LFO %".
        struct Mirror
        {
            MidiParam* source;
            const char* createdAs;
            const char* shownAs;
            float defaultNormalised; // negative: the mirrored parameter's own
        };
        const Mirror mirrors[] = {
            {lfo->freqParam, "LFO Freq", "LFO Freq", -1.0f},
            {lfo->ampParam, "LFO Amp", "LFO %", -1.0f},
            {lfo->skewParam, "LFO Warp", "LFO Skew", 0.5f},
            {lfo->phaseParam, "LFO Phase", "LFO Phase", 0.5f},
        };
        for (const auto& m : mirrors)
        {
            auto* p = addMidiParam(std::make_unique<MidiParam>(m.createdAs, *m.source));
            p->setName(m.shownAs);
            // The -1 entries skip this and keep the default they came with; skew and phase are
            // centred at 0.5.
            if (m.defaultNormalised >= 0.0f)
                p->setDefaultValue(m.defaultNormalised, true);
        }
    }
    setLFOEnabled(true);
    addMod(AutoMod::EMPTY); // under the list's locks

    // The filter starts as a low-pass without relabelling: the parameters keep the table's names
    // and ranges until the first change of type or model.
    filter.setFilterType(lowPass);
    // The filter already holds lowPass from the call before, so this returns at its first check.
    // In the reverse order it could relabel the parameters and move their values.
    setFilterType(lowPass);
    // The model is set directly and not through requestModel, which would also relabel the
    // parameters and raise the swap flag.
    if (filter.currentModelNumber.load() != defaultModel)
        filter.setTopology((FilterTopologyType) defaultModel);
    filter.setDrive(initialDrive);

    // Lets the four filter controls take audio-rate modulation, which processBlock_internal
    // fetches as per-sample values.
    for (int slot = 0; slot < 4; ++slot)
        getFilterParam(slot)->getParam()->acceptsAudioMod = true;

    initParams();

    // Registration as a listener is posted, so changeListenerCallback hears nothing from the
    // parameters until this has run.
    callAsyncWhileAlive([](InternalPlugin& plugin)
                        {
                            auto* self = static_cast<SarnwickProcessor*>(&plugin);
                            for (int i = 0; i < self->getNumParams(); ++i)
                                if (auto* p = self->getMidiParam(i))
                                    p->addChangeListener(self); });

    constructionScope.reset();
}

SarnwickProcessor::~SarnwickProcessor()
{
    // No state may be applied to the filter while it goes.
    shutdown();
    // Comes after shutdown and before the members go, so a queued handleAsyncUpdate cannot run on
    // a half-destroyed object.
    cancelPendingUpdate();
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getMidiParam(i))
            p->removeChangeListener(this);
}

//==================================================================================================
const juce::String SarnwickProcessor::getName() const
{
    return "Sarnwick";
}

juce::Colour SarnwickProcessor::getEditorSeedColour()
{
    return editorSeedColour;
}

void SarnwickProcessor::releaseResources()
{
}

void SarnwickProcessor::reset()
{
    filter.reset();
}

void SarnwickProcessor::setPlayHead(juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead(newPlayHead);
    analyser.setPlayHead(newPlayHead);
}

bool SarnwickProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    auto monoOrStereo = [](const juce::AudioChannelSet& set)
    { return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo(); };

    // Input and output must match, so mono in with stereo out is refused. The sidechain need not
    // match them: it may be disabled, mono or stereo.
    if (in != out || !monoOrStereo(in))
        return false;
    if (layouts.inputBuses.size() > 1)
    {
        const auto sidechain = layouts.getChannelSet(true, 1);
        if (!sidechain.isDisabled() && !monoOrStereo(sidechain))
            return false;
    }
    return true;
}

//==================================================================================================
void SarnwickProcessor::prepareToPlay_internal(double sampleRate, int blockSize)
{
    curveSampleRate = sampleRate;
    workBuffer.setSize(2, juce::jmax(1, blockSize));
    workBuffer.clear();

    // The current parameter values go in before prepare, so the filter is prepared with them and
    // not with earlier settings.
    sendParamsToFilter();
    filter.prepare({sampleRate, (juce::uint32) juce::jmax(1, blockSize), 2});
    analyser.prepareToPlay(sampleRate, blockSize);

    // Times are given in samples: 1 ms attack and 100 ms release, which is 48 and 4800 samples at
    // 48 kHz.
    outputLimiter.setAttack((float) (sampleRate / 1000.0));
    outputLimiter.setRelease((float) (sampleRate * 100.0 / 1000.0));
}

void SarnwickProcessor::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();

    const float cutoffHz = getFilterParam(0)->getParamValue();
    const float resonanceValue = getFilterParam(1)->getParamValue();
    const float driveValue = getFilterParam(2)->getParamValue();
    // Changes made on the audio thread do not trigger the async update, so the block itself has to
    // notice them and mark the curve as outdated.
    if (cutoffHz != lastCutoff || resonanceValue != lastResonance)
    {
        filter.curveDirty = true;
        lastCutoff = cutoffHz;
        lastResonance = resonanceValue;
    }

    const float slope = getFilterParam(3)->getParamValue();
    // The order is passed on only when the slope differs from the last one seen, unlike the three
    // controls below, which are set for every block.
    if (slope != lastSlope)
    {
        filter.setOrder(slope);
        filter.curveDirty = true;
        lastSlope = slope;
    }

    filter.setCutoff(cutoffHz);
    filter.setResonance(resonanceValue);
    filter.setDrive(driveValue);

    const float* perSample[4];
    for (int slot = 0; slot < 4; ++slot)
        perSample[slot] = getFilterParam(slot)->getParam()->getPerSampleValues(n);
    // The arrays follow slot order: cutoff, resonance, drive, slope. They are fetched for this
    // block's n samples and handed over right before the filter runs.
    filter.setAudioModBuffers(perSample[0], perSample[1], perSample[2], perSample[3], n);

    if (buffer.getNumChannels() > 0 && n > 0)
    {
        juce::dsp::AudioBlock<float> block(buffer);
        filter.process(juce::dsp::ProcessContextReplacing<float>(block));
    }
    else
    {
        // With no channels or samples the filter does not run, so the pointers are withdrawn and
        // cannot be picked up by a later block.
        filter.setAudioModBuffers(nullptr, nullptr, nullptr, nullptr, 0);
    }

    if (isMasterProcessor())
        outputLimiter.process(buffer);

    // Runs last, so on the master the analyser sees the limited signal.
    analyser.processBlock(buffer, midi);
}

//==================================================================================================
int SarnwickProcessor::currentOrPendingModel() const noexcept
{
    // While a swap waits, the requested model counts as the chosen one. Comparing with the current
    // one would let a repeated request start again and would save the model being left.
    return filter.swapPending.load() ? filter.pendingModelNumber.load() : filter.currentModelNumber.load();
}

void SarnwickProcessor::sendParamsToFilter()
{
    filter.setCutoff(getFilterParam(0)->getParamValue());
    filter.setResonance(getFilterParam(1)->getParamValue());
    filter.setDrive(getFilterParam(2)->getParamValue());
    filter.setOrder(getFilterParam(3)->getParamValue());
}

void SarnwickProcessor::relabelAll(bool forModel, FilterTopologyType t)
{
    // Host names are "Freq", "Res", "Drive" and "Slope": a description under another name means
    // another quantity, so the value moves to its default, except while a state is applied.
    const bool mayMove = !isLoadingOrSaving();
    for (int slot = 0; slot < 4; ++slot)
    {
        // During a model request the filter may still be running the old model, so the
        // descriptions are asked for by model t together with the type now set.
        const auto description = forModel ? filter.getParamMetaForType(slot, t, filter.getFilterType()) : filter.getParamMeta(slot);
        relabelFilterParam(*getFilterParam(slot), description, mayMove);
    }
    // Relabelling can change ranges and values, so the targets are sent first and the controls
    // then jump to them. Snapping first would leave a ramp from values that belonged to the old
    // meaning.
    sendParamsToFilter();
    filter.snapControlsToTargets();
}

void SarnwickProcessor::refreshFilterParams()
{
    // The model argument is ignored when forModel is false.
    relabelAll(false, cleanSVF);
}

void SarnwickProcessor::refreshFilterParams(FilterTopologyType t)
{
    relabelAll(true, knownModel((int) t));
}

void SarnwickProcessor::setFilterType(FilterType t)
{
    if (t == filter.getFilterType())
        return;

    // The type has to change before the refresh, because the descriptions are looked up for the
    // type the filter holds.
    filter.setFilterType(t);
    filter.curveDirty = true;
    refreshFilterParams();
    sendChangeMessage();
}

void SarnwickProcessor::requestModel(FilterTopologyType t)
{
    filter.setTopology(t);
    refreshFilterParams(t);
    filter.prepareSwap(t);
    // Raised only after prepareSwap, so a reader that sees the flag finds the new model prepared.
    // Until it drops, refreshResponseCurve does not evaluate the curve, and the dirty flag below
    // makes it do so afterwards.
    filter.swapPending = true;
    filter.curveDirty = true;
    sendChangeMessage();
}

void SarnwickProcessor::setTopology(FilterTopologyType t)
{
    t = knownModel((int) t);
    if ((int) t == currentOrPendingModel())
        return;
    requestModel(t);
}

void SarnwickProcessor::setLFOEnabled(bool shouldBeEnabled)
{
    if (auto mod = modList.getMod(0))
        mod->setEnabled(shouldBeEnabled);
}

AutoMod* SarnwickProcessor::getLFOAutomator() const
{
    // The pointer does not own the modulator: modList keeps it, and replacing slot 0 may end its
    // life.
    return modList.getMod(0).get();
}

//==================================================================================================
void SarnwickProcessor::refreshResponseCurve(int numPoints)
{
    // Too small a request leaves the previous curve untouched, while one above the maximum is cut
    // down to it.
    if (numPoints < minCurvePoints)
        return;

    const int n = juce::jmin(numPoints, maxCurvePoints);
    const bool sameSize = filter.magnitudes.size() == n;
    filter.magnitudes.resize(n);
    // A change of size forces a new evaluation even when nothing else changed. A pending swap
    // postpones it and leaves the dirty flag as it is.
    if ((!filter.curveDirty.load() && sameSize) || filter.swapPending.load())
        return;

    for (int i = 0; i < n; ++i)
    {
        // Points run from 1/n to 1, so the very bottom of the axis is not evaluated: with n = 250
        // the first lies at 0.004.
        const float f = AudioSpectrumMel.convertFrom0to1((float) (i + 1) / (float) n);
        const float m = juce::jmax(filter.getMagnitudeForFrequency(f, (float) curveSampleRate), curveFloorMagnitude);
        // The sign is flipped for drawing, so attenuation is positive: a magnitude of 0.5 gives
        // about 6.02 and 10 gives -20. The lower bound on the magnitude keeps the logarithm away
        // from zero.
        filter.magnitudes.set(i, juce::jmin((double) curveFloorDb, -20.0 * std::log10((double) m)));
    }

    // While a control is still ramping the values are only a snapshot, so the flag stays set and
    // the next refresh evaluates again.
    if (!filter.isAnyControlRamping())
        filter.curveDirty = false;

    // The path is rebuilt from the new values on the message thread, unless the effect has gone.
    callAsyncWhileAlive([](InternalPlugin& plugin)
                        {
                            auto* self = static_cast<SarnwickProcessor*>(&plugin);
                            self->filter.responsePath.clear(); });
}

const juce::Path& SarnwickProcessor::getFreqResponse()
{
    auto& path = filter.responsePath;
    // An empty path is the signal to rebuild, which is why refreshing only clears it. The x
    // coordinate is the point index, not a frequency.
    if (path.isEmpty() && !filter.magnitudes.isEmpty())
    {
        path.startNewSubPath(0.0f, 0.0f);
        for (int x = 0; x < filter.magnitudes.size(); ++x)
            path.lineTo((float) x, (float) filter.magnitudes.getUnchecked(x));
    }
    return path;
}

//==================================================================================================
void SarnwickProcessor::parameterValueChanged(int index, float value)
{
    // Changes that arrive before a host sample rate is known are dropped, including the base
    // class's handling.
    if (getSharedData().getHostSampleRate() == 0.0)
        return;

    InternalPlugin::parameterValueChanged(index, value);
    // Posting could block on an audio thread; the block reads the parameters itself there.
    if (!AudioThread::isCurrent())
        triggerAsyncUpdate();
}

void SarnwickProcessor::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback(source);
    triggerAsyncUpdate();
}

// Several triggers before this runs collapse into one call, so it reads the latest values from the
// parameters instead of relying on what each change carried.
void SarnwickProcessor::handleAsyncUpdate()
{
    const float c = getFilterParam(0)->getParamValue();
    const float r = getFilterParam(1)->getParamValue();
    const float d = getFilterParam(2)->getParamValue();
    const float o = getFilterParam(3)->getParamValue();
    filter.setCutoff(c);
    filter.setResonance(r);
    filter.setDrive(d);
    filter.setOrder(o);
    filter.updateDisplayFilters(c, r, d, o);
    filter.curveDirty = true;
    curveFlag = true;
    sendChangeMessage();
}

//==================================================================================================
void SarnwickProcessor::saveScene(juce::ValueTree tree)
{
    tree.setProperty("topology", currentOrPendingModel(), nullptr);
    tree.setProperty("filterType", (int) filter.getFilterType(), nullptr);
}

void SarnwickProcessor::loadScene(juce::ValueTree tree)
{
    int stored = (int) tree.getProperty("topology", defaultModel);
    // Has to precede knownModel, which would accept 0 as a model number.
    if (stored == 0)
        stored = defaultModel; // scenes store 0 for "not chosen"
    const auto model = knownModel(stored);
    // The model is settled before the type, because the set of types allowed below depends on it.
    if ((int) model != currentOrPendingModel())
        requestModel(model);

    const auto type = typeForModel((int) tree.getProperty("filterType", (int) lowPass), model);
    if (type != filter.getFilterType())
    {
        filter.setFilterType(type);
        filter.curveDirty = true;
        refreshFilterParams();
        sendChangeMessage();
    }

    if (tree.hasProperty("order"))
    {
        const float order = (float) tree.getProperty("order");
        // NaN and infinities are rejected before the clamp; a finite 120 becomes 96. This follows
        // the relabelling above, so the stored slope is applied to the parameter in its final
        // form.
        if (std::isfinite(order))
            getFilterParam(3)->setParamValue(juce::jlimit(minSlope, maxSlope, order));
    }

    filter.reset();
    sendChangeMessage();
}

juce::Component* SarnwickProcessor::createNativeUI()
{
    return EditorMakers::makeNativeUI(SarnwickProcessor::typeId, *this);
}

juce::AudioProcessorEditor* SarnwickProcessor::createEditor()
{
    return createEditorFromMaker(SarnwickProcessor::typeId);
}
