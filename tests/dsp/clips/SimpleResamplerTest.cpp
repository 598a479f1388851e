/*
 * Measures the resampler against closed formulas, plain linear interpolation and its own output in
 * one run. A speed is the number of source samples travelled per output sample; resample takes one
 * speed per output, resampleConstantRate a single one, and both return the distance travelled.
 * Speeds above the threshold near 1 filter the source before interpolation, slower ones filter the
 * result afterwards. The filter state carries over between calls, so the streaming tests call
 * reset before the first one.
 */
#include "dsp/clips/SimpleResampler.h"
#include "ClipTestSupport.h"
#include "common/RealtimeAudit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace ovlin::test::clips;

namespace
{
juce::Array<float> constantSpeeds(int count, float speed)
{
    juce::Array<float> speeds;
    for (int i = 0; i < count; ++i)
        speeds.add(speed);
    return speeds;
}

// |H| of one TPT state-variable low-pass at the default resonance: the bilinear Butterworth.
double svfMagnitude(double cyclesPerSample, double cutoffCyclesPerSample)
{
    // The tangents apply the frequency warping of the bilinear transform. At the cutoff r is 1 and
    // the magnitude 1 / sqrt(2), about -3 dB; two such filters in series give -6 dB there.
    const double r = std::tan(juce::MathConstants<double>::pi * cyclesPerSample) / std::tan(juce::MathConstants<double>::pi * cutoffCyclesPerSample);
    return 1.0 / std::sqrt(1.0 + std::pow(r, 4.0));
}

// Reference for unwrapped reads. Both neighbours are clamped separately while the fraction comes
// from the unclamped position, so p = -0.5 blends the first sample with itself and holds it. The
// blend is done in float because a test compares the result for exact equality.
double linearAt(const std::vector<float>& src, double p)
{
    const int n = (int) src.size();
    const int i = juce::jlimit(0, n - 1, (int) std::floor(p));
    const int j = juce::jlimit(0, n - 1, (int) std::floor(p) + 1);
    return std::lerp(src[(size_t) i], src[(size_t) j], (float) (p - std::floor(p)));
}
} // namespace

// Read faster than real time, a tone above the new Nyquist folds back; its level is what the two
// pre-filter low-passes in series leave of it. At whole speeds every read lands on a source sample;
// at 1.5 every other read lies half-way, where linear interpolation averages two neighbours, which
// leaves (1 + cos(pi f)) / 2 of the folded tone (the rest moves to the mirror frequency).
TEST(SimpleResampler, AliasLevelFollowsTheTwoLowPassesInSeries)
{
    for (float speed : {1.5f, 2.0f, 4.0f})
    {
        double leastRejection = 1000.0, mostRejection = 0.0;
        // The limit lies slightly above 0.49 so that rounding in the repeated 0.01 steps can't
        // drop the last tone. At speed 1.5 the new Nyquist is 1/3, so the lowest tones there do
        // not fold, but the same level formula holds for them.
        for (double f = 0.26; f <= 0.4901; f += 0.01)
        {
            constexpr int numOutput = 16384;
            // The last read is near numOutput * speed; the 64 spare samples keep it and its
            // interpolation neighbour inside the source, so no clamped end enters the measurement.
            const int n = (int) (numOutput * speed) + 64;
            const auto src = sine(n, f);
            SimpleResampler r;
            r.reset(0.0f);
            std::vector<float> out(numOutput);
            auto speeds = constantSpeeds(numOutput, speed);
            r.resample(out.data(), src.data(), n, 0.0f, speeds, false);

            // Read after the render, because the filters are designed during resample for the
            // speed in use. Dividing by the nominal rate turns the cutoff into cycles per sample.
            const double cutoff = r.getCutoffHz() / SimpleResampler::nominalRate;
            const double halfWayReads = speed == std::floor(speed) ? 1.0 : (1.0 + std::cos(juce::MathConstants<double>::pi * f)) / 2.0;
            const double expectedDb = 20.0 * std::log10(svfMagnitude(f, cutoff) * svfMagnitude(f, cutoff) * halfWayReads);
            // The first 4096 outputs are left out so that the start-up of the filters doesn't blur
            // the level.
            const double measuredDb = toneDb(out.data() + 4096, numOutput - 4096, foldedFrequency(f * speed));
            if (expectedDb > -100.0)
                EXPECT_NEAR(measuredDb, expectedDb, 1.0) << "speed " << speed << " f " << f;
            else
                EXPECT_LT(measuredDb, -100.0) << "speed " << speed << " f " << f;
            leastRejection = std::min(leastRejection, -measuredDb);
            mostRejection = std::max(mostRejection, -measuredDb);
        }
        std::printf("[figure] SimpleResampler::resample speed %.1f: alias rejection %.1f dB (at 0.26) to %.1f dB (at 0.49)\n", speed, leastRejection, mostRejection);
    }
}

