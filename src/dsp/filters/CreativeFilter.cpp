#include "dsp/filters/CreativeFilter.h"

namespace
{
constexpr float minCutoffHz = 20.0f;
constexpr float maxCutoffHz = 20000.0f;
constexpr float minFadeTimeSeconds = 0.001f;
// Channel models get new values only when a control moved this far since the last values sent,
// so a ramp costs a coefficient update only every few samples.
constexpr float cutoffChangeHz = 1.0f;
constexpr float controlChange = 0.01f;

bool approximatelyEqual(float a, float b)
{
    const float diff = std::abs(a - b);
    return diff <= std::numeric_limits<float>::min() || diff <= std::numeric_limits<float>::epsilon() * std::max(std::abs(a), std::abs(b));
}

// The setter rule of a linear smoother: an (almost) unchanged target changes nothing, no ramp
// length jumps, otherwise a ramp from the current value starts.
void retarget(juce::SmoothedValue<float>& smoother, float target)
{
    if (approximatelyEqual(target, smoother.getTargetValue()))
        return;
    smoother.setTargetValue(target);
}

bool isNonFinite(float x) { return !std::isfinite(x); }
} // namespace

CreativeFilter::CreativeFilter()
{
    first = createTopology(defaultFilterTopology);
    second = createTopology(defaultFilterTopology);
    first->channelPosition = 0.0f;
    second->channelPosition = 1.0f;
    crossfadeBuffer.clear();
}

CreativeFilter::~CreativeFilter()
{
    collectGraveyard();
}

std::unique_ptr<FilterTopology> CreativeFilter::createTopology(FilterTopologyType type)
{
    return createFilterTopology((int) type);
}

//==============================================================================
CreativeFilter::ControlValues CreativeFilter::requestedTargets() const
{
    return {requestedCutoff.load(), requestedResonance.load(), requestedDrive.load(), requestedOrder.load()};
}

CreativeFilter::ControlValues CreativeFilter::smoothedTargets() const
{
    return {cutoff.getTargetValue(), resonance.getTargetValue(), drive.getTargetValue(), order.getTargetValue()};
}

void CreativeFilter::takeRequests()
{
    retarget(cutoff, requestedCutoff.load());
    retarget(resonance, requestedResonance.load());
    retarget(drive, requestedDrive.load());
    retarget(order, requestedOrder.load());

    if (snapRequested.exchange(false))
        snapSmoothers();
}

void CreativeFilter::snapSmoothers()
{
    for (auto* smoother : {&cutoff, &resonance, &drive, &order})
        smoother->setCurrentAndTargetValue(smoother->getTargetValue());
}

void CreativeFilter::applyTypeToChannels()
{
    const int type = requestedFilterType.load();
    if (type == appliedFilterType)
        return;

    appliedFilterType = type;
    for (auto* model : {first.get(), second.get()})
        if (model != nullptr)
            model->setFilterType((FilterType) type);
}

void CreativeFilter::sendToChannels(const ControlValues& values, bool bothChannels, bool settled)
{
    lastApplied = values;
    const bool full = settled && (values.resonance != lastFullyApplied.resonance || values.drive != lastFullyApplied.drive || values.order != lastFullyApplied.order);
    if (full)
        lastFullyApplied = values;

    for (auto* model : {first.get(), bothChannels ? second.get() : nullptr})
    {
        if (model == nullptr)
            continue;
        if (full)
            model->forceFullUpdate();
        model->setFilterParams(values.cutoff, values.resonance, values.drive, values.order);
    }
}

bool CreativeFilter::slowControlsSettled(bool buffered) const
{
    return !buffered && !resonance.isSmoothing() && !drive.isSmoothing() && !order.isSmoothing();
}

bool CreativeFilter::hasMoved(const ControlValues& v) const
{
    return std::abs(v.cutoff - lastApplied.cutoff) > cutoffChangeHz || std::abs(v.resonance - lastApplied.resonance) > controlChange || std::abs(v.drive - lastApplied.drive) > controlChange || std::abs(v.order - lastApplied.order) > controlChange;
}

