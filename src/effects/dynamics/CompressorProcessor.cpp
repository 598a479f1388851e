/*
 * Compresses or expands audio by the level of its own channels or of a sidechain. Each piece of a
 * block takes the pre gain, enters a lookahead ring and becomes a two-channel detector signal;
 * calculateGainArray turns that into one gain per sample, which processPiece multiplies into the
 * delayed audio before the makeup gain. prepareToPlay_internal has to run first, because the block
 * path relies on the ring and work buffer sizes it sets. The audio path hands meter values to the
 * graphs through queues and reads the mode settings from atomics. Lookahead becomes reported
 * latency, and scenes carry the modes and the detector equaliser's state.
 */
#include "effects/dynamics/CompressorProcessor.h"

#include "framework/EditorMakers.h"
#include "framework/StateKeys.h"

#include "parameters/AudioThread.h"
#include "parameters/TreeNumbers.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

namespace
{

// A parameter with an empty id is registered under MidiParam::invalidIdentifier instead of an
// empty string.
juce::String identifierOr(const MidiParam& param)
{
    const auto id = param.getId();
    return id.isEmpty() ? juce::String(MidiParam::invalidIdentifier) : id;
}

// The value comes in the parameter's own units: -15 on a linear -60..0 range is stored as 0.75.
// The range must therefore be set before this is called.
void setInitialPlainValue(MidiParam& param, float plain)
{
    param.updateValue(param.maxRangeTo0to1(plain), false);
}

// Undoes levelToDb: anything at or below silenceDb becomes exactly 0, so the floor that levelToDb
// returns for silence maps back to silence. 20 dB gives a gain of 10.
float dbToGain(float dB) noexcept
{
    return dB > CompressorProcessor::silenceDb ? std::pow(10.0f, dB / 20.0f) : 0.0f;
}

// Silence comes out as lo, so no minus infinity can reach a meter queue. With lo at -60, a level
// of 0.0001 (-80 dB) is sent as -60.
float clampedDb(float level, float lo, float hi) noexcept
{
    return juce::jlimit(lo, hi, CompressorProcessor::levelToDb(level));
}

// One value into a queue, only when it has room (a full queue drops it).
void pushOne(LockFreeQueue& queue, float value) noexcept
{
    if (queue.fifo.getFreeSpace() > 0)
        queue.writeTo(&value, 1);
}

double blockRms(const juce::AudioBuffer<float>& block, int channel, int n)
{
    // A cleared block, a channel the block lacks and an empty block all count as silence. The test
    // on n also keeps the division below away from 0.
    if (block.hasBeenCleared() || channel >= block.getNumChannels() || n < 1)
        return 0.0;
    const float* data = block.getReadPointer(channel);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) data[i] * (double) data[i];
    return std::sqrt(sum / (double) n);
}

// Copies the destination's length from the ring at readPos, wrapping at the ring's end.
void CopyFromCircularBuffer(juce::AudioBuffer<float>& destination, int destinationLength, const juce::AudioBuffer<float>& ring, int readPos)
{
    const int ringLength = ring.getNumSamples();
    // Destination channels beyond those of the ring keep the samples they already hold.
    const int channels = juce::jmin(destination.getNumChannels(), ring.getNumChannels());
    if (readPos < 0 || readPos >= ringLength || channels <= 0)
        return;
    // With a ring of 100, readPos 90 and 30 samples wanted, 10 come from the ring's end and 20
    // from its start. Only one wrap is handled, so destinationLength must not exceed the ring's
    // length.
    const int first = juce::jmin(destinationLength, ringLength - readPos);
    for (int ch = 0; ch < channels; ++ch)
    {
        destination.copyFrom(ch, 0, ring, ch, readPos, first);
        if (first < destinationLength)
            destination.copyFrom(ch, first, ring, ch, 0, destinationLength - first);
    }
}
} // namespace

