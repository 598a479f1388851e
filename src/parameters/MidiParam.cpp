/*
 * Implements a host parameter whose value, ranges and quantisation live in a ParameterValueObject
 * that several parameters can share. Positions from the host, keys and MIDI are mirrored if
 * inverted, mapped through the maximum range, quantised and stored together with the resulting
 * plain value. Code that changes ranges holds the value object's range lock until the value fits
 * them again, while the audio thread stores without waiting and then checks whether the ranges
 * were replaced. Listeners are told after the lock is released; changes made by MIDI only raise a
 * flag, which deliverPendingMidiChange later turns into notifications.
 */
#include "parameters/MidiParam.h"

#include "parameters/AudioThread.h"
#include "parameters/MessageThreadCall.h"
#include "parameters/TreeNumbers.h"

#include <cmath>
#include <optional>

namespace
{
constexpr int numPitchClasses = 12;
constexpr int allPitchClasses = MusicalScales::chromatic;

// The other feels that setBeatQuant accepts put nothing on a grid of lengths, so quantise asks
// here before it snaps.
bool isBeatGridFeel(int feel) noexcept
{
    return feel == BeatQuantizations::dotted || feel == BeatQuantizations::straight || feel == BeatQuantizations::triplets || feel == BeatQuantizations::common;
}

// The nearest length of the feel's grid, measured as a ratio (log distance), so that 1/64 and
// 1/2 are snapped alike. The sign is kept for ranges that run through 0.
float snapToBeatGrid(float value, int feel) noexcept
{
    // Zero has no logarithm and a non-finite value has no nearest length, so both pass through
    // unchanged.
    if (value == 0.0f || !std::isfinite(value))
        return value;

    static constexpr double straightBase[] = {1.0};
    static constexpr double dottedBase[] = {1.5};
    static constexpr double tripletBase[] = {2.0 / 3.0};
    static constexpr double commonBases[] = {1.0, 1.5, 2.0 / 3.0};

    const double* bases = commonBases;
    int numBases = 3;
    switch (feel)
    {
        case BeatQuantizations::straight:
            bases = straightBase;
            numBases = 1;
            break;
        case BeatQuantizations::dotted:
            bases = dottedBase;
            numBases = 1;
            break;
        case BeatQuantizations::triplets:
            bases = tripletBase;
            numBases = 1;
            break;
        default:
            break;
    }

    const double magnitude = std::abs((double) value);
    double best = magnitude, bestDistance = std::numeric_limits<double>::max();
    for (int i = 0; i < numBases; ++i)
    {
        // Finds the power of two that brings this base closest. For 0.3 with all three bases the
        // candidates are 0.25, 0.375 and 0.333; their log distances are about 0.18, 0.22 and 0.11,
        // so 0.333 wins.
        const double octave = std::round(std::log2(magnitude / bases[i]));
        const double candidate = bases[i] * std::exp2(octave);
        const double distance = std::abs(std::log(candidate / magnitude));
        // The strict comparison lets the earlier base win a tie.
        if (distance < bestDistance)
        {
            best = candidate;
            bestDistance = distance;
        }
    }
    return (float) (value < 0.0f ? -best : best);
}

bool isInScale(int semitone, int mask, int key) noexcept
{
    // The remainder of a negative number is negative in C++, hence the second step: semitone -1
    // with key 0 gives (-1 + 12) % 12 = 11.
    const int pitchClass = ((semitone - key) % numPitchClasses + numPitchClasses) % numPitchClasses;
    return (mask & (1 << pitchClass)) != 0;
}

// The nearest whole semitone whose pitch class (counted from the key) the mask allows.
float snapToScale(float value, int mask, int key) noexcept
{
    // The limit also keeps the rounded value well inside the range of int.
    if (!std::isfinite(value) || std::abs(value) > 1.0e6f)
        return value;

    const int nearest = (int) std::lround(value);
    // A full mask allows every semitone and an empty one none, so there is nothing to search for
    // and rounding is all that happens.
    if ((mask & allPitchClasses) == allPitchClasses || (mask & allPitchClasses) == 0)
        return (float) nearest;

    // Allowed notes repeat every 12 semitones, so from any semitone one lies at most 6 away and
    // the search ends inside this loop.
    for (int distance = 0; distance <= numPitchClasses / 2; ++distance)
    {
        const int below = nearest - distance, above = nearest + distance;
        // Of two semitones equally far from the rounded one, the one closer to the unrounded value
        // is tried first. With 0 and 2 allowed but not 1, the value 1.4 rounds to 1, then 2 (0.6
        // away) is tried before 0 (1.4 away). An exact tie goes to the lower one.
        const bool belowFirst = std::abs((float) below - value) <= std::abs((float) above - value);
        const int first = belowFirst ? below : above, second = belowFirst ? above : below;
        if (isInScale(first, mask, key))
            return (float) first;
        if (isInScale(second, mask, key))
            return (float) second;
    }
    return (float) nearest;
}

// Equal ends are refused as well: mapping a plain value to 0..1 divides by the length of the
// range.
bool isValidRange(float start, float end) noexcept
{
    return std::isfinite(start) && std::isfinite(end) && start < end;
}

std::optional<double> readNumber(const juce::ValueTree& tree, const juce::Identifier& key)
{
    return TreeNumbers::readNumber(tree, key);
}

std::optional<int> readInt(const juce::ValueTree& tree, const juce::Identifier& key)
{
    return TreeNumbers::readInt(tree, key, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

// Accepts a number, where anything but 0 is true, or the words true and false in any case. Other
// text gives an empty result, so the caller can tell it from a stored false.
std::optional<bool> readBool(const juce::ValueTree& tree, const juce::Identifier& key)
{
    if (const auto number = readNumber(tree, key))
        return *number != 0.0;

    const auto text = tree.getProperty(key).toString().trim();
    if (text.equalsIgnoreCase("true"))
        return true;
    if (text.equalsIgnoreCase("false"))
        return false;
    return {};
}

juce::String formatNumber(float value, bool wholeNumbers)
{
    const auto magnitude = std::abs(value);
    // Larger magnitudes and non-finite values must not reach llround, whose result has to fit 64
    // bits.
    if (!std::isfinite(value) || magnitude >= 1.0e15f)
        return juce::String(value);

    if (wholeNumbers || magnitude >= 100.0f)
        return juce::String((juce::int64) std::llround(value));

    // Precision falls as the number grows: 9.5 shows as 9.50, 42.5 as 42.5 and 250.4 as 250.
    return juce::String(value, magnitude < 10.0f ? 2 : 1);
}

std::atomic<int>& asynchronousGestureMode()
{
    // -1 until decided from the host type.
    static std::atomic<int> mode{-1};
    return mode;
}

// One finder serves the whole process. As a function-local static it exists from the first call
// on, whatever the order in which other statics are constructed.
MidiParam::MasterParamFinder& masterParamFinder()
{
    static MidiParam::MasterParamFinder finder;
    return finder;
}

namespace SceneKeys
{
// These names are the saved format: a renamed key would no longer be found in scenes saved
// earlier. This one holds the plain value without modulation.
const juce::Identifier value{"value"};
// The host's 0..1 position of the value: several positions play the same snapped plain value, and
// a host compares the position it wrote with the one it reads after a reload.
const juce::Identifier normalised{"normalised"};
const juce::Identifier beatQuant{"beatQuant"};
const juce::Identifier pitchQuant{"pitchQuant"};
const juce::Identifier qKey{"qKey"};
const juce::Identifier rangeStart{"rangeStart"};
const juce::Identifier rangeEnd{"rangeEnd"};
const juce::Identifier enabled{"enabled"};
const juce::Identifier inverted{"inverted"};
const juce::Identifier midiLearn{"midiLearn"};
const juce::Identifier mapping{"mapping"};
const juce::Identifier keyCode{"keyCode"};
const juce::Identifier keyModifiers{"keyModifiers"};
const juce::Identifier keyCharacter{"keyCharacter"};
const juce::Identifier status{"status"};
const juce::Identifier data1{"data1"};
const juce::Identifier data2{"data2"};
const juce::Identifier fine{"fine"};
const juce::Identifier device{"device"};
} // namespace SceneKeys

constexpr float sevenBitMax = 127.0f;
constexpr float fourteenBitMax = 16383.0f;

// A name with no usable characters gets the placeholder identifier, which mirrorIdentifier treats
// as having none.
juce::String constructionIdentifier(const juce::String& name)
{
    const auto filtered = MidiLearner::filterIdentifier(name);
    return filtered.isNotEmpty() ? filtered : juce::String(MidiLearner::noIdentifier);
}
} // namespace

//==================================================================================================
// Ends a host gesture opened for an asynchronous-gesture host once changes have paused.
struct MidiParam::AsyncGestureTimer final : private juce::Timer
{
    explicit AsyncGestureTimer(MidiParam& p) : parameter(p) {}
    ~AsyncGestureTimer() override { stopTimer(); }

    // The first change opens the gesture and every change restarts the countdown, so a steady
    // stream of changes stays inside one gesture that ends asyncGestureEndMs after the last of
    // them.
    void noteChange()
    {
        if (!open)
        {
            open = true;
            parameter.beginChangeGesture();
        }
        startTimer(asyncGestureEndMs);
    }

private:
    void timerCallback() override
    {
        // The timer would otherwise keep firing; the next change starts it again.
        stopTimer();
        if (open)
        {
            open = false;
            parameter.endChangeGesture();
        }
    }

    MidiParam& parameter;
    bool open = false;
};

//==================================================================================================
MidiParam::MidiParam(const juce::String& name, juce::NormalisableRange<float> range)
    : juce::RangedAudioParameter(juce::ParameterID(constructionIdentifier(name)), name)
{
    initialiseNames(name, name, constructionIdentifier(name));

    // ownedValue keeps the object alive, while valueObject publishes its raw address to other
    // threads. The release store comes after construction, and attaching comes last.
    ownedValue = new ParameterValueObject(range);
    valueObject.store(ownedValue.get(), std::memory_order_release);
    ownedValue->attach(*this);

    const auto ranges = ownedValue->readActiveRanges();
    // Position 0 goes through quantise like any later position, so the stored position and plain
    // value agree from the start. Nobody is notified.
    storePlain(plainForPosition(0.0f, *ranges), *ranges);
}

MidiParam::MidiParam(const juce::String& name, MidiParam& other)
    : juce::RangedAudioParameter(juce::ParameterID(mirrorIdentifier(name, other)), name)
{
    const auto otherDisplayName = other.getDisplayName();
    initialiseNames(name, otherDisplayName.isNotEmpty() ? otherDisplayName : name, mirrorIdentifier(name, other));
    // Prefix and choice names are copied once and do not follow later changes of the other
    // parameter. The value object below is shared, so the value, ranges and quantisation do.
    customPrefix = other.customPrefix;
    choiceNames = other.choiceNames;
    choiceNamesAreValueKind = other.choiceNamesAreValueKind;

    ownedValue = other.getParam();
    valueObject.store(ownedValue.get(), std::memory_order_release);
    ownedValue->attach(*this);

    // Comes last because the finder is handed this parameter and may look at its names and value.
    resolveMasterParam();
}

MidiParam::~MidiParam()
{
    // The timer holds a reference to this parameter, so it goes first.
    asyncGesture.reset();
    if (auto* value = getParam())
        value->detach(*this);
}

// Tries the parameter's own filtered name, then the identifier of the mirrored parameter, and
// falls back to invalidIdentifier when neither is usable.
juce::String MidiParam::mirrorIdentifier(const juce::String& name, const MidiParam& other)
{
    const auto filtered = filterIdentifier(name);
    if (filtered.isNotEmpty())
        return filtered;
    // "none" is the identifier of a parameter that never got one.
    const auto otherId = other.getId();
    return otherId.isNotEmpty() && otherId != noIdentifier ? otherId : juce::String(invalidIdentifier);
}

//==================================================================================================
juce::String MidiParam::getName(int maximumStringLength) const
{
    const auto name = getHostName();
    // A length of 0 or less asks for the full name.
    return maximumStringLength > 0 ? name.substring(0, maximumStringLength) : name;
}

void MidiParam::setCustomPrefix(const juce::String& prefix)
{
    if (customPrefix != prefix)
    {
        customPrefix = prefix;
        sendChangeMessage();
    }
}

void MidiParam::setChoiceNames(const juce::StringArray& names, bool namesAreValues)
{
    choiceNames = names;
    choiceNamesAreValueKind = namesAreValues;
    sendChangeMessage();
}

void MidiParam::setColour(juce::Colour newColour)
{
    // The exchange returns the old colour in the same step, so a message goes out only for a real
    // change.
    if (ownColour.exchange(newColour.getARGB()) != newColour.getARGB())
        sendChangeMessage();
}

//==================================================================================================
void MidiParam::setParam(ParameterValueObject* newValue, bool copyRanges)
{
    // Null is refused because many methods here use getParam() without testing it.
    if (newValue == nullptr)
        return;

    auto* oldValue = getParam();
    if (newValue != oldValue)
    {
        // With copyRanges false the incoming object is given the ranges of the one it replaces;
        // with true it keeps its own.
        if (!copyRanges && oldValue != nullptr)
            newValue->copyRangesFrom(*oldValue);

        // Holds a reference of its own to the new object while the old one is detached and
        // ownership changes hands.
        ParameterValueObject::Ptr keep(newValue);
        if (oldValue != nullptr)
            oldValue->detach(*this);

        // The replaced object is kept until the next swap, so a raw pointer that another thread
        // loaded just before the store below stays valid until then.
        previousValue = ownedValue;
        ownedValue = keep;
        valueObject.store(newValue, std::memory_order_release);
        newValue->attach(*this);

        // The new object's value was chosen under other ranges, so it has to be fitted into the
        // ones it was just given.
        if (!copyRanges)
            reapplyPlainValue();
        sendChangeMessage();
    }
    // Also runs when the object is unchanged, so calling again with the same object looks the
    // master up afresh.
    resolveMasterParam();
}

void MidiParam::linkToParam(MidiParam* other, bool takeName, bool copyRanges)
{
    if (other == nullptr || other == this)
        return;

    // Has to be read before setParam: afterwards both parameters share one object and this
    // parameter's own flag is out of reach.
    const bool eitherEnabled = isEnabled() || other->isEnabled();
    setParam(other->getParam(), copyRanges);
    customPrefix = other->customPrefix;
    choiceNames = other->choiceNames;
    choiceNamesAreValueKind = other->choiceNamesAreValueKind;

    if (takeName)
        setName(other->getDisplayName());

    // Sets the flag on the now shared object, so linking an enabled parameter to a disabled one
    // leaves both enabled.
    getParam()->setEnabled(eitherEnabled);
    sendChangeMessage();
}

void MidiParam::setMasterParamFinder(MasterParamFinder finder)
{
    masterParamFinder() = std::move(finder);
}

void MidiParam::resolveMasterParam()
{
    MidiParam* found = nullptr;
    if (const auto& finder = masterParamFinder())
        found = finder(*this);

    // A finder that answers with the parameter itself means that it has no master.
    masterParam = (found == this) ? nullptr : found;
}

//==================================================================================================
template <typename Change>
void MidiParam::changeRanges(Change&& change)
{
    // The change works on a copy of the active quantisation set's ranges. If it returns false,
    // nothing is published and no message is sent. The lock spans copying, publishing and
    // refitting the value, so another change made under it cannot fall in between and be
    // overwritten.
    auto* value = getParam();
    bool changed = false;
    {
        const juce::ScopedLock sl(value->getRangeLock());
        const int type = value->getActiveQuantSet();
        auto ranges = value->copyRanges(type);
        if (!change(ranges))
            return;
        value->setRanges(type, ranges);
        changed = restorePlainValue();
    }

    // Runs after the lock is released, so listeners are not called while it is held.
    if (changed)
        valueWasChanged(true);
    sendChangeMessage();
}

// Returns true for every valid range, also when it equals the present one and nothing is
// published.
bool MidiParam::setRange(float start, float end)
{
    if (!isValidRange(start, end))
        return false;

    changeRanges(
        [start, end](Ranges& ranges)
        {
            if (ranges.currentRange.start == start && ranges.currentRange.end == end)
                return false;

            // A maximum range of exactly 0..1 counts as not yet chosen and is replaced. Otherwise
            // it changes only when the new range sticks out of it, and then becomes the new range
            // rather than the union: with a maximum of 0..10, setting 5..20 gives 5..20, while
            // 2..5 leaves 0..10 alone.
            const bool maxStillUnit = ranges.maxRange.start == 0.0f && ranges.maxRange.end == 1.0f;
            if (maxStillUnit || start < ranges.maxRange.start || end > ranges.maxRange.end)
            {
                ranges.maxRange.start = start;
                ranges.maxRange.end = end;
            }
            ranges.currentRange.start = start;
            ranges.currentRange.end = end;
            return true;
        });
    return true;
}

bool MidiParam::setMaxRange(float start, float end)
{
    if (!isValidRange(start, end))
        return false;

    // Both ranges are replaced, so an earlier narrowing by setRange is lost; the skew stays as it
    // was.
    changeRanges(
        [start, end](Ranges& ranges)
        {
            ranges.maxRange.start = start;
            ranges.maxRange.end = end;
            ranges.currentRange.start = start;
            ranges.currentRange.end = end;
            return true;
        });
    return true;
}

bool MidiParam::setMaxRangeAndSkew(float start, float end, double skew)
{
    if (!isValidRange(start, end) || !std::isfinite(skew) || skew <= 0.0)
        return false;

    auto* value = getParam();
    bool changed = false;
    {
        const juce::ScopedLock sl(value->getRangeLock());
        const int type = value->getActiveQuantSet();
        auto ranges = value->copyRanges(type);
        // Only the ends change here. The old skew must stay in place until the position has been
        // worked out below.
        for (auto* range : {&ranges.maxRange, &ranges.currentRange})
        {
            range->start = start;
            range->end = end;
        }

        // Where setMaxRange would leave the value (clamped into the new ends, its position kept
        // when that still plays it), then moved by the new skew at that position as setSkewFactor
        // moves it; only the end result is published and stored.
        const float unmodulated = getUnmodulatedParamValue();
        const float clamped = quantise(unmodulated, ranges);
        float position = value->getNormalisedValue();
        // Take 20 at position 0.4 of an unskewed 0..50. In 0..100 the value 20 is still legal, but
        // 0.4 would play 40, so the position becomes 0.2. A new skew of 0.5 then turns 0.2 into
        // 0.04 of the range, which is the value 4.
        if (clamped != unmodulated || plainForPosition(position, ranges) != clamped)
            position = juce::jlimit(0.0f, 1.0f, ranges.maxRange.convertTo0to1(clamped));

        // Compared as float, the type in which the range keeps its skew; a double that was rounded
        // on storing would otherwise always look different.
        const bool skewChanges = ranges.maxRange.skew != (float) skew || ranges.currentRange.skew != (float) skew;
        ranges.maxRange.skew = (float) skew;
        ranges.currentRange.skew = (float) skew;
        value->setRanges(type, ranges);
        // With the skew unchanged, restorePlainValue can leave a position that still fits exactly
        // as the host wrote it.
        changed = skewChanges ? storePlain(plainForPosition(position, ranges), ranges) : restorePlainValue();
    }

    if (changed)
        valueWasChanged(true);
    sendChangeMessage();
    return true;
}

// Copies of one published snapshot, made inside a read: no lock needed, on any thread.
juce::NormalisableRange<float> MidiParam::getCurrentRange() const
{
    const auto ranges = getParam()->readActiveRanges();
    return ranges->currentRange;
}

juce::NormalisableRange<float> MidiParam::getMaxRange() const
{
    const auto ranges = getParam()->readActiveRanges();
    return ranges->maxRange;
}

float MidiParam::maxRangeTo0to1(float plain) const noexcept
{
    const auto ranges = getParam()->readActiveRanges();
    return ranges->maxRange.convertTo0to1(plain);
}

float MidiParam::maxRangeFrom0to1(float position) const noexcept
{
    const auto ranges = getParam()->readActiveRanges();
    return ranges->maxRange.convertFrom0to1(position);
}

const juce::NormalisableRange<float>& MidiParam::getNormalisableRange() const
{
    // JUCE's interface wants a reference; our own code reads through a read or a copy instead.
    return getParam()->getPinnedMaxRange();
}

bool MidiParam::setSkewFactor(double skew)
{
    // The mapping from a position raises it to 1 / skew, so zero and negative skews have no usable
    // curve.
    if (!std::isfinite(skew) || skew <= 0.0)
        return false;

    auto* value = getParam();
    bool changed = false;
    {
        const juce::ScopedLock sl(value->getRangeLock());
        // The position is what survives a skew change and the plain value follows the curve: at
        // 0.5 in 0..100, going from skew 1 to 0.5 moves the value from 50 to 0.5 squared, which is
        // 25.
        const float normalised = value->getNormalisedValue();
        const int type = value->getActiveQuantSet();
        auto ranges = value->copyRanges(type);
        // Re-applying the same skew would move the value by the rounding of a mapping round trip.
        if (ranges.maxRange.skew == (float) skew && ranges.currentRange.skew == (float) skew)
            return true;
        ranges.maxRange.skew = (float) skew;
        ranges.currentRange.skew = (float) skew;
        value->setRanges(type, ranges);
        changed = storePlain(plainForPosition(normalised, ranges), ranges);
    }

    if (changed)
        valueWasChanged(true);
    sendChangeMessage();
    return true;
}

std::optional<double> MidiParam::skewForMidPoint(double start, double end, double mid)
{
    if (!std::isfinite(mid) || !std::isfinite(start) || !std::isfinite(end) || mid <= start || mid >= end)
        return {};
    // A plain value's share of the range is raised to the skew to get its position, so this solves
    // share^skew = 0.5. For 0..100 with 25 in the middle, log(0.5) / log(0.25) = 0.5. A middle at
    // either end is refused above, since its share of 0 or 1 gives no finite, positive skew.
    return std::log(0.5) / std::log((mid - start) / (end - start));
}

bool MidiParam::setSkewFactorFromMidPoint(double mid)
{
    const auto range = getMaxRange();
    const auto skew = skewForMidPoint(range.start, range.end, mid);
    return skew.has_value() && setSkewFactor(*skew);
}

float MidiParam::getUnskewedValue(float x) const
{
    // The clamp below does not catch NaN, as every comparison with it is false.
    if (std::isnan(x))
        return 0.0f;

    x = juce::jlimit(0.0f, 1.0f, x);
    const auto ranges = getParam()->readActiveRanges();
    const float skew = ranges->maxRange.skew;
    // Applies the same power as the mapping from plain value to position: with skew 0.5, 0.25
    // becomes 0.5.
    if (skew != 1.0f && x != 0.0f)
        x = std::pow(x, skew);
    return x;
}

//==================================================================================================
void MidiParam::setDefaultValue(float value, bool normalised)
{
    if (!std::isfinite(value))
        return;

    if (normalised)
    {
        getParam()->setDefaultValue(value);
    }
    else
    {
        // The default is handed on as a position, so a plain value is first clamped into the
        // maximum range: 50 in an unskewed 0..200 becomes 0.25, and 300 becomes 1.
        const auto ranges = getParam()->readActiveRanges();
        const auto& range = ranges->maxRange;
        getParam()->setDefaultValue(range.convertTo0to1(juce::jlimit(range.start, range.end, value)));
    }
    sendChangeMessage();
}

float MidiParam::getDefaultValue() const
{
    return getParam()->getDefaultValue();
}

//==================================================================================================
bool MidiParam::setUnits(const juce::String& units)
{
    auto* value = getParam();
    // Refused while the parameter may not be beat quantised; setQProps and setBeatQuant grant that
    // permission before they set this unit themselves.
    if (units == "meas" && !value->isBeatQuantAllowed())
        return false;

    // Each quantisation set has its own units, so this labels the active set alone.
    value->setUnits(value->getActiveQuantSet(), units);
    sendChangeMessage();
    return true;
}

juce::String MidiParam::getUnits() const
{
    return getParam()->getUnits();
}

bool MidiParam::setQProps(QuantizeType type, juce::NormalisableRange<float> range, int index, bool flag)
{
    if (type < unquantized || type > pitchQuantized || !isValidRange(range.start, range.end))
        return false;

    auto* value = getParam();
    // The same range serves as maximum and current range of this set. The index and flag arguments
    // matter only for the pitch set, as the base key and whether the scale is counted from it.
    value->setRanges(type, {range, range});

    if (type == beatQuantized)
    {
        value->setBeatQuantAllowed(true);
        value->setUnits(type, "meas");
    }
    else if (type == pitchQuantized)
    {
        value->setPitchQuantAllowed(true);
        value->setUnits(type, "semis");
        // An index outside 0..11 leaves the base key as it was.
        if (index >= 0 && index < numPitchClasses)
            value->setBaseKey(index);
        value->setUsesBaseKey(flag);
    }

    // A set that is not active does not shape the playing value, so there is nothing to refit.
    if (value->getActiveQuantSet() == type)
        reapplyPlainValue();
    sendChangeMessage();
    return true;
}

bool MidiParam::setBeatQuant(int feel)
{
    auto* value = getParam();
    if (feel == BeatQuantizations::none)
    {
        // Leaves the beat set only if it is the active one; removing beat quantisation must not
        // switch off pitch quantisation.
        if (value->getActiveQuantSet() == beatQuantized)
            value->setActiveQuantSet(unquantized);
    }
    else if (isBeatGridFeel(feel))
    {
        value->setBeatQuantAllowed(true);
        value->setActiveQuantSet(beatQuantized);
        value->setUnits(beatQuantized, "meas");
    }
    else if (feel != BeatQuantizations::allInts && feel != BeatQuantizations::wholeNumbers)
    {
        // Unknown feels leave before anything is changed. The two feels named in the test are
        // stored below without switching sets.
        return false;
    }

    value->setBeatQuantValue(feel);
    // Comes after the set and the feel are in place, because quantise reads both.
    reapplyPlainValue();
    sendChangeMessage();
    return true;
}

bool MidiParam::setPitchQuant(int mask)
{
    // Bit 0 stands for the note the scale is counted from and bit 11 for the one eleven semitones
    // above it, as isInScale reads them.
    if (mask < MusicalScales::none || mask > MusicalScales::chromatic)
        return false;

    auto* value = getParam();
    if (mask == MusicalScales::none)
    {
        // As with the beats, this only leaves the pitch set if it is active.
        if (value->getActiveQuantSet() == pitchQuantized)
            value->setActiveQuantSet(unquantized);
    }
    else
    {
        value->setPitchQuantAllowed(true);
        value->setActiveQuantSet(pitchQuantized);
        value->setUnits(pitchQuantized, "semis");
    }

    value->setPitchScaleValue(mask);
    reapplyPlainValue();
    sendChangeMessage();
    return true;
}

bool MidiParam::setQKey(int key)
{
    if (key < 0 || key >= numPitchClasses)
        return false;

    // The key is stored at any time but shifts the scale only while the value object says it uses
    // a base key; see quantise.
    getParam()->setBaseKey(key);
    reapplyPlainValue();
    sendChangeMessage();
    return true;
}

void MidiParam::setWholeNumbers(bool wholeNumbers)
{
    getParam()->setWholeNumbersFlag(wholeNumbers);
    // Turning the flag on rounds the present value. Turning it off does not bring a lost fraction
    // back.
    reapplyPlainValue();
    sendChangeMessage();
}

//==================================================================================================
void MidiParam::setButtonMode(int mode)
{
    // Mode 1 flips on each press and mode 2 is on while held. In mode 0 a key behaves as in mode
    // 2, but a MIDI note sets the position by its velocity.
    if (mode < 0 || mode > 2)
        return;

    if (buttonMode.exchange(mode) != mode)
        sendChangeMessage();
}

bool MidiParam::isBoolean() const
{
    auto* value = getParam();
    if (value->isBoolean())
        return true;

    const auto ranges = value->readActiveRanges();
    const auto& range = ranges->maxRange;
    // A toggle that plays whole numbers in exactly 0..1 is a switch even if the value object was
    // not marked as one.
    return getButtonMode() == 1 && value->isWholeNumbers() && range.start == 0.0f && range.end == 1.0f;
}

bool MidiParam::isDiscrete() const
{
    return getParam()->isWholeNumbers() || isBoolean();
}

int MidiParam::getNumSteps() const
{
    if (isBoolean())
        return 2;

    const auto ranges = getParam()->readActiveRanges();
    const auto& range = ranges->maxRange;
    if (getParam()->isWholeNumbers())
    {
        // Both ends count: 0..4 has 5 steps. The arithmetic is in double and limited below, so a
        // huge range cannot overflow the int.
        const double steps = std::floor((double) range.end - range.start) + 1.0;
        return (int) juce::jlimit(2.0, (double) std::numeric_limits<int>::max(), steps);
    }
    // What juce::RangedAudioParameter::getNumSteps answers, read here rather than through a
    // reference to the range.
    if (range.interval > 0)
        return (int) ((range.end - range.start) / range.interval) + 1;
    return juce::AudioProcessor::getDefaultNumParameterSteps();
}

//==================================================================================================
float MidiParam::getValue() const
{
    // The stored position always follows the maximum range. Inversion is applied where a position
    // comes in or goes out, so flipping it mirrors what the host sees and leaves the plain value
    // alone.
    const float normalised = getParam()->getNormalisedValue();
    return isInverted() ? 1.0f - normalised : normalised;
}

void MidiParam::setValue(float newValue)
{
    // While a gesture holds the parameter, what the host writes is dropped so it cannot pull
    // against the user. A position equal to the current one is not worth a new round of mapping
    // and notifying.
    if (getParam()->isHeld() || !std::isfinite(newValue) || newValue == getValue())
        return;

    // The host made this change, so it is not sent back to the host.
    updateValue(newValue, false, 0.0);
}

juce::String MidiParam::getText(float normalisedValue, int maximumStringLength) const
{
    if (!std::isfinite(normalisedValue))
        normalisedValue = 0.0f;

    normalisedValue = juce::jlimit(0.0f, 1.0f, normalisedValue);
    const float position = isInverted() ? 1.0f - normalisedValue : normalisedValue;

    // Goes through quantise, so the text shows the value that the position would really play.
    auto text = formatNumber(plainForPosition(position), getParam()->isWholeNumbers() || isBoolean());
    const auto units = getUnits();
    if (units.isNotEmpty())
        text << ' ' << units;

    return maximumStringLength > 0 ? text.substring(0, maximumStringLength) : text;
}

float MidiParam::getValueForText(const juce::String& text) const
{
    // Takes the leading number and drops what follows, so "12.5 semis" reads as 12.5.
    const auto number = text.trim().initialSectionContainingOnly("+-0123456789.eE");
    // Text without a number answers with the current value, so typing nonsense leaves the
    // parameter where it is.
    if (!number.containsAnyOf("0123456789"))
        return getValue();

    const double plain = number.getDoubleValue();
    if (!std::isfinite(plain))
        return getValue();

    const auto read = getParam()->readActiveRanges();
    const auto& ranges = *read;
    const auto& range = ranges.maxRange;
    // The limits are applied in double before the value is narrowed to float. After quantising,
    // the result is the position of a value that can be played, mirrored like every position the
    // host gets.
    const float position = range.convertTo0to1(quantise((float) juce::jlimit((double) range.start, (double) range.end, plain), ranges));
    return isInverted() ? 1.0f - position : position;
}

//==================================================================================================
bool MidiParam::updateValue(float position, bool notify, double /*time*/)
{
    if (!std::isfinite(position))
        return false;

    position = juce::jlimit(0.0f, 1.0f, position);
    if (isInverted())
        position = 1.0f - position;

    // Mapping and storing happen in one callback with the same ranges, and the callback may run
    // more than once, so it works only from the captured position. A store that changes nothing
    // returns false and notifies no one.
    if (!storeUnderRangeLock([&](const Ranges& ranges)
                             { return storePlainAt(plainForPosition(position, ranges), position, ranges); }))
        return false;

    valueWasChanged(notify);
    return true;
}

float MidiParam::getParamValue() const noexcept
{
    auto* value = getParam();
    return value != nullptr ? value->getValue() : 0.0f;
}

float MidiParam::getVisualModValue() const noexcept
{
    auto* value = getParam();
    return value != nullptr ? value->getVisualModValue() : 0.0f;
}

bool MidiParam::isAutomating() const noexcept
{
    auto* value = getParam();
    // The modulation test catches a running modulation even without recorded automation.
    return value != nullptr && (value->getModulationTotal() != 0.0f || value->hasAutomationData());
}

float MidiParam::getUnmodulatedParamValue() const noexcept
{
    auto* value = getParam();
    return value != nullptr ? value->getUnmodulatedValue() : 0.0f;
}

float MidiParam::getParamValueProp() const
{
    if (getParam() == nullptr)
        return 0.0f;
    return maxRangeTo0to1(getParamValue());
}

void MidiParam::setParamValue(float plainValue)
{
    if (!std::isfinite(plainValue))
        return;

    // Quantised directly rather than through a 0..1 position, so a legal plain value is stored
    // exactly.
    if (storeUnderRangeLock([&](const Ranges& ranges)
                            {
            const auto& range = ranges.maxRange;
            // Limited to the maximum range here; quantise then applies the narrower current range.
            return storePlain(quantise(juce::jlimit(range.start, range.end, plainValue), ranges), ranges); }))
        valueWasChanged(true);
}

//==================================================================================================
float MidiParam::plainForPosition(float position, const Ranges& ranges) const
{
    // The position is limited here because the callers that add modulation can push it past either
    // end.
    return quantise(ranges.maxRange.convertFrom0to1(juce::jlimit(0.0f, 1.0f, position)), ranges);
}

float MidiParam::plainForPosition(float position) const
{
    const auto ranges = getParam()->readActiveRanges();
    return plainForPosition(position, *ranges);
}

float MidiParam::quantise(float plain, const Ranges& ranges) const
{
    auto* value = getParam();
    // The order matters: interval first, then beat or scale, then whole numbers, then the current
    // range. Snapping can leave that range, so the limit has the last word: with straight beats
    // 0.8 snaps to 1.0, and a current end of 0.9 brings it back to 0.9, off the grid.
    plain = ranges.maxRange.snapToLegalValue(plain);

    switch (value->getActiveQuantSet())
    {
        case beatQuantized:
            if (isBeatGridFeel(value->getBeatQuant()))
                plain = snapToBeatGrid(plain, value->getBeatQuant());
            break;
        case pitchQuantized:
            // Without a base key the scale is counted from semitone 0.
            plain = snapToScale(plain, value->getPitchScale(), value->usesBaseKey() ? value->getBaseKey() : 0);
            break;
        default:
            break;
    }

    const bool whole = value->isWholeNumbers();
    if (whole)
        plain = std::round(plain);

    const auto& current = ranges.currentRange;
    plain = juce::jlimit(current.start, current.end, plain);

    if (whole && plain != std::round(plain))
    {
        // A current range with fractional ends: keep the value whole and inside when possible.
        const float low = std::ceil(current.start), high = std::floor(current.end);
        // For a current range of 0.5..3.7 the value 5 was limited to 3.7; whole numbers inside run
        // from 1 to 3, so it becomes 3. A range such as 0.2..0.8 contains no whole number and
        // keeps the limited fraction.
        if (low <= high)
            plain = juce::jlimit(low, high, std::round(plain));
    }
    return plain;
}

bool MidiParam::storePlainAt(float plain, float position, const Ranges& ranges)
{
    // The host reads back the position it wrote, unless the value had to be clamped into the
    // current range: snapping and the mapping's rounding do not move what the host sees.
    const auto& current = ranges.currentRange;
    const float unclamped = ranges.maxRange.convertFrom0to1(position);
    // Written as a negation so that NaN also takes this branch.
    if (!(unclamped >= current.start && unclamped <= current.end))
        return storePlain(plain, ranges);

    auto* value = getParam();
    const float modulation = value->getModulationTotal();
    // The modulation is added to the position, not to the plain value, so it follows the skew and
    // is quantised like any other position. The unmodulated value is stored beside it.
    const float modulated = modulation == 0.0f ? plain : plainForPosition(position + modulation, ranges);
    return value->storeValue(position, plain, modulated);
}

bool MidiParam::storePlain(float plain, const Ranges& ranges)
{
    auto* value = getParam();
    // Works the position out from the plain value, so a snapped value gets its own exact position,
    // unlike in storePlainAt, which keeps the one it was given.
    const float normalised = juce::jlimit(0.0f, 1.0f, ranges.maxRange.convertTo0to1(plain));

    const float modulation = value->getModulationTotal();
    const float modulated = modulation == 0.0f ? plain : plainForPosition(normalised + modulation, ranges);
    return value->storeValue(normalised, plain, modulated);
}

template <typename Store>
bool MidiParam::storeUnderRangeLock(Store&& store)
{
    // The audio thread never waits.
    if (AudioThread::isCurrent())
        return storeThroughLatestRanges(store);
    auto* value = getParam();
    // Keeps a range change made under the same lock from falling between the mapping and the
    // store.
    const juce::ScopedLock sl(value->getRangeLock());
    const auto ranges = value->readActiveRanges();
    return store(*ranges);
}

template <typename Store>
bool MidiParam::storeThroughLatestRanges(Store&& store)
{
    // A relabel publishes its ranges, then clamps the value into them. A value mapped through the
    // old ranges and stored after that clamp would stay outside the new ranges, so once stored,
    // the ranges are checked again (after a full fence, as the writer fences after publishing)
    // and the value mapped once more through the new ones. One read spans every attempt, so no
    // snapshot it loaded is freed meanwhile and an address it saw cannot come back.
    constexpr int maxAttempts = 4;
    auto ranges = getParam()->readActiveRanges();
    bool changed = false;
    for (int attempt = 0; attempt < maxAttempts; ++attempt)
    {
        // The store has to stand on the left: with the operands swapped, a change in the first
        // pass would skip every later one.
        changed = store(*ranges) || changed;
        std::atomic_thread_fence(std::memory_order_seq_cst);
        // Ranges that did not change end the loop. The limit of four attempts bounds the work when
        // they are replaced again and again.
        if (!ranges.reloadActive())
            break;
    }
    return changed;
}

bool MidiParam::restorePlainValue()
{
    // A value the new ranges leave where it is keeps the position the host gave it. The caller
    // holds the range lock, so the active ranges are the newest.
    const auto read = getParam()->readActiveRanges();
    const auto& ranges = *read;
    const float plain = quantise(getUnmodulatedParamValue(), ranges);
    // Both conditions are needed. After 0..10 becomes 0..20, the value 5 is still legal, but its
    // position 0.5 now plays 10, so storePlain runs and moves the position to 0.25.
    if (plain == getUnmodulatedParamValue() && plainForPosition(getParam()->getNormalisedValue(), ranges) == plain)
        return false;
    return storePlain(plain, ranges);
}

void MidiParam::reapplyPlainValue()
{
    // The result is carried out of the locked block so that listeners run after the lock is
    // released.
    bool changed = false;
    {
        const juce::ScopedLock sl(getParam()->getRangeLock());
        changed = restorePlainValue();
    }
    if (changed)
        valueWasChanged(true);
}

void MidiParam::valueWasChanged(bool notifyHost)
{
    // This parameter reports first; then the value object, given this one as the source, passes
    // the change to the parameters linked through it.
    linkedValueChanged(notifyHost);
    getParam()->notifyLinkedParameters(this, notifyHost);
}

void MidiParam::linkedValueChanged(bool notifyHost)
{
    const float newValue = getValue();
    if (notifyHost)
    {
        // Has to come before the value is sent, so that the gesture is already open when the host
        // receives it.
        noteHostChange();
        sendValueChangedMessageToListeners(newValue);
    }

    // The owner hears of every change, including those that came from the host.
    if (auto* owner = ownerListener.load())
        owner->parameterValueChanged(getParameterIndex(), newValue);

    // Posting a change message is not fit for the audio thread, so it leaves a flag that
    // deliverPendingMidiChange turns into the message.
    if (AudioThread::isCurrent())
        changeMessagePending.store(true, std::memory_order_release);
    else
        sendChangeMessage();
}

void MidiParam::noteHostChange()
{
    // JUCE gives a negative index to a parameter that no processor holds, so there is no host to
    // open a gesture with.
    if (getParameterIndex() < 0 || !usesAsynchronousHostGestures())
        return;

    // The timer is made on the first change that needs it.
    if (asyncGesture == nullptr)
        asyncGesture = std::make_unique<AsyncGestureTimer>(*this);
    asyncGesture->noteChange();
}

//==================================================================================================
void MidiParam::startGesture()
{
    // Gestures do not nest: a second start is ignored and the first end closes the gesture.
    if (gestureOpen)
        return;

    gestureOpen = true;
    // From here until endGesture, setValue ignores what the host writes.
    getParam()->setHold(true);

    if (getParameterIndex() >= 0 && !usesAsynchronousHostGestures())
    {
        // Remembers that the host was told, so endGesture sends the matching end even if the
        // gesture mode is switched in between.
        hostGestureOpen = true;
        beginChangeGesture();
    }
}

void MidiParam::endGesture()
{
    if (!gestureOpen)
        return;

    gestureOpen = false;
    getParam()->setHold(false);

    if (hostGestureOpen)
    {
        hostGestureOpen = false;
        endChangeGesture();
    }
}

void MidiParam::setAsynchronousHostGestures(bool asynchronous)
{
    // An explicit choice replaces the undecided state, so the host type is then not consulted.
    asynchronousGestureMode().store(asynchronous ? 1 : 0);
}

bool MidiParam::usesAsynchronousHostGestures()
{
    auto& mode = asynchronousGestureMode();
    int current = mode.load();
    if (current < 0)
    {
        // The host type is looked up once and the answer kept for later calls. Two threads that
        // get here together find the same answer.
        current = juce::PluginHostType().isBitwigStudio() ? 1 : 0;
        mode.store(current);
    }
    return current == 1;
}

//==================================================================================================
bool MidiParam::handleKeyPress(const juce::KeyPress& key, bool isKeyDown)
{
    // While a key is being learned, the first valid press becomes the mapping and is used up.
    // Releases and invalid keys are passed on.
    if (isKeyLearnEnabled())
    {
        if (!isKeyDown || !key.isValid())
            return false;

        finishKeyLearn(key);
        // The press that taught the key is not a press of the parameter, nor its release.
        mappedKeyHeld = false;
        return true;
    }

    if (!isMappedToKey() || key != getMappedKey())
        return false;

    // Outside toggle mode a press sets 1 and a release sets 0; repeated presses end at the
    // equality test in applyKeyPosition.
    const bool toggle = getButtonMode() == 1;
    if (isKeyDown)
    {
        // Auto-repeat sends presses while the key is held; a toggle flips once per press.
        if (!toggle)
            applyKeyPosition(1.0f);
        else if (!mappedKeyHeld)
            applyKeyPosition(getValue() > 0.0f ? 0.0f : 1.0f);
        mappedKeyHeld = true;
    }
    else
    {
        // The editor reports every mapped key that is up on each key change; only a release that
        // follows a press acts.
        if (mappedKeyHeld && !toggle)
            applyKeyPosition(0.0f);
        mappedKeyHeld = false;
    }
    // The mapped key counts as handled even when the value did not move.
    return true;
}

bool MidiParam::applyKeyPosition(float position)
{
    // Leaving here keeps an empty gesture from being sent to the host.
    if (position == getValue())
        return false;

    // Inside the user's own gesture when one is open, else in a gesture of its own.
    const bool ownGesture = !isGestureOpen();
    if (ownGesture)
        startGesture();
    // The hold set by startGesture blocks setValue but not this call, which also mirrors the
    // position if the parameter is inverted.
    const bool changed = updateValue(position, true, 0.0);
    if (ownGesture)
        endGesture();
    return changed;
}

//==================================================================================================
bool MidiParam::handleIncomingMidi(const MidiMessageParsed::Fields& incoming) noexcept
{
    // This path only stores numbers and raises a flag, so neither the host nor listeners are
    // called from it. They are served later by deliverPendingMidiChange.
    const auto match = findMapping(incoming);
    if (!match.found)
        return false;

    float position = 0.0f;
    switch (incoming.kind)
    {
        case MidiMessageParsed::Kind::controller:
            if (match.fine)
            {
                midiFine = incoming.value;
                // The fine part is joined to the last coarse one: 64 and 32 give 64 * 128 + 32 =
                // 8224, or 8224 / 16383, about 0.502.
                position = (float) (midiCoarse * 128 + midiFine) / fourteenBitMax;
            }
            else if (match.anyFine)
            {
                // A new high part starts a new 14-bit value; its low part follows.
                midiCoarse = incoming.value;
                midiFine = 0;
                // Until the low part arrives, a coarse 127 gives 16256 / 16383, about 0.992; 1
                // needs both parts at 127.
                position = (float) (midiCoarse * 128) / fourteenBitMax;
            }
            else
            {
                midiCoarse = incoming.value;
                // With no fine mapping in play, the seven bits span the whole travel, so 127
                // reaches 1.
                position = (float) incoming.value / sevenBitMax;
            }
            break;

        case MidiMessageParsed::Kind::pitchWheel:
            // The wheel's centre of 8192 lands just above one half.
            position = (float) incoming.value / fourteenBitMax;
            break;

        case MidiMessageParsed::Kind::note:
            switch (getButtonMode())
            {
                case 1:
                    // A release must not flip the toggle back, so it leaves without storing
                    // anything.
                    if (!incoming.noteOn)
                        return false;
                    position = getValue() > 0.0f ? 0.0f : 1.0f;
                    break;
                case 2:
                    position = incoming.noteOn ? 1.0f : 0.0f;
                    break;
                default:
                    // The velocity sets the position and the release returns it to 0.
                    position = incoming.noteOn ? (float) incoming.value / sevenBitMax : 0.0f;
                    break;
            }
            break;

        case MidiMessageParsed::Kind::none:
            return false;
    }

    position = juce::jlimit(0.0f, 1.0f, position);
    if (isInverted())
        position = 1.0f - position;

    // Uses the path that never waits for the range lock, whichever thread calls. storePlain keeps
    // the position of the snapped value, not the raw one: in a whole-number range 0..4, controller
    // value 40 is 0.315, plays 1 and is stored at 0.25.
    if (!storeThroughLatestRanges([&](const Ranges& ranges)
                                  { return storePlain(plainForPosition(position, ranges), ranges); }))
        return false;

    // Raised after the store with release order, so whoever picks the flag up also sees the new
    // value.
    midiChangePending.store(true, std::memory_order_release);
    return true;
}

bool MidiParam::deliverPendingMidiChange()
{
    // The flag is cleared before the message goes out, so a change that arrives meanwhile raises
    // it again and is delivered by the next call.
    if (changeMessagePending.exchange(false, std::memory_order_acq_rel))
        sendChangeMessage();

    // Several MIDI changes between two calls merge into one notification that carries the newest
    // value. The return value speaks of these changes only, not of the message above.
    if (!midiChangePending.exchange(false, std::memory_order_acq_rel))
        return false;

    valueWasChanged(true);
    return true;
}

//==================================================================================================
void MidiParam::setEnabled(bool shouldBeEnabled)
{
    if (getParam()->setEnabled(shouldBeEnabled))
        sendChangeMessage();
}

//==================================================================================================
juce::Identifier MidiParam::sceneChildName(const juce::String& identifier)
{
    // An XML element name cannot start with a digit, and a scene is saved as XML.
    if (identifier.isNotEmpty() && juce::CharacterFunctions::isDigit(identifier[0]))
        return "_" + identifier;
    return identifier;
}

void MidiParam::saveScene(juce::ValueTree& scene) const
{
    if (!scene.isValid())
        return;

    auto* value = getParam();
    // An existing child is reused, so saving again overwrites its properties instead of adding a
    // second child.
    auto child = scene.getOrCreateChildWithName(sceneChildName(getId()), nullptr);
    // Both ends from one snapshot: an editor may be relabelling the parameter meanwhile.
    float rangeStart = 0.0f, rangeEnd = 0.0f;
    {
        const auto ranges = value->readActiveRanges();
        rangeStart = ranges->currentRange.start;
        rangeEnd = ranges->currentRange.end;
    }

    // Saved without modulation, so a passing modulated value is not frozen into the scene.
    child.setProperty(SceneKeys::value, getUnmodulatedParamValue(), nullptr);
    // This is the stored position, before any inversion.
    child.setProperty(SceneKeys::normalised, value->getNormalisedValue(), nullptr);
    child.setProperty(SceneKeys::beatQuant, value->getBeatQuant(), nullptr);
    child.setProperty(SceneKeys::pitchQuant, value->getPitchScale(), nullptr);
    child.setProperty(SceneKeys::qKey, value->getBaseKey(), nullptr);
    child.setProperty(SceneKeys::rangeStart, rangeStart, nullptr);
    child.setProperty(SceneKeys::rangeEnd, rangeEnd, nullptr);
    child.setProperty(SceneKeys::enabled, value->isEnabled(), nullptr);
    child.setProperty(SceneKeys::inverted, isInverted(), nullptr);

    saveMidiLearn(child);
}

void MidiParam::saveMidiLearn(juce::ValueTree& child) const
{
    // Saving into the same scene twice leaves one set of mappings.
    for (int i = child.getNumChildren(); --i >= 0;)
        if (child.getChild(i).hasType(SceneKeys::midiLearn))
            child.removeChild(i, nullptr);

    // Key and mappings are taken from one snapshot, so they belong together even if a mapping is
    // learned while the scene is saved.
    const auto snapshot = getMappingSnapshot();
    juce::ValueTree learn(SceneKeys::midiLearn);

    const auto& key = snapshot.key;
    // A key code of 0 stands for no key, and loadMidiLearn reads it back that way.
    learn.setProperty(SceneKeys::keyCode, key.isValid() ? key.getKeyCode() : 0, nullptr);
    learn.setProperty(SceneKeys::keyModifiers, key.isValid() ? key.getModifiers().getRawFlags() : 0, nullptr);
    learn.setProperty(SceneKeys::keyCharacter, key.isValid() ? (int) key.getTextCharacter() : 0, nullptr);

    for (const auto& mapping : snapshot.mappings)
    {
        const auto& message = mapping.getMessage();
        // The three properties below hold exactly one status byte and two data bytes, and parsing
        // accepts nothing else on loading.
        if (!mapping.isValid() || message.getRawDataSize() != 3)
            continue;

        const auto* bytes = message.getRawData();
        juce::ValueTree entry(SceneKeys::mapping);
        entry.setProperty(SceneKeys::status, (int) bytes[0], nullptr);
        entry.setProperty(SceneKeys::data1, (int) bytes[1], nullptr);
        entry.setProperty(SceneKeys::data2, (int) bytes[2], nullptr);
        entry.setProperty(SceneKeys::fine, mapping.isFine(), nullptr);
        if (mapping.getDeviceName().isNotEmpty())
            entry.setProperty(SceneKeys::device, mapping.getDeviceName(), nullptr);
        learn.appendChild(entry, nullptr);
    }
    // Appended even without key or mappings: an empty entry tells loadMidiLearn to clear them,
    // while a missing one leaves them as they are.
    child.appendChild(learn, nullptr);
}

void MidiParam::loadMidiLearn(const juce::ValueTree& child)
{
    const auto learn = child.getChildWithName(SceneKeys::midiLearn);
    if (!learn.isValid())
        return;

    // The whole list is built before anything is replaced, so the present mappings stay in use
    // until the new ones are complete.
    juce::OwnedArray<MidiMessageParsed> loaded;
    for (const auto& entry : learn)
    {
        if (!entry.hasType(SceneKeys::mapping))
            continue;

        const auto status = readInt(entry, SceneKeys::status);
        const auto first = readInt(entry, SceneKeys::data1);
        const auto second = readInt(entry, SceneKeys::data2);
        // Checked as int before narrowing to bytes, where 300 would silently become 44. Bad
        // entries are skipped one by one and the rest still load.
        if (!status || !first || !second || *status < 0x80 || *status > 0xef || *first < 0 || *first > 127 || *second < 0 || *second > 127)
            continue;

        // Only messages that can drive a parameter; each of those is three bytes long.
        const juce::uint8 bytes[] = {(juce::uint8) *status, (juce::uint8) *first, (juce::uint8) *second};
        if (!MidiMessageParsed::parse(bytes, 3).isValid())
            continue;

        auto mapping = std::make_unique<MidiMessageParsed>(juce::MidiMessage(bytes[0], bytes[1], bytes[2]), entry.getProperty(SceneKeys::device).toString());
        // An entry without a readable flag loads as a normal, coarse mapping.
        mapping->setFine(readBool(entry, SceneKeys::fine).value_or(false));
        loaded.add(mapping.release());
    }
    juce::KeyPress key;
    const auto code = readInt(learn, SceneKeys::keyCode);
    // With no code or a code of 0 the key stays invalid, and setting it below removes the present
    // one.
    if (code && *code != 0)
    {
        // Keeps the keyboard modifiers and drops other flag bits, such as mouse buttons, which
        // would stop the key from comparing equal to a press.
        const int modifiers = readInt(learn, SceneKeys::keyModifiers).value_or(0) & juce::ModifierKeys::allKeyboardModifiers;
        // Limited to the Unicode range before it is converted to a character.
        const int character = juce::jlimit(0, 0x10ffff, readInt(learn, SceneKeys::keyCharacter).value_or(0));
        key = juce::KeyPress(*code, juce::ModifierKeys(modifiers), (juce::juce_wchar) character);
    }

    // Widgets read the mappings on the message thread without the mapping lock; a state applied on
    // the load/save thread has the message thread swap them.
    callOnMessageThreadAndWait([&]
                               {
                                   // The list and the key are captured by reference, so both calls
                                   // have to finish before this method returns.
                                   replaceMappings(loaded);
                                   setMappedKey(key); },
                               juce::Thread::getCurrentThread());
}

juce::ValueTree MidiParam::findSceneChild(const juce::ValueTree& scene) const
{
    if (!scene.isValid())
        return {};
    // Scenes written before identifiers with a leading digit got their "_" may hold the bare name.
    const auto childName = sceneChildName(getId());
    auto child = scene.getChildWithName(childName);
    if (!child.isValid() && childName.toString() != getId())
        child = scene.getChildWithName(getId());
    return child;
}

bool MidiParam::loadScene(const juce::ValueTree& scene)
{
    // The mappings are touched only if the scene has an entry for this parameter.
    if (!loadSceneValues(scene))
        return false;
    loadSceneMidiLearn(scene);
    return true;
}

bool MidiParam::loadSceneMidiLearn(const juce::ValueTree& scene)
{
    const auto child = findSceneChild(scene);
    if (!child.isValid())
        return false;
    loadMidiLearn(child);
    return true;
}

bool MidiParam::loadSceneValues(const juce::ValueTree& scene)
{
    const auto child = findSceneChild(scene);
    if (!child.isValid())
        return false;

    // The steps below depend on their order: quantisation selects the set whose ranges are used,
    // the saved range then narrows that set, and the value comes after both because it is fitted
    // into them.
    auto* value = getParam();

    // A scene may come from a build whose parameter had other quantisation sets; only switch to a
    // set this parameter has.
    if (const auto feel = readInt(child, SceneKeys::beatQuant))
        if (!isBeatGridFeel(*feel) || value->isBeatQuantAllowed())
            setBeatQuant(*feel);

    // Runs after the beat setting, so if both carry a grid the pitch set is the one left active.
    if (const auto mask = readInt(child, SceneKeys::pitchQuant))
        if (*mask == MusicalScales::none || value->isPitchQuantAllowed())
            setPitchQuant(*mask);

    // A key outside 0..11 is refused by setQKey and the present one stays.
    if (const auto key = readInt(child, SceneKeys::qKey))
        setQKey(*key);

    const auto start = readNumber(child, SceneKeys::rangeStart), end = readNumber(child, SceneKeys::rangeEnd);
    if (start && end)
    {
        bool changed = false;
        {
            // Read and narrowed in one step: an editor may be giving the parameter another
            // maximum range on the message thread meanwhile.
            const juce::ScopedLock sl(value->getRangeLock());
            // Never wider than the maximum range the parameter has now.
            const int type = value->getActiveQuantSet();
            auto ranges = value->copyRanges(type);
            // The saved range is cut to the present maximum: 5..20 in a maximum of 0..10 becomes
            // 5..10. A saved 12..20 would become 12..10, which the test below rejects, so the
            // current range stays.
            const float low = juce::jmax(ranges.maxRange.start, (float) *start);
            const float high = juce::jmin(ranges.maxRange.end, (float) *end);
            if (isValidRange(low, high))
            {
                ranges.currentRange.start = low;
                ranges.currentRange.end = high;
                value->setRanges(type, ranges);
                changed = restorePlainValue();
            }
        }
        if (changed)
            valueWasChanged(true);
    }

    {
        const auto plain = readNumber(child, SceneKeys::value);
        const auto position = readNumber(child, SceneKeys::normalised);
        bool changed = false;
        {
            // Mapped through ranges that stay put until the value is stored.
            const juce::ScopedLock sl(value->getRangeLock());
            const auto read = value->readActiveRanges();
            const auto& ranges = *read;
            if (plain)
            {
                const auto& range = ranges.maxRange;
                // Limited in double first, so a huge saved number does not overflow the conversion
                // to float.
                changed = storePlain(quantise((float) juce::jlimit((double) range.start, (double) range.end, *plain), ranges), ranges);

                // The saved position comes back with it when it still plays that value (ranges
                // unchanged).
                if (position && *position >= 0.0 && *position <= 1.0)
                {
                    const float stored = getUnmodulatedParamValue();
                    // In a whole-number range 0..4, a saved value 2 with position 0.45 is first
                    // stored at 0.5. As 0.45 * 4 = 1.8 also rounds to 2, the position goes back to
                    // 0.45 and the host reads what it had written.
                    if (plainForPosition((float) *position, ranges) == stored && storePlainAt(stored, (float) *position, ranges))
                        changed = true;
                }
            }
            else
            {
                // A scene entry without a readable value resets the parameter to its default.
                changed = storePlain(plainForPosition(value->getDefaultValue(), ranges), ranges);
            }
        }
        if (changed)
            valueWasChanged(true);
    }

    // Without a readable property this flag, like the inversion below, keeps its present setting.
    if (const auto enabled = readBool(child, SceneKeys::enabled))
        value->setEnabled(*enabled);

    if (const auto inverted = readBool(child, SceneKeys::inverted))
        setInverted(*inverted);

    // Sent even if the value is the same, since the range, the flags or the quantisation may have
    // changed.
    sendChangeMessage();
    return true;
}
