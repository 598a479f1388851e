/*
 * Applies a strip's gain to a block in place, then feeds its meters and scope from the result. The
 * four parameters give a target gain per channel, and processAudio() moves the gain remembered
 * from the last block towards it. Readers switch the later stages on: a level getter sets the
 * metering flag and getLockFreeQueue() publishes a queue pointer, and processAudio() skips
 * whatever nobody has asked for. Gains, phases and running meters are plain members, so prepare()
 * must not overlap processAudio().
 */
#include "framework/AudioNode.h"

#include "framework/MySharedData.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

namespace
{
void makeSwitch(MidiParam& p)
{
    p.setWholeNumbers(true);
    p.setButtonMode(1);
    p.setDefaultValue(0.0f, true);
}
} // namespace

// Walks the members without a lock, on the audio thread too, which is why the list has to be
// settled beforehand. Null entries are passed over.
bool AudioNode::SoloGroup::anySoloed() const
{
    for (auto* node : members)
        if (node != nullptr && node->soloParam.getParamValue() > 0.5f)
            return true;
    return false;
}

AudioNode::AudioNode(juce::String name)
    : volumeParam("Volume", juce::NormalisableRange<float>(volumeMinDb, volumeMaxDb)),
      panParam("Pan", juce::NormalisableRange<float>(-1.0f, 1.0f)),
      muteParam("Mute", juce::NormalisableRange<float>(0.0f, 1.0f)),
      soloParam("Solo", juce::NormalisableRange<float>(0.0f, 1.0f)),
      nodeName(std::move(name))
{
    volumeParam.setUnits("dB");
    volumeParam.setSkewFactorFromMidPoint(volumeMidDb);
    volumeParam.setDefaultValue(0.0f, false);
    volumeParam.setParamValue(0.0f);

    panParam.setDefaultValue(0.0f, false);
    panParam.setParamValue(0.0f);

    makeSwitch(muteParam);
    makeSwitch(soloParam);

    for (auto& level : rmsLevel)
        level.store(0.0f);
    for (auto& level : peakLevel)
        level.store(0.0f);
    for (auto& q : queues)
        q.store(nullptr);
    // Comes last because it reads the parameters set up above. A strip processed without prepare()
    // then starts on its target instead of rising from 0.
    for (int ch = 0; ch < numMeteredChannels; ++ch)
        currentGain[(size_t) ch] = computeTargetGain(ch);
}

AudioNode::~AudioNode() = default;

void AudioNode::prepare(double newSampleRate, int maximumBlockSize)
{
    juce::ignoreUnused(maximumBlockSize);
    // The negated comparison turns away NaN as well; a refused rate leaves the earlier preparation
    // in force.
    if (!(newSampleRate > 0.0) || !std::isfinite(newSampleRate))
        return;

    // Rounded to a whole step: 48000 / 11025 = 4.35 keeps every 4th sample, 96000 / 11025 = 8.7
    // every 9th. Rates below the scope's own still give 1.
    decimation = juce::jmax(1, (int) std::lround(newSampleRate / scopeRateHz));

    const int window = juce::jmax(1, (int) std::lround(meterWindowSeconds * newSampleRate));
    for (auto& meter : rms)
    {
        meter.setWinSize(window);
        meter.clear();
    }

    // Jumps straight to the targets, so the first block after preparation has no fade, and
    // restarts the scope's sample count.
    for (int ch = 0; ch < numMeteredChannels; ++ch)
    {
        currentGain[(size_t) ch] = computeTargetGain(ch);
        decimationPhase[(size_t) ch] = 0;
    }

    sampleRate.store(newSampleRate);
}

// The Volume range ends at -80 dB, which still gives 10^-4 = 0.0001; an exact 0 needs a value at
// or below the silence threshold.
float AudioNode::volumeGain(float db) noexcept
{
    return db <= silenceDb ? 0.0f : std::pow(10.0f, db / 20.0f);
}

