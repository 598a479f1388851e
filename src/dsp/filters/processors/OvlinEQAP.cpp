#include "dsp/filters/processors/OvlinEQAP.h"

#include "framework/EditorMakers.h"

#include "dsp/filters/AudioSpectrumMel.h"
#include "dsp/filters/FilterParamRelabel.h"
#include "parameters/TreeNumbers.h"
#include "ui/look/StyleSheet.h"

#include <cmath>
#include <limits>

namespace
{
// Band parameters start on bands 1 to 4 at these points of the mel axis; the others sit at 800 Hz.
constexpr float initialFrequencyPositions[4] = {0.2f, 0.4f, 0.6f, 0.8f};
constexpr float idleFrequencyPosition = 0.5f;
constexpr int initiallySetBands = 4;

constexpr float initialResonance = 2.0f;
constexpr float defaultResonance = 0.70710677f;
constexpr float initialDrive = 0.5f;
constexpr float initialSlope = 12.0f;

// Sets a plain value before the parameter is published (nobody to notify yet).
void setInitialPlainValue(MidiParam& param, float plain)
{
    param.updateValue(param.maxRangeTo0to1(plain), false);
}

float toDb(double magnitude)
{
    if (!(magnitude > 0.0))
        return OvlinEQAP::curveFloorDb;
    return juce::jmax(OvlinEQAP::curveFloorDb, (float) (20.0 * std::log10(magnitude)));
}

juce::String indexedKey(const char* word, int index)
{
    return juce::String(word) + juce::String(index);
}
} // namespace

