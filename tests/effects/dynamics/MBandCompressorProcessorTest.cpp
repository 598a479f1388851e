/*
 * Checks a processor that splits the signal into three bands, compresses each and sums them, and
 * whose 24 parameters are those of its band compressors. The summing, threshold and lookahead
 * tests start from bands that leave the signal unchanged, so a difference in the output points to
 * the one setting altered afterwards. Expected signals come from a bare crossover or from a second
 * instance. Each test builds its own processors, so none depends on state left by another.
 */
#include "DynamicsTestSupport.h"

#include "effects/dynamics/MBandCompressorProcessor.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace dyntest;
using C = CompressorProcessor;
using M = MBandCompressorProcessor;

namespace
{
// Band compressors that leave every level below 0 dB untouched.
void makeNeutral(M& mb)
{
    for (int band = 0; band < M::numCompBands; ++band)
    {
        auto& comp = mb.getBandCompressor(band);
        setPlain(comp, C::thresholdIndex, 0.0f);
        // A wider knee would start reducing below the threshold, so both have to be 0 for levels
        // under 0 dB to pass unchanged.
        setPlain(comp, C::kneeIndex, 0.0f);
    }
}

juce::AudioBuffer<float> noise(int numSamples, int seed = 3)
{
    juce::Random random(seed);
    return filled(2, numSamples, [&random](int, int)
                  { return 0.25f * (random.nextFloat() * 2.0f - 1.0f); });
}

// Level in dB of one frequency in channel 0 over the second half (a correlation with the sine).
float toneDb(const juce::AudioBuffer<float>& b, double hz)
{
    const int n = b.getNumSamples();
    double re = 0.0, im = 0.0;
    for (int i = n / 2; i < n; ++i)
    {
        const double w = juce::MathConstants<double>::twoPi * hz * i / rate;
        re += b.getSample(0, i) * std::cos(w);
        im += b.getSample(0, i) * std::sin(w);
    }
    // A sine of amplitude A correlates to A * N / 2 over N samples, so doubling and dividing by N
    // gives A: 0.2 reads as -14 dB. For a 48000-sample buffer the 24000 used hold whole periods of
    // 100, 1500 and 14000 Hz, so those tones do not leak into each other.
    return db((float) (2.0 * std::sqrt(re * re + im * im) / (n / 2)));
}
} // namespace

TEST(MBandCompressor, MirrorTable)
{
    M mb;
    EXPECT_EQ(mb.getName(), "Multiband Compressor");
    EXPECT_EQ(mb.INTERNAL_PLUGIN_TYPE, 3);
    ASSERT_EQ(mb.getNumParams(), 24);
    struct Row
    {
        int index;
        const char* shown;
        int band; // 0 lo, 1 mid, 2 hi
        int source;
    };
    std::vector<Row> rows = {{0, "Lo Mix", 0, C::mixIndex}, {1, "Mid Mix", 1, C::mixIndex}, {2, "Hi Mix", 2, C::mixIndex}};
    const char* suffixes[] = {"Threshold", "Ratio", "Attack", "Release", "Lookahead", "Gain", "Knee"};
    const int sources[] = {C::thresholdIndex, C::ratioIndex, C::attackIndex, C::releaseIndex, C::lookaheadIndex, C::postGainIndex, C::kneeIndex};
    const char* bands[] = {"Lo", "Mid", "Hi"};
    // The index is 3 + 7 * band + k, so the Mid ratio (band 1, k 1) is 11. Rows are added in index
    // order, which lets the loop below derive the name from i.
    for (int band = 0; band < 3; ++band)
        for (int k = 0; k < 7; ++k)
            rows.push_back({3 + 7 * band, "", band, sources[k]}), rows.back().index += k;
    for (int i = 0; i < 24; ++i)
    {
        const auto& r = rows[(size_t) i];
        const juce::String shown = i < 3 ? juce::String(r.shown) : juce::String(bands[r.band]) + " " + suffixes[(i - 3) % 7];
        auto* p = mb.getMidiParam(r.index);
        EXPECT_EQ(p->getDisplayName(), shown) << i;
        EXPECT_EQ(p->getParam(), mb.getBandCompressor(r.band).getMidiParam(r.source)->getParam()) << i;
    }
    // The indicator rows read (3, 4), (10, 11) and (17, 18): thresholds and ratios.
    EXPECT_EQ(mb.getMidiParam(10)->getParam(), mb.midComp.getMidiParam(C::thresholdIndex)->getParam());
    EXPECT_EQ(mb.getMidiParam(18)->getParam(), mb.hiComp.getMidiParam(C::ratioIndex)->getParam());
    // Identifiers stay unique, so the saved state keeps each band's value.
    juce::StringArray ids;
    for (int i = 0; i < 24; ++i)
        ids.addIfNotAlreadyThere(mb.getMidiParam(i)->getId());
    EXPECT_EQ(ids.size(), 24);
}

TEST(MBandCompressor, NeutralBandsSumToTheCrossover)
{
    auto mb = makeEmbedded<M>();
    makeNeutral(*mb);
    // The same crossover without compressors gives the expected sum. It gets the 512-sample blocks
    // that run() uses, so processing tied to block boundaries matches.
    MultiBandEQProcessor reference;
    reference.prepareToPlay(rate, blockSize);
    auto input = noise(8192);
    auto expected = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < 8192; start += blockSize)
    {
        juce::AudioBuffer<float> part(expected.getArrayOfWritePointers(), 2, start, blockSize);
        reference.processBlock_internal(part, midi);
    }
    run(*mb, input);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 8192; ++i)
            ASSERT_NEAR(input.getSample(ch, i), expected.getSample(ch, i), 2e-6f) << ch << " " << i;
}

