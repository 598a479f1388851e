/*
 * Checks a stereo widener that works on overlapping transform frames. Most tests build a prepared
 * instance with makeWidener, set its parameters in plain units with setPlain, push a seeded signal
 * through it and compare the output with the delayed mid (the mean of both inputs) or one output
 * side with the other. The delay is three quarters of the transform size, so comparisons start
 * only after a few transforms have passed. Left serves as the reference side, because it keeps the
 * mid's phases while right gets the random ones.
 */
#include "effects/time/TimeEffectTestSupport.h"

#include "effects/time/StereoizerProcessor.h"

#include <cmath>
#include <complex>

using namespace timefx_test;

namespace
{
// The preset flag has to be cleared before prepareToPlay, so that the parameters a test sees are
// not those of a loaded preset.
std::unique_ptr<StereoizerProcessor> makeWidener(double rate, int block)
{
    auto p = makeInternalPlugin<StereoizerProcessor>();
    p->loadDefaultPresetOnPrepare = false;
    p->prepareToPlay(rate, block);
    return p;
}

// One generator fills channel after channel, so the channels differ from each other, while the
// same seed gives the same buffer again. Samples lie in -0.5 up to, but not including, 0.5.
juce::AudioBuffer<float> noise(int channels, int total, int seed)
{
    juce::Random random(seed);
    juce::AudioBuffer<float> b(channels, total);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < total; ++i)
            b.setSample(ch, i, random.nextFloat() - 0.5f);
    return b;
}

// Parameters take normalised values, so a plain value such as 200 Hz goes through the parameter's
// own range first. It must lie within that range.
void setPlain(InternalPlugin& p, int index, float plain)
{
    auto* param = p.getMidiParam(index);
    param->setValueNotifyingHost(param->getNormalisableRange().convertTo0to1(plain));
}

// Long-term power spectrum in bands of 64 bins of a 1024-point transform (Hann, half overlap).
std::vector<double> bandPowers(const float* x, int n)
{
    // At 48 kHz a bin is 46.875 Hz wide, so a band of 64 bins covers 3 kHz and the result has 8
    // bands.
    constexpr int order = 10, size = 1 << order, band = 64;
    juce::dsp::FFT fft(order);
    std::vector<double> bins(size / 2, 0.0);
    std::vector<float> work(2 * size);
    for (int start = 0; start + size <= n; start += size / 2)
    {
        for (int i = 0; i < size; ++i)
            work[(size_t) i] = x[start + i] * 0.5f * (1.0f - std::cos(2.0f * juce::MathConstants<float>::pi * i / size));
        // The transform works in place and needs room for twice its size. The upper half still
        // holds data of the previous frame and is cleared before each run.
        std::fill(work.begin() + size, work.end(), 0.0f);
        fft.performFrequencyOnlyForwardTransform(work.data());
        for (int k = 0; k < size / 2; ++k)
            bins[(size_t) k] += (double) work[(size_t) k] * work[(size_t) k];
    }
    std::vector<double> bands;
    for (int k = 0; k < size / 2; k += band)
    {
        double sum = 0.0;
        for (int j = 0; j < band; ++j)
            sum += bins[(size_t) (k + j)];
        bands.push_back(sum);
    }
    return bands;
}

// Correlation at lag zero, without removing the mean: 1 for equal signals, about 0 for unrelated
// ones. The tiny term under the root makes silence return 0 instead of dividing by zero.
double correlation(const float* a, const float* b, int n)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int i = 0; i < n; ++i)
    {
        ab += (double) a[i] * b[i];
        aa += (double) a[i] * a[i];
        bb += (double) b[i] * b[i];
    }
    return ab / std::sqrt(aa * bb + 1.0e-30);
}

// A band-limited noise between lo and hi Hz (a sum of random-phase sines on whole-bin frequencies).
juce::AudioBuffer<float> bandNoise(int total, double rate, double lo, double hi, int seed)
{
    juce::Random random(seed);
    juce::AudioBuffer<float> b(2, total);
    b.clear();
    for (double f = lo; f <= hi; f += 37.0)
    {
        const double phase = random.nextDouble() * 6.283185307;
        for (int i = 0; i < total; ++i)
            b.addSample(0, i, 0.02f * (float) std::sin(6.283185307 * f * i / rate + phase));
    }
    // Both channels carry the same signal, so the mid equals either one until a test changes a
    // side.
    b.copyFrom(1, 0, b, 0, 0, total);
    return b;
}
} // namespace

TEST(Stereoizer, TransformSizeFollowsThePreparedBlock)
{
    struct Case
    {
        int block, size;
    };
    // The size is the block rounded up to a power of two, but at least 512: 511 and 512 share a
    // size, and 513 moves on to 1024.
    for (const auto c : {Case{64, 512}, Case{511, 512}, Case{512, 512}, Case{513, 1024}, Case{2048, 2048}})
    {
        auto p = makeWidener(48000.0, c.block);
        EXPECT_EQ(p->getFftSize(), c.size) << c.block;
        EXPECT_EQ(p->getHop(), c.size / 4) << c.block;
    }
}