//==================================================================================================
CompressorProcessor::CompressorProcessor()
    : InternalPlugin(stereoWithSidechain()),
      constructionScope(std::make_unique<MasterPluginScope>(this))
{
    INTERNAL_PLUGIN_TYPE = typeId;

    // meterSample and writeHistory dereference the queues without a check, so they have to exist
    // before the first block.
    for (auto* q : {&historyInQueue, &historyOutQueue, &detectorDbQueue, &outputDbQueue, &gainDbQueue, &detectorLevelQueue, &outputLevelQueue})
        *q = new LockFreeQueue();

    // The detector equaliser never loads a preset of its own. It starts off: its limiter and
    // bands would otherwise bend every compressor's detection.
    detectorEQ.loadDefaultPresetOnPrepare = false;
    detectorEQ.enabledParam.setParamValue(0.0f);

    // Everything starts at unity, and processPiece skips a gain ramp that both starts and ends at
    // 1.
    makeupSmoother.setCurrentAndTargetValue(1.0f);
    preGainSmoother.setCurrentAndTargetValue(1.0f);
    secondMakeupSmoother.setCurrentAndTargetValue(1.0f);
    gainArrays[0].assign(ringLengthBeforePreparation, 1.0f);
    gainArrays[1].assign(ringLengthBeforePreparation, 1.0f);
    lookaheadRing.clear();

    enabledParam.setParamValue(1.0f);
    mixParam.updateValue(1.0f, false);

    // Parameters are looked up by position, with enabledParam as 0 and mixParam as 1. Moving,
    // adding or removing an addMidiParam call shifts all later positions, so the index constants
    // must change with it.
    addMidiParam(std::make_unique<MidiParam>(identifierOr(enabledParam), enabledParam));
    addMidiParam(std::make_unique<MidiParam>(identifierOr(mixParam), mixParam));

    struct Continuous
    {
        const char* createdAs;
        const char* shownAs;
        float start, end;
        const char* units;
        float initial;
        float resetDefault; // NaN: none set
        double skew;        // 0: linear
        double skewMid;     // NaN: none
    };
    // NaN marks "not set" because 0 is a real value for both fields: PostGain has 0 dB as its
    // reset default and as its midpoint.
    const float none = std::numeric_limits<float>::quiet_NaN();
    const double noMid = std::numeric_limits<double>::quiet_NaN();
    auto addContinuous = [this](const Continuous& c)
    {
        auto* p = addMidiParam(std::make_unique<MidiParam>(c.createdAs, juce::NormalisableRange<float>(0.0f, 1.0f)));
        p->setName(c.shownAs);
        p->setRange(c.start, c.end);
        if (c.units[0] != 0)
            p->setUnits(c.units);
        if (c.skew > 0.0)
            p->setSkewFactor(c.skew);
        if (!std::isnan(c.skewMid))
            p->setSkewFactorFromMidPoint(c.skewMid);
        if (!std::isnan(c.resetDefault))
            p->setDefaultValue(c.resetDefault, false);
        // Comes last because the conversion to 0..1 goes through the range set above.
        setInitialPlainValue(*p, c.initial);
        return p;
    };
    auto addSwitch = [this](const char* createdAs, const char* shownAs, juce::Colour colour, bool initial, bool resetDefault)
    {
        // Two switches are shown as "Auto", so createdAs is what tells AutoMakeup and AutoRelease
        // apart.
        auto* p = addMidiParam(std::make_unique<MidiParam>(createdAs, juce::NormalisableRange<float>(0.0f, 1.0f, 1.0f)));
        p->setName(shownAs);
        p->setWholeNumbers(true);
        p->setButtonMode(1);
        p->setColour(colour);
        // The reset default is separate from the starting value below: "Use Peak" starts off but
        // has on as its default.
        p->setDefaultValue(resetDefault ? 1.0f : 0.0f, true);
        p->updateValue(initial ? 1.0f : 0.0f, false);
        return p;
    };

    addContinuous({"PreGain", "Pre", 0.0f, 20.0f, "dB", 0.0f, none, 0.0, noMid});
    auto* threshold = addContinuous({"Threshold", "Threshold", -60.0f, 0.0f, "dB", -15.0f, -12.0f, 0.0, noMid});
    addContinuous({"Ratio", "Ratio", 0.1f, 1.0f, "", 0.5f, none, 0.0, noMid});
    addContinuous({"Attack", "Attack", 0.01f, 400.0f, "ms", 1.0f, 5.0f, 0.1, noMid});
    // The midpoint puts 500 ms halfway along the control, where a linear 0.1..5000 range would
    // have about 2500 ms.
    addContinuous({"Release", "Release", 0.1f, 5000.0f, "ms", 50.0f, 100.0f, 0.0, 500.0});
    addContinuous({"Knee", "Knee", 0.0f, 1.0f, "", 0.5f, 0.5f, 0.0, noMid});
    addContinuous({"Lookahead", "Lookahead", 0.0f, maxLookaheadMs, "ms", 0.0f, none, 0.0, noMid});
    addContinuous({"PostGain", "Post", -80.0f, 24.0f, "dB", 0.0f, 0.0f, 0.0, 0.0});
    addSwitch("AutoMakeup", "Auto", juce::Colours::purple, false, false);
    auto* sidechain = addSwitch("Sidechain", "Sidechain", juce::Colours::purple, false, false);
    sidechain->altOffColour = true;

    auto* midSide = addMidiParam(std::make_unique<MidiParam>("Mid Side Mode", juce::NormalisableRange<float>(0.0f, 1.0f)));
    midSide->setRange(0.0f, 4.0f);
    midSide->setWholeNumbers(true);
    midSide->setDefaultValue(0.0f, false);
    setInitialPlainValue(*midSide, 0.0f);

    addContinuous({"Stereo Link", "Stereo Link", 0.0f, 100.0f, "%", 0.0f, 0.0f, 0.0, noMid});
    addSwitch("AutoRelease", "Auto", juce::Colours::purple, false, false);
    addSwitch("Use Peak", "Peak", juce::Colours::whitesmoke, false, true);

    auto* softClip = addContinuous({"Soft Clip", "Soft Clip", 0.0f, 100.0f, "%", 0.0f, 0.0f, 0.0, noMid});
    softClip->setColour(juce::Colours::yellow);
    auto* saturation = addContinuous({"Saturation", "Saturation", 0.0f, 100.0f, "%", 0.0f, 0.0f, 0.0, noMid});
    auto* tanh = addContinuous({"TanH Saturation", "TanH Saturation", 0.0f, 100.0f, "%", 0.0f, 0.0f, 0.0, noMid});
    for (auto* p : {softClip, saturation, tanh})
        p->setEnabled(false);

    // The detector equaliser's switch gets an identifier of its own: under its base identifier it
    // would share one scene child with the effect's own "intPlugEnabled" (parameter 0).
    auto* enableEq = addMidiParam(std::make_unique<MidiParam>(enableEqName, detectorEQ.enabledParam));
    enableEq->setName(enableEqName);

    // Runs after the last addMidiParam, when the parameter list is complete. The threshold is then
    // set once more, so it ends construction at -15 dB and not at its reset default of -12.
    initParams();
    setInitialPlainValue(*threshold, -15.0f);

    // A lookahead change heard on an audio thread is reported when its change message arrives.
    addChangeListener(this);
    constructionScope.reset();
}

CompressorProcessor::~CompressorProcessor()
{
    shutdown();
    removeChangeListener(this);
}

const juce::String CompressorProcessor::getName() const
{
    return "Compressor";
}

juce::AudioProcessorEditor* CompressorProcessor::createEditor()
{
    return createEditorFromMaker(CompressorProcessor::typeId);
}

void CompressorProcessor::setPlayHead(juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead(newPlayHead);
    // The detector equaliser is run by hand from processPiece, so it needs the transport passed on
    // to it here.
    detectorEQ.setPlayHead(newPlayHead);
}

