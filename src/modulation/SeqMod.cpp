/*
 * Plays a table of step values as a modulation curve while the same table can be drawn, recorded,
 * cleared or loaded. Writers change steps under sequenceLock and raise generation; computeBlock
 * compares that count with its own and refreshes audioSteps when the lock is free. readShape
 * condenses the parameters once per block, and evaluate turns table, shape and position into a
 * value for both getAutoVal and the audio side. Recording runs the other way: the audio thread
 * writes into the shared table and brings its own copy along.
 */
#include "modulation/SeqMod.h"

#include "modulation/ModKindSupport.h"
#include "parameters/TreeNumbers.h"

#include <cmath>

namespace
{

int stepAt(double position, int numSteps) noexcept
{
    // The clamp handles the closed upper end: with 16 steps, position 0.5 gives step 8, while 1.0
    // gives 16, which becomes 15.
    return juce::jlimit(0, numSteps - 1, (int) std::floor(position * numSteps));
}

// Steps passed over between `from` and `to` (both written, in step order) get the straight line
// between their values.
void fillBetween(std::array<float, SeqMod::maxSteps>& steps, int from, float fromValue, int to, float toValue) noexcept
{
    const int direction = to > from ? 1 : -1;
    // From step 2 at 0 to step 6 at 1, steps 3, 4 and 5 get 0.25, 0.5 and 0.75. Equal or
    // neighbouring steps skip the loop, so the division never sees a zero distance.
    const int distance = std::abs(to - from);
    for (int k = 1; k < distance; ++k)
        steps[(size_t) (from + direction * k)] = fromValue + (toValue - fromValue) * (float) k / (float) distance;
}

using SeqModState = ModKindSupport::SweepState;
} // namespace

SeqMod::SeqMod() : AutoMod(SEQ)
{
    using namespace ModKindSupport;
    auto stepCount = makeParam("Steps", 4.0f, 64.0f, 16.0f, "");
    stepCount->setWholeNumbers(true);
    stepsParam = addMidiParam(std::move(stepCount));
    shapeParam = addMidiParam(makeParam("Shape", 0.0f, 100.0f, 0.0f, "%"));
    skewParam = addMidiParam(makeParam("Skew", -100.0f, 100.0f, 0.0f, "%"));
    destParam = addMidiParam(makeParam("Dest", 0.0f, 100.0f, 50.0f, "%"));
    amtParam = addMidiParam(makeParam("Amt", 0.0f, 100.0f, 0.0f, "%"));
    lengthParam = addMidiParam(makeMeasureLength("Length", 0.25f, 16.0f, 1.0f));
}

SeqMod::~SeqMod() = default;

AutoMod::ModState::Ptr SeqMod::createState()
{
    return new SeqModState();
}

//==================================================================================================
int SeqMod::getNumSteps() const noexcept
{
    const float v = stepsParam->getParamValue();
    return juce::jlimit(1, maxSteps, std::isfinite(v) ? (int) std::lround(v) : 16);
}

SeqMod::Shape SeqMod::readShape() const noexcept
{
    auto fraction = [](const MidiParam* p, float low, float high)
    {
        const float v = p->getParamValue() / 100.0f;
        return std::isfinite(v) ? juce::jlimit(low, high, v) : 0.0f;
    };
    Shape shape;
    shape.numSteps = getNumSteps();
    shape.amount = fraction(amtParam, 0.0f, 1.0f);
    // Kept off 0 and 1 because evaluate divides by both the anchor and 1 - anchor.
    shape.anchor = juce::jlimit(0.01f, 0.99f, fraction(destParam, 0.0f, 1.0f));
    shape.exponent = 1.0f + 3.0f * fraction(shapeParam, 0.0f, 1.0f);
    // +100 % gives the power 0.25, which lifts 0.5 to about 0.84; -100 % gives 4, which lowers it
    // to about 0.06.
    shape.skewPower = std::exp2(-2.0f * fraction(skewParam, -1.0f, 1.0f));
    return shape;
}