//==============================================================================
void CreativeFilter::prepare(const juce::dsp::ProcessSpec& spec)
{
    // The rate and the pending models are what prepareSwap builds and replaces on other threads.
    const juce::ScopedLock swapScope(swapLock);

    if (std::isfinite(spec.sampleRate) && spec.sampleRate > 0.0)
        sampleRate = spec.sampleRate;
    preparedBlockSize = std::max(1, (int) spec.maximumBlockSize);

    const juce::dsp::ProcessSpec modelSpec{sampleRate, (juce::uint32) preparedBlockSize, spec.numChannels};
    for (auto* model : {first.get(), second.get()})
        if (model != nullptr)
            model->prepare(modelSpec);
    appliedFilterType = -1;
    applyTypeToChannels();

    const auto targets = requestedTargets();

    // A swap requested before this preparation (a scene loaded before the host prepared) was built
    // for the former rate: its models take this one, or they would play detuned once swapped in.
    for (auto* model : {pendingFirst.get(), pendingSecond.get()})
    {
        if (model == nullptr)
            continue;
        model->prepare(modelSpec);
        model->reset();
        model->setFilterType((FilterType) requestedFilterType.load());
        model->forceFullUpdate();
        model->setFilterParams(targets.cutoff, targets.resonance, targets.drive, targets.order);
    }
    pendingValues = targets;

    {
        const juce::ScopedLock lock(displayLock);
        if (display == nullptr || std::abs(displaySampleRate - sampleRate) > 0.5)
        {
            display = makePreparedModel(swapPending.load() ? pendingModelNumber.load() : currentModelNumber.load(), 0.0f, targets);
            displaySampleRate = sampleRate;
        }
        displaySeenVersion = displayVersion.load();
        ++displayEpoch;
    }

    crossfadeBuffer.setSize(std::max(2, (int) spec.numChannels), preparedBlockSize);
    crossfadeBuffer.clear();

    const float fade = fadeTime.load();
    crossfadeIncrement = fade > 0.0f ? (float) (1.0 / (fade * sampleRate)) : 1.0f;

    cutoff.reset(sampleRate, cutoffRampSeconds);
    resonance.reset(sampleRate, cutoffRampSeconds);
    drive.reset(sampleRate, driveRampSeconds);
    order.reset(sampleRate, driveRampSeconds);

    cutoff.setCurrentAndTargetValue(targets.cutoff);
    resonance.setCurrentAndTargetValue(targets.resonance);
    drive.setCurrentAndTargetValue(targets.drive);
    order.setCurrentAndTargetValue(targets.order);
    snapRequested = false;

    lastFullyApplied = {-1.0f, -1.0e9f, -1.0e9f, -1.0e9f};
    sendToChannels(targets, true, true);
}

void CreativeFilter::reset()
{
    takeRequests();
    snapSmoothers();
    applyTypeToChannels();

    for (auto* model : {first.get(), second.get()})
        if (model != nullptr)
            model->reset();

    lastFullyApplied = {-1.0f, -1.0e9f, -1.0e9f, -1.0e9f};
    sendToChannels(smoothedTargets(), true, true);
}

void CreativeFilter::updateAllParameters()
{
    sendToChannels({cutoff.getCurrentValue(), resonance.getCurrentValue(), drive.getCurrentValue(), order.getCurrentValue()}, true, slowControlsSettled(false));
}

void CreativeFilter::updateDisplayFilters(float newCutoff, float newResonance, float newDrive, float newOrder)
{
    const juce::ScopedLock lock(displayLock);
    if (display == nullptr)
        return;

    display->forceFullUpdate();
    display->setFilterParams(newCutoff, newResonance, newDrive, newOrder);
    displayApplied = {newCutoff, newResonance, newDrive, newOrder};
    ++displayEpoch;
    // Older values from the audio thread must not overwrite these.
    displaySeenVersion = displayVersion.load() & ~1u;
}

//==============================================================================
void CreativeFilter::setCutoff(float hz)
{
    if (isNonFinite(hz))
        return;
    requestedCutoff = juce::jlimit(minCutoffHz, maxCutoffHz, hz);
}

void CreativeFilter::setResonance(float value)
{
    if (!isNonFinite(value))
        requestedResonance = value;
}

void CreativeFilter::setDrive(float value)
{
    if (!isNonFinite(value))
        requestedDrive = value;
}

void CreativeFilter::setOrder(float value)
{
    if (!isNonFinite(value))
        requestedOrder = value;
    curveDirty = true;
}