TEST(MBandCompressor, BandThresholdLowersOnlyItsBand)
{
    auto measure = [](bool squashHigh)
    {
        auto mb = makeEmbedded<M>();
        makeNeutral(*mb);
        if (squashHigh)
        {
            // Each tone peaks at -14 dB, 46 dB above this threshold. A ratio value of 1.0 is
            // expected to remove more than 20 dB, so it does not mean the usual 1:1, which would
            // change nothing.
            setPlain(mb->hiComp, C::thresholdIndex, -60.0f);
            setPlain(mb->hiComp, C::ratioIndex, 1.0f);
        }
        auto tones = filled(2, 48000, [](int, int i)
                            {
            const double t = i / rate;
            return (float) (0.2 * std::sin(juce::MathConstants<double>::twoPi * 100.0 * t) + 0.2 * std::sin(juce::MathConstants<double>::twoPi * 1500.0 * t)
                            + 0.2 * std::sin(juce::MathConstants<double>::twoPi * 14000.0 * t)); });
        run(*mb, tones);
        return std::array<float, 3>{toneDb(tones, 100.0), toneDb(tones, 1500.0), toneDb(tones, 14000.0)};
    };
    const auto neutral = measure(false);
    const auto squashed = measure(true);
    EXPECT_NEAR(squashed[0], neutral[0], 0.5f);
    EXPECT_NEAR(squashed[1], neutral[1], 0.5f);
    EXPECT_LT(squashed[2], neutral[2] - 20.0f);
}

TEST(MBandCompressor, BandLookaheadsAreAligned)
{
    auto aligned = makeEmbedded<M>();
    makeNeutral(*aligned);
    setPlain(aligned->midComp, C::lookaheadIndex, 5.0f);
    setPlain(aligned->hiComp, C::lookaheadIndex, 10.0f);
    // Prepared again after the lookaheads are set and before the latency is read. The longest
    // decides: 10 ms at 48 kHz is 480 samples.
    aligned->prepareToPlay(rate, blockSize);
    EXPECT_EQ(aligned->getLatencySamples(), 480);

    auto plain = makeEmbedded<M>();
    makeNeutral(*plain);
    auto impulse = filled(2, 4096, [](int, int i)
                          { return i == 0 ? 0.5f : 0.0f; });
    auto late = impulse;
    run(*aligned, late);
    run(*plain, impulse);
    for (int i = 0; i < 480; ++i)
        ASSERT_EQ(late.getSample(0, i), 0.0f) << i;
    // All bands have to arrive 480 samples late. Were the mid band delayed only by its own 5 ms,
    // it would show from sample 240, inside the range checked for silence above.
    for (int i = 480; i < 4096; ++i)
        ASSERT_NEAR(late.getSample(0, i), impulse.getSample(0, i - 480), 2e-6f) << i;
}

TEST(MBandCompressor, ZeroLengthBlockAndStateRoundTrip)
{
    auto mb = makeEmbedded<M>();
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    mb->processBlock_internal(empty, midi);
    mb->processBlock(empty, midi);

    // Normalised values from 0.1 to 0.79, a different one per parameter, so that swapped
    // parameters are noticed after the restore.
    for (int i = 0; i < 24; ++i)
        mb->getMidiParam(i)->updateValue(0.1f + 0.03f * (float) i);
    // The restored instance is still expected in compressDown in all bands, so the mode set here
    // must not travel with the state.
    mb->midComp.setMode(C::expandUp);
    juce::MemoryBlock chunk;
    mb->getStateInformation(chunk);

    auto other = makeEmbedded<M>();
    other->setStateInformation(chunk.getData(), (int) chunk.getSize());
    // The restore finishes through the message loop, so values can be compared only once
    // isLoadingOrSaving() turns false.
    ASSERT_TRUE(pumpUntil([&]
                          { return !other->isLoadingOrSaving(); },
                          10000));
    for (int i = 0; i < 24; ++i)
        EXPECT_NEAR(other->getMidiParam(i)->getValue(), mb->getMidiParam(i)->getValue(), 1e-5f) << i;
    for (int band = 0; band < 3; ++band)
    {
        EXPECT_EQ(other->getBandCompressor(band).compressorMode.load(), (int) C::compressDown);
        EXPECT_FALSE(other->getBandCompressor(band).useMidSideMode.load());
    }
}

TEST(MBandCompressor, SilenceMonoAndNaN)
{
    auto mb = makeEmbedded<M>();
    juce::AudioBuffer<float> silence(2, 2048);
    silence.clear();
    run(*mb, silence);
    EXPECT_EQ(silence.getMagnitude(0, 2048), 0.0f);

    auto bad = filled(2, 512, [](int, int i)
                      { return i == 5 ? std::numeric_limits<float>::quiet_NaN() : 0.1f; });
    run(*mb, bad);
    // The checks skip the first half second, which is left for recovery. The RMS limit also
    // catches a processor that stays finite by going silent; the noise itself is at about 0.14.
    auto good = noise(48000, 9);
    run(*mb, good);
    for (int i = 24000; i < 48000; ++i)
        ASSERT_TRUE(std::isfinite(good.getSample(0, i)) && std::isfinite(good.getSample(1, i))) << i;
    EXPECT_GT(good.getRMSLevel(0, 24000, 24000), 0.01f);
}
