#include "framework/InternalPlugin.h"

#include "framework/EditorMakers.h"

#include "dsp/CpuFeatures.h"

#include "online/API_Adaptor.h"
#include "parameters/AudioThread.h"
#include "ui/look/StyleSheet.h"

#include <cmath>
#include <optional>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <utility>

namespace
{
thread_local InternalPlugin* activeMasterProcessor = nullptr;
// Raised by markNextAsWrapped, lowered by the next base constructor on the thread.
thread_local bool nextIsWrapped = false;

// The road handles at most this many channels (main buses and sidechains together); buffers that
// refer to this many channel pointers need no allocation.
constexpr int maxRoadChannels = 16;

#if defined(__x86_64__)
// Whether n samples are all finite, eight at a time: x - x is 0 for a finite x and NaN otherwise,
// and sums of it stay 0 only while every sample is finite. For processors with AVX2.
__attribute__((target("avx2"))) bool allFiniteAvx2(const float* data, int n) noexcept
{
    __m256 probes = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 x = _mm256_loadu_ps(data + i);
        probes = _mm256_add_ps(probes, _mm256_sub_ps(x, x));
    }
    float probe = 0.0f;
    for (; i < n; ++i)
        probe += data[i] - data[i];
    return probe == 0.0f && _mm256_movemask_ps(_mm256_cmp_ps(probes, _mm256_setzero_ps(), _CMP_NEQ_UQ)) == 0;
}
#endif

void makeSwitch(MidiParam& p, bool on)
{
    p.setWholeNumbers(true);
    p.setButtonMode(1);
    p.setDefaultValue(on ? 1.0f : 0.0f, true);
    p.updateValue(on ? 1.0f : 0.0f, false);
}
} // namespace

//==================================================================================================
InternalPlugin::MasterPluginScope::MasterPluginScope(InternalPlugin* processor)
    : previous(activeMasterProcessor)
{
    activeMasterProcessor = processor;
}

InternalPlugin::MasterPluginScope::~MasterPluginScope()
{
    activeMasterProcessor = previous;
}

InternalPlugin* InternalPlugin::getActiveMasterProcessor() noexcept
{
    return activeMasterProcessor;
}

//==================================================================================================
InternalPlugin::InternalPlugin(const juce::AudioProcessor::BusesProperties& buses)
    : juce::AudioPluginInstance(buses),
      enabledParam("Enabled", juce::NormalisableRange<float>(0.0f, 1.0f)),
      gainParam("Gain", juce::NormalisableRange<float>(gainMinDb, gainMaxDb)),
      mixParam("Mix", juce::NormalisableRange<float>(0.0f, 100.0f)),
      liveParam("Live", juce::NormalisableRange<float>(0.0f, 1.0f))
{
    // Taken before anything here could build another processor.
    completedByWrapper = std::exchange(nextIsWrapped, false);
    buildBaseParameters();

    limiter.setThreshold(limiterThresholdDb);
    limiter.setAttack(limiterAttackSamples);
    limiter.setRelease(limiterReleaseSamples);

    for (auto* node : {&inputTap, &outputTap})
        for (auto* p : {&node->volumeParam, &node->panParam, &node->muteParam, &node->soloParam})
            addToAllMidiParams(p);
    // The icons come from the default look, which lives in JUCE's Desktop on the message thread: a
    // processor a host builds on another thread takes them by a posted call (after the look's own,
    // which its shared object posted first) or at its first editor.
    if (MySharedData::mayTouchDesktop())
    {
        takeLookIcons();
    }
    else
    {
        lookIconsPending = true;
        juce::WeakReference<InternalPlugin> weak(this);
        juce::MessageManager::callAsync([weak]
                                        {
                                            if (auto* processor = weak.get())
                                                processor->finishLookSetUp(); });
    }

    if (auto* active = getActiveMasterProcessor(); active != nullptr && active != this)
        masterProcessor = active;

    sharedData->registerProcessor(this);

    initModulation();
    initState();

    midiLearn.onDelivery = [this]
    {
        if (changeMessagePending.exchange(false, std::memory_order_acq_rel))
            sendChangeMessage();
    };

    lifeline->processor = this;

    // The web client reads the account; its replies reach the processor through the lifeline, so
    // none arrives once shut-down has begun.
    apiClient = std::make_unique<API_Adaptor>();
    API_Adaptor::setUserData(sharedData->getUserData());
    apiClient->onReplyStored = [line = lifeline]
    {
        const juce::ScopedLock sl(line->lock);
        if (line->processor != nullptr)
            line->processor->APIAdaptorFinished();
    };
    // Not built yet: the content rescanner starts here once it exists.
}