TEST(SimpleResampler, WholeArrayConversionRejectsTonesBeyondTheStopband)
{
    constexpr int n = 8192;
    for (int ratio : {2, 3})
    {
        const int m = n / ratio;
        // Recomputed from the real lengths, since integer division makes the ratio inexact: 8192 /
        // 3 gives m = 2730 and r = 3.0007.
        const double r = (double) n / m;
        // The edge is 0.275 for ratio 2 and about 0.192 for ratio 3, so all five tones below lie
        // beyond it. The skip in the loop matters only if a ratio closer to 1 is added.
        const double stopbandEdge = 0.5 / r + 0.025;
        double worst = -1000.0;
        for (double f : {0.30, 0.35, 0.40, 0.45, 0.49})
        {
            if (f <= stopbandEdge)
                continue;
            const double periodic = std::round(f * n) / n; // whole cycles, so the tiling joins up
            auto v = sine(n, periodic);
            juce::Array<float> source(v.data(), n), destination;
            // The destination's size sets the conversion ratio, so it has to be resized before the
            // call.
            destination.resize(m);
            SimpleResampler resampler;
            EXPECT_EQ(resampler.resampleBuffer(destination, source), (double) m);
            const double level = toneDb(destination.getRawDataPointer(), m, foldedFrequency(periodic * r));
            EXPECT_LE(level, -45.0) << "ratio " << ratio << " f " << f;
            worst = std::max(worst, level);
        }
        // A tone well inside the passband survives.
        auto v = sine(n, std::round(0.05 / r * n) / n);
        juce::Array<float> source(v.data(), n), destination;
        destination.resize(m);
        SimpleResampler resampler;
        resampler.resampleBuffer(destination, source);
        // Dividing by r above and multiplying here puts the tone at about 0.05 cycles per output
        // sample for either ratio. For ratio 2 it has 205 whole cycles: 205 / 8192 * 2 = 0.05005.
        EXPECT_NEAR(toneDb(destination.getRawDataPointer(), m, std::round(0.05 / r * n) / n * r), 0.0, 1.5);
        std::printf("[figure] SimpleResampler::resampleBuffer ratio %d: worst alias %.1f dB\n", ratio, worst);
    }
}

TEST(SimpleResampler, ConstantRateConversionKeepsFrequencyLevelAndLength)
{
    constexpr double from = 44100.0, to = 48000.0;
    constexpr int n = 44100;
    const auto src = sine(n, 1000.0 / from);
    const int m = (int) std::ceil(to * n / from);
    EXPECT_EQ(m, 48000);
    std::vector<float> out((size_t) m);
    SimpleResampler r;
    r.reset(0.0f);
    // The speed is source samples per output sample, 44100 / 48000 = 0.91875, not the inverse.
    r.resampleConstantRate(out.data(), src.data(), n, 0.0f, m, (float) n / (float) m, false);

    // Dropped at both ends: the filters settle at the start, and the last reads have no source
    // sample beyond the end to interpolate with.
    const int settle = 2000;
    const double hz = zeroCrossingFrequency(out.data() + settle, m - 2 * settle, to);
    EXPECT_NEAR(hz, 1000.0, 0.01);
    const double level = toneDb(out.data() + settle, m - 2 * settle, 1000.0 / to);
    EXPECT_NEAR(level, 0.0, 0.1);
    std::printf("[figure] resampleConstantRate 44.1 -> 48 kHz: 1 kHz at %.4f Hz, level %.3f dB\n", hz, level);
}