//==================================================================================================
// Gain law.
float CompressorProcessor::levelToDb(float level) noexcept
{
    // The test keeps log10 away from 0 and negative levels, and jmax holds tiny levels at the same
    // floor as silence.
    return level > 0.0f ? juce::jmax(20.0f * std::log10(level), silenceDb) : silenceDb;
}

// Returns how many dB to take away at level L for threshold T and slope S; a negative result is a
// boost. Compressing down with L = -5, T = -15 and S = 0.5 gives 5, so the output is -10 dB. With
// S = 1 the output stays at T. The two compress modes move the level towards the threshold, the
// two expand modes away from it.
float CompressorProcessor::gainLaw(int mode, float L, float T, float S) noexcept
{
    switch (mode)
    {
        case compressDown:
            return L > T ? S * (L - T) : 0.0f;
        case compressUp:
            return L < T ? S * (L - T) : 0.0f;
        case expandDown:
            return L < T ? S * (T - L) : 0.0f;
        case expandUp:
            return L > T ? S * (T - L) : 0.0f;
        // An unknown mode leaves the gain alone.
        default:
            return 0.0f;
    }
}

// Adds a soft knee to gainLaw. kneeLowOut and kneeHighOut are the values of L plus the law's
// result at T - K and T + K; callers work them out once per law so that this per-sample path need
// not. They must belong to the same T, S, K and mode.
float CompressorProcessor::getGainTargetFast(float L, float T, float S, float K, float kneeLowOut, float kneeHighOut) const noexcept
{
    const int mode = compressorMode.load(std::memory_order_relaxed);
    // Outside the knee, and within kneeMarginDb of its ends, the plain law applies. A knee no
    // wider than the margin is therefore skipped, and K = 0 never reaches the division by 2K.
    if (K > 0.0f && K - kneeMarginDb > std::abs(L - T))
    {
        const float lo = T - K;
        const float u = juce::jlimit(0.0f, 1.0f, (L - lo) / (2.0f * K));
        // A quadratic Bezier curve from kneeLowOut to kneeHighOut with T as its control point, so
        // it meets the straight law at both ends. Compressing down with T = -15, S = 0.5 and K =
        // 10, the ends are -25 and 0; at L = -15, u is 0.5, b is -13.75 and the result is 1.25 dB.
        const float b = (1.0f - u) * (1.0f - u) * kneeLowOut + 2.0f * u * (1.0f - u) * T + u * u * kneeHighOut;
        return b - L;
    }
    return gainLaw(mode, L, T, S);
}

// Takes a linear level, not dB, and uses the parameters as they stand now, without the glide
// calculateGainArray applies within a block.
float CompressorProcessor::getGainTargetFor(float level) const
{
    const float T = getMidiParam(thresholdIndex)->getParamValue();
    const float S = getMidiParam(ratioIndex)->getParamValue();
    const float K = getMidiParam(kneeIndex)->getParamValue() * kneeRangeDb;
    const int mode = compressorMode.load(std::memory_order_relaxed);
    float lowOut = 0.0f, highOut = 0.0f;
    if (K > 0.0f)
    {
        lowOut = (T - K) + gainLaw(mode, T - K, T, S);
        highOut = (T + K) + gainLaw(mode, T + K, T, S);
    }
    return getGainTargetFast(levelToDb(level), T, S, K, lowOut, highOut);
}

double CompressorProcessor::getSaturationGain() const
{
    auto* threshold = getMidiParam(thresholdIndex);
    const float normalised = threshold->getParamValueProp();
    // Grows as the threshold falls: at -15 dB, which is 0.75 of the range, and a ratio of 0.5, the
    // result is 0.25 * 0.5 = 0.125.
    return (1.0 - (double) normalised) * (double) getMidiParam(ratioIndex)->getParamValue();
}

double CompressorProcessor::toMilliseconds(const MidiParam& param) const
{
    const double value = param.getParamValue();
    // Only the unit "meas" needs converting; a value in other units is taken as milliseconds
    // already.
    if (param.getUnits() != "meas")
        return value;
    auto& transport = const_cast<CompressorProcessor*>(this)->getSharedData().getPlayHead();
    // Stands in when the transport has no position or its tempo is missing, zero, negative or not
    // finite, so the division below is always by a usable tempo.
    double bpm = defaultTempo;
    if (auto position = transport.getPosition())
        if (auto tempo = position->getBpm(); tempo.hasValue() && *tempo > 0.0 && std::isfinite(*tempo))
            bpm = *tempo;
    int beats = transport.getBeatsPerMeasure();
    if (beats <= 0)
        beats = 4;
    // One measure of 4 beats at 120 bpm lasts 4 * 60 / 120 = 2 s, so a value of 0.25 becomes 500
    // ms.
    return value * ((double) beats * 60.0 / bpm) * 1000.0;
}

double CompressorProcessor::getAttackMs() const
{
    return toMilliseconds(*getMidiParam(attackIndex));
}

double CompressorProcessor::getReleaseMs() const
{
    return toMilliseconds(*getMidiParam(releaseIndex));
}

// Counts samples at the rate this processor runs at: 5 ms at 48000 Hz is 240. processPiece limits
// the result to what the ring can hold.
int CompressorProcessor::getLookaheadDelaySamples() const noexcept
{
    return (int) ((double) getMidiParam(lookaheadIndex)->getParamValue() * sampleRate * 0.001);
}

// The same lookahead in the host's samples, hence the division by the oversampling factor: 5 ms at
// 96000 Hz with factor 2 is a delay of 480 samples here but 240 reported.
int CompressorProcessor::getLookaheadLatencySamples() const
{
    const int factor = juce::jmax(1, getOversamplingFactor());
    return (int) (float) ((double) getMidiParam(lookaheadIndex)->getParamValue() * sampleRate / 1000.0 / (double) factor);
}

void CompressorProcessor::reportLatency()
{
    setLatencySamples(getLookaheadLatencySamples());
}

