#include "dsp/filters/AudioSpectrumMel.h"
#include "dsp/filters/processors/OvlinEQAP.h"
#include "modulation/AutoMod.h"
#include "modulation/WaveGenMod.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// The equaliser's whole road as a host plays it (master: oversampling below 96 kHz, the bands,
// the post gain and output limiter, the road's mix, gain ramp and limiter) is made faster pass by
// pass; none of that may change what comes out. Its stereo output over a fixed programme was
// recorded once from the plain implementation (OvlinRoadReference.inc) and is compared here
// sample by sample.
namespace
{
#include "OvlinRoadReference.inc"

// Largest difference from the recording, relative to the RMS of the recorded case.
constexpr double maxDeviationDb = -100.0;
constexpr int preparedBlock = 512;
constexpr int samplesPerCase = 4096;
// Host blocks of varying length, none over the prepared size, so that every pass also meets
// lengths that are no multiple of a vector width.
constexpr std::array<int, 6> hostBlocks{512, 64, 300, 512, 17, 512};
constexpr std::array<double, 2> rates{48000.0, 96000.0};

enum class Setup
{
    defaultState,
    tenPeaks,
    bandsOff,
    modulatedBand,
    // Ten peaks, played hot enough for both limiters, while the post gain, the road's mix and
    // its output gain move: the passes that rest in the other setups.
    movingRoad
};
constexpr std::array<Setup, 5> setups{Setup::defaultState, Setup::tenPeaks, Setup::bandsOff, Setup::modulatedBand, Setup::movingRoad};
constexpr int numCases = (int) (setups.size() * rates.size());

const char* setupName(Setup s)
{
    switch (s)
    {
        case Setup::defaultState:
            return "default state";
        case Setup::tenPeaks:
            return "ten peaks";
        case Setup::bandsOff:
            return "every band off";
        case Setup::modulatedBand:
            return "a band under an LFO";
        case Setup::movingRoad:
            return "moving post gain, mix and gain";
    }
    return "";
}

void setTenPeaks(OvlinEQAP& eq)
{
    for (int b = 0; b < OvlinEQAP::numBands; ++b)
    {
        auto* band = eq.getBand(b);
        band->bandSet = true;
        band->bandEnabled = true;
        eq.setBandType(b, peak);
        eq.getBandParam(b, 0)->setParamValue(convertSpectrumFullRange_Mel(20.0f, 20000.0f, ((float) b + 0.5f) / (float) OvlinEQAP::numBands));
        eq.getBandParam(b, 1)->setParamValue((b % 2 == 0) ? 6.0f : -6.0f);
        eq.getBandParam(b, 2)->setParamValue(0.0f);
        eq.getBandParam(b, 3)->setParamValue(12.0f);
    }
}

struct Played
{
    std::vector<float> left, right;
    // How far the modulated band's frequency travelled (its highest over its lowest value).
    float modulationSpan = 1.0f;
};

// Plays one case through a fresh master equaliser: seeded noise, the host blocks above.
Played play(Setup setup, double rate)
{
    OvlinEQAP eq;
    eq.setAsMasterProcessor();
    eq.loadDefaultPresetOnPrepare = false;

    if (setup == Setup::tenPeaks || setup == Setup::movingRoad)
        setTenPeaks(eq);
    if (setup == Setup::bandsOff)
        for (int b = 0; b < OvlinEQAP::numBands; ++b)
            eq.getBand(b)->bandEnabled = false;
    if (setup == Setup::modulatedBand)
    {
        // A free-running LFO at 40 Hz on band 1's frequency (the default state otherwise).
        auto mod = eq.getOrCreateModFor(AutoMod::LFO, eq.getBandParam(0, 0));
        auto* lfo = dynamic_cast<WaveGenMod*>(mod.get());
        if (lfo == nullptr)
            ADD_FAILURE() << "no LFO for band 1";
        else
            lfo->freqParam->setParamValue(40.0f);
    }

    eq.prepareToPlay(rate, preparedBlock);

    Played out;
    out.left.resize((size_t) samplesPerCase);
    out.right.resize((size_t) samplesPerCase);
    const float level = setup == Setup::movingRoad ? 1.4f : 0.25f;
    juce::Random random(17);
    juce::AudioBuffer<float> block(2, preparedBlock);
    juce::MidiBuffer midi;
    float lowest = 1.0e9f, highest = 0.0f;
    int done = 0;
    for (int k = 0; done < samplesPerCase; ++k)
    {
        const int n = juce::jmin(hostBlocks[(size_t) k % hostBlocks.size()], samplesPerCase - done);
        if (setup == Setup::movingRoad)
        {
            // Each moves at its own point of the programme and then rests again.
            if (k == 2)
                eq.getPostGainParam()->setParamValue(4.5f);
            if (k == 5)
                eq.mixParam.setParamValue(60.0f);
            if (k == 9)
                eq.gainParam.setParamValue(-3.0f);
            if (k == 13)
                eq.getPostGainParam()->setParamValue(-2.0f);
        }
        juce::AudioBuffer<float> part(block.getArrayOfWritePointers(), 2, 0, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                part.setSample(ch, i, level * (2.0f * random.nextFloat() - 1.0f));
        eq.processBlock(part, midi);
        for (int i = 0; i < n; ++i)
        {
            out.left[(size_t) (done + i)] = part.getSample(0, i);
            out.right[(size_t) (done + i)] = part.getSample(1, i);
        }
        const float f = eq.getBandParam(0, 0)->getParamValue();
        lowest = juce::jmin(lowest, f);
        highest = juce::jmax(highest, f);
        done += n;
    }
    out.modulationSpan = highest / juce::jmax(lowest, 1.0e-3f);
    return out;
}

std::vector<float> decodeRecording()
{
    juce::String text;
    for (const char* line : roadReferenceBase64)
        text << line;
    juce::MemoryOutputStream packed;
    if (!juce::Base64::convertFromBase64(packed, text))
        return {};
    juce::MemoryInputStream source(packed.getData(), packed.getDataSize(), false);
    juce::GZIPDecompressorInputStream in(&source, false, juce::GZIPDecompressorInputStream::gzipFormat);
    juce::MemoryOutputStream raw;
    raw.writeFromInputStream(in, -1);
    std::vector<float> samples(raw.getDataSize() / sizeof(float));
    const auto* bytes = static_cast<const juce::uint8*>(raw.getData());
    for (size_t i = 0; i < samples.size(); ++i)
    {
        // The recorder wrote little-endian floats (juce::OutputStream::writeFloat).
        const auto bits = juce::ByteOrder::littleEndianInt(bytes + 4 * i);
        std::memcpy(&samples[i], &bits, sizeof(float));
    }
    return samples;
}
} // namespace

// Not a check but the recorder: run by hand with --gtest_also_run_disabled_tests and
// OVLIN_WRITE_ROAD_REFERENCE naming the .inc file to write.
TEST(OvlinRoadReference, DISABLED_WriteTheRecording)
{
    const char* target = std::getenv("OVLIN_WRITE_ROAD_REFERENCE");
    ASSERT_NE(target, nullptr) << "set OVLIN_WRITE_ROAD_REFERENCE to the file to write";

    juce::MemoryOutputStream packed;
    {
        juce::GZIPCompressorOutputStream gz(packed, 9, juce::GZIPCompressorOutputStream::windowBitsGZIP);
        for (const auto setup : setups)
            for (const double rate : rates)
            {
                const auto played = play(setup, rate);
                for (const auto* channel : {&played.left, &played.right})
                    for (const float x : *channel)
                        gz.writeFloat(x);
            }
    }
    const auto text = juce::Base64::toBase64(packed.getData(), packed.getDataSize());
    juce::String source = "// Written by OvlinRoadReference.DISABLED_WriteTheRecording: the road's output, gzipped, in base64.\n"
                          "const char* const roadReferenceBase64[] = {\n";
    constexpr int lineLength = 120;
    for (int i = 0; i < text.length(); i += lineLength)
        source << "    \"" << text.substring(i, i + lineLength) << "\",\n";
    source << "};\n";
    ASSERT_TRUE(juce::File(target).replaceWithText(source));
}

// Every setup at both rates, both channels, sample by sample within -100 dB of the case's level.
TEST(OvlinRoadReference, TheRoadReproducesTheRecordedOutput)
{
    const auto recording = decodeRecording();
    ASSERT_EQ(recording.size(), (size_t) numCases * 2u * (size_t) samplesPerCase);

    size_t offset = 0;
    for (const auto setup : setups)
        for (const double rate : rates)
        {
            const auto played = play(setup, rate);
            if (setup == Setup::modulatedBand)
                EXPECT_GT(played.modulationSpan, 1.2f) << "the LFO leaves band 1 where it is";
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto& out = ch == 0 ? played.left : played.right;
                const float* expected = recording.data() + offset;
                offset += (size_t) samplesPerCase;

                double sumSquares = 0.0, maxDiff = 0.0;
                int worst = 0;
                for (int i = 0; i < samplesPerCase; ++i)
                {
                    sumSquares += (double) expected[i] * expected[i];
                    const double d = std::abs((double) out[(size_t) i] - (double) expected[i]);
                    if (!(d <= maxDiff))
                    {
                        maxDiff = d;
                        worst = i;
                    }
                }
                const double level = std::sqrt(sumSquares / samplesPerCase);
                ASSERT_GT(level, 1.0e-3) << setupName(setup) << " at " << rate << " Hz: the recording is silent";
                const double db = 20.0 * std::log10(std::max(maxDiff / level, 1.0e-15));
                EXPECT_LE(db, maxDeviationDb) << setupName(setup) << " at " << rate << " Hz, channel " << ch << ": worst at sample " << worst << " (" << out[(size_t) worst]
                                              << " for " << expected[worst] << ")";
                std::printf("%-32s %6.0f Hz ch %d: worst deviation %.1f dB\n", setupName(setup), rate, ch, db);
            }
        }
}