InternalPlugin::~InternalPlugin()
{
    // Late for an effect whose members the threads reach (see shutdown()), but never skipped.
    shutdown();

    closeWindows();
    releaseModulation();
    if (isMasterProcessor())
        saveProductSettings();

    // The published parameters outlive this part of the object (juce::AudioProcessor deletes them).
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getMidiParam(i); p != nullptr && p->getOwnerListener() == &hostParamListener)
            p->setOwnerListener(nullptr);

    // Asynchronous callers holding a weak reference stop reaching us from here on.
    masterReference.clear();
}

//==================================================================================================
void InternalPlugin::markNextAsWrapped() noexcept
{
    nextIsWrapped = true;
}

void InternalPlugin::completeConstruction()
{
    if (constructionComplete.exchange(true) || shutDown.load())
        return;

    midiLearn.start();
    if (presetSearcher != nullptr)
        presetSearcher->scheduleDeepRefresh();

    // requestStateLoad holds the job under presetLock only while it sees the flag down.
    juce::ValueTree held;
    {
        const juce::ScopedLock sl(presetLock);
        held = std::exchange(heldLoadJob, {});
    }
    if (held.isValid())
        loadSaveThread->request(LoadSaveThread::loadState, held);
}

void InternalPlugin::shutdown()
{
    if (shutDown.exchange(true))
        return;

    // From here on no posted callback reaches the processor; one running now is waited for.
    {
        const juce::ScopedLock sl(lifeline->lock);
        lifeline->processor = nullptr;
    }
    midiLearn.stop();
    cancelPendingUpdate();
    {
        const juce::ScopedLock sl(presetLock);
        heldLoadJob = {};
    }
    sharedData->deregisterProcessor(this);
    stopWorkerThreads();
}

void InternalPlugin::callAsyncWhileAlive(std::function<void(InternalPlugin&)> call)
{
    juce::MessageManager::callAsync([line = lifeline, call = std::move(call)]
                                    {
                                        const juce::ScopedLock sl(line->lock);
                                        if (line->processor != nullptr)
                                            call(*line->processor); });
}

void InternalPlugin::closeWindows()
{
    if (!isMasterProcessor())
        return;
    // The floating panels live on the message thread; a host that deletes the processor elsewhere
    // has them closed there.
    if (juce::MessageManager::existsAndIsCurrentThread())
        EditorMakers::closeSettingsWindows();
    else
        juce::MessageManager::callAsync([]
                                        { EditorMakers::closeSettingsWindows(); });
}

void InternalPlugin::buildBaseParameters()
{
    enabledParam.setId("intPlugEnabled");
    makeSwitch(enabledParam, true);

    gainParam.setUnits("dB");
    gainParam.setSkewFactorFromMidPoint(gainMidDb);
    gainParam.setDefaultValue(0.0f, false);
    gainParam.setParamValue(0.0f);

    mixParam.setUnits("%");
    mixParam.setDefaultValue(1.0f, true);
    mixParam.setParamValue(100.0f);

    makeSwitch(liveParam, false);

    for (auto* p : {&enabledParam, &gainParam, &mixParam, &liveParam})
        addToAllMidiParams(p);
}