void CreativeFilter::snapControlsToTargets()
{
    snapRequested = true;
}

void CreativeFilter::setFilterType(FilterType type)
{
    requestedFilterType = (int) type;

    const juce::ScopedLock lock(displayLock);
    if (display != nullptr)
    {
        display->setFilterType(type);
        ++displayEpoch;
    }
}

void CreativeFilter::setFadeTime(float seconds)
{
    if (isNonFinite(seconds))
        return;

    const float fade = std::max(seconds, minFadeTimeSeconds);
    fadeTime = fade;
    if (sampleRate > 0.0)
        crossfadeIncrement = (float) (1.0 / (sampleRate * fade));
}

void CreativeFilter::setAudioModBuffers(const float* cutoffValues, const float* resonanceValues, const float* driveValues,
                                        const float* orderValues, int numSamples)
{
    cutoffBuffer = cutoffValues;
    resonanceBuffer = resonanceValues;
    driveBuffer = driveValues;
    orderBuffer = orderValues;
    modBufferLength = std::max(0, numSamples);
}

//==============================================================================
void CreativeFilter::setTopology(FilterTopologyType type)
{
    const int number = (int) type;
    if (number < 0 || number >= numFilterTopologies)
        return;
    if (number != pendingModelNumber.load())
        pendingModelNumber = number;
}

std::unique_ptr<FilterTopology> CreativeFilter::makePreparedModel(int number, float position, const ControlValues& values) const
{
    auto model = createTopology((FilterTopologyType) number);
    model->prepare({sampleRate, (juce::uint32) preparedBlockSize, 2});
    model->reset();
    model->channelPosition = position;
    model->setFilterType((FilterType) requestedFilterType.load());
    model->forceFullUpdate();
    model->setFilterParams(values.cutoff, values.resonance, values.drive, values.order);
    return model;
}

void CreativeFilter::requestTopology(FilterTopologyType type)
{
    if ((int) type < 0 || (int) type >= numFilterTopologies)
        type = cleanSVF;

    const juce::ScopedLock swapScope(swapLock);
    setTopology(type);
    prepareSwap(type);
    swapPending = true;
    curveDirty = true;
}

void CreativeFilter::prepareSwap(FilterTopologyType type)
{
    const juce::ScopedLock swapScope(swapLock);

    // Take back a swap the audio thread has not picked up yet, and wait for one it is taking over
    // right now, so the pending slots are ours alone. Until the new models are complete the audio
    // thread leaves the flag alone, also when a caller raises it meanwhile outside the lock.
    buildingPending = true;
    swapPending = false;
    while (swapInProgress.load())
        juce::Thread::yield();

    collectGraveyard();

    // The factory makes a CleanSVF of numbers it does not know; the band then reports it as one.
    const int number = ((int) type >= 0 && (int) type < numFilterTopologies) ? (int) type : (int) cleanSVF;
    const auto targets = requestedTargets();
    pendingFirst = makePreparedModel(number, 0.0f, targets);
    pendingSecond = makePreparedModel(number, 1.0f, targets);
    pendingValues = targets;
    pendingBuiltModel = number;
    buildingPending = false;

    auto newDisplay = makePreparedModel(number, 0.0f, targets);
    const juce::ScopedLock lock(displayLock);
    std::swap(display, newDisplay);
    displaySampleRate = sampleRate;
    displaySeenVersion = displayVersion.load() & ~1u;
    ++displayEpoch;
}

void CreativeFilter::performTopologySwap(FilterTopologyType type)
{
    // A raised flag without prepared models has nothing to install.
    if (pendingFirst == nullptr || pendingSecond == nullptr)
        return;

    previousModelNumber = currentModelNumber.load();
    currentModelNumber = (int) type;

    const auto filterType = (FilterType) requestedFilterType.load();

    bury(std::move(retiredFirst));
    retiredFirst = std::move(first);
    first = std::move(pendingFirst);
    first->setFilterType(filterType);

    bury(std::move(retiredSecond));
    retiredSecond = std::move(second);
    second = std::move(pendingSecond);
    second->setFilterType(filterType);
    appliedFilterType = (int) filterType;

    // The new models were built at the targets: the controls jump there with them, under the fade.
    snapSmoothers();
    lastApplied = pendingValues;
    lastFullyApplied = pendingValues;

    curveDirty = true;
    publishDisplayTargets();
    crossfadePosition = 0.0f;
}

