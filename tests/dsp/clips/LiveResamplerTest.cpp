/*
 * Checks variable-speed reading of audio against references worked out independently: linear
 * interpolation, a library filter design and the measured level of tones. One speed per output
 * sample moves the read position, and the call returns where it ended so that a caller can
 * continue from there. Filter and fade state lives in the instance between calls, so the tests
 * choose deliberately between a fresh instance, a reset and a twin. Further tests cover the
 * circular reader's jumps, the emphasis curves, whole-buffer conversion, extreme input and the
 * real-time audit.
 */
#include "dsp/clips/LiveResampler.h"
#include "ClipTestSupport.h"
#include "common/RealtimeAudit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ovlin::test::clips;

namespace
{
// By default the right channel is the left one inverted at half level, so swapped or duplicated
// channels would show up. A scale of 1 makes both channels equal, for tests that expect the same
// level from both.
juce::AudioBuffer<float> stereoFrom(const std::vector<float>& left, float rightScale = -0.5f)
{
    juce::AudioBuffer<float> b(2, (int) left.size());
    for (int i = 0; i < (int) left.size(); ++i)
    {
        b.setSample(0, i, left[(size_t) i]);
        b.setSample(1, i, rightScale * left[(size_t) i]);
    }
    return b;
}

// The array's length sets how many output samples a streaming call produces, so `count` must not
// exceed the output buffer's length.
juce::Array<float> constantSpeeds(int count, float speed)
{
    juce::Array<float> speeds;
    for (int i = 0; i < count; ++i)
        speeds.add(speed);
    return speeds;
}

// Seeded, so a given seed yields the same samples on each run. Values lie from -1 up to but not
// including 1.
std::vector<float> noise(int n, unsigned seed)
{
    juce::Random random((juce::int64) seed);
    std::vector<float> v((size_t) n);
    for (auto& x : v)
        x = random.nextFloat() * 2.0f - 1.0f;
    return v;
}
} // namespace

TEST(LiveResampler, SpeedOneFromAFreshInstanceIsExactLinearInterpolation)
{
    const auto src = noise(300, 3);
    auto source = stereoFrom(src);
    LiveResampler r;
    r.prepareToPlay(48000);
    juce::AudioBuffer<float> out(2, 200);
    out.clear();
    auto speeds = constantSpeeds(200, 1.0f);
    // Starting at 0.25 and advancing 200 times by 1 ends at 200.25. The fraction stays 0.25
    // throughout, so output i lies a quarter of the way from source i to i + 1.
    const float end = r.resample_Using_Freq_Array(&source, out, speeds, 0.25f, 0.0f);
    EXPECT_FLOAT_EQ(end, 200.25f);
    for (int i = 0; i < 200; ++i)
    {
        const float expected = std::lerp(src[(size_t) i], src[(size_t) i + 1], 0.25f);
        // Compared exactly, not within a tolerance: at speed 1 a fresh instance must add no
        // filtering at all.
        EXPECT_EQ(out.getSample(0, i), expected) << i;
        EXPECT_EQ(out.getSample(1, i), std::lerp(-0.5f * src[(size_t) i], -0.5f * src[(size_t) i + 1], 0.25f)) << i;
    }
}