void CompressorProcessor::parameterValueChanged(int index, float value)
{
    // Without a sample rate there is no latency to work out, and the base class is not told
    // either. prepareToPlay_internal reports the latency itself once the rate is known.
    if (sampleRate <= 0.0)
        return;
    // setLatencySamples tells the host at once; from an audio thread it waits for the message thread.
    if (AudioThread::isCurrent())
        latencyPending.store(true, std::memory_order_release);
    else
        reportLatency();
    InternalPlugin::parameterValueChanged(index, value);
}

void CompressorProcessor::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback(source);
    // exchange clears the flag as it reads it, so several audio-thread changes before this message
    // lead to one report.
    if (source == this && latencyPending.exchange(false, std::memory_order_acq_rel))
        reportLatency();
}

//==================================================================================================
// Scenes.
bool CompressorProcessor::upgradeSharedEnabledChild(juce::ValueTree scene, juce::CriticalSection& stateLock)
{
    // Only the scene of a compressor's own state: its parent holds the saved parameters.
    auto state = scene.getParent();
    if (!state.hasType(StateKeys::pluginState) || (int) state.getProperty(StateKeys::plugType, -1) != typeId)
        return false;
    auto params = state.getChildWithName(StateKeys::params);
    const auto sharedName = MidiParam::sceneChildName(legacyEnableEqId);
    const auto ownName = MidiParam::sceneChildName(MidiLearner::filterIdentifier(enableEqName));
    const auto shared = params.getChildWithName(sharedName);
    // Makes the upgrade safe to repeat: once the switch has a child of its own, a second call
    // changes nothing. That matters because both prepareParamsForScene and loadScene call it.
    if (!shared.isValid() || params.getChildWithName(ownName).isValid())
        return false;

    // States saved while both switches had one identifier hold one child, and the detector
    // equaliser's switch, saved last, wrote it. It becomes that switch's child; the effect's own
    // switch was never saved apart and goes back to its default (a child without a value).
    const juce::ScopedLock sl(stateLock);
    juce::ValueTree own(ownName);
    own.copyPropertiesAndChildrenFrom(shared, nullptr);
    // Goes in directly behind the shared child, before that one is emptied, so the copied values
    // are already in the tree.
    params.addChild(own, params.indexOf(shared) + 1, nullptr);
    params.getChildWithName(sharedName).removeAllProperties(nullptr);
    params.getChildWithName(sharedName).removeAllChildren(nullptr);
    return true;
}

void CompressorProcessor::prepareParamsForScene(const juce::ValueTree& scene)
{
    // The caller's thread sets the saved values right after this: the state is brought up to
    // date before any of them is read.
    upgradeSharedEnabledChild(scene, presetLock);
}

void CompressorProcessor::saveScene(juce::ValueTree tree)
{
    // The keys must match those in loadScene, which resets a setting to 0 when its key is absent.
    tree.setProperty("compressorMode", compressorMode.load(), nullptr);
    tree.setProperty("midCompBy", midCompBy.load(), nullptr);
    tree.setProperty("sideCompBy", sideCompBy.load(), nullptr);
    tree.setProperty("useMidSideMode", useMidSideMode.load(), nullptr);
    // The equaliser writes into this same tree, so its keys must not collide with the four above.
    detectorEQ.saveScene(tree);
}

void CompressorProcessor::loadScene(juce::ValueTree tree)
{
    // Missing keys read 0 (false); a value of the wrong kind or out of range keeps the setting.
    auto readInto = [&tree](const char* key, std::atomic<int>& member, int lo, int hi)
    {
        if (!tree.hasProperty(key))
            member.store(0);
        else if (auto v = TreeNumbers::readInt(tree, key, lo, hi))
            member.store(*v);
    };
    // Four modes, as in gainLaw. For midCompBy and sideCompBy, 0 and 1 pick a gain array and 2
    // leaves that signal uncompressed.
    readInto("compressorMode", compressorMode, 0, 3);
    readInto("midCompBy", midCompBy, 0, 2);
    readInto("sideCompBy", sideCompBy, 0, 2);
    if (!tree.hasProperty("useMidSideMode"))
        useMidSideMode.store(false);
    else if (auto v = TreeNumbers::readInt(tree, "useMidSideMode", 0, 1))
        useMidSideMode.store(*v != 0);
    detectorEQ.loadScene(tree);

    // A state applied wholly on the load/save thread (a preset, an embedding effect's) had its
    // values set once already; the framework sets them again from the upgraded state after this.
    upgradeSharedEnabledChild(tree, presetLock);
}

//==================================================================================================
// Preparation.
void CompressorProcessor::prepareWorkBuffers(int blockSize)
{
    const int n = juce::jmax(1, blockSize);
    // The last argument keeps the allocated memory when a size shrinks, which lets processPiece
    // resize these buffers on the audio thread for any n up to the prepared size.
    for (auto* b : {&detectorBuffer, &delayedInput, &midSideBuffer})
        b->setSize(2, n, false, false, true);
    for (auto& a : gainArrays)
        if ((int) a.size() < n)
            a.resize((size_t) n, 1.0f);
}