void CreativeFilter::beginBlock()
{
    // Announced before looking at the flags, so that prepareSwap either sees this hand-over and
    // waits for it, or is seen building and the swap waits for the next block.
    swapInProgress = true;
    if (!buildingPending.load() && swapPending.exchange(false))
        performTopologySwap((FilterTopologyType) pendingBuiltModel.load());
    swapInProgress = false;

    applyTypeToChannels();
    takeRequests();
}

//==============================================================================
void CreativeFilter::process(const juce::dsp::ProcessContextReplacing<float>& context)
{
    juce::ScopedNoDenormals noDenormals;

    auto& block = context.getOutputBlock();
    const int numSamples = (int) block.getNumSamples();
    const int numChannels = (int) block.getNumChannels();

    beginBlock();

    // A block of no samples still takes the new controls.
    if (numChannels == 0 || numSamples == 0)
    {
        setAudioModBuffers(nullptr, nullptr, nullptr, nullptr, 0);
        return;
    }

    float* left = block.getChannelPointer(0);
    float* right = numChannels >= 2 ? block.getChannelPointer(1) : nullptr;

    // Fades from the retired models also when the new ones are of the same model: their states
    // start from zero, and a jump there would click.
    if (crossfadePosition < 1.0f && retiredFirst != nullptr)
    {
        processCrossfade(left, right, numSamples);
        return;
    }

    if (numChannels == 1)
    {
        processMono(left, numSamples);
        return;
    }

    filterBlock(left, right, numSamples, true);

    if (numSamples > 0 && (isNonFinite(left[numSamples - 1]) || isNonFinite(right[numSamples - 1])))
    {
        juce::FloatVectorOperations::clear(left, numSamples);
        juce::FloatVectorOperations::clear(right, numSamples);
    }

    finishBlock();
}

void CreativeFilter::processMono(float* samples, int numSamples)
{
    juce::ScopedNoDenormals noDenormals;

    beginBlock();

    if (crossfadePosition < 1.0f && retiredFirst != nullptr)
    {
        processMonoCrossfade(samples, numSamples);
        setAudioModBuffers(nullptr, nullptr, nullptr, nullptr, 0);
        return;
    }

    filterBlock(samples, nullptr, numSamples, false);

    if (numSamples > 0 && isNonFinite(samples[numSamples - 1]))
        juce::FloatVectorOperations::clear(samples, numSamples);

    finishBlock();
}

void CreativeFilter::filterBlock(float* left, float* right, int numSamples, bool sendSkippedValues)
{
    const bool stereo = right != nullptr;
    const bool anyBuffer = cutoffBuffer != nullptr || resonanceBuffer != nullptr || driveBuffer != nullptr || orderBuffer != nullptr;

    auto runSegment = [&](int start, int end)
    {
        if (end <= start)
            return;
        first->processBlock(left + start, end - start);
        if (stereo)
            second->processBlock(right + start, end - start);
    };

    if (!anyBuffer && !cutoff.isSmoothing() && !resonance.isSmoothing() && !drive.isSmoothing() && !order.isSmoothing())
    {
        // Controls at rest: one change test for the whole block, and both channels in one pass
        // where the model can compute them side by side.
        const auto values = smoothedTargets();
        if (numSamples > 0 && hasMoved(values))
            sendToChannels(values, stereo, true);
        if (stereo && stereoPairing)
            first->processStereoBlock(*second, left, right, numSamples);
        else
            runSegment(0, numSamples);
    }
    else
    {
        // Runs of samples that share control values go through the models in one call each.
        int runStart = 0;
        for (int i = 0; i < numSamples; ++i)
        {
            const bool buffered = i < modBufferLength;
            ControlValues values;
            values.cutoff = buffered && cutoffBuffer != nullptr ? cutoffBuffer[i] : cutoff.getNextValue();
            values.resonance = buffered && resonanceBuffer != nullptr ? resonanceBuffer[i] : resonance.getNextValue();
            values.drive = buffered && driveBuffer != nullptr ? driveBuffer[i] : drive.getNextValue();
            values.order = buffered && orderBuffer != nullptr ? orderBuffer[i] : order.getNextValue();

            if (hasMoved(values))
            {
                runSegment(runStart, i);
                runStart = i;
                const bool slowBuffered = buffered && (resonanceBuffer != nullptr || driveBuffer != nullptr || orderBuffer != nullptr);
                sendToChannels(values, stereo, slowControlsSettled(slowBuffered));
            }
        }
        runSegment(runStart, numSamples);
    }

    if (anyBuffer)
    {
        if (cutoffBuffer != nullptr)
            cutoff.skip(numSamples);
        if (resonanceBuffer != nullptr)
            resonance.skip(numSamples);
        if (driveBuffer != nullptr)
            drive.skip(numSamples);
        if (orderBuffer != nullptr)
            order.skip(numSamples);

        if (sendSkippedValues)
            sendToChannels({cutoff.getCurrentValue(), resonance.getCurrentValue(), drive.getCurrentValue(), order.getCurrentValue()}, stereo, slowControlsSettled(false));
    }
}