// At speed 2 the reads land on whole positions; the output is the anti-alias filtered source
// decimated by two, one sample late, and streaming it in spans the way the stutter effect does
// gives the same numbers as one long call: every source sample passes the filter exactly once.
TEST(LiveResampler, SpeedTwoFiltersEverySourceSampleOnceAcrossSpans)
{
    constexpr int rate = 48000, numOutput = 1000;
    const auto src = noise(2 * numOutput + 8, 11);

    // The reference: the library's first-order Butterworth design at a quarter of the rate.
    auto design = juce::dsp::FilterDesign<float>::designIIRLowpassHighOrderButterworthMethod(0.25f * rate, rate, 1);
    // Order 1 must give a single section, because the reference below runs design[0] alone.
    ASSERT_EQ(design.size(), 1);
    juce::dsp::IIR::Filter<float> reference(design[0]);
    std::vector<float> filtered(src.size());
    for (size_t k = 0; k < src.size(); ++k)
        filtered[k] = reference.processSample(src[k]);

    LiveResampler whole;
    whole.prepareToPlay(rate);
    auto source = stereoFrom(src);
    juce::AudioBuffer<float> out(2, numOutput);
    out.clear();
    auto speeds = constantSpeeds(numOutput, 2.0f);
    EXPECT_FLOAT_EQ(whole.resample_Using_Freq_Array(&source, out, speeds, 0.0f, 0.0f), 2.0f * numOutput);
    EXPECT_EQ(out.getSample(0, 0), 0.0f);
    // Output i reads position 2i, and the one-sample delay makes that filtered sample 2i - 1:
    // output 1 is filtered[1] and output 2 is filtered[3]. Output 0 has no earlier sample to show,
    // hence the exact zero above.
    for (int i = 1; i < numOutput; ++i)
        ASSERT_NEAR(out.getSample(0, i), filtered[(size_t) (2 * i - 1)], 1.0e-6f) << i;

    // The same in spans of varying size, each a fresh copy starting at the read position's integer part.
    LiveResampler streaming;
    streaming.prepareToPlay(rate);
    double readPosition = 0.0;
    int produced = 0;
    for (int span = 0; produced < numOutput; ++span)
    {
        // Block lengths cycle through 37, 87, 137 and 187, and the last is trimmed to what
        // remains. Two rounds make 896, another 37 gives 933, and the final block is 67.
        const int block = std::min(numOutput - produced, 37 + 50 * (span % 4));
        const int first = (int) std::floor(readPosition);
        const float fraction = (float) (readPosition - first);
        // The extra sample is the upper neighbour needed for interpolation at the end of the span.
        // The first block of 37 covers 74 source steps and gets 75 samples, 0 to 74. The next span
        // starts at 74 again, so a sample present in both copies must still enter the filter once.
        const int length = (int) std::ceil(fraction + 2.0 * block) + 1;
        juce::AudioBuffer<float> spanBuffer(2, length);
        for (int k = 0; k < length; ++k)
            for (int c = 0; c < 2; ++c)
                spanBuffer.setSample(c, k, source.getSample(c, std::min(first + k, source.getNumSamples() - 1)));
        juce::AudioBuffer<float> block2(2, block);
        block2.clear();
        auto blockSpeeds = constantSpeeds(block, 2.0f);
        streaming.resample_Using_Freq_Array(&spanBuffer, block2, blockSpeeds, fraction, 0.0f);
        // Exact equality is possible because the filter state carries over from one call to the
        // next; resetting it at a span's start would change the samples after each boundary.
        for (int i = 0; i < block; ++i)
            ASSERT_EQ(block2.getSample(0, i), out.getSample(0, produced + i)) << produced + i;
        readPosition += 2.0 * block;
        produced += block;
    }
}

// Back at speed 1 after another speed the design's cutoff is the Nyquist frequency; the filter
// then passes the interpolation through instead of ringing there with the old design's state.
TEST(LiveResampler, ReturningToSpeedOneLeavesNoNyquistRinging)
{
    const auto src = noise(1200, 17);
    auto source = stereoFrom(src);
    LiveResampler r;
    r.prepareToPlay(48000);
    juce::AudioBuffer<float> out(2, 700);
    out.clear();
    juce::Array<float> speeds;
    for (int i = 0; i < 700; ++i)
        speeds.add(i < 200 ? 0.8f : 1.0f);
    r.resample_Using_Freq_Array(&source, out, speeds, 0.0f, 0.0f);
    double p = 0.0;
    for (int i = 0; i < 700; ++i)
    {
        // The speed changes at index 200, and the comparison starts at 202, after the two samples
        // around the switch. From there the output must match plain interpolation to within
        // 1.0e-6.
        if (i > 201)
        {
            const int lo = (int) std::floor(p);
            ASSERT_NEAR(out.getSample(0, i), std::lerp(src[(size_t) lo], src[(size_t) lo + 1], (float) (p - lo)), 1.0e-6f) << i;
        }
        // Tracks the read position separately from the resampler: read first, then advance by that
        // sample's speed. After 200 steps of 0.8 it is near 160, and it ends near 660, well inside
        // the 1200 source samples.
        p += speeds[i];
    }
}

