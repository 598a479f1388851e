/*
 * Runs the modulators of the list snapshots and adds up, for each linked parameter, their output
 * times the link's depth. run fills the table of current targets and hands out per-sample values
 * where a parameter takes them; write then stores one modulated value per target and resets
 * parameters that were targets last time but are no longer. The table is an open-addressed hash
 * over fixed arrays, so a block allocates nothing for it. write works on what the latest run left,
 * so it has to come after it.
 */
#include "modulation/ModulationRoad.h"

#include <cmath>
#include <utility>

namespace
{
// Aligned pointers differ little in their lowest bits, so the multiplication spreads the
// differences upwards and the top 24 bits are kept. Callers reduce the result to the table size.
size_t slotFor(const void* pointer) noexcept
{
    auto bits = (juce::uint64) reinterpret_cast<juce::pointer_sized_uint>(pointer);
    bits ^= bits >> 17;
    bits *= 0x9E3779B97F4A7C15ull;
    return (size_t) (bits >> 40);
}
} // namespace

ModulationRoad::ModulationRoad()
{
    // -1 marks an empty slot, since 0 is the index of the first target.
    slots.fill(-1);
}

void ModulationRoad::prepare(int maximumBlockSize)
{
    blockSize = juce::jmax(0, maximumBlockSize);
}

//==================================================================================================
float ModulationRoad::plainAtPosition([[maybe_unused]] const MidiParam& param, const ParameterValueObject& value, float position) noexcept
{
    // Both ranges from one snapshot: read one at a time, they could come from two relabels.
    const auto read = value.readActiveRanges();
    const auto& ranges = *read;
    const auto& range = ranges.maxRange;
    // The position runs over maxRange, and currentRange only limits the result. With an even
    // maxRange of 0..100 and a currentRange of 20..80, position 0.9 gives 90 and then 80. The
    // limit comes last, so neither snapping nor rounding can leave currentRange.
    float plain = range.snapToLegalValue(range.convertFrom0to1(juce::jlimit(0.0f, 1.0f, position)));
    if (value.isWholeNumbers())
        plain = std::round(plain);
    return juce::jlimit(ranges.currentRange.start, ranges.currentRange.end, plain);
}

void ModulationRoad::applyModulation(const MidiParam& param, ParameterValueObject& value, float total) noexcept
{
    if (!std::isfinite(total))
        total = 0.0f;

    value.setModulationTotal(total);
    value.setVisualModValue(total);

    // The unmodulated value is stored next to the modulated one, so modulation never builds up
    // from block to block. A normalised value of 0.25 with a total of 0.5 is read at position
    // 0.75. A total of 0 takes the plain value as it is, without the trip through the range that
    // could snap or round it.
    const float plain = value.getUnmodulatedValue();
    const float normalised = value.getNormalisedValue();
    const float modulated = total == 0.0f ? plain : plainAtPosition(param, value, normalised + total);
    value.storeValue(normalised, plain, modulated);
}

//==================================================================================================
int ModulationRoad::findCurrent(const ParameterValueObject* value) const noexcept
{
    // Linear probing: an empty slot proves the value absent, because slots are filled in probe
    // order and emptied only when the whole table is cleared.
    for (size_t slot = slotFor(value) % numSlots, probes = 0; probes < numSlots; slot = (slot + 1) % numSlots, ++probes)
    {
        const int index = slots[slot];
        if (index < 0)
            return -1;
        if (current[(size_t) index].value == value)
            return index;
    }
    return -1;
}

int ModulationRoad::findOrAdd(ParameterValueObject* value, const MidiParam* param) noexcept
{
    for (size_t slot = slotFor(value) % numSlots, probes = 0; probes < numSlots; slot = (slot + 1) % numSlots, ++probes)
    {
        const int index = slots[slot];
        if (index >= 0)
        {
            if (current[(size_t) index].value == value)
                return index;
            continue;
        }
        // A full table refuses new targets, while parameters already in it are still found above.
        if (numCurrent >= maxTargets)
            return -1;
        slots[slot] = (short) numCurrent;
        // A perSampleCount of 0 means that no buffer has been asked for yet; run sets it to -1
        // when none was given.
        current[(size_t) numCurrent] = {value, param, 0.0f, nullptr, 0};
        return numCurrent++;
    }
    return -1;
}

void ModulationRoad::clearCurrent() noexcept
{
    // Only the slots in use are reset, so an empty road costs nothing.
    for (int i = 0; i < numCurrent; ++i)
    {
        // The search must go past empty slots, unlike findCurrent. If targets 0 and 1 both hash to
        // slot 10, target 1 sits in 11; clearing target 0 empties 10, and stopping there would
        // leave 11 set.
        for (size_t slot = slotFor(current[(size_t) i].value) % numSlots, probes = 0; probes < numSlots; slot = (slot + 1) % numSlots, ++probes)
        {
            if (slots[slot] == i)
            {
                slots[slot] = -1;
                break;
            }
        }
    }
    numCurrent = 0;
}

