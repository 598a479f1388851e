#include "Bench.h"

#include "dsp/filters/AudioSpectrumMel.h"
#include "dsp/filters/OvlinEQAP.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>

// The product's equaliser, in stereo sample frames: as a host runs it (the master's whole road,
// oversampled twofold below 96 kHz) and on its own (its processing at the host rate, not master),
// with its default state and with all ten bands on; and, as the floor, ten plain biquad peaks per
// channel with fixed coefficients.
namespace
{
constexpr long unitsPerRun = 1L << 19;
constexpr int numBands = OvlinEQAP::numBands;

enum class Setup
{
    defaultState,
    tenPeaksSlope12,
    tenPeaksSlope48
};

// Band b sits at (b + 0.5) / 10 of the mel axis, boosts and cuts alternating by 6 dB.
float bandFrequency(int b)
{
    return convertSpectrumFullRange_Mel(20.0f, 20000.0f, ((float) b + 0.5f) / (float) numBands);
}

float bandGainDb(int b)
{
    return (b % 2 == 0) ? 6.0f : -6.0f;
}

const juce::AudioBuffer<float>& noiseSource(int blockSize)
{
    // One block per size, kept for the whole run (rows reuse them).
    static std::array<std::unique_ptr<juce::AudioBuffer<float>>, 2> sources;
    auto& slot = sources[blockSize == 64 ? 0 : 1];
    if (slot == nullptr)
    {
        slot = std::make_unique<juce::AudioBuffer<float>>(2, blockSize);
        juce::Random random(7);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                slot->setSample(ch, i, 0.1f * (2.0f * random.nextFloat() - 1.0f));
    }
    return *slot;
}

void configure(OvlinEQAP& eq, Setup setup)
{
    if (setup == Setup::defaultState)
        return;

    const float slope = setup == Setup::tenPeaksSlope12 ? 12.0f : 48.0f;
    for (int b = 0; b < numBands; ++b)
    {
        auto* band = eq.getBand(b);
        band->bandSet = true;
        band->bandEnabled = true;
        eq.setBandType(b, peak);
        eq.getBandParam(b, 0)->setParamValue(bandFrequency(b));
        eq.getBandParam(b, 1)->setParamValue(bandGainDb(b));
        eq.getBandParam(b, 2)->setParamValue(0.0f);
        eq.getBandParam(b, 3)->setParamValue(slope);
    }
}

// The processor is built and prepared inside the run (about a millisecond against runs of tens of
// milliseconds), so nothing outlives the JUCE runtime.
void runEq(long numUnits, double rate, int blockSize, Setup setup, bool asHost)
{
    OvlinEQAP eq;
    if (asHost)
        eq.setAsMasterProcessor();
    configure(eq, setup);
    eq.prepareToPlay(rate, blockSize);

    const auto& source = noiseSource(blockSize);
    juce::AudioBuffer<float> work(2, blockSize);
    juce::MidiBuffer midi;
    juce::ScopedNoDenormals noDenormals;
    for (long done = 0; done < numUnits; done += blockSize)
    {
        work.makeCopyOf(source, true);
        if (asHost)
            eq.processBlock(work, midi);
        else
            eq.processBlock_internal(work, midi);
    }
}

// Ten peaking biquads per channel (transposed direct form II), designed once at the host rate.
struct BiquadCascade
{
    struct Section
    {
        float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        float z1[2]{}, z2[2]{};
    };
    std::array<Section, numBands> sections;

    BiquadCascade(double rate, float q)
    {
        for (int b = 0; b < numBands; ++b)
        {
            const double a = std::pow(10.0, bandGainDb(b) / 40.0);
            const double w = juce::MathConstants<double>::twoPi * bandFrequency(b) / rate;
            const double alpha = std::sin(w) / (2.0 * q);
            const double a0 = 1.0 + alpha / a;
            auto& s = sections[(size_t) b];
            s.b0 = (float) ((1.0 + alpha * a) / a0);
            s.b1 = (float) (-2.0 * std::cos(w) / a0);
            s.b2 = (float) ((1.0 - alpha * a) / a0);
            s.a1 = s.b1;
            s.a2 = (float) ((1.0 - alpha / a) / a0);
        }
    }

    void process(float* samples, int numSamples, int channel)
    {
        for (auto& s : sections)
        {
            float z1 = s.z1[channel], z2 = s.z2[channel];
            for (int i = 0; i < numSamples; ++i)
            {
                const float x = samples[i];
                const float y = s.b0 * x + z1;
                z1 = s.b1 * x - s.a1 * y + z2;
                z2 = s.b2 * x - s.a2 * y;
                samples[i] = y;
            }
            s.z1[channel] = z1;
            s.z2[channel] = z2;
        }
    }
};

void runBiquads(long numUnits, double rate, int blockSize)
{
    BiquadCascade cascade(rate, 0.707f);
    const auto& source = noiseSource(blockSize);
    juce::AudioBuffer<float> work(2, blockSize);
    juce::ScopedNoDenormals noDenormals;
    for (long done = 0; done < numUnits; done += blockSize)
    {
        work.makeCopyOf(source, true);
        cascade.process(work.getWritePointer(0), blockSize, 0);
        cascade.process(work.getWritePointer(1), blockSize, 1);
    }
}

const char* setupName(Setup s)
{
    switch (s)
    {
        case Setup::defaultState:
            return "default state";
        case Setup::tenPeaksSlope12:
            return "10 peaks, slope 12";
        case Setup::tenPeaksSlope48:
            return "10 peaks, slope 48";
    }
    return "";
}

std::string rateName(double rate)
{
    return rate == 44100.0 ? "44.1 kHz" : "48 kHz";
}

// Registers every combination at start-up; the rows run in this order.
const bool registered = []
{
    for (const bool asHost : {true, false})
        for (const auto setup : {Setup::defaultState, Setup::tenPeaksSlope12, Setup::tenPeaksSlope48})
            for (const double rate : {44100.0, 48000.0})
                for (const int block : {64, 512})
                {
                    const std::string name = std::string("OvlinEQ ") + (asHost ? "host road" : "alone") + ", " + setupName(setup) + ", " + rateName(rate) + ", block " + std::to_string(block);
                    ovlin::bench::rows().push_back({name, [=](long n)
                                                    { runEq(n, rate, block, setup, asHost); },
                                                    rate, unitsPerRun});
                }

    for (const double rate : {44100.0, 48000.0})
        for (const int block : {64, 512})
        {
            const std::string name = "10 plain biquad peaks (floor), " + rateName(rate) + ", block " + std::to_string(block);
            ovlin::bench::rows().push_back({name, [=](long n)
                                            { runBiquads(n, rate, block); },
                                            rate, unitsPerRun});
        }
    return true;
}();
} // namespace
