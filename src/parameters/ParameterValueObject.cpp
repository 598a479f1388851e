#include "parameters/ParameterValueObject.h"

#include "parameters/AudioThread.h"
#include "parameters/MidiParam.h"

#include <algorithm>

ParameterValueObject::ParameterValueObject(juce::NormalisableRange<float> range)
{
    for (int type = 0; type < numQuantSets; ++type)
    {
        ownedRanges[(size_t) type] = std::make_unique<const RangesSnapshot>(Ranges{range, range});
        publishedRanges[(size_t) type].store(ownedRanges[(size_t) type].get(), std::memory_order_release);
        ownedUnits[(size_t) type] = std::make_unique<const juce::String>();
        publishedUnits[(size_t) type].store(ownedUnits[(size_t) type].get(), std::memory_order_release);
    }

    plainValue = range.start;
    modulatedValue = range.start;

    enabledValue.addListener(this);
    holdValue.addListener(this);
}

ParameterValueObject::~ParameterValueObject()
{
    enabledValue.removeListener(this);
    holdValue.removeListener(this);
}

bool ParameterValueObject::storeValue(float normalised, float plain, float modulatedPlain) noexcept
{
    const bool changed = plainValue.load(std::memory_order_relaxed) != plain || normalisedValue.load(std::memory_order_relaxed) != normalised;

    normalisedValue.store(normalised, std::memory_order_relaxed);
    plainValue.store(plain, std::memory_order_relaxed);
    modulatedValue.store(modulatedPlain, std::memory_order_release);
    return changed;
}

void ParameterValueObject::setModulationTotal(float normalisedOffset) noexcept
{
    modulationTotal.store(std::isfinite(normalisedOffset) ? normalisedOffset : 0.0f, std::memory_order_relaxed);
}

//==================================================================================================
void ParameterValueObject::setColor(juce::Colour newColour, bool solid)
{
    colour.store(newColour.getARGB(), std::memory_order_relaxed);
    onIconStrokeFill = juce::FillType(newColour);
    iconStrokeFill = juce::FillType(solid ? newColour : newColour.withAlpha(faintIconAlpha));
}