void CompressorProcessor::prepareToPlay_internal(double newSampleRate, int blockSize)
{
    // Has to be compared before sampleRate is overwritten on the next line.
    const bool rateChanged = newSampleRate != sampleRate;
    sampleRate = newSampleRate;
    preparedBlockSize = juce::jmax(1, blockSize);

    // Half a second plus a block, so the longest lookahead never reads what the block overwrites.
    const int ringLength = (int) (ringSeconds * newSampleRate) + preparedBlockSize;
    // With the same rate and length the ring keeps its audio. Otherwise it is emptied, since old
    // samples would be played back at the wrong rate or position.
    if (rateChanged || ringLength != lookaheadRing.getNumSamples())
    {
        lookaheadRing.setSize(2, ringLength, false, false, false);
        lookaheadRing.clear();
        ringWritePos = 0;
    }

    detectorEQ.prepareToPlay(newSampleRate, blockSize);
    prepareWorkBuffers(blockSize);

    // One millisecond, for example 48 samples at 48000 Hz, and never less than 1.
    detectorRmsWindow = juce::jmax(1, (int) (newSampleRate / 1000.0));
    // The history window follows meterRate on the audio thread: reserve its longest first.
    const int longestHistory = juce::jmax(2, 2 * (int) (newSampleRate / minMeterRate));
    for (auto* r : {&historyInRms, &historyOutRms})
    {
        // The size in use is put back after the reserve, cut to the new longest if the rate has
        // dropped.
        const int current = r->getWinSize();
        r->setWinSize(longestHistory);
        if (current != longestHistory)
            r->setWinSize(juce::jmax(1, juce::jmin(current, longestHistory)));
    }
    for (auto& r : detectorRms)
    {
        if (rateChanged)
            r.setWinSize(detectorRmsWindow);
    }

    const int steps = (int) std::floor(makeupRampSeconds * newSampleRate);
    // With automatic makeup on, the smoothers keep the gain they were heading for, since the next
    // one comes only from measured blocks. With it off, they take the post gain straight away.
    const bool autoMakeup = getMidiParam(autoMakeupIndex)->getValue() == 1.0f;
    for (auto* s : {&makeupSmoother, &secondMakeupSmoother})
    {
        const float target = autoMakeup ? s->getTargetValue() : dbToGain(getMidiParam(postGainIndex)->getParamValue());
        s->reset(steps);
        s->setCurrentAndTargetValue(target);
    }
    preGainSmoother.setCurrentAndTargetValue(dbToGain(getMidiParam(preGainIndex)->getParamValue()));
    // The first block after this takes the current threshold, ratio and knee at once, with no
    // glide from old values.
    lawPrimed = false;
    reportLatency();
}

//==================================================================================================
// Processing.
void CompressorProcessor::processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    if (enabledParam.getValue() == 0.0f)
        return;

    const bool playing = getSharedData().getPlayHead().isPlaying();
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    // preparedBlockSize is also the loop step below, and a step of 0 would never end.
    if (channels <= 0 || preparedBlockSize <= 0)
        return;

    if (n <= preparedBlockSize)
    {
        processPiece(buffer, midi, playing);
        return;
    }
    // A caller's block longer than the prepared size runs in pieces the work buffers hold.
    for (int start = 0; start < n; start += preparedBlockSize)
    {
        // 1200 samples with a prepared size of 512 run as 512, 512 and 176.
        const int length = juce::jmin(preparedBlockSize, n - start);
        // The piece refers to the caller's samples and copies none, so processing it in place
        // changes the caller's buffer.
        juce::AudioBuffer<float> piece(buffer.getArrayOfWritePointers(), channels, start, length);
        processPiece(piece, midi, playing);
    }
}