float AudioNode::computeTargetGain(int channel) const
{
    return targetGainWith(channel, volumeGain(volumeParam.getParamValue()));
}

float AudioNode::targetGainWith(int channel, float gain) const
{
    if (muteParam.getParamValue() > 0.5f)
        gain = 0.0f;

    // The node's own Solo is tested before the group is walked, so a soloed strip skips the walk.
    // Solo does not override Mute, which has already set the gain to 0.
    if (auto* group = soloGroup.load(); group != nullptr && soloParam.getParamValue() <= 0.5f && group->anySoloed())
        gain = 0.0f;

    // Balance: the far side fades out, the near side stays at unity, so the centre is transparent.
    const float pan = juce::jlimit(-1.0f, 1.0f, panParam.getParamValue());
    // Pan 0.5 gives the left channel 1 - 0.5 = 0.5, while the right channel's 1.5 is clamped to 1.
    // Any other channel number, -1 included, passes through unpanned.
    if (channel == 0)
        gain *= juce::jlimit(0.0f, 1.0f, 1.0f - pan);
    else if (channel == 1)
        gain *= juce::jlimit(0.0f, 1.0f, 1.0f + pan);

    return gain;
}

void AudioNode::processAudio(juce::AudioBuffer<float>& buffer)
{
    double rate = sampleRate.load(std::memory_order_relaxed);
    if (rate <= 0.0)
    {
        // A strip its owner never prepared follows the process's internal rate, with the meter
        // window and scope decimation it was built with.
        rate = sharedData->getInternalSampleRate();
        if (rate <= 0.0)
            return;
    }
    // At 48 kHz this is 1 / 480, about 0.0021 per sample, so a change from 1 to 0.5 takes about
    // 240 samples.
    const float maxGainStep = (float) (1.0 / (gainSlewSeconds * rate));

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    const bool mono = numChannels == 1;

    // The volume's gain is worked out again only when the volume moved.
    if (const float db = volumeParam.getParamValue(); !(db == audioVolumeDb))
    {
        // The remembered level starts as NaN, which equals nothing, so the first block computes
        // the gain.
        audioVolumeDb = db;
        audioVolumeGain = volumeGain(db);
    }

    for (int ch = 0; ch < juce::jmin(numChannels, numMeteredChannels); ++ch)
    {
        // A mono strip is not panned.
        const float target = targetGainWith(mono ? -1 : ch, audioVolumeGain);
        float g = currentGain[(size_t) ch];
        auto* data = buffer.getWritePointer(ch);

        // Exact equality is reliable here because the ramp below ends by assigning the target
        // itself. A settled gain of 1 leaves the samples untouched.
        if (g == target)
        {
            if (g != 1.0f)
                juce::FloatVectorOperations::multiply(data, g, numSamples);
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const float diff = target - g;
                // A remaining difference within one step lands on the target, so the ramp cannot
                // overshoot and swing around it.
                g = std::abs(diff) <= maxGainStep ? target : g + std::copysign(maxGainStep, diff);
                data[i] *= g;
            }
        }
        currentGain[(size_t) ch] = g;
    }

    // Channels past the metered pair follow the last metered gain.
    for (int ch = numMeteredChannels; ch < numChannels; ++ch)
        juce::FloatVectorOperations::multiply(buffer.getWritePointer(ch), currentGain[numMeteredChannels - 1], numSamples);

    // An empty block has nothing to measure, and with no channels the clamped index below would be
    // -1.
    if (numChannels == 0 || numSamples == 0)
        return;

    if (meteringWanted.load(std::memory_order_relaxed))
    {
        for (int ch = 0; ch < numMeteredChannels; ++ch)
        {
            // A mono block feeds its one channel to both meters, so the mean and the larger of the
            // two stay meaningful.
            const auto* data = buffer.getReadPointer(juce::jmin(ch, numChannels - 1));
            rms[(size_t) ch].addSamples(data, numSamples);
            rmsLevel[(size_t) ch].store(rms[(size_t) ch].getCurrentRMS(), std::memory_order_relaxed);
            peakLevel[(size_t) ch].store(rms[(size_t) ch].getCurrentPeak(), std::memory_order_relaxed);
        }
    }

    for (int ch = 0; ch < numMeteredChannels; ++ch)
    {
        // The acquire pairs with the release in getLockFreeQueue(): a pointer seen here leads to a
        // queue whose size is already set.
        auto* queue = queues[(size_t) ch].load(std::memory_order_acquire);
        if (queue == nullptr)
            continue;

        // Every decimation-th sample, from the one at which the phase comes round to 0 (a phase
        // left past the decimation comes round with the next sample).
        const auto* data = buffer.getReadPointer(juce::jmin(ch, numChannels - 1));
        const int step = juce::jmax(1, decimation);
        const int phase = juce::jmin(decimationPhase[(size_t) ch], step - 1);
        int count = 0;
        // The phase counts samples since the last one kept, modulo the step. With step 4 and phase
        // 0, ten samples yield 0, 4 and 8 and leave phase 2; the next block starts at 4 - 2 = 2,
        // keeping the spacing even across blocks.
        for (int i = phase == 0 ? 0 : step - phase; i < numSamples; i += step)
        {
            scopeScratch[(size_t) count++] = data[i];
            // The scratch array is handed over each time it fills, so block length is not limited
            // by its size.
            if (count == scopeScratchSize)
            {
                queue->writeTo(scopeScratch.data(), count);
                count = 0;
            }
        }
        if (count > 0)
            queue->writeTo(scopeScratch.data(), count);
        decimationPhase[(size_t) ch] = (int) (((juce::int64) phase + numSamples) % step);
    }
}