//==================================================================================================
void ModulationRoad::run(ModList* const* lists, int numLists, const AutoMod::BlockContext& context) noexcept
{
    clearCurrent();

    const int numSamples = context.numSamples;
    if (numSamples <= 0)
        return;

    for (int l = 0; l < numLists; ++l)
    {
        auto* list = lists[l];
        if (list == nullptr)
            continue;

        for (int m = 0; m < list->getNumSnapshotMods(); ++m)
        {
            auto* mod = list->getSnapshotMod(m);
            auto* state = list->getSnapshotState(m);
            if (mod == nullptr)
                continue;
            // Every modulator's copy is kept current, running or not, so retired objects can be let go.
            mod->refreshAudioLinks();
            // A skipped modulator adds no targets, so write resets the parameters that only it was
            // driving.
            if (state == nullptr || !mod->isEnabled() || !state->active.load(std::memory_order_relaxed))
                continue;

            mod->runBlock(*state, context);

            const int computed = state->getNumValues();
            if (computed <= 0)
                continue;
            const float* values = std::as_const(*state).getValues();
            // The last computed value stands for the whole block in the total; just the per-sample
            // path follows the values in between.
            const float latest = values[computed - 1];
            const bool audioKind = mod->getType() == AutoMod::AUDIO;

            const auto* links = mod->getAudioLinks();
            for (int k = 0; k < mod->getNumAudioLinks(); ++k)
            {
                const auto& link = links[k];
                if (link.depth == 0.0f)
                    continue;
                const bool acceptsAudio = link.value->acceptsAudioMod.load(std::memory_order_relaxed);
                if (audioKind && !acceptsAudio)
                    continue;

                // Links to the same parameter share one target, so their contributions add up.
                // When the table is full, the link is left out of this block.
                const int t = findOrAdd(link.value, link.param);
                if (t < 0)
                    continue;
                auto& target = current[(size_t) t];
                target.total += latest * link.depth;

                if (!acceptsAudio)
                    continue;
                // Asked for once per target and block, even if the answer is null. The buffer is
                // cleared because each link adds to it.
                if (target.perSample == nullptr && target.perSampleCount == 0)
                {
                    target.perSample = link.value->getPerSampleWriteBuffer(numSamples);
                    target.perSampleCount = target.perSample != nullptr ? numSamples : -1;
                    if (target.perSample != nullptr)
                        juce::FloatVectorOperations::clear(target.perSample, numSamples);
                }
                if (target.perSample == nullptr)
                    continue;

                // A block longer than the state's room holds the last computed value.
                juce::FloatVectorOperations::addWithMultiply(target.perSample, values, link.depth, computed);
                if (computed < numSamples)
                    juce::FloatVectorOperations::add(target.perSample + computed, latest * link.depth, numSamples - computed);
            }
        }
    }

    // Per-sample values go out before the effect processes this block.
    for (int t = 0; t < numCurrent; ++t)
    {
        auto& target = current[(size_t) t];
        if (target.perSample == nullptr)
            continue;

        // The push has to come before the loop, which overwrites the offsets in place with plain
        // parameter values.
        target.value->pushAudioModBlock(target.perSample, target.perSampleCount);
        const float base = target.value->getNormalisedValue();
        for (int i = 0; i < target.perSampleCount; ++i)
        {
            const float offset = std::isfinite(target.perSample[i]) ? target.perSample[i] : 0.0f;
            target.perSample[i] = plainAtPosition(*target.param, *target.value, base + offset);
        }
        // Marked ready only once the whole buffer holds plain values.
        target.value->setPerSampleValuesReady(target.perSampleCount);
    }
}

void ModulationRoad::write() noexcept
{
    for (int t = 0; t < numCurrent; ++t)
    {
        auto& target = current[(size_t) t];
        applyModulation(*target.param, *target.value, target.total);
        // Values left ready from an earlier block would otherwise stay in use after the per-sample
        // links are gone.
        if (target.perSample == nullptr && target.value->arePerSampleValuesReady())
            target.value->clearPerSampleValues();
    }

    // If the last write had targets A and B and this run found only A, B gets a total of 0 here
    // and returns to its unmodulated value.
    for (int p = 0; p < numPrevious; ++p)
    {
        auto& gone = previous[(size_t) p];
        if (findCurrent(gone.value) >= 0)
            continue;
        applyModulation(*gone.param, *gone.value, 0.0f);
        if (gone.perSample)
            gone.value->clearPerSampleValues();
    }

    // These plain pointers are used again by the next write, so the parameters must stay alive
    // until then.
    numPrevious = numCurrent;
    for (int t = 0; t < numCurrent; ++t)
        previous[(size_t) t] = {current[(size_t) t].value, current[(size_t) t].param, current[(size_t) t].perSample != nullptr};
}