void InternalPlugin::takeLookIcons()
{
    for (auto* node : {&inputTap, &outputTap})
    {
        node->setIcons();
        node->loadTriggerIcons();
    }
    takeBaseParameterIcons();
}

void InternalPlugin::finishLookSetUp()
{
    MySharedData::finishStyleSheetSetUp();
    if (lookIconsPending.exchange(false))
        takeLookIcons();
}

void InternalPlugin::takeBaseParameterIcons()
{
    auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel());
    if (look == nullptr)
        return;

    const std::pair<MidiParam*, const juce::DrawablePath*> icons[] = {{&enabledParam, &look->powerIcon},
                                                                      {&liveParam, &look->boltIcon},
                                                                      {&mixParam, &look->bigCircleIcon},
                                                                      {&gainParam, &look->knobIcon}};
    for (const auto& [param, icon] : icons)
        if (auto* value = param->getParam())
            value->setIconPath(icon->getPath());
}

void InternalPlugin::addToAllMidiParams(MidiParam* param)
{
    if (param != nullptr)
        allMidiParams.addIfNotAlreadyThere(param);
}

//==================================================================================================
const juce::String InternalPlugin::getName() const
{
    return "Internal Plugin";
}

float InternalPlugin::getPlugVersion() const
{
    return 1.0f;
}

void InternalPlugin::fillInPluginDescription(juce::PluginDescription& description) const
{
    description.name = getName();
    description.descriptiveName = getName();
    description.pluginFormatName = "Internal";
    description.category = "Effect";
    description.manufacturerName = manufacturerName;
    description.version = juce::String(getPlugVersion());
    description.fileOrIdentifier = getName();
    description.uniqueId = INTERNAL_PLUGIN_TYPE;
    description.deprecatedUid = INTERNAL_PLUGIN_TYPE;
    description.isInstrument = false;
    description.numInputChannels = getTotalNumInputChannels();
    description.numOutputChannels = getTotalNumOutputChannels();
}

//==================================================================================================
void InternalPlugin::initParams()
{
    for (int i = 0; i < getNumParams(); ++i)
    {
        auto* p = getMidiParam(i);
        if (p == nullptr)
            continue;

        addToAllMidiParams(p);

        // Published already, or owned by someone else: not ours to publish.
        if (p->getParameterIndex() >= 0 || !ownsParam(i))
            continue;

        if (auto* released = releaseParamOwnership(i))
        {
            // juce::AudioProcessor owns it from here on. (AudioPluginInstance hides addParameter
            // for hosted plug-ins; ours are the framework's own parameters.)
            juce::AudioProcessor::addParameter(released);
            released->setOwnerListener(&hostParamListener);
        }
    }
}

void InternalPlugin::HostParamListener::parameterValueChanged(int hostIndex, float newValue)
{
    if (owner.isLoadingOrSaving())
        return;

    // Host index and array index agree unless the array holds entries that were never published.
    int index = hostIndex;
    auto* p = owner.getMidiParam(index);
    if (p == nullptr || p->getParameterIndex() != hostIndex)
    {
        index = -1;
        for (int i = 0; i < owner.getNumParams(); ++i)
            if (auto* candidate = owner.getMidiParam(i); candidate != nullptr && candidate->getParameterIndex() == hostIndex)
            {
                index = i;
                break;
            }
    }

    if (index >= 0)
        owner.parameterValueChanged(index, newValue);
}

void InternalPlugin::parameterValueChanged(int index, float value)
{
    juce::ignoreUnused(index, value);
    // Posting from an audio thread could block: the MIDI-learn handler's timer sends it instead.
    if (AudioThread::isCurrent())
        changeMessagePending.store(true, std::memory_order_release);
    else
        sendChangeMessage();
}

void InternalPlugin::valueChanged(juce::Value&)
{
}

void InternalPlugin::changeListenerCallback(juce::ChangeBroadcaster*)
{
    triggerAsyncUpdate();
}