//==================================================================================================
OvlinEQAP::OvlinEQAP()
    : InternalPlugin(BusesProperties()
                         .withInput("In", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Out", juce::AudioChannelSet::stereo(), true))
{
    outputLimiter.setThreshold(outputLimiterThresholdDb);
    outputLimiter.setAttack(outputLimiterAttackSamples);
    outputLimiter.setRelease(outputLimiterReleaseSamples);
    outputLimiter.setHold(outputLimiterHoldSamples);

    enabledParam.setParamValue(1.0f);
    INTERNAL_PLUGIN_TYPE = typeId;

    juce::String mixName = mixParam.getId();
    if (mixName.isEmpty())
        mixName = MidiParam::invalidIdentifier;
    auto* mix = addMidiParam(std::make_unique<MidiParam>(mixName, mixParam));
    mix->setDefaultValue(1.0f, true);
    mix->updateValue(1.0f, false);

    auto* postGain = addMidiParam(std::make_unique<MidiParam>("Post Gain", juce::NormalisableRange<float>(0.0f, 1.0f)));
    postGain->setRange(-postGainRangeDb, postGainRangeDb);
    postGain->setDefaultValue(0.0f, false);
    setInitialPlainValue(*postGain, 0.0f);

    for (int b = 0; b < numBands; ++b)
    {
        const juce::String n(b + 1);
        auto* band = bands.add(new CreativeFilter());

        auto* freq = addMidiParam(std::make_unique<MidiParam>("Freq " + n, AudioSpectrumMel));
        freq->setUnits("Hz");
        freq->updateValue(b < initiallySetBands ? initialFrequencyPositions[b] : idleFrequencyPosition, false);

        auto* res = addMidiParam(std::make_unique<MidiParam>("Res " + n, juce::NormalisableRange<float>(0.0f, 1.0f)));
        res->setRange(0.1f, 10.0f);
        res->setDefaultValue(defaultResonance, false);
        setInitialPlainValue(*res, initialResonance);

        auto* drive = addMidiParam(std::make_unique<MidiParam>("Drive " + n, juce::NormalisableRange<float>(0.0f, 1.0f)));
        drive->setRange(0.0f, 1.0f);
        drive->setDefaultValue(initialDrive, false);
        setInitialPlainValue(*drive, initialDrive);

        auto* slope = addMidiParam(std::make_unique<MidiParam>("Slope " + n, juce::NormalisableRange<float>(0.0f, 1.0f)));
        slope->setRange(12.0f, 96.0f);
        slope->setUnits("dB/Oct");
        slope->setDefaultValue(initialSlope, false);
        setInitialPlainValue(*slope, initialSlope);
        // The processor does not listen to its band parameters' change messages: those lists are
        // the message thread's, and a host may delete the processor on another thread while one is
        // delivered (the processor's reactions come through parameterValueChanged instead).

        band->colour = juce::Colours::red.withRotatedHue((float) b / (float) numBands);
        band->setFilterType(peak);
        band->setTopology(linearSVF);
        band->bandSet = b < initiallySetBands;
        band->bandEnabled = b < initiallySetBands;
    }

    // Give the band parameters their model's labels and ranges now, without moving them, as every
    // state load does: a host then maps the same normalised values to the same settings in a new
    // instance and in one restored from a saved state.
    for (int b = 0; b < numBands; ++b)
        for (int slot = 0; slot < paramsPerBand; ++slot)
            relabel(*getBandParam(b, slot), bands.getUnchecked(b)->getParamMeta(slot), false);

    initParams();
}

OvlinEQAP::~OvlinEQAP()
{
    // No state may be applied to the bands, nor MIDI delivered to them, while they go.
    shutdown();

    // Last band first.
    bands.clear(true);
}

//==================================================================================================
const juce::String OvlinEQAP::getName() const
{
    return "Ovlin EQ";
}

bool OvlinEQAP::hasEditor() const
{
    return true;
}

juce::AudioProcessorEditor* OvlinEQAP::createEditor()
{
    return createEditorFromMaker(EditorMakers::productEqualiserKey);
}

juce::Component* OvlinEQAP::createNativeUI()
{
    return EditorMakers::makeNativeUI(EditorMakers::productEqualiserKey, *this);
}

void OvlinEQAP::setFocusedBand(int band)
{
    if (band == focusedBand || band < -1 || band >= numBands)
        return;
    if (band != -1 && !bands[band]->bandSet.load())
    {
        bands[band]->setCutoff(1000.0f);
        bands[band]->bandSet = true;
        bands[band]->bandEnabled = true;
    }
    focusedBand = band;
    sendChangeMessage();
}

void OvlinEQAP::releaseResources()
{
}

void OvlinEQAP::setPlayHead(juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead(newPlayHead);
    for (auto* analyser : {&inputAnalyser, &outputAnalyser, &differenceAnalyser})
        analyser->setPlayHead(newPlayHead);
}

MidiParam* OvlinEQAP::getBandParam(int band, int slot) const noexcept
{
    if (!isValidBand(band) || slot < 0 || slot >= paramsPerBand)
        return nullptr;
    return getMidiParam(firstBandParam + paramsPerBand * band + slot);
}

//==================================================================================================
void OvlinEQAP::prepareToPlay_internal(double sampleRate, int blockSize)
{
    processSpec = {sampleRate, (juce::uint32) juce::jmax(1, blockSize), 2};

    for (auto* analyser : {&inputAnalyser, &outputAnalyser, &differenceAnalyser})
        analyser->prepareToPlay(sampleRate, blockSize);

    dryCopy.setSize(2, (int) processSpec.maximumBlockSize, false, true, false);
    analysisMono.setSize(2, (int) processSpec.maximumBlockSize, false, true, false);

    for (int b = 0; b < numBands; ++b)
    {
        // Preparation snaps the controls to what they were asked for: start at the parameters'
        // values rather than ramping there from the filter's construction values.
        sendParamsToBand(b);
        bands[b]->prepare(processSpec);
    }
}

void OvlinEQAP::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    // The analysers see the block before and after the bands. Each of them run through its own
    // road would only feed its pipes (its taps, gains and mix leave finite audio as it is), so
    // they are fed here directly, from one mono mix of the input and one of the output. A block
    // that is not finite, has more than two channels or is longer than prepared takes the
    // analysers' whole roads, whose clean-up of non-finite audio then applies too.
    float* inputMono = analysisMono.getWritePointer(0);
    float* outputMono = analysisMono.getWritePointer(1);
    const bool direct = channels >= 1 && channels <= 2 && n > 0 && n <= analysisMono.getNumSamples();
    bool inputMixed = false;
    if (!direct)
    {
        inputAnalyser.processBlock(buffer, midi);

        // Grows only when a block is longer than the prepared size.
        dryCopy.setSize(juce::jmax(1, channels), n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            dryCopy.copyFrom(ch, 0, buffer, ch, 0, n);
    }
    else if (SpectrumAnalyser::monoMix(buffer, inputMono))
    {
        inputMixed = true;
        inputAnalyser.analyseOwnersBlock(buffer, inputMono);
    }
    else
    {
        inputAnalyser.processBlock(buffer, midi);
        SpectrumAnalyser::monoMix(buffer, inputMono);
    }

    // Whether a band processed the block; while none did, the output is the input.
    bool bandsRan = false;
    for (int b = 0; b < numBands; ++b)
    {
        auto& band = *bands.getUnchecked(b);
        if (!(band.bandSet.load() && band.bandEnabled.load()))
            continue;

        const int first = firstBandParam + paramsPerBand * b;
        band.setCutoff(getMidiParam(first)->getParamValue());
        band.setResonance(getMidiParam(first + 1)->getParamValue());
        band.setDrive(getMidiParam(first + 2)->getParamValue());
        band.setOrder(getMidiParam(first + 3)->getParamValue());

        if (band.cutoff.isSmoothing() || band.resonance.isSmoothing() || band.drive.isSmoothing() || band.order.isSmoothing())
            band.curveDirty = true;

        if (channels <= 0)
            continue;

        const bool left = band.leftChannel.load();
        const bool right = band.rightChannel.load();
        bandsRan = bandsRan || left || (right && channels >= 2);
        if (left && right)
        {
            juce::dsp::AudioBlock<float> block(buffer);
            band.process(juce::dsp::ProcessContextReplacing<float>(block));
        }
        else
        {
            if (left)
                band.processMono(buffer.getWritePointer(0), n);
            if (right && channels >= 2)
                band.processMono(buffer.getWritePointer(1), n);
        }
    }

    if (!direct)
    {
        outputAnalyser.processBlock(buffer, midi);
        differenceAnalyser.process_difference(dryCopy, buffer);
    }
    else if (inputMixed && !bandsRan)
    {
        // The block as it came: its mono mix is the input's.
        outputAnalyser.analyseOwnersBlock(buffer, inputMono);
        differenceAnalyser.analyseOwnersDifference(inputMono, inputMono, n);
    }
    else if (SpectrumAnalyser::monoMix(buffer, outputMono))
    {
        outputAnalyser.analyseOwnersBlock(buffer, outputMono);
        differenceAnalyser.analyseOwnersDifference(inputMono, outputMono, n);
    }
    else
    {
        outputAnalyser.processBlock(buffer, midi);
        SpectrumAnalyser::monoMix(buffer, outputMono);
        differenceAnalyser.analyseOwnersDifference(inputMono, outputMono, n);
    }

    // Post gain as one linear ramp per block, from the last block's gain to this block's.
    const float postGainDb = getMidiParam(postGainParamIndex)->getParamValue();
    const float target = postGainDb > InternalPlugin::silenceDb ? std::exp2(postGainDb / dbPerDoubling) : 0.0f;
    if (channels >= 1 && n > 0 && !buffer.hasBeenCleared())
    {
        const float start = lastPostGain;
        const float step = (target - start) / (float) n;
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* data = buffer.getWritePointer(ch);
            if (step == 0.0f)
            {
                if (start != 1.0f)
                    juce::FloatVectorOperations::multiply(data, start, n);
                continue;
            }
            for (int i = 0; i < n; ++i)
                data[i] *= start + (float) i * step;
        }
    }
    lastPostGain = target;

    outputLimiter.process(buffer);
}

//==================================================================================================
void OvlinEQAP::relabel(MidiParam& param, const FilterTopology::ParamMeta& description, bool jumpToDefault)
{
    // Host names carry the band number and descriptions never do, so a jumping relabel always
    // moves the control to its new default.
    relabelFilterParam(param, description, jumpToDefault);
}

void OvlinEQAP::sendParamsToBand(int band)
{
    auto& filter = *bands.getUnchecked(band);
    filter.setCutoff(getBandParam(band, 0)->getParamValue());
    filter.setResonance(getBandParam(band, 1)->getParamValue());
    filter.setDrive(getBandParam(band, 2)->getParamValue());
    filter.setOrder(getBandParam(band, 3)->getParamValue());
}

void OvlinEQAP::setBandTopology(int band, FilterTopologyType t, bool jumpToDefault)
{
    if (!isValidBand(band))
        return;

    // Unknown numbers build a CleanSVF; record them as one so the stored number names the model.
    if ((int) t < 0 || (int) t >= numFilterTopologies)
        t = cleanSVF;

    const juce::ScopedLock bandScope(bandLock);
    auto& filter = *bands.getUnchecked(band);
    for (int slot = 0; slot < paramsPerBand; ++slot)
        relabel(*getBandParam(band, slot), filter.getParamMetaForType(slot, t, filter.getFilterType()), jumpToDefault);

    sendParamsToBand(band);
    filter.snapControlsToTargets();
    filter.requestTopology(t);
}

void OvlinEQAP::refreshBandParams(int band)
{
    if (!isValidBand(band))
        return;

    const juce::ScopedLock bandScope(bandLock);
    auto& filter = *bands.getUnchecked(band);
    for (int slot = 0; slot < paramsPerBand; ++slot)
        relabel(*getBandParam(band, slot), filter.getParamMeta(slot), true);

    sendParamsToBand(band);
    filter.snapControlsToTargets();
    sendChangeMessage();
}

void OvlinEQAP::setBandType(int band, FilterType t)
{
    if (!isValidBand(band))
        return;

    // The type and the relabel it causes are one edit.
    const juce::ScopedLock bandScope(bandLock);
    bands.getUnchecked(band)->setFilterType(t);
    refreshBandParams(band);
}

//==================================================================================================
void OvlinEQAP::saveScene(juce::ValueTree tree)
{
    for (int i = 0; i < numBands; ++i)
    {
        const auto& band = *bands.getUnchecked(i);
        tree.setProperty(indexedKey("enabled", i), band.bandEnabled.load(), nullptr);
        tree.setProperty(indexedKey("set", i), band.bandSet.load(), nullptr);
        tree.setProperty(indexedKey("filterType", i), (int) band.getFilterType(), nullptr);
        tree.setProperty(indexedKey("topology", i), band.swapPending.load() ? band.pendingModelNumber.load() : band.currentModelNumber.load(), nullptr);
        tree.setProperty(indexedKey("use_L", i), band.leftChannel.load(), nullptr);
        tree.setProperty(indexedKey("use_R", i), band.rightChannel.load(), nullptr);
    }
    outputLimiter.saveScene(tree);
}

void OvlinEQAP::loadScene(juce::ValueTree tree)
{
    // The bands as a whole, so an editor's band edit comes before or after the scene, not inside.
    const juce::ScopedLock bandScope(bandLock);
    for (int i = 0; i < numBands; ++i)
    {
        auto& band = *bands.getUnchecked(i);
        band.bandEnabled = (bool) tree.getProperty(indexedKey("enabled", i), false);
        band.bandSet = (bool) tree.getProperty(indexedKey("set", i), false);
        band.leftChannel = (bool) tree.getProperty(indexedKey("use_L", i), true);
        band.rightChannel = (bool) tree.getProperty(indexedKey("use_R", i), true);

        band.setFilterType(sceneFilterType(tree, i));
        setBandTopology(i, sceneTopology(tree, i), false);
    }
    outputLimiter.loadScene(tree);
}

void OvlinEQAP::prepareParamsForScene(const juce::ValueTree& tree)
{
    // Relabelled on the host's thread: an editor's band edit comes before or after, not inside.
    const juce::ScopedLock bandScope(bandLock);
    for (int i = 0; i < numBands; ++i)
    {
        const auto& band = *bands.getUnchecked(i);
        auto model = sceneTopology(tree, i);
        // Unknown numbers build a CleanSVF, as in setBandTopology.
        if ((int) model < 0 || (int) model >= numFilterTopologies)
            model = cleanSVF;
        for (int slot = 0; slot < paramsPerBand; ++slot)
            relabel(*getBandParam(i, slot), band.getParamMetaForType(slot, model, sceneFilterType(tree, i)), false);
    }
}

FilterType OvlinEQAP::sceneFilterType(const juce::ValueTree& tree, int i)
{
    // A type no model knows, or no number at all, reads as the default peak.
    int type = TreeNumbers::readInt(tree, indexedKey("filterType", i), lowPass, morphLsPeakHs, peak);
    // No menu offers type 8; scenes that hold it meant the peak.
    if (type == unlistedLowPass)
        type = peak;
    return (FilterType) type;
}

FilterTopologyType OvlinEQAP::sceneTopology(const juce::ValueTree& tree, int i)
{
    // Whole numbers the factory does not know still make a CleanSVF (setBandTopology); only what
    // is no int at all reads as missing.
    return (FilterTopologyType) TreeNumbers::readInt(tree, indexedKey("topology", i), std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), (int) linearSVF);
}

