#pragma once

#include "modulation/AutoMod.h"

#include <array>
#include <cmath>
#include <memory>

// What the modulator kinds share: their parameters' construction and the transport arithmetic of
// tempo-synced kinds.
namespace ModKindSupport
{
// A kind's parameter over start..end with units, a plain value at construction (also its
// default) and a skew.
inline std::unique_ptr<MidiParam> makeParam(const juce::String& name, float start, float end, float value, const juce::String& units, float skew = 1.0f)
{
    auto param = std::make_unique<MidiParam>(name, juce::NormalisableRange<float>(start, end, 0.0f, skew));
    param->setUnits(units);
    param->setDefaultValue(value, false);
    param->setParamValue(value);
    return param;
}

// An on/off parameter.
inline std::unique_ptr<MidiParam> makeSwitch(const juce::String& name, bool on)
{
    auto param = std::make_unique<MidiParam>(name, juce::NormalisableRange<float>(0.0f, 1.0f, 1.0f));
    param->setWholeNumbers(true);
    param->setButtonMode(1);
    param->setDefaultValue(on ? 1.0f : 0.0f, true);
    param->updateValue(on ? 1.0f : 0.0f, false);
    return param;
}

// A length in measures (beat set, straight feel: 1/4, 1/2, 1, 2, ... measures), a measure at
// mid-travel.
inline std::unique_ptr<MidiParam> makeMeasureLength(const juce::String& name, float start, float end, float value)
{
    const double skew = std::log(0.5) / std::log((1.0 - start) / (end - start));
    const juce::NormalisableRange<float> range(start, end, 0.0f, (float) skew);
    auto param = std::make_unique<MidiParam>(name, range);
    param->setQProps(beatQuantized, range, 0, false);
    param->setBeatQuant(BeatQuantizations::straight);
    param->setDefaultValue(value, false);
    param->setParamValue(value);
    return param;
}

inline double bpmOf(const AutoMod::BlockContext& context) noexcept
{
    return context.bpm > 0.0 && std::isfinite(context.bpm) ? context.bpm : 120.0;
}

// Quarter notes in a measure: the time signature's numerator, as the framework counts measures.
inline double quartersPerMeasure(const AutoMod::BlockContext& context) noexcept
{
    return (double) juce::jmax(1, context.timeSigNumerator);
}

inline double secondsPerMeasure(const AutoMod::BlockContext& context) noexcept
{
    return quartersPerMeasure(context) * 60.0 / bpmOf(context);
}

// Transport position (quarter notes) at sample i of the block.
inline double ppqAt(const AutoMod::BlockContext& context, int i) noexcept
{
    return context.ppqPosition + (double) i * bpmOf(context) / (60.0 * context.sampleRate);
}

// The kinds that follow the transport do so while "Sync" is on and the transport plays.
inline bool followsTransport(const AutoMod& mod, const AutoMod::BlockContext& context) noexcept
{
    return mod.isSynced() && context.isPlaying && std::isfinite(context.ppqPosition);
}

// Sample index of every note-on in the block, in order, written into `positions` (at most
// maxPositions); returns the count. Audio thread.
template <size_t maxPositions>
int noteOnPositions(const AutoMod::BlockContext& context, std::array<int, maxPositions>& positions) noexcept
{
    int count = 0;
    if (context.midi == nullptr)
        return 0;
    for (const auto metadata : *context.midi)
    {
        if (count >= (int) maxPositions)
            break;
        // Read from the raw bytes: a juce::MidiMessage would allocate for long system exclusive.
        const bool noteOn = metadata.numBytes >= 3 && (metadata.data[0] & 0xf0) == 0x90 && (metadata.data[2] & 0x7f) != 0;
        if (noteOn)
            positions[(size_t) count++] = juce::jlimit(0, juce::jmax(0, context.numSamples - 1), metadata.samplePosition);
    }
    return count;
}

// The state of a kind that sweeps a play position 0..1 once per "Length" measures (sequencer,
// curve): `position` of the base state, and whether a one-shot sweep has reached its end.
struct SweepState : public AutoMod::ModState
{
    bool finished = false;
};

// Runs one block of a sweep: the position follows the transport while the kind follows it; else
// it advances on its own, restarts at each note-on, and wraps while looping or holds at its end.
// `output(i, position)` gives sample i's value. Afterwards the state's progress shows the
// position. Audio thread.
template <typename Output>
void runSweep(const AutoMod& mod, const AutoMod::BlockContext& context, double lengthMeasures, bool looping, SweepState& state, float* out, Output&& output)
{
    constexpr size_t maxRetriggers = 64;
    const double lengthQuarters = lengthMeasures * quartersPerMeasure(context);
    const double increment = 1.0 / (lengthMeasures * secondsPerMeasure(context) * context.sampleRate);
    const bool transport = followsTransport(mod, context);

    std::array<int, maxRetriggers> retriggers{};
    const int numRetriggers = transport ? 0 : noteOnPositions(context, retriggers);
    int nextRetrigger = 0;

    for (int i = 0; i < context.numSamples; ++i)
    {
        if (nextRetrigger < numRetriggers && retriggers[(size_t) nextRetrigger] == i)
        {
            while (nextRetrigger < numRetriggers && retriggers[(size_t) nextRetrigger] == i)
                ++nextRetrigger;
            state.position = 0.0;
            state.finished = false;
        }
        if (transport)
        {
            state.position = ppqAt(context, i) / lengthQuarters;
            state.position -= std::floor(state.position);
        }

        out[i] = output(i, state.position, state.finished);

        if (!transport && !state.finished)
        {
            state.position += increment;
            if (state.position >= 1.0)
            {
                if (looping)
                    state.position -= std::floor(state.position);
                else
                    state.finished = true, state.position = 1.0;
            }
        }
    }
    state.progress.store((float) juce::jlimit(0.0, 1.0, state.position), std::memory_order_relaxed);
}

// Largest absolute sample of the first two channels (the main input) over the block.
inline float inputPeak(const AutoMod::BlockContext& context) noexcept
{
    if (context.audio == nullptr)
        return 0.0f;
    float peak = 0.0f;
    const int n = juce::jmin(context.numSamples, context.audio->getNumSamples());
    for (int ch = 0; ch < juce::jmin(2, context.audio->getNumChannels()); ++ch)
        peak = juce::jmax(peak, context.audio->getMagnitude(ch, 0, n));
    return std::isfinite(peak) ? peak : 0.0f;
}
} // namespace ModKindSupport
