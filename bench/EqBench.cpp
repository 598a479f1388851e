#include "Bench.h"

#include "dsp/filters/AudioSpectrumMel.h"
#include "dsp/filters/CreativeFilter.h"
#include "dsp/filters/processors/OvlinEQAP.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

// The product's equaliser, in stereo sample frames: as a host runs it (the master's whole road,
// oversampled twofold below 96 kHz) and on its own (its processing at the host rate, not master),
// with its default state, with every band off and with all ten bands on; one band at rest on its
// own; and, as the floor every road row is measured against, ten RBJ peaking biquads with both
// channels in one SSE register. The former floor, ten scalar biquads per channel, stays as a row
// so older figures remain comparable.
namespace
{
constexpr long unitsPerRun = 1L << 19;
constexpr int numBands = OvlinEQAP::numBands;

enum class Setup
{
    defaultState,
    bandsOff,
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

// Refills the work block: a vectorised copy, so the harness adds as little as it can to any row
// (AudioBuffer::makeCopyOf converts sample by sample).
void refill(juce::AudioBuffer<float>& work, const juce::AudioBuffer<float>& source)
{
    for (int ch = 0; ch < work.getNumChannels(); ++ch)
        juce::FloatVectorOperations::copy(work.getWritePointer(ch), source.getReadPointer(ch), work.getNumSamples());
}

void configure(OvlinEQAP& eq, Setup setup)
{
    if (setup == Setup::defaultState)
        return;

    if (setup == Setup::bandsOff)
    {
        for (int b = 0; b < numBands; ++b)
            eq.getBand(b)->bandEnabled = false;
        return;
    }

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
        refill(work, source);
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
        refill(work, source);
        cascade.process(work.getWritePointer(0), blockSize, 0);
        cascade.process(work.getWritePointer(1), blockSize, 1);
    }
}

// The same ten peaks with the two channels in the lanes of one register: the block is interleaved
// once, each section runs over it with its states in registers, and the block is split again.
struct StereoBiquadCascade
{
    struct Section
    {
        float b0[4], b1[4], b2[4], a1[4], a2[4];
        float z1[4]{}, z2[4]{};
    };
    std::array<Section, numBands> sections;
    std::array<float, 2 * 4096> interleaved{};

    explicit StereoBiquadCascade(double rate, float q)
    {
        const BiquadCascade design(rate, q);
        for (int b = 0; b < numBands; ++b)
        {
            const auto& d = design.sections[(size_t) b];
            auto& s = sections[(size_t) b];
            for (int lane = 0; lane < 4; ++lane)
            {
                s.b0[lane] = d.b0;
                s.b1[lane] = d.b1;
                s.b2[lane] = d.b2;
                s.a1[lane] = d.a1;
                s.a2[lane] = d.a2;
            }
        }
    }

    void process(float* left, float* right, int numSamples)
    {
        float* frames = interleaved.data();
        for (int i = 0; i < numSamples; ++i)
        {
            frames[2 * i] = left[i];
            frames[2 * i + 1] = right[i];
        }

        for (auto& s : sections)
        {
#if defined(__SSE2__) || defined(_M_X64)
            const __m128 b0 = _mm_loadu_ps(s.b0), b1 = _mm_loadu_ps(s.b1), b2 = _mm_loadu_ps(s.b2);
            const __m128 a1 = _mm_loadu_ps(s.a1), a2 = _mm_loadu_ps(s.a2);
            __m128 z1 = _mm_loadu_ps(s.z1), z2 = _mm_loadu_ps(s.z2);
            for (int i = 0; i < numSamples; ++i)
            {
                auto* frame = reinterpret_cast<double*>(frames + 2 * i);
                const __m128 x = _mm_castpd_ps(_mm_load_sd(frame));
                const __m128 y = _mm_add_ps(_mm_mul_ps(b0, x), z1);
                z1 = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(b1, x), _mm_mul_ps(a1, y)), z2);
                z2 = _mm_sub_ps(_mm_mul_ps(b2, x), _mm_mul_ps(a2, y));
                _mm_store_sd(frame, _mm_castps_pd(y));
            }
            _mm_storeu_ps(s.z1, z1);
            _mm_storeu_ps(s.z2, z2);
#else
            for (int lane = 0; lane < 2; ++lane)
            {
                float z1 = s.z1[lane], z2 = s.z2[lane];
                for (int i = 0; i < numSamples; ++i)
                {
                    const float x = frames[2 * i + lane];
                    const float y = s.b0[lane] * x + z1;
                    z1 = s.b1[lane] * x - s.a1[lane] * y + z2;
                    z2 = s.b2[lane] * x - s.a2[lane] * y;
                    frames[2 * i + lane] = y;
                }
                s.z1[lane] = z1;
                s.z2[lane] = z2;
            }
#endif
        }

        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = frames[2 * i];
            right[i] = frames[2 * i + 1];
        }
    }
};