// A whole clip converted in chunks for a worker that may be told to stop: the chunks join without a
// seam (the same samples as one run, up- and down-sampling, one chunk or many), and a stop is
// honoured at the next chunk, leaving the rest untouched.
TEST(SimpleResampler, AWholeConversionInChunksMatchesOneRunAndStopsBetweenChunks)
{
    constexpr int n = 30011;
    const auto src = sine(n, 1000.0 / 44100.0);
    // The first length gives a speed of about 0.92 and the second about 1.11, so the chunks are
    // joined in both the post-filtering and the pre-filtering mode.
    for (const int m : {32768, 27007})
    {
        SCOPED_TRACE(m);
        // Both conversions must get the same rounded speed. A ratio computed afresh in double
        // would drift away from the single run and break the exact comparison.
        const float floatSpeed = (float) n / (float) m;
        std::vector<float> whole((size_t) m), chunked((size_t) m, 7.0f);
        SimpleResampler one, many;
        one.reset(0.0f);
        many.reset(0.0f);
        one.resampleConstantRate(whole.data(), src.data(), n, 0.0f, m, floatSpeed, false);
        int asked = 0;
        ASSERT_TRUE(many.convertWhole(
            chunked.data(), src.data(), n, m, (double) floatSpeed, [&]
            { ++asked; return true; },
            1000));
        // The callback is asked once per chunk, and the short last chunk counts too: 32768 samples
        // in chunks of 1000 make 33 calls, 27007 make 28.
        EXPECT_EQ(asked, (m + 999) / 1000);
        for (int k = 0; k < m; ++k)
            ASSERT_EQ(chunked[(size_t) k], whole[(size_t) k]) << "sample " << k;

        std::vector<float> stopped((size_t) m, 7.0f);
        SimpleResampler stopping;
        stopping.reset(0.0f);
        int chunks = 0;
        // The callback agrees three times and refuses the fourth, so exactly 3000 samples are
        // written. The fill value 7 lies outside the sine's range and shows any sample written
        // later.
        EXPECT_FALSE(stopping.convertWhole(
            stopped.data(), src.data(), n, m, (double) floatSpeed, [&]
            { return ++chunks <= 3; },
            1000));
        EXPECT_EQ(chunks, 4);
        for (int k = 0; k < 3000; ++k)
            ASSERT_EQ(stopped[(size_t) k], whole[(size_t) k]);
        for (int k = 3000; k < m; ++k)
            ASSERT_EQ(stopped[(size_t) k], 7.0f) << "written after the stop at " << k;
    }
}

// Speed 1.0 post-filters the interpolated output; the float nearest 1.0001 is already above the
// double threshold and pre-filters, so the first output is the raw first sample.
TEST(SimpleResampler, SpeedThresholdPicksPreOrPostFilter)
{
    struct Case
    {
        float speed;
        bool firstSampleRaw;
    };
    for (auto c : {Case{1.0f, false}, Case{1.0001f, true}, Case{0.5f, false}, Case{2.0f, true}})
    {
        // A single impulse at the start tells the modes apart: a post-filter smooths the first
        // output below 1, while the pre-filter starts from the raw source and passes it unchanged.
        std::vector<float> src(64, 0.0f);
        src[0] = 1.0f;
        SimpleResampler r;
        r.reset(0.0f);
        std::vector<float> out(8);
        auto speeds = constantSpeeds(8, c.speed);
        r.resample(out.data(), src.data(), 64, 0.0f, speeds, false);
        if (c.firstSampleRaw)
            EXPECT_EQ(out[0], 1.0f) << c.speed;
        else
            EXPECT_LT(out[0], 0.99f) << c.speed;
    }
}

TEST(SimpleResampler, PlainReadsWrapOrClamp)
{
    const std::vector<float> src{1.0f, 2.0f, 3.0f, 4.0f};
    struct Case
    {
        float start;
        bool wrap;
        float expected;
        const char* label;
    };
    // With wrapping, -0.5 lies between index 3 and index 0, so the result is (4 + 1) / 2 = 2.5;
    // 3.5 falls into the same gap from the other side.
    const Case cases[] = {
        {-0.5f, true, 2.5f, "below zero wraps to last and first"},
        {3.5f, true, 2.5f, "past the end wraps to the first"},
        {1.25f, true, 2.25f, "inside"},
        {-3.0f, false, 1.0f, "before the start holds the first"},
        {7.5f, false, 4.0f, "past the end holds the last"},
        {2.5f, false, 3.5f, "inside without wrap"},
        {std::numeric_limits<float>::quiet_NaN(), true, 1.0f, "a NaN start reads from 0"},
        {std::numeric_limits<float>::infinity(), false, 1.0f, "an infinite start reads from 0"},
    };
    for (const auto& c : cases)
    {
        SimpleResampler r;
        r.filtersEnabled = false;
        r.reset(0.0f);
        float out = -1.0f;
        // One speed means one output, and it is read before the speed is applied, so only the
        // start position matters.
        juce::Array<float> speeds{0.0f};
        r.resample(&out, src.data(), 4, c.start, speeds, c.wrap);
        EXPECT_FLOAT_EQ(out, c.expected) << c.label;
    }
}