void CreativeFilter::finishBlock()
{
    publishDisplayTargets();
    curveDirty = true;
    setAudioModBuffers(nullptr, nullptr, nullptr, nullptr, 0);
}

void CreativeFilter::processCrossfade(float* left, float* right, int numSamples)
{
    juce::ScopedNoDenormals noDenormals;

    const bool stereo = right != nullptr;
    const int capacity = crossfadeBuffer.getNumSamples();
    const float increment = crossfadeIncrement.load();

    // The fade works through the buffer's capacity at a time, so a block longer than the prepared
    // size needs no allocation on the audio thread.
    for (int offset = 0; offset < numSamples; offset += capacity)
    {
        const int n = std::min(capacity, numSamples - offset);
        float* oldLeft = crossfadeBuffer.getWritePointer(0);
        float* oldRight = crossfadeBuffer.getWritePointer(1);

        juce::FloatVectorOperations::copy(oldLeft, left + offset, n);
        retiredFirst->processBlock(oldLeft, n);
        first->processBlock(left + offset, n);

        if (stereo)
        {
            juce::FloatVectorOperations::copy(oldRight, right + offset, n);
            if (retiredSecond != nullptr)
                retiredSecond->processBlock(oldRight, n);
            second->processBlock(right + offset, n);
        }

        for (int k = 0; k < n; ++k)
        {
            const float e = std::min(crossfadePosition, 1.0f);
            left[offset + k] = (1.0f - e) * oldLeft[k] + e * left[offset + k];
            if (stereo)
                right[offset + k] = (1.0f - e) * oldRight[k] + e * right[offset + k];
            crossfadePosition += increment;
        }
    }

    if (crossfadePosition >= 1.0f)
    {
        crossfadePosition = 1.0f;
        previousModelNumber = currentModelNumber.load();
        bury(std::move(retiredFirst));
        bury(std::move(retiredSecond));
    }

    // Buffers set for this block must not be read in a later one.
    setAudioModBuffers(nullptr, nullptr, nullptr, nullptr, 0);
}

void CreativeFilter::processMonoCrossfade(float* samples, int numSamples)
{
    const float increment = crossfadeIncrement.load();
    for (int offset = 0; offset < numSamples; offset += monoScratchSize)
    {
        const int n = std::min(monoScratchSize, numSamples - offset);
        float* block = samples + offset;
        std::copy(block, block + n, monoScratch.begin());
        retiredFirst->processBlock(monoScratch.data(), n);
        first->processBlock(block, n);

        for (int k = 0; k < n; ++k)
        {
            const float e = std::min(crossfadePosition, 1.0f);
            block[k] = (1.0f - e) * monoScratch[(size_t) k] + e * block[k];
            crossfadePosition += increment;
        }
    }

    // One channel of a band may still be fading on the other path: the retired models stay.
    if (crossfadePosition >= 1.0f)
        crossfadePosition = 1.0f;
}