//==================================================================================================
double OvlinEQAP::curveSampleRate() const noexcept
{
    // Before the first preparation the bands run at their construction rate.
    return processSpec.sampleRate > 0.0 ? processSpec.sampleRate : 44100.0;
}

bool OvlinEQAP::recomputeBand(CreativeFilter& band)
{
    const int n = curveFrequencies.size();
    const float rate = (float) curveSampleRate();

    const int index = bands.indexOf(&band);
    const CurveSource source{band.getDisplayStateKey(), n, rate};
    if (index >= 0 && index < (int) curveSources.size())
    {
        if (source.key != 0 && source == curveSources[(size_t) index] && band.magnitudes.size() == n)
            return false;
        curveSources[(size_t) index] = source;
    }

    for (int j = 0; j < n; ++j)
        band.magnitudes.set(j, (double) band.getMagnitudeForFrequency((float) curveFrequencies.getUnchecked(j), rate));

    band.refinements.clearQuick();
    for (int j = 1; j < n; ++j)
    {
        const float a = toDb(band.magnitudes.getUnchecked(j - 1));
        const float b = toDb(band.magnitudes.getUnchecked(j));
        if (std::abs(b - a) <= refineThresholdDb)
            continue;

        // A steep span: find its extremes between the two points, so the outline shows a narrow
        // peak or notch that the regular points straddle.
        const double f0 = curveFrequencies.getUnchecked(j - 1);
        const double step = (curveFrequencies.getUnchecked(j) - f0) / (double) refineSteps;
        CreativeFilter::RefinementRecord record;
        record.pointIndex = j;
        record.lowestMagnitude = 1.0f;
        record.lowestFrequency = (float) f0;
        record.highestMagnitude = 0.0f;
        record.highestFrequency = (float) f0;
        for (int k = 0; k < refineSteps; ++k)
        {
            const float f = (float) (f0 + k * step);
            const float m = band.getMagnitudeForFrequency(f, rate);
            if (m < record.lowestMagnitude)
            {
                record.lowestMagnitude = m;
                record.lowestFrequency = f;
            }
            if (m > record.highestMagnitude)
            {
                record.highestMagnitude = m;
                record.highestFrequency = f;
            }
        }
        band.refinements.add(record);
    }
    return true;
}