// Read backwards faster than real time, feeding starts at floor(start): a sample just above the
// start position is never fed, the one at its integer part is.
TEST(LiveResampler, ABackwardReadStartsFeedingAtTheFloorOfTheStart)
{
    // The impulse is the source's single non-zero sample, so any output at all proves that it was
    // fed to the filter.
    for (auto [impulseAt, heard] : {std::pair{11, false}, std::pair{10, true}})
    {
        std::vector<float> src(40, 0.0f);
        src[(size_t) impulseAt] = 1.0f;
        auto source = stereoFrom(src);
        LiveResampler r;
        r.prepareToPlay(48000);
        juce::AudioBuffer<float> out(2, 4);
        out.clear();
        auto speeds = constantSpeeds(4, -2.0f);
        // Four steps of -2 from 10.5 end at 2.5; the position is returned for backward reads just
        // as for forward ones.
        EXPECT_FLOAT_EQ(r.resample_Using_Freq_Array(&source, out, speeds, 10.5f, 0.0f), 2.5f);
        EXPECT_EQ(out.getMagnitude(0, 0, 4) > 0.0f, heard) << impulseAt;
    }

    // An empty speed array writes nothing and returns the start.
    LiveResampler r;
    auto source = stereoFrom(noise(8, 1));
    juce::AudioBuffer<float> out(2, 4);
    out.clear();
    juce::Array<float> none;
    EXPECT_EQ(r.resample_Using_Freq_Array(&source, out, none, 3.25f, 0.0f), 3.25f);
    // This overload covers both channels, whereas the one used in the loop above looks at channel
    // 0.
    EXPECT_EQ(out.getMagnitude(0, 4), 0.0f);
}

TEST(LiveResampler, RunawayValuesAreWrittenAsZero)
{
    // At speed 1 a constant source interpolates to exactly 150, so a zero in the output comes from
    // the limit on runaway values and not from the arithmetic.
    std::vector<float> src(20, 150.0f);
    auto source = stereoFrom(src, 1.0f);
    LiveResampler r;
    r.prepareToPlay(44100);
    juce::AudioBuffer<float> out(2, 8);
    out.clear();
    auto speeds = constantSpeeds(8, 1.0f);
    r.resample_Using_Freq_Array(&source, out, speeds, 0.0f, 0.0f);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out.getSample(0, i), 0.0f);
}

TEST(LiveResampler, HostileSpeedsAndSpans)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    auto source = stereoFrom(noise(64, 5));
    LiveResampler r;
    r.prepareToPlay(48000);
    juce::AudioBuffer<float> out(2, 6);
    out.clear();
    // Mixes non-finite values, a speed near the top of float's range, a large backward one and an
    // ordinary one, so the final step has to cope with whatever position the earlier ones left.
    juce::Array<float> wild{nan, inf, -inf, 3.0e38f, -1.0e9f, 2.0f};
    // The same instance and output serve the following calls too, so a non-finite value that got
    // into the filter state could surface in a later one. The starts are before the buffer and
    // then NaN.
    r.resample_Using_Freq_Array(&source, out, wild, -5.0f, 0.0f);
    r.resample_Using_Freq_Array(&source, out, wild, nan, 0.0f);
    juce::AudioBuffer<float> empty(2, 0);
    r.resample_Using_Freq_Array(&empty, out, wild, 0.0f, 0.0f);
    // With no source the call returns its start position unchanged, as it does for an empty speed
    // array.
    EXPECT_EQ(r.resample_Using_Freq_Array(nullptr, out, wild, 3.0f, 0.0f), 3.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 6; ++i)
            EXPECT_TRUE(std::isfinite(out.getSample(c, i)));

    // A circular buffer of length 0 gives silence; wild speeds never read outside the buffer.
    juce::AudioBuffer<float> none(2, 0), dest(2, 6);
    dest.clear();
    // A non-zero sample placed beforehand shows that silence is actually written, not merely left
    // over from the clear.
    dest.setSample(0, 0, 1.0f);
    r.resampleFromCircularBuffer(none, dest, wild.getRawDataPointer(), 0.0f, 6);
    EXPECT_EQ(dest.getMagnitude(0, 6), 0.0f);
    // At this magnitude neighbouring floats are 65536 apart, far more than the buffer's 64
    // samples, so wrapping cannot rely on stepping back one length at a time or on a meaningful
    // fraction.
    r.resampleFromCircularBuffer(source, dest, wild.getRawDataPointer(), -1.0e12f, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(std::isfinite(dest.getSample(0, i)));
}