void CompressorProcessor::processPiece(juce::AudioBuffer<float>& block, juce::MidiBuffer& midi, bool playing)
{
    const int n = block.getNumSamples();
    const int numCh = block.getNumChannels();
    // Read before anything writes to the block, because asking for a write pointer drops the
    // cleared flag.
    const bool wasClear = block.hasBeenCleared();
    const bool midSide = useMidSideMode.load(std::memory_order_relaxed);

    for (auto* b : {&detectorBuffer, &delayedInput, &midSideBuffer})
        b->setSize(2, n, false, false, true);

    // Detector channels d and d + 1; one channel serves as both in a mono block.
    const bool sidechainOn = getMidiParam(sidechainIndex)->getParamValue() != 0.0f;
    // The sidechain is used only when switched on and present from channel 2 upwards. With exactly
    // three channels, d1 falls back to channel 2 and both detector channels read it.
    const int d = (numCh >= 3 && sidechainOn) ? 2 : 0;
    const int d1 = juce::jmin(d + 1, numCh - 1);

    // Measured before the pre gain, so automatic makeup compares the output with the signal as it
    // arrived.
    blockInputRms[0] = (float) blockRms(block, d, n);
    blockInputRms[1] = (float) blockRms(block, d1, n);

    // A new pre gain ramps over the block from the last one.
    const float preGain = dbToGain(getMidiParam(preGainIndex)->getParamValue());
    const float preGainFrom = preGainSmoother.getCurrentValue();
    preGainSmoother.setCurrentAndTargetValue(preGain);
    // Comes before the ring write, so the detector and the delayed audio both carry the pre gain.
    if (!wasClear && !(preGainFrom == 1.0f && preGain == 1.0f))
        for (int c = 0; c < numCh; ++c)
            block.applyGainRamp(c, 0, n, preGainFrom, preGain);

    // Ring write.
    const int ringLength = lookaheadRing.getNumSamples();
    if (ringWritePos >= ringLength)
        ringWritePos %= ringLength;
    const int ringChannels = juce::jmin(2, numCh);
    {
        const int first = juce::jmin(n, ringLength - ringWritePos);
        for (int ch = 0; ch < 2; ++ch)
        {
            // A mono block fills both ring channels with its one channel, so delayedInput always
            // has two valid channels for writeHistory.
            const int src = juce::jmin(ch, ringChannels - 1);
            lookaheadRing.copyFrom(ch, ringWritePos, block, src, 0, first);
            if (first < n)
                lookaheadRing.copyFrom(ch, 0, block, src, first, n - first);
        }
    }

    // Detector signal.
    {
        const float link = getMidiParam(stereoLinkIndex)->getParamValueProp();
        const float* l = block.getReadPointer(d);
        const float* r = block.getReadPointer(d1);
        float* out0 = detectorBuffer.getWritePointer(0);
        float* out1 = detectorBuffer.getWritePointer(1);
        // Stereo link narrows the detector pair. With l = 0.8 and r = 0.2, mid is 0.5 and dif is
        // -0.3: link 0 gives back 0.8 and 0.2, link 0.5 gives 0.65 and 0.35, and link 1 gives 0.5
        // twice.
        const float spread = 1.0f - link;
        for (int i = 0; i < n; ++i)
        {
            const float mid = (r[i] + l[i]) * 0.5f;
            const float dif = (r[i] - l[i]) * 0.5f;
            if (midSide)
            {
                out0[i] = mid;
                out1[i] = dif;
            }
            else
            {
                out0[i] = mid - spread * dif;
                out1[i] = mid + spread * dif;
            }
        }
    }

    if (detectorEQ.enabledParam.getParamValue() != 0.0f)
        detectorEQ.processBlock(detectorBuffer, midi);

    // Has to run before the lookahead read, though it uses only detectorBuffer: the gains come
    // from the undelayed signal and are applied to the delayed one, so they can start to move
    // before a peak arrives.
    calculateGainArray(detectorBuffer);

    // Lookahead read.
    const int delay = juce::jlimit(0, ringLength - n, getLookaheadDelaySamples());
    // With a ring of 24512, a write position of 100 and a delay of 240, reading starts at 24372. A
    // delay of 0 reads back the samples just written. A delay above ringLength - n would run into
    // the new block, hence the limit.
    const int readPos = (ringWritePos + ringLength - delay) % ringLength;
    CopyFromCircularBuffer(block, n, lookaheadRing, readPos);
    // A second copy without the gains, so writeHistory can compare input and output at the same
    // moment.
    CopyFromCircularBuffer(delayedInput, n, lookaheadRing, readPos);
    // Moves only after the read, which counts its delay back from the start of this block.
    ringWritePos = (ringWritePos + n) % ringLength;

    // Gains.
    const float* g0 = gainArrays[0].data();
    const float* g1 = gainArrays[1].data();
    // In this mode the detector channels hold mid and side, so array 0 comes from the mid level
    // and array 1 from the side level. A mono block takes the other branch.
    if (midSide && numCh >= 2)
    {
        float* left = block.getWritePointer(0);
        float* right = block.getWritePointer(1);
        float* mid = midSideBuffer.getWritePointer(0);
        float* side = midSideBuffer.getWritePointer(1);
        for (int i = 0; i < n; ++i)
        {
            mid[i] = (right[i] + left[i]) * 0.5f;
            // Side is right minus left, so decoding below subtracts it for the left channel and
            // adds it for the right. Both places and the detector must keep the same sign.
            side[i] = (right[i] - left[i]) * 0.5f;
        }
        const int midBy = midCompBy.load(std::memory_order_relaxed);
        const int sideBy = sideCompBy.load(std::memory_order_relaxed);
        if (midBy == 0 || midBy == 1)
            juce::FloatVectorOperations::multiply(mid, gainArrays[(size_t) midBy].data(), n);
        if (sideBy == 0 || sideBy == 1)
            juce::FloatVectorOperations::multiply(side, gainArrays[(size_t) sideBy].data(), n);
        for (int i = 0; i < n; ++i)
        {
            left[i] = mid[i] - side[i];
            right[i] = mid[i] + side[i];
        }
    }
    else
    {
        // Even channels take the first gain array and odd ones the second, which covers sidechain
        // channels too.
        for (int c = 0; c < numCh; ++c)
            juce::FloatVectorOperations::multiply(block.getWritePointer(c), (c & 1) == 0 ? g0 : g1, n);
    }

    if (playing)
        writeHistory(block, n);

    // Post gain or automatic makeup.
    auto aim = [](auto& smoother, float target)
    {
        // An unchanged target is left alone, so a ramp already under way simply runs on.
        if (!juce::approximatelyEqual(target, smoother.getTargetValue()))
            smoother.setTargetValue(target);
    };
    if (getMidiParam(autoMakeupIndex)->getValue() == 1.0f)
    {
        if (n >= 1 && !wasClear)
        {
            // The square root makes up half the loss in dB: with 0.2 in and 0.05 out the target is
            // 2, or 6 dB, against a loss of 12 dB. A silent output keeps the last target and
            // avoids dividing by 0.
            const double outRms0 = blockRms(block, d, n);
            const double outRms1 = blockRms(block, d1, n);
            if (outRms0 != 0.0)
                aim(makeupSmoother, (float) std::sqrt((double) blockInputRms[0] / outRms0));
            if (outRms1 != 0.0)
                aim(secondMakeupSmoother, (float) std::sqrt((double) blockInputRms[1] / outRms1));
        }
    }
    else
    {
        const float target = dbToGain(getMidiParam(postGainIndex)->getParamValue());
        aim(makeupSmoother, target);
        aim(secondMakeupSmoother, target);
    }

    // The smoother is stepped n samples at once, and its values before and after become the ends
    // of one linear ramp over the block.
    const float makeupStart = makeupSmoother.getCurrentValue();
    makeupSmoother.skip(n);
    secondMakeupSmoother.skip(n);
    const float makeupEnd = makeupSmoother.getCurrentValue();
    if (!wasClear && !(makeupStart == 1.0f && makeupEnd == 1.0f))
        for (int c = 0; c < numCh; ++c)
            block.applyGainRamp(c, 0, n, makeupStart, makeupEnd);

    // Replaces the output with the equalised detector signal, after the makeup so that neither
    // gain reaches it.
    if (audition.load(std::memory_order_relaxed) && n >= 1)
        for (int c = 0; c < juce::jmin(2, numCh); ++c)
            block.copyFrom(c, 0, detectorBuffer, c, 0, n);

    recoverNonFiniteState();
}