void OvlinEQAP::rebuildBandPath(CreativeFilter& band)
{
    band.responsePath.clear();
    if (!(band.bandSet.load() && band.bandEnabled.load()))
        return;

    const int n = juce::jmin(curveFrequencies.size(), band.magnitudes.size());
    if (n <= 0)
        return;

    // Shelves and peaks are drawn against -24 dB, the other types against 0 dB.
    const int type = band.getFilterType();
    const float baseline = (type == lowShelf || type == highShelf || type == peak) ? -24.0f : 0.0f;
    auto xOf = [n](float frequency)
    {
        return (float) n * juce::jlimit(0.0f, 1.0f, convertSpectrumNormalized_Mel(20.0f, 20000.0f, frequency));
    };

    int nextRecord = 0;
    for (int x = 0; x < n; ++x)
    {
        if (x == 0)
            band.responsePath.startNewSubPath(0.0f, baseline);
        band.responsePath.lineTo((float) x, toDb(band.magnitudes.getUnchecked(x)));

        // Records are in point order; take the first one for this point.
        while (nextRecord < band.refinements.size() && band.refinements.getReference(nextRecord).pointIndex < x)
            ++nextRecord;
        if (nextRecord < band.refinements.size() && band.refinements.getReference(nextRecord).pointIndex == x)
        {
            const auto& record = band.refinements.getReference(nextRecord);
            band.responsePath.lineTo(xOf(record.lowestFrequency), toDb(record.lowestMagnitude));
            band.responsePath.lineTo(xOf(record.highestFrequency), toDb(record.highestMagnitude));
        }
    }
    band.responsePath.lineTo((float) (n - 1), baseline);
}