void InternalPlugin::handleAsyncUpdate()
{
}

//==================================================================================================
void InternalPlugin::setAsMasterProcessor()
{
    master.store(true);
    masterProcessor = nullptr;

    callAsyncWhileAlive([](InternalPlugin& p)
                        { p.loadProductSettings(); });
}

void InternalPlugin::setPlayHead(juce::AudioPlayHead* newPlayHead)
{
    followedPlayHead.store(newPlayHead);
    if (newPlayHead != nullptr && newPlayHead != juce::AudioProcessor::getPlayHead())
        juce::AudioProcessor::setPlayHead(newPlayHead);
}

//==================================================================================================
void InternalPlugin::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return; // stays unprepared: the road leaves audio untouched until a usable rate comes

    const int blockSize = juce::jmax(1, maximumExpectedSamplesPerBlock);

    // A host prepares only a processor it has finished building.
    completeConstruction();

    {
        const juce::ScopedLock lock(prepareLock);
        prepared.store(false);

        setRateAndBufferSizeDetails(sampleRate, blockSize);
        preparedSampleRate.store((float) sampleRate);
        hostSampleRate = sampleRate;
        hostBlockSize = blockSize;
        hostChunkMs.store(1000.0 * blockSize / sampleRate);
        chunksAtPreparation.store(roadChunksRun.load());

        numRoadChannels = juce::jlimit(1, maxRoadChannels, juce::jmax(getTotalNumInputChannels(), getTotalNumOutputChannels()));

        // Polyphase IIR half-band filters: minimum phase, so the road reports no latency.
        oversamplingFactor = (isMasterProcessor() && sampleRate < oversamplingBelowRate) ? 2 : 1;
        if (oversamplingFactor > 1)
        {
            // JUCE's maximum-quality polyphase stage, with a stereo pair in the lanes of one register.
            oversampler = std::make_unique<HalfBandOversampler>(numRoadChannels);
            oversampler->initProcessing(blockSize);
        }
        else
        {
            oversampler.reset();
        }

        // A modulator joining a list meanwhile (a state applied on the load/save thread) is
        // prepared either before this, and then prepared again below, or after, at the new rate.
        std::optional<juce::ScopedLock> modulatorsHeld(std::in_place, modPreparationLock);
        internalSampleRate = sampleRate * oversamplingFactor;
        internalBlockSize = blockSize * oversamplingFactor;

        dryBuffer.setSize(numRoadChannels, internalBlockSize, false, true, false);
        dryBuffer.clear();
        dryLength = 0;
        rampScratch.assign((size_t) internalBlockSize, 0.0f);
        emptyMidi.clear();

        wetSmoothed.reset(internalSampleRate, mixSmoothingSeconds);
        updateWetTarget();
        wetSmoothed.setCurrentAndTargetValue(wetSmoothed.getTargetValue());

        gainRamp.reset(internalSampleRate, gainRampSeconds);
        const float gainTarget = applyingState.load() ? 0.0f : juce::Decibels::decibelsToGain(gainParam.getParamValue(), silenceDb);
        gainRamp.setCurrentAndTargetValue(gainTarget);
        outputSilenced.store(gainTarget == 0.0f && applyingState.load());

        inputTap.prepare(sampleRate, blockSize);
        outputTap.prepare(internalSampleRate, internalBlockSize);

        if (isMasterProcessor())
        {
            sharedData->setHostSampleRate(sampleRate);
            sharedData->setInternalSampleRateOfMaster(internalSampleRate);
        }

        prepareModulation(internalSampleRate, internalBlockSize);
        // Not held for the effect's own preparation, which may wait for its threads.
        modulatorsHeld.reset();
        prepareToPlay_internal(internalSampleRate, internalBlockSize);
        prepared.store(true);
    }

    if (!preparedOnce)
    {
        preparedOnce = true;
        if (loadDefaultPresetOnPrepare)
            postDefaultPresetLoad();
    }
}

