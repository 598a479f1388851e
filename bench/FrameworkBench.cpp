#include "Bench.h"

#include "framework/InternalPlugin.h"

#include <cmath>

namespace
{
constexpr int blockSize = 512;

// The road around an effect that does nothing: what every effect pays before its own work.
class EmptyEffect final : public InternalPlugin
{
public:
    EmptyEffect()
        : InternalPlugin(BusesProperties()
                             .withInput("In", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Out", juce::AudioChannelSet::stereo(), true))
    {
        initParams();
    }
};

// Units are stereo sample frames. The processor is built and prepared inside the run (a few
// hundred microseconds against runs of several milliseconds), so nothing outlives the JUCE runtime.
void runEmptyRoad(long numUnits, double rate, bool master)
{
    EmptyEffect effect;
    if (master)
        effect.setAsMasterProcessor();
    effect.mixParam.setParamValue(50.0f); // a real blend, not the shortcut of a fully wet mix
    effect.prepareToPlay(rate, blockSize);

    juce::AudioBuffer<float> buffer(2, blockSize);
    for (int s = 0; s < blockSize; ++s)
    {
        const float x = 0.5f * std::sin(0.05f * (float) s);
        buffer.setSample(0, s, x);
        buffer.setSample(1, s, -x);
    }

    juce::MidiBuffer midi;
    for (long done = 0; done < numUnits; done += blockSize)
        effect.processBlock(buffer, midi);
}

constexpr long unitsPerRun = 1L << 18;

ovlin::bench::Register masterLowRate{{"InternalPlugin empty road, master 44.1 kHz (2x oversampled)", [](long n)
                                      { runEmptyRoad(n, 44100.0, true); },
                                      44100.0, unitsPerRun}};
ovlin::bench::Register masterHighRate{{"InternalPlugin empty road, master 96 kHz", [](long n)
                                       { runEmptyRoad(n, 96000.0, true); },
                                       96000.0, unitsPerRun}};
ovlin::bench::Register embeddedRow{{"InternalPlugin empty road, embedded 48 kHz", [](long n)
                                    { runEmptyRoad(n, 48000.0, false); },
                                    48000.0, unitsPerRun}};
} // namespace