TEST(LiveResampler, CircularReaderMutesAtAJumpAndFadesBackIn)
{
    constexpr int length = 4000, count = 2000;
    juce::AudioBuffer<float> circular(2, length);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < length; ++k)
            circular.setSample(c, k, 0.5f);
    // The content is constant, so the output divided by 0.5 is the fade gain itself, and the jump
    // can be recognised by the read position alone. The read covers 1999 + 100 = 2099 samples,
    // less than the 4000 available, so it does not reach the wrap.
    std::vector<float> speeds(count, 1.0f);
    speeds[5] = 100.0f;
    juce::AudioBuffer<float> dest(2, count);
    dest.clear();
    LiveResampler r;
    r.prepareToPlay(48000);
    r.resampleFromCircularBuffer(circular, dest, speeds.data(), 0.0f, count);
    ASSERT_EQ(r.getJumps().size(), 1);
    EXPECT_EQ(r.getJumps()[0], 5.0f);
    EXPECT_EQ(dest.getSample(0, 5), 0.0f);
    // The gain climbs from 0 at index 5 to one half 500 samples later (0.5 * 0.5 = 0.25) and to
    // nearly 1 after 999. Checking different channels at the two points shows that the fade
    // applies to both.
    EXPECT_NEAR(dest.getSample(1, 505), 0.25f, 1.0e-3f);
    EXPECT_NEAR(dest.getSample(0, 1004), 0.5f, 1.0e-3f);
    EXPECT_GE(r.getFadeGain(), 0.999f);
}

TEST(LiveResampler, PrepareWithRateZeroLeavesTheFilters)
{
    LiveResampler r;
    r.prepareToPlay(44100);
    // With emphasis off the curves leave the buffer untouched, and no filter state would exist to
    // compare.
    r.setEmphasisEnabled(true);
    juce::AudioBuffer<float> a(2, 256), b(2, 256);
    auto x = noise(256, 9);
    for (int k = 0; k < 256; ++k)
        for (int c = 0; c < 2; ++c)
            a.setSample(c, k, x[(size_t) k]);
    b.makeCopyOf(a);

    LiveResampler twin;
    // The twin goes through the same steps except for the call with rate 0. The second pass starts
    // from the state the first one left, so any clearing or redesign in `r` would make the two
    // buffers differ.
    twin.prepareToPlay(44100);
    twin.setEmphasisEnabled(true);
    r.apply_RIAA_Recording(a, 0);
    twin.apply_RIAA_Recording(b, 0);
    r.prepareToPlay(0); // nothing is cleared: both continue alike
    r.apply_RIAA_Recording(a, 0);
    twin.apply_RIAA_Recording(b, 0);
    for (int k = 0; k < 256; ++k)
        EXPECT_EQ(a.getSample(0, k), b.getSample(0, k));
}

// Pre-emphasis then de-emphasis: each corner's low and high shelf multiply to their common gain
// 0.5, so the pair is flat at 0.5^3 (-18.06 dB).
TEST(LiveResampler, RecordingThenPlaybackCurveIsFlat)
{
    const double expectedDb = 20.0 * std::log10(0.125);
    for (int rate : {44100, 48000})
    {
        LiveResampler r;
        r.prepareToPlay(rate);
        r.setEmphasisEnabled(true);
        double worst = 0.0;
        for (double hz : {20.0, 35.0, 50.0, 100.0, 250.0, 500.0, 1000.0, 2122.0, 4000.0, 8000.0, 12000.0, 16000.0, 20000.0})
        {
            const int n = rate * 2;
            const auto x = sine(n, hz / rate);
            auto buffer = stereoFrom(x, 1.0f);
            // Clears what the previous tone left in the filters, so each frequency is measured
            // from the same starting state.
            r.resetFilters();
            r.apply_RIAA_Recording(buffer, 0);
            r.apply_RIAA_Playback(buffer, 0);
            // Skips the first second so that the filters' settling is not measured. The remaining
            // second holds a whole number of cycles, because the frequencies are whole hertz.
            const double level = toneDb(buffer.getReadPointer(0) + rate, n - rate, hz / rate);
            EXPECT_NEAR(level, expectedDb, 0.05) << rate << " Hz rate, " << hz << " Hz";
            EXPECT_NEAR(toneDb(buffer.getReadPointer(1) + rate, n - rate, hz / rate), expectedDb, 0.05);
            worst = std::max(worst, std::abs(level - expectedDb));
        }
        std::printf("[figure] RIAA recording then playback at %d Hz: flat at %.2f dB within %.4f dB\n", rate, expectedDb, worst);
    }

    // Emphasis off: the curves leave the buffer alone.
    LiveResampler off;
    off.prepareToPlay(48000);
    auto buffer = stereoFrom(sine(512, 0.01), 1.0f);
    juce::AudioBuffer<float> copy;
    copy.makeCopyOf(buffer);
    off.apply_RIAA_Recording(buffer, 0);
    EXPECT_EQ(buffer.getSample(0, 100), copy.getSample(0, 100));
}