void OvlinEQAP::refreshResponseCurves(int numPoints)
{
    const int n = numPoints >= maxCurvePoints ? maxCurvePoints : (numPoints < minCurvePoints ? minCurvePoints : numPoints);

    bool changed = false;
    if (n != curveFrequencies.size())
    {
        curveFrequencies.resize(n);
        for (int i = 0; i < n; ++i)
            curveFrequencies.set(i, (double) convertSpectrumFullRange_Mel(20.0f, 20000.0f, (float) (i + 1) / (float) n));
        changed = true;
    }

    // Which bands are drawn and which take part in the combined curve: a change there rebuilds the
    // paths even when no band's magnitudes change.
    juce::uint32 shown = 0;
    for (int b = 0; b < bands.size(); ++b)
    {
        auto* band = bands.getUnchecked(b);
        const bool active = band->bandSet.load() && band->bandEnabled.load();
        if (active)
            shown |= 1u << b;
        if (active && band->leftChannel.load() && band->rightChannel.load())
            shown |= 1u << (16 + b);
    }
    if (shown != lastShownBands)
    {
        // A band switched on again was not evaluated while it was off.
        for (int b = 0; b < bands.size(); ++b)
            if ((shown & ~lastShownBands & (1u << b)) != 0)
                bands.getUnchecked(b)->curveDirty = true;
        lastShownBands = shown;
        changed = true;
    }

    // Before the first preparation no block hands the parameters to the bands: the curves take
    // them from here, so they show what the parameters say.
    const bool prepared = processSpec.sampleRate > 0.0;
    for (int b = 0; b < bands.size(); ++b)
    {
        auto* band = bands.getUnchecked(b);
        const bool active = band->bandSet.load() && band->bandEnabled.load();
        if (active && !prepared)
            sendParamsToBand(b);
        if (band->magnitudes.size() != n)
        {
            band->magnitudes.resize(n);
            band->magnitudes.fill(1.0);
            // Flattened: what the cache says they were evaluated from no longer holds, or a band
            // switched on again later at this count would keep the flat line.
            curveSources[(size_t) b] = {};
            if (active)
                band->curveDirty = true;
        }

        if (active && band->curveDirty.load())
        {
            // Cleared before the evaluation, so a change the audio thread makes meanwhile is seen
            // at the next refresh.
            band->curveDirty = false;
            if (recomputeBand(*band))
                changed = true;
        }
    }

    if (!changed)
        return;

    combinedMagnitudes.resize(n);
    combinedMagnitudes.fill(1.0);
    for (auto* band : bands)
    {
        if (!(band->bandSet.load() && band->bandEnabled.load() && band->leftChannel.load() && band->rightChannel.load()))
            continue;
        for (int i = 0; i < n; ++i)
            combinedMagnitudes.getReference(i) *= band->magnitudes.getUnchecked(i);
    }

    for (auto* band : bands)
        rebuildBandPath(*band);

    combinedResponsePath.clear();
    combinedResponsePath.startNewSubPath(0.0f, toDb(combinedMagnitudes.getUnchecked(0)));
    for (int x = 1; x < n; ++x)
        combinedResponsePath.lineTo((float) x, toDb(combinedMagnitudes.getUnchecked(x)));
}

juce::Path OvlinEQAP::getFreqResponse(int band) const
{
    if (band == -1)
        return combinedResponsePath;
    if (!isValidBand(band))
        return {};
    return bands.getUnchecked(band)->responsePath;
}