void InternalPlugin::releaseResources()
{
}

void InternalPlugin::prepareToPlay_internal(double, int)
{
}

void InternalPlugin::processBlock_internal(juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
}

//==================================================================================================
void InternalPlugin::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    AudioThread::markCurrent();
    const AudioThread::ScopedBlock insideBlock;

    if (sharedData->noAudioProcessing.load(std::memory_order_relaxed))
        return;

    const juce::ScopedTryLock lock(prepareLock);
    if (!lock.isLocked() || !prepared.load())
        return;

    const int totalSamples = buffer.getNumSamples();
    for (int ch = getTotalNumInputChannels(); ch < juce::jmin(getTotalNumOutputChannels(), buffer.getNumChannels()); ++ch)
        buffer.clear(ch, 0, totalSamples);

    readMidi(midi);
    processMidiLearn(midi);

    const int channels = juce::jmin(buffer.getNumChannels(), numRoadChannels);
    if (channels <= 0 || totalSamples <= 0)
        return;

    // A host may send more than it announced: the road runs in pieces of the prepared size.
    for (int start = 0; start < totalSamples; start += hostBlockSize)
    {
        const int length = juce::jmin(hostBlockSize, totalSamples - start);
        juce::AudioBuffer<float> chunk(buffer.getArrayOfWritePointers(), channels, start, length);
        processChunk(chunk, start == 0 ? midi : emptyMidi);
    }
}

void InternalPlugin::processChunk(juce::AudioBuffer<float>& hostChunk, juce::MidiBuffer& midi)
{
    const int numHostSamples = hostChunk.getNumSamples();
    const int channels = hostChunk.getNumChannels();

    inputTap.processAudio(hostChunk);

    // The internal buffer: the oversampler's own buffer on an oversampled master, else the block.
    juce::dsp::AudioBlock<float> hostBlock(hostChunk);
    juce::AudioBuffer<float> upsampled;
    juce::AudioBuffer<float>* internal = &hostChunk;
    if (oversampler != nullptr)
    {
        auto up = oversampler->processSamplesUp(hostBlock);
        std::array<float*, maxRoadChannels> pointers{};
        for (int ch = 0; ch < channels; ++ch)
            pointers[(size_t) ch] = up.getChannelPointer((size_t) ch);
        upsampled.setDataToReferTo(pointers.data(), channels, (int) up.getNumSamples());
        internal = &upsampled;
    }
    const int numInternal = internal->getNumSamples();

    updateTransport(numHostSamples);

    const bool applying = applyingState.load();
    const bool modulates = (isMasterProcessor() || ownModulation.load()) && !applying;
    if (modulates)
    {
        refreshModulatorSnapshots();
        runModulators(*internal, midi);
    }

    const bool blends = blendsInRoad();
    updateWetTarget();

    // The dry copy, for the road's blend or the owner's mixToBuffer. A road that blends fully wet
    // with the mix at rest reads none; should the mix move before the blend, the blend has no
    // copy and the move starts with the next block.
    const bool fullyWet = blends && !wetSmoothed.isSmoothing() && wetSmoothed.getCurrentValue() >= 1.0f;
    dryLength = fullyWet ? 0 : juce::jmin(numInternal, dryBuffer.getNumSamples());
    for (int ch = 0; ch < juce::jmin(channels, dryBuffer.getNumChannels()); ++ch)
        dryBuffer.copyFrom(ch, 0, *internal, ch, 0, dryLength);
    // A blending processor that has faded fully to dry need not run its effect (unless it must go
    // on recording while it is not heard).
    const bool fullyBypassed = blends && !enabledIsOwnControl && !wetSmoothed.isSmoothing() && wetSmoothed.getCurrentValue() <= 0.0f;

    // While a state is applied the effect runs on until the gain ramp has faded it out (stopping it
    // at once would swap its sound for the dry signal mid-fade, a click), then rests until the
    // state is in.
    const bool effectRests = applying && outputSilenced.load();
    const bool effectRuns = !effectRests && !fullyBypassed;
    const SimpleLimiter* closing = effectRuns && isMasterProcessor() ? getClosingLimiter() : nullptr;
    const juce::uint32 closingCount = closing != nullptr ? closing->getProcessCount() : 0;
    if (effectRuns)
        processBlock_internal(*internal, midi);

    if (modulates)
        writeModulatedValues();

    // Whether the block is still what the effect left, and its closing limiter processed it.
    bool asTheEffectLeftIt = closing != nullptr && closing->getProcessCount() == closingCount + 1;
    if (blends && mixToBuffer(*internal))
        asTheEffectLeftIt = false;

    gainRamp.setTargetValue(applying ? 0.0f : juce::Decibels::decibelsToGain(gainParam.getParamValue(), silenceDb));
    // A ramp resting at unity multiplies by nothing.
    if (gainRamp.isSmoothing() || gainRamp.getCurrentValue() != 1.0f)
        asTheEffectLeftIt = false;
    gainRamp.applyGain(*internal, numInternal);
    outputSilenced.store(applying && !gainRamp.isSmoothing() && gainRamp.getCurrentValue() <= 0.0f);

    if (isMasterProcessor())
        limiter.process(*internal, asTheEffectLeftIt ? closing : nullptr);

    outputTap.processAudio(*internal);

    // The way down looks at every sample it writes; only a block it could not vouch for is read again.
    const bool knownFinite = oversampler != nullptr && oversampler->processSamplesDown(hostBlock);
    if (!knownFinite)
        recoverFromNonFiniteOutput(hostChunk);
    roadChunksRun.fetch_add(1, std::memory_order_relaxed);
}

