#pragma once

#include "Bench.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <string>
#include <utility>

// What the effect rows share: the 48 kHz, 512-sample block setting, a fixed noise block to feed
// them, and the registration of one row per named setup (the label gets the setting appended).
namespace ovlin::bench::effects
{
constexpr long unitsPerRun = 1L << 19;
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Uniform noise of the given peak, seeded so every run feeds the same samples.
inline juce::AudioBuffer<float> makeNoise(int numChannels, float peak)
{
    juce::AudioBuffer<float> b(numChannels, blockSize);
    juce::Random random(9);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < blockSize; ++i)
            b.setSample(ch, i, peak * (2.0f * random.nextFloat() - 1.0f));
    return b;
}

// Adds one audio row per entry, in the order given, each calling run(n, setup).
template <typename Setup, std::size_t N>
void registerRows(const std::pair<Setup, const char*> (&setups)[N], void (*run)(long, Setup))
{
    for (const auto& [setup, label] : setups)
    {
        const Setup s = setup;
        rows().push_back({std::string(label) + ", 48 kHz, block 512", [s, run](long n)
                          { run(n, s); },
                          rate, unitsPerRun});
    }
}
} // namespace ovlin::bench::effects