//==============================================================================
void CreativeFilter::publishDisplayTargets()
{
    const auto values = smoothedTargets();
    const auto version = displayVersion.load(std::memory_order_relaxed);
    displayVersion.store(version + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    displayCutoff.store(values.cutoff, std::memory_order_relaxed);
    displayResonance.store(values.resonance, std::memory_order_relaxed);
    displayDrive.store(values.drive, std::memory_order_relaxed);
    displayOrder.store(values.order, std::memory_order_relaxed);
    displayRamping.store(cutoff.isSmoothing() || resonance.isSmoothing() || drive.isSmoothing() || order.isSmoothing(), std::memory_order_relaxed);
    displayVersion.store(version + 2, std::memory_order_release);
}

void CreativeFilter::syncDisplayWithAudio() const
{
    // Called under displayLock, with a display model.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const auto before = displayVersion.load(std::memory_order_acquire);
        if (before == displaySeenVersion)
            return;
        if ((before & 1u) != 0)
            continue;

        const float c = displayCutoff.load(std::memory_order_relaxed);
        const float r = displayResonance.load(std::memory_order_relaxed);
        const float d = displayDrive.load(std::memory_order_relaxed);
        const float o = displayOrder.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (displayVersion.load(std::memory_order_relaxed) != before)
            continue;

        display->forceFullUpdate();
        display->setFilterParams(c, r, d, o);
        displaySeenVersion = before;
        // The audio thread publishes at every block; only new values make a new state.
        const std::array<float, 4> applied{{c, r, d, o}};
        if (applied != displayApplied)
        {
            displayApplied = applied;
            ++displayEpoch;
        }
        return;
    }
}

float CreativeFilter::getMagnitudeForFrequency(float frequency, float sampleRateForQuery) const
{
    {
        const juce::ScopedLock lock(displayLock);
        if (display != nullptr)
        {
            syncDisplayWithAudio();
            return display->getMagnitudeForFrequency(frequency, sampleRateForQuery);
        }
    }

    // Only before prepare, while no audio runs. No block has told the channel models the type or
    // the controls yet, so a model of the requested number, type and controls answers instead.
    const juce::ScopedLock lock(displayLock);
    const int number = swapPending.load() ? pendingModelNumber.load() : currentModelNumber.load();
    const int type = requestedFilterType.load();
    const auto targets = requestedTargets();
    if (preview == nullptr || previewNumber != number)
    {
        preview = makePreparedModel(number, 0.0f, targets);
        previewNumber = number;
    }
    else if (type != previewType || targets.cutoff != previewValues.cutoff || targets.resonance != previewValues.resonance || targets.drive != previewValues.drive || targets.order != previewValues.order)
    {
        preview->setFilterType((FilterType) type);
        preview->forceFullUpdate();
        preview->setFilterParams(targets.cutoff, targets.resonance, targets.drive, targets.order);
    }
    previewType = type;
    previewValues = targets;
    return preview->getMagnitudeForFrequency(frequency, sampleRateForQuery);
}

juce::uint64 CreativeFilter::getDisplayStateKey() const
{
    const juce::ScopedLock lock(displayLock);
    if (display == nullptr)
        return 0;
    syncDisplayWithAudio();
    return displayEpoch;
}

FilterTopology::ParamMeta CreativeFilter::getParamMeta(int slot) const
{
    // Built from the model number rather than read from a channel model, which the audio thread
    // may retire and free at any time.
    const int number = swapPending.load() ? pendingModelNumber.load() : currentModelNumber.load();
    return getParamMetaForType(slot, (FilterTopologyType) number, getFilterType());
}

FilterTopology::ParamMeta CreativeFilter::getParamMetaForType(int slot, FilterTopologyType type, FilterType filterTypeToDescribe) const
{
    const auto model = createTopology(type);
    if (model == nullptr)
        return {};
    return model->getParamMetaForType(slot, (int) filterTypeToDescribe);
}

//==============================================================================
void CreativeFilter::bury(std::unique_ptr<FilterTopology> model)
{
    if (model == nullptr)
        return;

    for (auto& slot : graveyard)
    {
        FilterTopology* expected = nullptr;
        if (slot.compare_exchange_strong(expected, model.get(), std::memory_order_release, std::memory_order_relaxed))
        {
            model.release();
            return;
        }
    }
    // Every slot full (no prepareSwap has collected for several swaps): freeing here is the
    // lesser harm.
}

void CreativeFilter::collectGraveyard()
{
    for (auto& slot : graveyard)
        delete slot.exchange(nullptr, std::memory_order_acquire);
}