// The first call may return a level from before metering ran, since it only sets the flag; fresh
// values follow from the next processed block. Nothing clears the flag again.
float AudioNode::getOutputLevel(int channel)
{
    meteringWanted.store(true, std::memory_order_relaxed);
    if (channel == -1)
        return 0.5f * (rmsLevel[0].load(std::memory_order_relaxed) + rmsLevel[1].load(std::memory_order_relaxed));
    if (channel < 0 || channel >= numMeteredChannels)
        return 0.0f;
    return rmsLevel[(size_t) channel].load(std::memory_order_relaxed);
}

float AudioNode::getPeakLevel(int channel)
{
    meteringWanted.store(true, std::memory_order_relaxed);
    if (channel == -1)
        return juce::jmax(peakLevel[0].load(std::memory_order_relaxed), peakLevel[1].load(std::memory_order_relaxed));
    if (channel < 0 || channel >= numMeteredChannels)
        return 0.0f;
    return peakLevel[(size_t) channel].load(std::memory_order_relaxed);
}

LockFreeQueue::Ptr AudioNode::getLockFreeQueue(int channel)
{
    if (channel < 0 || channel >= numMeteredChannels)
        return nullptr;

    // Serialises readers so that two first calls cannot make two queues for one channel; the audio
    // thread does not take this lock.
    const juce::SpinLock::ScopedLockType lock(queueCreationLock);
    auto& owner = queueOwners[(size_t) channel];
    if (owner == nullptr)
    {
        owner = new LockFreeQueue();
        owner->setTotalSize(scopeQueueSize);
        // Published only after sizing. The owner entry is not replaced afterwards, so the raw
        // pointer stays valid for the node's life.
        queues[(size_t) channel].store(owner.get(), std::memory_order_release);
    }
    return owner;
}

void AudioNode::setIcons()
{
    auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel());
    if (look == nullptr)
        return;
    muteIcon = look->slashedCircleRedIcon.getPath();
}

void AudioNode::loadTriggerIcons()
{
    auto* look = dynamic_cast<StyleSheet*>(&juce::LookAndFeel::getDefaultLookAndFeel());
    if (look == nullptr)
        return;
    soloColour = look->findColour(StyleSheet::yellowColourId);
    muteColour = look->findColour(StyleSheet::lightBlueColourId);
}