TEST(SimpleResampler, WithFiltersOffTheOutputIsExactLinearInterpolationAndNothingIsDesigned)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f), speed(-3.0f, 3.0f);
    std::vector<float> src(500);
    for (auto& x : src)
        x = value(rng);

    SimpleResampler r;
    r.filtersEnabled = false;
    r.reset(0.0f);
    juce::Array<float> speeds;
    // Speeds stay within 0.9 either way, and the walk starts in the middle of the source, so it
    // moves in both directions across fractional positions.
    for (int i = 0; i < 300; ++i)
        speeds.add(speed(rng) * 0.3f);
    std::vector<float> out(300);
    const double travelled = r.resample(out.data(), src.data(), 500, 250.25f, speeds, false);

    double p = 250.25, sum = 0.0;
    for (int i = 0; i < 300; ++i)
    {
        // The output is read at p first and the speed added afterwards. The sum has to run in
        // double as it does here, or the exact equality would be lost after some steps.
        EXPECT_EQ(out[(size_t) i], (float) linearAt(src, p)) << i;
        p += speeds[i];
        sum += speeds[i];
    }
    EXPECT_DOUBLE_EQ(travelled, sum);
    EXPECT_EQ(r.getDesignRatio(), 0.0);
    EXPECT_EQ(r.getNumSections(), 0);
}

// A reversal while pre-filtering restarts the pair at the current position from the raw source.
TEST(SimpleResampler, AReversalRestartsThePreFilterAtThePosition)
{
    std::vector<float> src(200);
    for (int i = 0; i < 200; ++i)
        src[(size_t) i] = (float) std::sin(0.3 * i);
    SimpleResampler r;
    r.reset(0.0f);
    // From 100.5 the reads fall at 102.5, 104.5, 106.5 and then 108.5. The fourth speed still
    // moves forward; the first negative one belongs to the read at 108.5, which is where the
    // restart happens.
    juce::Array<float> speeds{2.0f, 2.0f, 2.0f, 2.0f, -2.0f, -2.0f};
    std::vector<float> out(6);
    r.resample(out.data(), src.data(), 200, 100.5f, speeds, false);
    // Sample 4 is read at 108.5 right after the turn: raw interpolation of 108 and 109.
    EXPECT_FLOAT_EQ(out[4], std::lerp(src[108], src[109], 0.5f));
    // The output before the turn is still filtered, which shows that the match above comes from
    // the restart and not from an inactive filter.
    EXPECT_NE(out[3], std::lerp(src[106], src[107], 0.5f));
}

TEST(SimpleResampler, RedesignHysteresis)
{
    struct Case
    {
        float first, second;
        double expectedRatio;
    };
    // A change from 0.1 to 0.104 is 4 percent and keeps the old design, while 2.0 to 2.02 is 1
    // percent and replaces it, so the tolerance is not a plain fraction of the ratio. Speed 0 is
    // designed as 0.001.
    for (auto c : {Case{2.0f, 2.005f, 2.0}, Case{2.0f, 2.02f, 2.02f}, Case{0.1f, 0.104f, 0.1f}, Case{0.1f, 0.106f, 0.106f}, Case{0.0f, 0.0f, 0.001}})
    {
        SimpleResampler r;
        r.refreshCoefficients(c.first);
        r.refreshCoefficients(c.second);
        EXPECT_NEAR(r.getDesignRatio(), c.expectedRatio, 1.0e-6) << c.first << " -> " << c.second;
    }
}