// Follows the level of each detector channel and writes one gain per sample into gainArrays. Per
// chunk it measures one level; per sample it smooths that level with attack or release, turns it
// into dB, applies the gain law and converts back to a linear factor. Channel 0 also feeds the
// meters.
void CompressorProcessor::calculateGainArray(juce::AudioBuffer<float>& detector)
{
    const int n = detector.getNumSamples();
    const double sr = sampleRate.load() > 0.0 ? sampleRate.load() : 44100.0;
    // The share of the distance left after one sample. At 1 ms and 48000 Hz it is exp(-1/48),
    // about 0.979, so after 1 ms about 37% remains.
    const float attack = (float) std::exp(-1000.0 / (getAttackMs() * sr));
    float release = (float) std::exp(-1000.0 / (getReleaseMs() * sr));

    const bool peakMode = getMidiParam(usePeakIndex)->getParamValue() != 0.0f;
    const bool autoRelease = getMidiParam(autoReleaseIndex)->getParamValue() != 0.0f;
    const int mode = compressorMode.load(std::memory_order_relaxed);
    const bool midSide = useMidSideMode.load(std::memory_order_relaxed);
    // A jump of threshold, ratio or knee glides over the block, chunk by chunk, so the gain
    // does not step.
    const std::array<float, 3> lawTarget{getMidiParam(thresholdIndex)->getParamValue(), getMidiParam(ratioIndex)->getParamValue(),
                                         getMidiParam(kneeIndex)->getParamValue() * kneeRangeDb};
    if (!lawPrimed || !std::isfinite(lawStart[0] + lawStart[1] + lawStart[2]))
        lawStart = lawTarget;
    lawPrimed = true;
    const std::array<float, 3> lawFrom = lawStart;
    // Stored now, so the next block glides from where this one ends.
    lawStart = lawTarget;
    const bool lawGlides = lawFrom != lawTarget;
    auto lawAt = [&](float fraction, float& T, float& S, float& K, float& lowOut, float& highOut)
    {
        // If the threshold goes from -15 to -25 in a block of 512, a chunk ending at sample 128
        // has fraction 0.25 and uses -17.5. The knee ends are worked out again for each step, as
        // getGainTargetFast requires.
        T = lawFrom[0] + (lawTarget[0] - lawFrom[0]) * fraction;
        S = lawFrom[1] + (lawTarget[1] - lawFrom[1]) * fraction;
        K = lawFrom[2] + (lawTarget[2] - lawFrom[2]) * fraction;
        lowOut = highOut = 0.0f;
        if (K > 0.0f)
        {
            lowOut = (T - K) + gainLaw(mode, T - K, T, S);
            highOut = (T + K) + gainLaw(mode, T + K, T, S);
        }
    };
    float T, S, K, lowOut, highOut;
    lawAt(1.0f, T, S, K, lowOut, highOut);

    detector.setNotClear();
    const float link = getMidiParam(stereoLinkIndex)->getParamValueProp();
    const int channels = detector.getNumChannels();
    if (channels <= 0)
        return;

    const float rate = juce::jlimit(minMeterRate, maxMeterRate, meterRate.load(std::memory_order_relaxed));
    const float meterPeriod = (float) sr / rate;
    // Whole samples, because meterSample uses it as a modulus; at least 1 for the same reason.
    const int tickPeriod = juce::jmax(1, (int) meterPeriod);
    const bool playing = getSharedData().getPlayHead().isPlaying();
    // Not used in mid/side mode, where the two channels are mid and side, not left and right.
    const bool linked = link > 0.0f && channels >= 2 && !midSide;

    for (int c = 0; c < juce::jmin(2, channels); ++c)
    {
        auto& rms = detectorRms[(size_t) c];
        if (rms.getWinSize() != detectorRmsWindow)
            rms.setWinSize(detectorRmsWindow); // only before the first preparation
        auto& gains = gainArrays[(size_t) c];
        if ((int) gains.size() < n)
            gains.resize((size_t) n, 1.0f); // only for a caller outside the road
        float* g = gains.data();
        const float* x = detector.getReadPointer(c);
        const float* x0 = detector.getReadPointer(0);
        const float* x1 = detector.getReadPointer(juce::jmin(1, channels - 1));
        float env = envelope[(size_t) c];

        for (int start = 0; start < n; start += detectorChunk)
        {
            const int end = juce::jmin(n, start + detectorChunk);
            // g serves first as scratch space for the detector samples and is overwritten with
            // gains further down. Link acts here a second time, pulling each channel towards the
            // louder one: samples 0.65 and 0.35 at link 0.5 become 0.65 and 0.5.
            for (int i = start; i < end; ++i)
                g[i] = linked ? x[i] * (1.0f - link) + juce::jmax(std::abs(x0[i]), std::abs(x1[i])) * link : x[i];
            rms.addSamples(g + start, end - start);
            const float r = rms.getCurrentRMS();
            const float p = rms.getCurrentPeak();
            if (autoRelease && r > 0.0f)
            {
                // q is a release time in milliseconds that grows with the ratio of peak to RMS, so
                // spiky material recovers more slowly. The test on r avoids dividing by 0.
                const float q = autoReleaseCrestMs * p / r;
                // 200000 is 1000 / 0.005, so a very small q is treated as 0.005 ms;
                // autoReleaseLongestMs limits the other end.
                const float X = q < 0.005f ? 200000.0f : 1000.0f / juce::jmin(q, autoReleaseLongestMs);
                release = std::exp(X * (-1.0f / (float) sr));
            }
            const float level = peakMode ? p : r;
            if (lawGlides)
                lawAt((float) end / (float) n, T, S, K, lowOut, highOut);

            for (int i = start; i < end; ++i)
            {
                float coef;
                // These two modes act below the threshold, so a falling level is what brings them
                // in and takes the attack time. The other two act above it and attack on a rise.
                if (mode == compressUp || mode == expandDown)
                    coef = level < env ? attack : release;
                else if (mode == compressDown || mode == expandUp)
                    coef = level > env ? attack : release;
                else
                    coef = 0.0f;
                // With env at 0.5, level at 1 and coef at 0.979, the new value is 1 - 0.5 * 0.979,
                // about 0.51. A coef of 0 follows the level at once.
                env = (env - level) * coef + level;
                const float L = env > 0.00001f ? 20.0f * std::log10(env) : silenceDb;
                const float G = getGainTargetFast(L, T, S, K, lowOut, highOut);
                // The minus sign turns dB of reduction into a factor below 1; a negative G gives a
                // boost.
                const float gain = std::exp2(-log2Of10Over20 * G);
                g[i] = gain;
                if (c == 0)
                {
                    // Stored before the call because meterSample reads envelope[0].
                    envelope[0] = env;
                    meterSample(level, gain, meterPeriod, tickPeriod, playing);
                }
            }
        }
        envelope[(size_t) c] = env;
    }
    // A mono detector gives its gains to both arrays.
    if (channels == 1 && n > 0)
        std::copy(gainArrays[0].begin(), gainArrays[0].begin() + n, gainArrays[1].begin());
}