float SeqMod::evaluate(const std::array<float, maxSteps>& values, const Shape& shape, double position) noexcept
{
    if (!std::isfinite(position))
        position = 0.0;
    // Wraps into one cycle, so 1.0 reads the start of the first step.
    position -= std::floor(position);
    const int n = shape.numSteps;
    const double scaled = position * n;
    // A tiny negative position can round to exactly 1.0 after the wrap, making scaled equal n; the
    // clamp then keeps the index on the last step.
    const int k = juce::jlimit(0, n - 1, (int) scaled);
    const float t = (float) (scaled - k);

    float v = values[(size_t) k];
    const float slopeStart = 1.0f - shape.amount;
    if (shape.amount > 0.0f && t > slopeStart)
    {
        // With 4 steps, Amt 50 % and position 0.2, scaled is 0.8, so k = 0, t = 0.8 and u = 0.6:
        // 60 % of the way along the slope. An amount of 0 never reaches this division.
        const float u = (t - slopeStart) / shape.amount;
        const float d = shape.anchor;
        const float p = shape.exponent;
        // Both halves give d at u = d, so the curve has no jump there, and it runs from 0 to 1.
        const float g = u < d ? d * std::pow(u / d, p) : 1.0f - (1.0f - d) * std::pow((1.0f - u) / (1.0f - d), p);
        v += (values[(size_t) ((k + 1) % n)] - v) * g;
    }
    // The power is taken of the magnitude, since a negative base with a fractional exponent gives
    // NaN.
    if (shape.skewPower != 1.0f)
        v = std::copysign(std::pow(std::abs(v), shape.skewPower), v);
    return juce::jlimit(-1.0f, 1.0f, v);
}

float SeqMod::getAutoVal(float position) const
{
    const auto shape = readShape();
    const juce::ScopedLock sl(sequenceLock);
    return evaluate(steps, shape, position);
}

float SeqMod::getStep(int k) const
{
    const juce::ScopedLock sl(sequenceLock);
    return juce::isPositiveAndBelow(k, maxSteps) ? steps[(size_t) k] : 0.0f;
}

// The caller holds sequenceLock.
void SeqMod::writeLocked(float position, float value)
{
    const int n = getNumSteps();
    const int k = stepAt(juce::jlimit(0.0f, 1.0f, position), n);
    // The last step can lie beyond n when Steps was lowered during a stroke; no line is drawn from
    // there.
    if (lastWrittenStep >= 0 && lastWrittenStep < n && lastWrittenStep != k)
        fillBetween(steps, lastWrittenStep, lastWrittenValue, k, value);
    steps[(size_t) k] = value;
    lastWrittenStep = k;
    lastWrittenValue = value;
    generation.fetch_add(1, std::memory_order_release);
}

void SeqMod::setAutomationData(float position, float value)
{
    if (!std::isfinite(position) || !std::isfinite(value))
        return;
    {
        const juce::ScopedLock sl(sequenceLock);
        writeLocked(position, juce::jlimit(-1.0f, 1.0f, value));
    }
    // Sent after the lock is released, so the lock is held for the write alone.
    sendChangeMessage();
}

void SeqMod::clearAutomation(float value)
{
    const float v = std::isfinite(value) ? juce::jlimit(-1.0f, 1.0f, value) : 0.0f;
    {
        const juce::ScopedLock sl(sequenceLock);
        // Fills the whole table, including steps beyond the current Steps, so raising Steps later
        // shows the same value.
        steps.fill(v);
        lastWrittenStep = -1;
        generation.fetch_add(1, std::memory_order_release);
    }
    sendChangeMessage();
}

float SeqMod::getCurrentPercentage() const noexcept
{
    const auto latest = getLatestState();
    return latest != nullptr ? latest->progress.load(std::memory_order_relaxed) : 0.0f;
}

void SeqMod::setGesturing(bool isGesturing)
{
    gesturing.store(isGesturing);
    if (!isGesturing)
    {
        const juce::ScopedLock sl(sequenceLock);
        lastWrittenStep = -1;
    }
}

void SeqMod::setRecording(MidiParam* param)
{
    // The pointer is set before the flag, and stopRecording clears them in the opposite order;
    // computeBlock needs both to record.
    recordedParam.store(param);
    recording.store(param != nullptr);
    sendChangeMessage();
}