namespace
{
std::unique_ptr<juce::DrawablePath> makeIcon(const juce::Path& path, const juce::FillType& fill, const juce::FillType& strokeFill)
{
    auto icon = std::make_unique<juce::DrawablePath>();
    icon->setPath(path);
    icon->setFill(fill);
    icon->setStrokeFill(strokeFill);
    icon->setStrokeType(juce::PathStrokeType(ParameterValueObject::iconStrokeWidth, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    return icon;
}
} // namespace

std::unique_ptr<juce::DrawablePath> ParameterValueObject::getIcon() const
{
    return makeIcon(iconPath, iconFill, iconStrokeFill);
}

std::unique_ptr<juce::DrawablePath> ParameterValueObject::getOnIcon() const
{
    return makeIcon(onIconPath, onIconFill, onIconStrokeFill);
}

//==================================================================================================
void ParameterValueObject::removeModLink() noexcept
{
    // Links may be removed twice (a modulator replaced after its links went); never below 0.
    int count = modLinkCount.load(std::memory_order_relaxed);
    while (count > 0 && !modLinkCount.compare_exchange_weak(count, count - 1, std::memory_order_relaxed))
    {
    }
}

void ParameterValueObject::pushAudioModBlock(const float* offsets, int numSamples) noexcept
{
    if (offsets == nullptr || numSamples <= 0)
        return;

    float maximum = 0.0f, minimum = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = std::isfinite(offsets[i]) ? offsets[i] : 0.0f;
        maximum = juce::jmax(maximum, x);
        minimum = juce::jmin(minimum, x);
    }

    const int step = juce::jmax(1, numSamples / 8);
    int count = audioModCount.load(std::memory_order_relaxed);
    for (int i = 0; i < numSamples; i += step)
    {
        const float x = std::isfinite(offsets[i]) ? offsets[i] : 0.0f;
        audioModHistory[(size_t) (count % audioModHistorySize)].store(x, std::memory_order_relaxed);
        // Wraps long before overflow would matter to the slot arithmetic.
        count = (count + 1) & 0x3fffffff;
    }
    audioModCount.store(count, std::memory_order_release);

    audioModMax.store(maximum, std::memory_order_relaxed);
    audioModMin.store(minimum, std::memory_order_relaxed);
}

float ParameterValueObject::getAudioModHistoryValue(int slot) const noexcept
{
    return audioModHistory[(size_t) (((slot % audioModHistorySize) + audioModHistorySize) % audioModHistorySize)].load(std::memory_order_relaxed);
}

void ParameterValueObject::preparePerSampleValues(int maxSamples)
{
    perSampleCount.store(0);
    if (maxSamples > perSampleCapacity)
    {
        perSampleValues.allocate((size_t) maxSamples, true);
        perSampleCapacity = maxSamples;
    }
}

float* ParameterValueObject::getPerSampleWriteBuffer(int numSamples) noexcept
{
    // Readers of the last block's values are done once the audio thread writes the next block.
    if (numSamples <= 0 || numSamples > perSampleCapacity)
        return nullptr;
    perSampleCount.store(0, std::memory_order_relaxed);
    return perSampleValues.get();
}

void ParameterValueObject::setPerSampleValuesReady(int numSamples) noexcept
{
    perSampleCount.store(juce::jlimit(0, perSampleCapacity, numSamples), std::memory_order_release);
}

const float* ParameterValueObject::getPerSampleValues(int numSamples) const noexcept
{
    const int ready = perSampleCount.load(std::memory_order_acquire);
    return (ready > 0 && numSamples <= ready) ? perSampleValues.get() : nullptr;
}

//==================================================================================================
void ParameterValueObject::setActiveQuantSet(int type) noexcept
{
    activeSet.store(juce::jlimit(0, numQuantSets - 1, type));
}

ParameterValueObject::RangesRead::RangesRead(const ParameterValueObject& value, int type) noexcept
    : owner(value)
{
    owner.beginRead();
    snapshot = owner.publishedRanges[(size_t) juce::jlimit(0, numQuantSets - 1, type)].load(std::memory_order_seq_cst);
}

bool ParameterValueObject::RangesRead::reloadActive() noexcept
{
    const auto* latest = owner.publishedRanges[(size_t) owner.getActiveQuantSet()].load(std::memory_order_seq_cst);
    const bool replaced = latest != snapshot;
    snapshot = latest;
    return replaced;
}

ParameterValueObject::Ranges ParameterValueObject::copyRanges(int type) const
{
    const auto read = readRanges(type);
    return *read;
}

const juce::NormalisableRange<float>& ParameterValueObject::getPinnedMaxRange() const noexcept
{
    const RangesRead read(*this, getActiveQuantSet());
    // Marked inside the read: a change that sees no reader afterwards sees the mark too (the
    // read's release hands it over), so it keeps the snapshot.
    if (!read.snapshot->pinned.load(std::memory_order_relaxed))
        read.snapshot->pinned.store(true, std::memory_order_relaxed);
    return read.snapshot->ranges.maxRange;
}

template <typename Snapshot>
void ParameterValueObject::publish(std::unique_ptr<const Snapshot>& owned, std::atomic<const Snapshot*>& published, std::unique_ptr<const Snapshot> replacement,
                                   std::vector<std::unique_ptr<const Snapshot>>& retired)
{
    retired.push_back(std::move(owned));
    owned = std::move(replacement);
    published.store(owned.get(), std::memory_order_seq_cst);
    // A reader on an audio thread that stored a value mapped through the old ranges checks the
    // snapshot again after its store; the writer re-maps the value only after this point. The
    // fence also keeps the store ahead of the look at the reader count.
    std::atomic_thread_fence(std::memory_order_seq_cst);

    // Freeing is not for a thread that runs audio; a later change elsewhere does it.
    if (!AudioThread::isCurrent())
        freeUnreadSnapshots();
}

void ParameterValueObject::freeUnreadSnapshots()
{
    if (retiredRanges.empty() && retiredUnits.empty())
        return;

    // One look: a writer that waited for the readers would fall into step with them (a reader
    // that reads in a loop would then keep seeing the same few snapshots). What a reader holds
    // now is freed by a later change, or with the value object.
    if (readers.load(std::memory_order_seq_cst) != 0)
        return;

    // No reader: those that left handed their marks over with their release, and those coming
    // in load the pointers published now.
    retiredRanges.erase(std::remove_if(retiredRanges.begin(), retiredRanges.end(), [](const std::unique_ptr<const RangesSnapshot>& r)
                                       { return !r->pinned.load(std::memory_order_relaxed); }),
                        retiredRanges.end());
    retiredUnits.clear();
}

void ParameterValueObject::setRanges(int type, const Ranges& ranges)
{
    type = juce::jlimit(0, numQuantSets - 1, type);
    auto replacement = std::make_unique<const RangesSnapshot>(ranges);

    const juce::ScopedLock sl(rangeLock);
    publish(ownedRanges[(size_t) type], publishedRanges[(size_t) type], std::move(replacement), retiredRanges);
}

juce::String ParameterValueObject::getUnits(int type) const noexcept
{
    beginRead();
    juce::String units = *publishedUnits[(size_t) juce::jlimit(0, numQuantSets - 1, type)].load(std::memory_order_seq_cst);
    endRead();
    return units;
}

void ParameterValueObject::setUnits(int type, const juce::String& units)
{
    type = juce::jlimit(0, numQuantSets - 1, type);
    const juce::ScopedLock sl(rangeLock);
    // A relabel sets the units it already has more often than not. Snapshots are freed only under
    // this lock, so the published one can be read without a read.
    if (*publishedUnits[(size_t) type].load(std::memory_order_relaxed) == units)
        return;
    auto replacement = std::make_unique<const juce::String>(units);
    publish(ownedUnits[(size_t) type], publishedUnits[(size_t) type], std::move(replacement), retiredUnits);
}

int ParameterValueObject::getNumRetiredRanges() const
{
    const juce::ScopedLock sl(rangeLock);
    return (int) retiredRanges.size();
}

int ParameterValueObject::getNumRetiredUnits() const
{
    const juce::ScopedLock sl(rangeLock);
    return (int) retiredUnits.size();
}

void ParameterValueObject::resetToMaxRange()
{
    const juce::ScopedLock sl(rangeLock);
    auto ranges = copyActiveRanges();
    ranges.currentRange = ranges.maxRange;
    setRanges(getActiveQuantSet(), ranges);
}

void ParameterValueObject::copyRangesFrom(const ParameterValueObject& other)
{
    if (&other == this)
        return;

    // One lock at a time: two value objects copying from each other must not deadlock.
    std::array<juce::String, numQuantSets> copiedUnits;
    std::array<Ranges, numQuantSets> copiedRanges;
    {
        const juce::ScopedLock theirs(other.rangeLock);
        for (int type = 0; type < numQuantSets; ++type)
        {
            copiedUnits[(size_t) type] = other.getUnits(type);
            copiedRanges[(size_t) type] = other.copyRanges(type);
        }
    }
    {
        const juce::ScopedLock ours(rangeLock);
        for (int type = 0; type < numQuantSets; ++type)
        {
            setUnits(type, copiedUnits[(size_t) type]);
            setRanges(type, copiedRanges[(size_t) type]);
        }
    }
    activeSet.store(other.getActiveQuantSet());
    beatSetAvailable.store(other.isBeatQuantAllowed());
    pitchSetAvailable.store(other.isPitchQuantAllowed());
    beatQuant.store(other.getBeatQuant());
    pitchScale.store(other.getPitchScale());
    baseKey.store(other.getBaseKey());
    baseKeyUsed.store(other.usesBaseKey());
    wholeNumbers.store(other.getWholeNumbersFlag());
    boolean.store(other.isBoolean());
}

bool ParameterValueObject::isWholeNumbers() const noexcept
{
    const auto feel = getBeatQuant();
    return getWholeNumbersFlag() || feel == BeatQuantizations::allInts || feel == BeatQuantizations::wholeNumbers;
}

void ParameterValueObject::setDefaultValue(float normalised) noexcept
{
    if (std::isfinite(normalised))
        defaultValue.store(juce::jlimit(0.0f, 1.0f, normalised));
}

bool ParameterValueObject::setEnabled(bool shouldBeEnabled)
{
    if (enabled.exchange(shouldBeEnabled) == shouldBeEnabled)
        return false;

    enabledValue = shouldBeEnabled;
    return true;
}

void ParameterValueObject::setHold(bool shouldHold)
{
    hold.store(shouldHold);
    holdValue = shouldHold;
}

void ParameterValueObject::valueChanged(juce::Value& changed)
{
    // A widget that refers to one of the Values may set it directly; keep the atomics in step.
    if (changed.refersToSameSourceAs(enabledValue))
        enabled.store((bool) enabledValue.getValue());
    else if (changed.refersToSameSourceAs(holdValue))
        hold.store((bool) holdValue.getValue());
}

void ParameterValueObject::attach(MidiParam& parameter)
{
    const juce::ScopedLock sl(attachedLock);
    attached.addIfNotAlreadyThere(&parameter);
}

void ParameterValueObject::detach(MidiParam& parameter)
{
    const juce::ScopedLock sl(attachedLock);
    attached.removeFirstMatchingValue(&parameter);
}

int ParameterValueObject::getNumAttachedParameters() const
{
    const juce::ScopedLock sl(attachedLock);
    return attached.size();
}

void ParameterValueObject::notifyLinkedParameters(const MidiParam* source, bool notifyHost)
{
    const juce::ScopedTryLock stl(attachedLock);
    if (!stl.isLocked())
        return;

    // By index: a parameter's reaction may re-link parameters and so change the array.
    for (int i = 0; i < attached.size(); ++i)
        if (auto* parameter = attached[i]; parameter != source)
            parameter->linkedValueChanged(notifyHost);
}