TEST(SimpleResampler, WholeArrayEdgeCases)
{
    SimpleResampler r;
    juce::Array<float> empty, destination;
    EXPECT_EQ(r.resampleBuffer(destination, empty), 0.0);

    // An empty speed array writes nothing and travels nowhere.
    float untouched = 5.0f;
    const float one = 1.0f;
    EXPECT_EQ(r.resample(&untouched, &one, 1, 0.0f, empty, true), 0.0);
    EXPECT_EQ(untouched, 5.0f);

    juce::Array<float> source;
    for (int i = 0; i < 300; ++i)
        source.add(0.7f);
    EXPECT_EQ(r.resampleBuffer(destination, source), 0.0);
    EXPECT_TRUE(destination.isEmpty());

    destination.resize(100);
    // The return value is the destination's length although all samples are 0, so it says nothing
    // about the signal. JUCE's resize zeroes new elements, so the loop below can't tell written
    // zeros from untouched ones.
    EXPECT_EQ(r.resampleBuffer(destination, source), 100.0);
    for (float x : destination)
        EXPECT_EQ(x, 0.0f);
}

TEST(SimpleResampler, HostileLengthsAndSpeeds)
{
    const std::vector<float> src{0.5f, -0.5f, 0.25f, 1.0f};
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (bool wrap : {false, true})
        for (bool filters : {false, true})
        {
            // One resampler serves all calls of a combination without another reset, so a NaN that
            // entered the filter state or position would surface in a later check.
            SimpleResampler r;
            r.filtersEnabled = filters;
            r.reset(0.0f);
            std::vector<float> out(6, 9.0f);
            juce::Array<float> speeds{1.0f, 2.0f, 0.5f, 1.0f, 1.0f, 1.0f};
            EXPECT_EQ(r.resample(out.data(), src.data(), 0, 0.0f, speeds, wrap), 0.0);
            for (float x : out)
                EXPECT_EQ(x, 0.0f);
            EXPECT_EQ(r.resampleConstantRate(out.data(), src.data(), -3, 0.0f, 6, 1.0f, wrap), 0.0);

            juce::Array<float> wild{nan, inf, -inf, 3.0e38f, -3.0e38f, 1.0e9f};
            r.resample(out.data(), src.data(), 4, 1.5f, wild, wrap);
            for (float x : out)
                EXPECT_TRUE(std::isfinite(x));
            for (float s : {nan, inf, 1.0e30f, -1.0e30f})
            {
                // A finite speed must give a finite distance, here up to 6e30. For a NaN or
                // infinite speed the returned distance is left open; only the samples have to be
                // finite.
                EXPECT_TRUE(std::isfinite(r.resampleConstantRate(out.data(), src.data(), 4, 2.0f, 6, s, wrap)) || !std::isfinite(s));
                for (float x : out)
                    EXPECT_TRUE(std::isfinite(x));
            }
        }
}

// Everything the delay effects call per block, through sweeps and reversals, with wrap.
TEST(SimpleResampler, StreamingAllocatesAndWaitsForNothing)
{
    if (!rtaudit::available())
        GTEST_SKIP() << "the real-time audit needs the allocator, which this build's sanitiser owns";
    constexpr int length = 96000, block = 512;
    std::vector<float> circular(length);
    for (int i = 0; i < length; ++i)
        circular[(size_t) i] = (float) std::sin(0.01 * i);
    std::vector<float> out(block);
    juce::Array<float> speeds;
    // Sized before the audit, so that filling the speeds inside the counted section doesn't
    // allocate on the test's own account.
    speeds.resize(block);

    SimpleResampler r;
    r.reset(0.0f);
    float position = 1000.0f;
    const auto counted = rtaudit::audit([&]
                                        {
        for (int b = 0; b < 40; ++b)
        {
            // Speeds sweep from -0.9 to 2.1 and so cross zero and the filter threshold; in every
            // seventh block they run from -4.0 to -1.0, fully in reverse.
            for (int i = 0; i < block; ++i)
                speeds.setUnchecked(i, (float) (1.5 * std::sin(0.002 * (b * block + i)) + (b % 7 == 3 ? -2.5 : 0.6)));
            // A block travels at most 4 * 512 = 2048 samples, so adding the length once keeps the
            // sum positive before fmod brings it back into the ring.
            position = (float) std::fmod(position + r.resample(out.data(), circular.data(), length, position, speeds, true) + length, (double) length);
            r.resampleConstantRate(out.data(), circular.data(), length, position, block, b % 2 == 0 ? 0.9f : -2.2f, b % 3 == 0);
        } });
    EXPECT_TRUE(counted.clean()) << rtaudit::describe(counted);
}
