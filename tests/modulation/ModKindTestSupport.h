#pragma once

#include "common/TestHelpers.h"
#include "modulation/AutoMod.h"

#include <cmath>
#include <vector>

namespace ovlin::test
{
// Runs one modulator state block by block the way a processor does, with a transport that moves on
// by itself while `playing`.
struct KindRunner
{
    KindRunner(AutoMod& modulator, double rate = 48000.0, int block = 480)
        : mod(modulator), state(modulator.createState()), blockSize(block)
    {
        state->prepare(blockSize);
        context.sampleRate = rate;
        mod.prepare(rate, blockSize);
    }

    // Runs numSamples; `audio` (optional) is sliced block by block, `midi` events go to the block
    // that holds their sample position. Returns the output values.
    std::vector<float> run(int numSamples, const juce::AudioBuffer<float>* audio = nullptr, const juce::MidiBuffer* midi = nullptr)
    {
        std::vector<float> out;
        out.reserve((size_t) numSamples);
        for (int start = 0; start < numSamples; start += blockSize)
        {
            const int n = juce::jmin(blockSize, numSamples - start);
            juce::AudioBuffer<float> slice;
            if (audio != nullptr)
            {
                slice.setDataToReferTo(const_cast<float* const*>(audio->getArrayOfReadPointers()), audio->getNumChannels(), start, n);
                context.audio = &slice;
            }
            else
            {
                context.audio = nullptr;
            }
            juce::MidiBuffer blockMidi;
            if (midi != nullptr)
                blockMidi.addEvents(*midi, start, n, -start);
            context.midi = &blockMidi;
            context.heldNoteCount = heldNotes;
            if (midi != nullptr)
                for (const auto m : blockMidi)
                {
                    if (m.getMessage().isNoteOn())
                        ++heldNotes;
                    else if (m.getMessage().isNoteOff())
                        heldNotes = juce::jmax(0, heldNotes - 1);
                }
            context.heldNoteCount = heldNotes;
            context.numSamples = n;
            mod.runBlock(*state, context);
            out.insert(out.end(), state->getValues(), state->getValues() + n);
            context.ppqPosition += (double) n / context.sampleRate * context.bpm / 60.0;
        }
        return out;
    }

    AutoMod& mod;
    AutoMod::ModState::Ptr state;
    AutoMod::BlockContext context;
    int blockSize;
    int heldNotes = 0;
};

// Frequency of a signal from its upward zero crossings (interpolated between samples).
inline double crossingFrequency(const std::vector<float>& x, double sampleRate)
{
    std::vector<double> crossings;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            crossings.push_back((double) i - 1.0 + x[i - 1] / (x[i - 1] - x[i]));
    if (crossings.size() < 2)
        return 0.0;
    return (double) (crossings.size() - 1) / (crossings.back() - crossings.front()) * sampleRate;
}

// A buffer of `channels` channels, each a constant.
inline juce::AudioBuffer<float> constantChannels(std::initializer_list<float> levels, int numSamples)
{
    juce::AudioBuffer<float> buffer((int) levels.size(), numSamples);
    int ch = 0;
    for (float level : levels)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(ch++), level, numSamples);
    return buffer;
}
} // namespace ovlin::test
