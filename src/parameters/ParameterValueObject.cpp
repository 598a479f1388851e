#include "parameters/ParameterValueObject.h"

#include "parameters/MidiParam.h"

ParameterValueObject::ParameterValueObject(juce::NormalisableRange<float> range)
{
    for (auto& set : sets)
    {
        set.maxRange = range;
        set.currentRange = range;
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

ParameterValueObject::QuantSet& ParameterValueObject::getQuantSet(int type) noexcept
{
    return sets[(size_t) juce::jlimit(0, numQuantSets - 1, type)];
}

const ParameterValueObject::QuantSet& ParameterValueObject::getQuantSet(int type) const noexcept
{
    return sets[(size_t) juce::jlimit(0, numQuantSets - 1, type)];
}

void ParameterValueObject::setActiveQuantSet(int type) noexcept
{
    activeSet.store(juce::jlimit(0, numQuantSets - 1, type));
}

void ParameterValueObject::resetToMaxRange()
{
    auto& set = getQuantSet(getActiveQuantSet());
    set.currentRange = set.maxRange;
}

void ParameterValueObject::copyRangesFrom(const ParameterValueObject& other)
{
    if (&other == this)
        return;

    sets = other.sets;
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