bool InternalPlugin::mixToBuffer(juce::AudioBuffer<float>& block)
{
    updateWetTarget();

    const int numSamples = juce::jmin(block.getNumSamples(), dryLength, (int) rampScratch.size());
    const int channels = juce::jmin(block.getNumChannels(), dryBuffer.getNumChannels());
    if (numSamples <= 0 || channels <= 0)
        return false;

    if (!wetSmoothed.isSmoothing())
    {
        const float wet = wetSmoothed.getCurrentValue();
        if (wet >= 1.0f)
            return false;
        for (int ch = 0; ch < channels; ++ch)
        {
            if (wet <= 0.0f)
            {
                block.copyFrom(ch, 0, dryBuffer, ch, 0, numSamples);
            }
            else
            {
                block.applyGain(ch, 0, numSamples, wet);
                block.addFrom(ch, 0, dryBuffer, ch, 0, numSamples, 1.0f - wet);
            }
        }
        return true;
    }

    for (int i = 0; i < numSamples; ++i)
        rampScratch[(size_t) i] = wetSmoothed.getNextValue();

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* out = block.getWritePointer(ch);
        const auto* dry = dryBuffer.getReadPointer(ch);
        for (int i = 0; i < numSamples; ++i)
            out[i] = dry[i] + rampScratch[(size_t) i] * (out[i] - dry[i]);
    }
    return true;
}

void InternalPlugin::updateWetTarget() noexcept
{
    const bool enabled = enabledIsOwnControl || enabledParam.getParamValue() > 0.5f;
    const float mix = juce::jlimit(0.0f, 1.0f, mixParam.getParamValue() / 100.0f);
    wetSmoothed.setTargetValue((enabled && !applyingState.load()) ? mix : 0.0f);
}

