#pragma once

#include "framework/InternalPlugin.h"
#include "parameters/MidiParam.h"

#include <cmath>
#include <memory>

// Small pieces the modulation and delay effects share: how they name linked copies, set values
// before publication, read the shared transport's measure and spot a state gone non-finite.
namespace timefx
{
// Runs `process` over `buffer` in pieces of at most `capacity` samples (views, no copies), so an
// effect never handles more than it prepared for. Audio thread.
template <typename Process>
void forEachPiece(juce::AudioBuffer<float>& buffer, int capacity, Process&& process)
{
    const int total = buffer.getNumSamples();
    for (int start = 0; start < total; start += capacity)
    {
        juce::AudioBuffer<float> piece(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, juce::jmin(capacity, total - start));
        process(piece);
    }
}

// The identifier a linked copy is created under: the copied parameter's, or "invalid".
inline juce::String identifierOr(const MidiParam& param)
{
    const auto id = param.getId();
    return id.isEmpty() ? juce::String(MidiParam::invalidIdentifier) : id;
}

// A linked copy of `other`, created under its identifier and shown as `shownAs`.
inline std::unique_ptr<MidiParam> linkedCopy(MidiParam& other, const juce::String& shownAs)
{
    auto p = std::make_unique<MidiParam>(identifierOr(other), other);
    p->setName(shownAs);
    return p;
}

// Sets a plain value without notifying anybody (the parameter is not published yet).
inline void setInitialPlainValue(MidiParam& param, float plain)
{
    param.updateValue(param.maxRangeTo0to1(plain), false);
}

inline void setInitialNormalised(MidiParam& param, float normalised)
{
    param.updateValue(normalised, false);
}

// Seconds in one measure of the shared transport: beats x 60 / tempo, 120 BPM without a tempo (or
// at 0) and 4 beats without a time signature (or at 0 beats). Any thread; lock-free.
inline double secondsPerMeasure(InternalPlugin& processor)
{
    const auto position = processor.getSharedData().getPlayHead().getLastPosition();
    const auto bpm = position.getBpm();
    const double tempo = (bpm.hasValue() && std::isfinite(*bpm) && *bpm > 0.0) ? *bpm : CustomPlayHead::defaultBpm;
    const auto signature = position.getTimeSignature();
    const int beats = (signature.hasValue() && signature->numerator > 0) ? signature->numerator : CustomPlayHead::defaultBeatsPerMeasure;
    return beats * 60.0 / tempo;
}

// True when any of the first `count` samples of a channel is NaN or infinite.
inline bool hasNonFinite(const float* data, int count) noexcept
{
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += data[i] * 0.0f;
    return !(sum == 0.0f);
}

inline bool hasNonFinite(const juce::AudioBuffer<float>& buffer, int count) noexcept
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        if (hasNonFinite(buffer.getReadPointer(ch), juce::jmin(count, buffer.getNumSamples())))
            return true;
    return false;
}
} // namespace timefx