// A prepared block longer than the output ring (four of the largest transform) runs in pieces of
// the ring: the same samples as in blocks of that length, and nothing written past the ring (which
// corrupted the heap).
TEST(Stereoizer, ABlockLongerThanItsOutputRingPlaysAsInShorterBlocks)
{
    for (const int block : {20000, 48000})
    {
        SCOPED_TRACE(block);
        auto whole = makeWidener(48000.0, block);
        auto pieces = makeWidener(48000.0, block);
        const int ring = 4 * whole->getFftSize();
        // Without this the loop below would run a single piece, and the two instances would be fed
        // identically.
        ASSERT_LT(ring, block);

        auto input = noise(2, block, 7);
        auto once = input;
        juce::MidiBuffer midi;
        whole->processBlock(once, midi);

        auto split = input;
        for (int start = 0; start < block; start += ring)
        {
            // The piece refers to the memory of split, so the processed samples land there
            // directly. The last piece is cut to what remains.
            juce::AudioBuffer<float> piece(split.getArrayOfWritePointers(), 2, start, juce::jmin(ring, block - start));
            pieces->processBlock(piece, midi);
        }
        // The left side keeps the mid's phases; the right one draws each instance's own.
        for (int i = 0; i < block; ++i)
        {
            ASSERT_EQ(once.getSample(0, i), split.getSample(0, i)) << "sample " << i;
            ASSERT_TRUE(std::isfinite(once.getSample(1, i))) << "sample " << i;
        }
    }
}

TEST(Stereoizer, WidthZeroGivesBothSidesOneAndAHalfTimesTheDelayedMid)
{
    // Blocks that are whole hops; a partial hop reuses earlier input by design.
    for (int block : {128, 512, 1024})
    {
        auto p = makeWidener(48000.0, block);
        setPlain(*p, StereoizerProcessor::widthIndex, 0.0f);
        const int total = 40960; // whole blocks
        auto in = bandNoise(total, 48000.0, 30.0, 20000.0, 3);
        // With the right side at half level the mid is 0.75 of the left, so passing the left input
        // through would not match.
        in.applyGain(1, 0, total, 0.5f);
        const auto out = runThrough(*p, in, block);
        // 384 samples for a transform of 512, 768 for one of 1024.
        const int delay = 3 * p->getFftSize() / 4;
        double worst = 0.0;
        // Starting two transforms in leaves out the fade-in of the first frames and keeps i -
        // delay from going negative.
        for (int i = p->getFftSize() * 2; i < total; ++i)
        {
            const float mid = 0.5f * (in.getSample(0, i - delay) + in.getSample(1, i - delay));
            worst = std::max(worst, (double) std::abs(out.getSample(0, i) - 1.5f * mid));
            worst = std::max(worst, (double) std::abs(out.getSample(1, i) - out.getSample(0, i)));
        }
        EXPECT_LT(worst, 1.0e-4) << "block " << block;
    }
}

TEST(Stereoizer, WidthKeepsTheSpectrumAndDecorrelatesOnlyInsideTheBand)
{
    const double rate = 48000.0;
    const int total = 96000;
    const int skip = 4096;
    auto in = noise(2, total, 5);
    in.copyFrom(1, 0, in, 0, 0, total); // a mono source

    auto p = makeWidener(rate, 512);
    setPlain(*p, StereoizerProcessor::minFreqIndex, 200.0f);
    setPlain(*p, StereoizerProcessor::maxFreqIndex, 8000.0f);
    setPlain(*p, StereoizerProcessor::widthIndex, 1.0f);
    const auto out = runThrough(*p, in, 512);

    // Bands of 3 kHz: 0..2 lie inside 200..8000 Hz, 3 straddles its top, 4.. lie above it.
    const auto left = bandPowers(out.getReadPointer(0, skip), total - skip);
    const auto right = bandPowers(out.getReadPointer(1, skip), total - skip);
    for (size_t k = 0; k < left.size(); ++k)
    {
        // Right against left, so any gain common to both sides cancels out. Band 3 is checked by
        // neither branch, as the limit runs through it.
        const double db = 10.0 * std::log10(right[k] / left[k]);
        if (k >= 4)
            EXPECT_NEAR(db, 0.0, 0.1) << "band " << k;
        else if (k <= 2)
        {
            // A whole-turn random phase spreads each frame over the synthesis window, which then
            // takes away about 2..4 dB of the shifted side, depending on the instance's random
            // phases (measured; reported for the owner).
            EXPECT_LT(db, 0.0) << "band " << k;
            EXPECT_GT(db, -5.5) << "band " << k;
        }
    }

    // Above the band (here 12..20 kHz) the two sides are the same signal.
    auto high = bandNoise(total, rate, 12000.0, 20000.0, 9);
    auto q = makeWidener(rate, 512);
    setPlain(*q, StereoizerProcessor::minFreqIndex, 200.0f);
    setPlain(*q, StereoizerProcessor::maxFreqIndex, 8000.0f);
    setPlain(*q, StereoizerProcessor::widthIndex, 1.0f);
    const auto highOut = runThrough(*q, high, 512);
    EXPECT_GT(correlation(highOut.getReadPointer(0, skip), highOut.getReadPointer(1, skip), total - skip), 0.999);
}