// Keeps the three meter values up to date on each sample and sends them to the graphs at two
// paces: the dB queues once per tickPeriod while playing, the linear queues every linearQueueStep
// ticks whether playing or not.
void CompressorProcessor::meterSample(float level, float gain, float P, int tickPeriod, bool playing) noexcept
{
    meterTick = (meterTick + 1) % tickPeriod;
    // When falling, the meter closes 1/P of the gap per sample; with P = 480, about 37% of the gap
    // is left after 480 samples.
    detectorMeter = level > detectorMeter ? envelope[0] : (detectorMeter * (P - 1.0f) + level) / P;
    const float m = gain * level;
    outputMeter = m > outputMeter ? m : (outputMeter * (P - 1.0f) + m) / P;
    // Works the other way round from the two above: it drops at once and climbs back slowly, so
    // short dips in gain stay visible.
    gainMeter = gainMeter > gain ? gain : (gainMeter * (P - 1.0f) + gain) / P;

    if (meterTick == 0 && playing)
    {
        pushOne(*detectorDbQueue, clampedDb(detectorMeter, -60.0f, 0.0f));
        pushOne(*outputDbQueue, clampedDb(outputMeter, -60.0f, 0.0f));
        pushOne(*gainDbQueue, clampedDb(gainMeter, -60.0f, 60.0f));
    }
    if (meterTick % linearQueueStep == 0)
    {
        // Both go out in the same tick because the curve reads them as (detector, output) pairs.
        pushOne(*detectorLevelQueue, detectorMeter);
        pushOne(*outputLevelQueue, gain * envelope[0]);
    }
}

// Adds one input and one output point to the history every w samples. It runs before the makeup
// gain, so the difference between the two is the compression alone, and only while playing, so the
// graph stands still when the transport does.
void CompressorProcessor::writeHistory(const juce::AudioBuffer<float>& block, int n)
{
    const float rate = juce::jlimit(minMeterRate, maxMeterRate, meterRate.load(std::memory_order_relaxed));
    const int w = juce::jmax(1, (int) (sampleRate / rate));
    // Within the capacity reserved at preparation: no allocation.
    if (historyInRms.getWinSize() != 2 * w)
    {
        historyInRms.setWinSize(2 * w);
        historyOutRms.setWinSize(2 * w);
    }
    const int numCh = block.getNumChannels();
    const float* in0 = delayedInput.getReadPointer(0);
    const float* in1 = delayedInput.getReadPointer(1);
    const float* out0 = block.getReadPointer(0);
    // A mono block uses its one channel twice, which leaves the average below unchanged.
    const float* out1 = block.getReadPointer(juce::jmin(1, numCh - 1));
    for (int i = 0; i < n; ++i)
    {
        historyInRms.addSample((std::abs(in0[i]) + std::abs(in1[i])) * 0.5f);
        historyOutRms.addSample((std::abs(out0[i]) + std::abs(out1[i])) * 0.5f);
        if (historyCounter == 0)
        {
            const float inDb = clampedDb(historyInRms.getCurrentRMS(), -60.0f, 20.0f);
            const float outDb = clampedDb(historyOutRms.getCurrentRMS(), -60.0f, 20.0f);
            historyInQueue->writeTo(&inDb, 1);
            historyOutQueue->writeTo(&outDb, 1);
        }
        // Taking the remainder after the step also brings the counter back into range when a
        // higher rate has made w smaller.
        historyCounter = (historyCounter + 1) % w;
    }
}

void CompressorProcessor::recoverNonFiniteState() noexcept
{
    // One block of NaN would otherwise leave these states NaN, and the compressor silent, for good.
    const float probe = envelope[0] + envelope[1] + detectorMeter + outputMeter + gainMeter + makeupSmoother.getCurrentValue() + secondMakeupSmoother.getCurrentValue() + detectorRms[0].getCurrentRMS() + detectorRms[1].getCurrentRMS() + historyInRms.getCurrentRMS() + historyOutRms.getCurrentRMS();
    // One NaN or infinity in any term makes the whole sum non-finite, so the usual case costs a
    // single test.
    if (std::isfinite(probe))
        return;
    for (auto& e : envelope)
        if (!std::isfinite(e))
            e = 0.0f;
    for (auto* m : {&detectorMeter, &outputMeter, &gainMeter})
        if (!std::isfinite(*m))
            *m = 0.0f;
    // Starting again from 0 makes the gain rise from silence to its next target through the
    // smoother's ramp.
    for (auto* s : {&makeupSmoother, &secondMakeupSmoother})
        if (!std::isfinite(s->getCurrentValue()) || !std::isfinite(s->getTargetValue()))
            s->setCurrentAndTargetValue(0.0f);
    lawPrimed = false;
    for (auto* r : {&detectorRms[0], &detectorRms[1], &historyInRms, &historyOutRms})
        if (!std::isfinite(r->getCurrentRMS()) || !std::isfinite(r->getCurrentPeak()))
            r->clear();
    // The ring may hold the bad samples too, and a later lookahead read would bring them back into
    // the output.
    lookaheadRing.clear();
}

juce::Component* CompressorProcessor::createNativeUI()
{
    return EditorMakers::makeNativeUI(CompressorProcessor::typeId, *this);
}
