#pragma once

#include "modulation/ModList.h"

#include <array>
#include <vector>

// The audio side of a processor's modulation: runs the modulators of its lists' snapshots once per
// block and turns their outputs into the linked parameters' modulation.
//
// Arithmetic. A modulator's output v (after "Range": -1..1 bipolar, 0..1 positive only) reaches a
// link as v x depth, in 0..1 units of the parameter's maximum range. A parameter's modulation total
// is the sum over all its links; its modulated value is the plain value at (its unmodulated 0..1
// position + total), the position clamped to 0..1, mapped through the maximum range, snapped to its
// interval and whole numbers and clamped to its current range. A block-rate total uses each
// modulator's last value of the block; a value that accepts audio-rate modulation also gets one
// plain value per sample from the per-sample outputs.
//
// Threads: run and write on the audio thread only (no allocation, no locks but the snapshots'
// try-locks); prepare on the message thread while the processor does not process.
class ModulationRoad
{
public:
    // At most this many distinct parameters are modulated by one processor.
    static constexpr int maxTargets = 512;

    ModulationRoad();

    void prepare(int maximumBlockSize);

    // Runs every enabled modulator of the lists' snapshots for its active state and gathers the
    // contributions per parameter; fills the per-sample values, history and block peaks of values
    // that accept audio-rate modulation.
    void run(ModList* const* lists, int numLists, const AutoMod::BlockContext& context) noexcept;
    // Writes the gathered totals into the parameters; parameters that were modulated in the previous
    // block and are not any more go back to their base values.
    void write() noexcept;

    int getNumTargets() const noexcept { return numCurrent; }

    // Stores `total` as the value's modulation total and re-stores its modulated plain value.
    static void applyModulation(const MidiParam& param, ParameterValueObject& value, float total) noexcept;
    // The plain value at a 0..1 position of the maximum range of `value` (the parameter's value
    // object), quantised as modulation is and clamped into the current range of the same relabel.
    static float plainAtPosition(const MidiParam& param, const ParameterValueObject& value, float position) noexcept;

private:
    struct Target
    {
        ParameterValueObject* value = nullptr;
        const MidiParam* param = nullptr;
        float total = 0.0f;
        float* perSample = nullptr; // the value's per-sample buffer, holding offsets until converted
        int perSampleCount = 0;
    };

    int findOrAdd(ParameterValueObject* value, const MidiParam* param) noexcept;
    int findCurrent(const ParameterValueObject* value) const noexcept;
    void clearCurrent() noexcept;

    static constexpr int numSlots = 2 * maxTargets;
    std::array<Target, maxTargets> current{};
    std::array<short, numSlots> slots{};
    int numCurrent = 0;

    struct Previous
    {
        ParameterValueObject* value = nullptr;
        const MidiParam* param = nullptr;
        bool perSample = false;
    };
    std::array<Previous, maxTargets> previous{};
    int numPrevious = 0;

    int blockSize = 0;
};