void runStereoBiquads(long numUnits, double rate, int blockSize)
{
    auto cascade = std::make_unique<StereoBiquadCascade>(rate, 0.707f);
    const auto& source = noiseSource(blockSize);
    juce::AudioBuffer<float> work(2, blockSize);
    juce::ScopedNoDenormals noDenormals;
    for (long done = 0; done < numUnits; done += blockSize)
    {
        refill(work, source);
        cascade->process(work.getWritePointer(0), work.getWritePointer(1), blockSize);
    }
}

// One band of the default model as the equaliser runs it, with its controls at rest, at 1 kHz (a
// peak boosts 6 dB), at the internal rate of an oversampled 48 kHz host (96 kHz, blocks of 1024).
void runBandAtRest(long numUnits, FilterType type, float slope)
{
    constexpr double internalRate = 96000.0;
    constexpr int internalBlock = 1024;
    CreativeFilter band;
    band.setFilterType(type);
    band.setCutoff(1000.0f);
    band.setResonance(type == peak ? 6.0f : 0.707f);
    band.setDrive(0.0f);
    band.setOrder(slope);
    band.prepare({internalRate, (juce::uint32) internalBlock, 2});

    juce::AudioBuffer<float> source(2, internalBlock), work(2, internalBlock);
    juce::Random random(7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < internalBlock; ++i)
            source.setSample(ch, i, 0.1f * (2.0f * random.nextFloat() - 1.0f));

    juce::ScopedNoDenormals noDenormals;
    for (long done = 0; done < numUnits; done += internalBlock)
    {
        refill(work, source);
        juce::dsp::AudioBlock<float> block(work);
        band.process(juce::dsp::ProcessContextReplacing<float>(block));
    }
}

const char* setupName(Setup s)
{
    switch (s)
    {
        case Setup::defaultState:
            return "default state";
        case Setup::bandsOff:
            return "every band off";
        case Setup::tenPeaksSlope12:
            return "10 peaks, slope 12";
        case Setup::tenPeaksSlope48:
            return "10 peaks, slope 48";
    }
    return "";
}

std::string rateName(double rate)
{
    return rate == 44100.0 ? "44.1 kHz" : (rate == 96000.0 ? "96 kHz" : "48 kHz");
}

// The floor at a rate, block 512.
std::string floorName(double rate)
{
    return "10 RBJ peaks, stereo in one SSE register (floor), " + rateName(rate) + ", block 512";
}

// Registers every combination at start-up; the rows run in this order.
const bool registered = []
{
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (const int block : {64, 512})
        {
            const std::string name = "10 RBJ peaks, stereo in one SSE register (floor), " + rateName(rate) + ", block " + std::to_string(block);
            ovlin::bench::rows().push_back({name, [=](long n)
                                            { runStereoBiquads(n, rate, block); },
                                            rate, unitsPerRun});
        }

    for (const bool asHost : {true, false})
        for (const auto setup : {Setup::defaultState, Setup::bandsOff, Setup::tenPeaksSlope12, Setup::tenPeaksSlope48})
            for (const double rate : {44100.0, 48000.0, 96000.0})
                for (const int block : {64, 512})
                {
                    const std::string name = std::string("OvlinEQ ") + (asHost ? "host road" : "alone") + ", " + setupName(setup) + ", " + rateName(rate) + ", block " + std::to_string(block);
                    ovlin::bench::rows().push_back({name, [=](long n)
                                                    { runEq(n, rate, block, setup, asHost); },
                                                    rate, unitsPerRun, floorName(rate)});
                }

    // One band, per stereo sample at the internal rate. A peak is one stage at every slope; a
    // low-pass runs one stage per 12 dB of slope.
    ovlin::bench::rows().push_back({"One band at rest, default model, peak, slope 12 (per stereo sample at 96 kHz)", [](long n)
                                    { runBandAtRest(n, peak, 12.0f); },
                                    96000.0, unitsPerRun});
    for (const int stages : {1, 2, 4, 8})
    {
        const std::string name = "One band at rest, default model, low-pass, " + std::to_string(stages) + (stages == 1 ? " stage" : " stages") + " (per stereo sample at 96 kHz)";
        ovlin::bench::rows().push_back({name, [=](long n)
                                        { runBandAtRest(n, lowPass, 12.0f * (float) stages); },
                                        96000.0, unitsPerRun});
    }

    for (const double rate : {44100.0, 48000.0})
        for (const int block : {64, 512})
        {
            const std::string name = "10 plain biquad peaks, scalar per channel (old floor), " + rateName(rate) + ", block " + std::to_string(block);
            ovlin::bench::rows().push_back({name, [=](long n)
                                            { runBiquads(n, rate, block); },
                                            rate, unitsPerRun, floorName(rate)});
        }
    return true;
}();
} // namespace