void InternalPlugin::readMidi(const juce::MidiBuffer& midi)
{
    bool any = false;
    for (const auto metadata : midi)
    {
        any = true;
        // The raw bytes: building a juce::MidiMessage would allocate for a long system exclusive
        // message, and a truncated event is simply not a note.
        const auto* bytes = metadata.data;
        if (bytes == nullptr || metadata.numBytes < 1)
            continue;
        const int status = bytes[0];
        const int kind = status & 0xf0;
        if (kind < 0x80 || kind > 0xe0)
            continue; // system messages and stray data bytes carry no channel
        const auto bit = (uint16_t) (1u << (status & 0x0f));
        // A data byte with its top bit set is malformed: the event is dropped, not masked.
        if (metadata.numBytes < 3 || ((bytes[1] | bytes[2]) & 0x80) != 0)
            continue;
        const int data1 = bytes[1];
        const int data2 = bytes[2];

        if (kind == 0x90 && data2 > 0)
        {
            const auto before = heldNotes[(size_t) data1].fetch_or(bit);
            if ((before & bit) == 0)
                heldNoteCount.fetch_add(1);
        }
        else if (kind == 0x80 || kind == 0x90)
        {
            const auto before = heldNotes[(size_t) data1].fetch_and((uint16_t) ~bit);
            if ((before & bit) != 0)
                heldNoteCount.fetch_sub(1);
        }
        else if (kind == 0xb0 && (data1 == 120 || data1 == 123))
        {
            // All sound off / all notes off.
            for (auto& note : heldNotes)
            {
                const auto before = note.fetch_and((uint16_t) ~bit);
                if ((before & bit) != 0)
                    heldNoteCount.fetch_sub(1);
            }
        }
    }

    float activity = midiActivity.load(std::memory_order_relaxed) * 0.9f;
    if (activity < 0.1f)
        activity = 0.0f;
    if (any)
        activity = 1.0f;
    midiActivity.store(activity, std::memory_order_relaxed);
}

bool InternalPlugin::isNoteHeld(int noteNumber) const noexcept
{
    if (noteNumber < 0 || noteNumber > 127)
        return false;
    return heldNotes[(size_t) noteNumber].load(std::memory_order_relaxed) != 0;
}

void InternalPlugin::updateTransport(int numHostSamples)
{
    if (!isMasterProcessor())
        return;

    auto& transport = sharedData->playHead;
    if (followHostTransport.load())
    {
        if (auto* host = getCurrentPlayHead(); host != nullptr && host != &transport)
        {
            if (const auto position = host->getPosition())
            {
                transport.followHost(*position);
                return;
            }
        }
    }

    if (sharedData->mayAdvanceTransport(this))
        transport.advance(numHostSamples, hostSampleRate);
}

void InternalPlugin::recoverFromNonFiniteOutput(juce::AudioBuffer<float>& hostChunk)
{
    if (isFinite(hostChunk))
        return;

    // Silence this block and start the road's filters afresh so the next block is clean.
    hostChunk.clear();
    dryBuffer.clear();
    if (oversampler != nullptr)
        oversampler->reset();
}

bool InternalPlugin::isFinite(const juce::AudioBuffer<float>& hostChunk) noexcept
{
#if defined(__x86_64__)
    if (ovlin::cpu::hasAvx2())
    {
        for (int ch = 0; ch < hostChunk.getNumChannels(); ++ch)
            if (!allFiniteAvx2(hostChunk.getReadPointer(ch), hostChunk.getNumSamples()))
                return false;
        return true;
    }
#endif
    // x - x is 0 for every finite sample and NaN otherwise; sums of it cover the whole block. Eight
    // independent sums (in any order they stay 0 or NaN) let the compiler use vector lanes.
    constexpr int lanes = 8;
    float probes[lanes]{};
    for (int ch = 0; ch < hostChunk.getNumChannels(); ++ch)
    {
        const auto* data = hostChunk.getReadPointer(ch);
        const int n = hostChunk.getNumSamples();
        int i = 0;
        for (; i + lanes <= n; i += lanes)
            for (int j = 0; j < lanes; ++j)
                probes[j] += data[i + j] - data[i + j];
        for (; i < n; ++i)
            probes[0] += data[i] - data[i];
    }
    float probe = 0.0f;
    for (const float p : probes)
        probe += p;
    return probe == 0.0f;
}