TEST(LiveResampler, WholeBufferModesConvertToTheDestinationLength)
{
    const auto x = sine(4800, 100.0 / 48000.0);
    for (int mode = 0; mode < 3; ++mode)
        for (int destinationLength : {2400, 9600})
        {
            auto source = stereoFrom(x, 1.0f);
            juce::AudioBuffer<float> dest(2, destinationLength);
            dest.clear();
            LiveResampler r;
            r.prepareToPlay(48000);
            std::atomic<float> progress{0.0f};
            if (mode == 0)
                r.resampleBufferNewPlaySpeed(source, dest);
            else if (mode == 1)
                r.resampleUsingLagrange(source, dest, &progress);
            else
                r.resampleUsingWindowedSinc(source, dest);
            // Source samples per output sample: 2 when shortening to 2400 and 0.5 when stretching
            // to 9600. The tone's frequency per sample scales by the same factor, from 1/480 to
            // 1/240 or 1/960.
            const double ratio = 4800.0 / destinationLength;
            // Measures the middle half, away from both ends where interpolators lack neighbours.
            // That is five cycles of the tone at either length.
            const int from = destinationLength / 4, count = destinationLength / 2;
            EXPECT_NEAR(toneDb(dest.getReadPointer(0) + from, count, 100.0 / 48000.0 * ratio), 0.0, 0.5) << mode << " " << destinationLength;
            // The Lagrange mode alone takes a progress pointer; by the time it returns, the value
            // must have reached about 1.
            if (mode == 1)
                EXPECT_NEAR(progress.load(), 1.0f, 0.01f);
        }
}

TEST(LiveResampler, StreamingCircularAndEmphasisAllocateAndWaitForNothing)
{
    if (!rtaudit::available())
        GTEST_SKIP() << "the real-time audit needs the allocator, which this build's sanitiser owns";
    auto source = stereoFrom(noise(4096, 21));
    juce::AudioBuffer<float> out(2, 512), circular(2, 96000);
    circular.clear();
    std::vector<float> circularSpeeds(512, 1.0f);
    // A speed above the 100 that counted as a jump in the circular test, so recording the jump and
    // restarting the fade fall under the audit as well.
    circularSpeeds[100] = 500.0f;
    LiveResampler r;
    r.prepareToPlay(48000);
    r.setEmphasisEnabled(true);
    juce::Array<float> speeds;
    // Sized before the audit starts, so that setUnchecked inside it writes to existing storage and
    // the test's own code allocates nothing there.
    speeds.resize(512);
    const auto counted = rtaudit::audit([&]
                                        {
        for (int b = 0; b < 12; ++b)
        {
            // Four blocks each at half, normal and double speed; the factors 1.00, 1.01 and 1.02
            // below also vary the speed from sample to sample. At most about 1035 source samples
            // are read per block, well within the 4096 available.
            const float speed = b < 4 ? 0.5f : (b < 8 ? 1.0f : 2.0f);
            for (int i = 0; i < 512; ++i)
                speeds.setUnchecked(i, speed * (1.0f + 0.01f * (float) (i % 3)));
            out.clear();
            r.resample_Using_Freq_Array(&source, out, speeds, 0.5f, 0.0f);
            r.resampleFromCircularBuffer(circular, out, circularSpeeds.data(), 17.5f, 512);
            r.apply_RIAA_Recording(out, 0);
            r.apply_RIAA_Playback(out, 0);
        } });
    EXPECT_TRUE(counted.clean()) << rtaudit::describe(counted);
}