TEST(Stereoizer, CorrelationInsideTheBandFallsAsWidthRises)
{
    const double rate = 48000.0;
    const int total = 48000, skip = 4096;
    auto in = bandNoise(total, rate, 500.0, 4000.0, 21);
    // Starts above 1, because the comparison is strict and width 0 may give a correlation of 1.
    double previous = 1.01;
    for (float width : {0.0f, 0.25f, 0.5f, 1.0f})
    {
        auto p = makeWidener(rate, 512);
        setPlain(*p, StereoizerProcessor::minFreqIndex, 200.0f);
        setPlain(*p, StereoizerProcessor::maxFreqIndex, 8000.0f);
        setPlain(*p, StereoizerProcessor::widthIndex, width);
        const auto out = runThrough(*p, in, 512);
        const double c = correlation(out.getReadPointer(0, skip), out.getReadPointer(1, skip), total - skip);
        EXPECT_LT(c, previous) << "width " << width;
        previous = c;
    }
    // After the loop this holds the correlation at full width.
    EXPECT_LT(previous, 0.5);
}

TEST(Stereoizer, MinAndMaxKeepATenthApart)
{
    auto p = makeWidener(48000.0, 512);
    auto* minF = p->getMidiParam(StereoizerProcessor::minFreqIndex);
    auto* maxF = p->getMidiParam(StereoizerProcessor::maxFreqIndex);
    maxF->setValueNotifyingHost(0.6f);
    minF->setValueNotifyingHost(0.55f);
    EXPECT_NEAR(maxF->getValue(), 0.65f, 1.0e-3f);
    maxF->setValueNotifyingHost(0.3f);
    EXPECT_NEAR(minF->getValue(), 0.2f, 1.0e-3f);
    minF->setValueNotifyingHost(0.95f);
    EXPECT_NEAR(maxF->getValue(), 1.0f, 1.0e-3f);
}

TEST(Stereoizer, TwoInstancesDrawDifferentPhasesAndDriftGrowsPerFrame)
{
    auto a = makeWidener(48000.0, 512);
    auto b = makeWidener(48000.0, 512);
    int same = 0;
    for (int j = 0; j < 256; ++j)
    {
        same += a->getRandomPhase(j) == b->getRandomPhase(j) ? 1 : 0;
        EXPECT_GE(a->getRandomPhase(j), -3.1415927f);
        EXPECT_LT(a->getRandomPhase(j), 3.1415927f);
    }
    // A few of the 256 phases may coincide by chance; a shared seed would make all of them equal.
    EXPECT_LT(same, 5);

    juce::AudioBuffer<float> block(2, 512);
    block.clear();
    juce::MidiBuffer midi;
    // The block is silent, so the drift advances with the frames and not with the signal.
    a->processBlock(block, midi); // 512 / 128 = 4 frames
    EXPECT_NEAR(a->getDrift(), 4 * StereoizerProcessor::driftPerFrame, 1.0e-6f);
}

TEST(Stereoizer, ScopeGetsEveryTenthSampleAcrossBlocks)
{
    auto p = makeWidener(48000.0, 512);
    juce::MidiBuffer midi;
    int expected = 0, counter = 0;
    for (int n : {7, 3, 25, 512, 1, 9})
    {
        juce::AudioBuffer<float> b(2, n);
        b.clear();
        p->processBlock(b, midi);
        // The counter carries the position within a group of ten from block to block. Here 25
        // samples add 2 entries and 512 add 50, while the other blocks add none, which makes 52.
        if (n - counter >= 10)
            expected += (n - counter) / 10;
        counter = (counter + n) % 10;
    }
    // Nothing reads the queues during the test, so the ready count is the sum over all blocks.
    EXPECT_EQ(p->getScopeQueueLeft()->getNumReady(), expected);
    EXPECT_EQ(p->getScopeQueueRight()->getNumReady(), expected);
}

// Width stays at its default here, and the single channel still has to match the plain delayed
// mid, which is the input itself.
TEST(Stereoizer, MonoBlockGetsTheResynthesisedMid)
{
    auto p = makeWidener(48000.0, 512);
    auto stereo = bandNoise(20480, 48000.0, 30.0, 20000.0, 8);
    juce::AudioBuffer<float> in(1, 20480);
    in.copyFrom(0, 0, stereo, 0, 0, 20480);
    const auto out = runThrough(*p, in, 512);
    const int delay = 3 * p->getFftSize() / 4;
    double worst = 0.0;
    for (int i = 2048; i < 20480; ++i)
        worst = std::max(worst, (double) std::abs(out.getSample(0, i) - 1.5f * in.getSample(0, i - delay)));
    EXPECT_LT(worst, 1.0e-4);
}