//==================================================================================================
LockFreeQueue::Ptr InternalPlugin::getLockFreeQueue(int index)
{
    if (index < 0)
        return nullptr;

    const juce::ScopedLock lock(queueLock);
    auto& queue = scopeQueues[index];
    if (queue == nullptr)
    {
        queue = new LockFreeQueue();
        queue->setTotalSize(scopeQueueSize);
    }
    return queue;
}

//==================================================================================================
juce::AudioProcessorEditor* InternalPlugin::createEditor()
{
    finishLookSetUp();
    // The frame comes from the editors' library; without one (or without a native editor) the host
    // gets the generic editor: a wrapper may use what this returns unchecked.
    if (auto* component = createNativeUI())
    {
        if (auto* framed = EditorMakers::makeFrame(component, *this))
            return framed;
        delete component;
    }
    return new juce::GenericAudioProcessorEditor(*this);
}

juce::AudioProcessorEditor* InternalPlugin::createEditorFromMaker(int key)
{
    finishLookSetUp();
    if (auto* editor = EditorMakers::makeEditor(key, *this))
        return editor;
    return InternalPlugin::createEditor();
}

juce::String InternalPlugin::getFavorite(int slot)
{
    if (slot < 0)
        return {};
    return getSettings().getProperty("favorite" + juce::String(slot), juce::String()).toString();
}

void InternalPlugin::setFavorite(int slot, const juce::String& name)
{
    if (slot >= 0)
        setSetting("favorite" + juce::String(slot), name);
}

void InternalPlugin::setStatusMessage(const juce::String& message)
{
    const juce::SpinLock::ScopedLockType hold(statusLock);
    statusMessage = message;
}

juce::String InternalPlugin::getStatusMessage() const
{
    const juce::SpinLock::ScopedLockType hold(statusLock);
    return statusMessage;
}

void InternalPlugin::setProgress(float percent) noexcept
{
    progress.store(std::isfinite(percent) ? juce::jlimit(0.0f, 100.0f, percent) : 0.0f, std::memory_order_relaxed);
}

bool InternalPlugin::PingUsageStats()
{
    if (!isMasterProcessor() || usagePinged.exchange(true))
        return false;
    sendUsagePing();
    return true;
}

bool InternalPlugin::hasEditor() const
{
    return true;
}

juce::Component* InternalPlugin::createNativeUI()
{
    return nullptr;
}

juce::Component* InternalPlugin::getDebugView()
{
    return nullptr;
}

void InternalPlugin::loadScene(juce::ValueTree)
{
}

void InternalPlugin::saveScene(juce::ValueTree)
{
}

void InternalPlugin::loadAudio(juce::File)
{
}

void InternalPlugin::uploadAssets(bool)
{
}

//==================================================================================================
double InternalPlugin::getTailLengthSeconds() const
{
    return tailLengthSeconds;
}

bool InternalPlugin::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    if (in != out || (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo()))
        return false;

    // Further inputs (a sidechain) may be off, mono or stereo.
    for (int bus = 1; bus < layouts.inputBuses.size(); ++bus)
    {
        const auto set = layouts.inputBuses.getReference(bus);
        if (!set.isDisabled() && set != juce::AudioChannelSet::mono() && set != juce::AudioChannelSet::stereo())
            return false;
    }
    return true;
}

//==================================================================================================
void InternalPlugin::stopWorkerThreads()
{
    stopStateThreads();
    // Before the client goes; the cancelled request returns at once, so the wait is short.
    if (apiClient != nullptr)
        apiClient->stopConnection();
}

void InternalPlugin::sendUsagePing()
{
    juce::PluginDescription description;
    fillInPluginDescription(description);
    apiClient->pingUsageStats(getName(), description.version.getDoubleValue());
}

bool InternalPlugin::isClientDownloading() const
{
    return apiClient->isDownloading(juce::File());
}

bool InternalPlugin::isClientUploading() const
{
    return apiClient->uploading.load();
}