void SeqMod::stopRecording()
{
    recording.store(false);
    recordedParam.store(nullptr);
    setGesturing(false);
    sendChangeMessage();
}

//==================================================================================================
void SeqMod::computeBlock(ModState& baseState, const BlockContext& context)
{
    auto* state = dynamic_cast<SeqModState*>(&baseState);
    if (state == nullptr || context.sampleRate <= 0.0)
    {
        AutoMod::computeBlock(baseState, context);
        return;
    }

    // The audio side's copy of the steps, refreshed when they changed and the lock is free.
    if (const int g = generation.load(std::memory_order_acquire); g != audioGeneration)
    {
        // If the lock is busy, audioGeneration keeps its old value and the next block tries again.
        // An edit landing after g was read only causes one more copy.
        const juce::ScopedTryLock stl(sequenceLock);
        if (stl.isLocked())
        {
            audioSteps = steps;
            audioGeneration = g;
        }
    }

    const auto shape = readShape();
    const double lengthMeasures = juce::jmax(0.0625, (double) lengthParam->getParamValue());
    // A finished one-shot is evaluated just below 1, because evaluate would wrap 1.0 round to the
    // first step.
    ModKindSupport::runSweep(*this, context, lengthMeasures, isLooping(), *state, baseState.getValues(),
                             [&](int, double position, bool finished)
                             { return evaluate(audioSteps, shape, finished ? 1.0 - 1.0e-9 : position); });

    // Recording: the recorded parameter's position goes into the step under the play position.
    auto* param = recordedParam.load(std::memory_order_acquire);
    if (recording.load(std::memory_order_relaxed) && context.recordMods && param != nullptr)
    {
        const juce::ScopedTryLock stl(sequenceLock);
        if (stl.isLocked())
        {
            // Maps 0..1 to -1..1, so 0.75 is recorded as 0.5.
            const float value = juce::jlimit(-1.0f, 1.0f, 2.0f * param->getValue() - 1.0f);
            const int k = stepAt(juce::jlimit(0.0, 1.0, state->position), shape.numSteps);
            // Jumps of half the sequence or more count as a loop wrap and are not filled: with 16
            // steps, 3 to 6 fills 4 and 5, but 15 to 0 fills nothing.
            if (recordedStep >= 0 && recordedStep != k && std::abs(recordedStep - k) < shape.numSteps / 2)
                fillBetween(steps, recordedStep, recordedValue, k, value);
            steps[(size_t) k] = value;
            recordedStep = k;
            recordedValue = value;
            audioSteps = steps;
            // fetch_add returns the old count, so adding 1 marks the copy just made as current.
            audioGeneration = generation.fetch_add(1, std::memory_order_release) + 1;
            wasRecordedFlag.store(true, std::memory_order_relaxed);
        }
    }
    else
    {
        // The next recording then starts without a line from where this one ended.
        recordedStep = -1;
    }
}

//==================================================================================================
void SeqMod::saveExtraState(juce::ValueTree& tree) const
{
    juce::StringArray values;
    {
        const juce::ScopedLock sl(sequenceLock);
        for (float v : steps)
            values.add(juce::String(v, 6));
    }
    tree.setProperty("steps", values.joinIntoString(","), nullptr);
    tree.setProperty("wasRecorded", wasRecorded(), nullptr);
}

void SeqMod::loadExtraState(const juce::ValueTree& tree)
{
    if (tree.hasProperty("steps"))
    {
        const auto values = juce::StringArray::fromTokens(tree.getProperty("steps").toString(), ",", "");
        const juce::ScopedLock sl(sequenceLock);
        // A shorter list leaves the remaining steps as they were; an entry that does not parse
        // becomes 0.
        for (int k = 0; k < maxSteps && k < values.size(); ++k)
        {
            const auto v = TreeNumbers::parseNumber(values[k]);
            steps[(size_t) k] = v ? juce::jlimit(-1.0f, 1.0f, (float) *v) : 0.0f;
        }
        lastWrittenStep = -1;
        generation.fetch_add(1, std::memory_order_release);
    }
    if (tree.hasProperty("wasRecorded"))
        wasRecordedFlag.store((bool) tree.getProperty("wasRecorded"));
}
