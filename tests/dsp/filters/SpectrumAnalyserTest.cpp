/*
 * Checks the analyser through the path its samples take: feed mixes a block to mono and queues it,
 * drain slides it into a window, a transform turns the window into bins, and triangular mel bands
 * fold the bins into log values. A second path writes blocks into a circular measure buffer.
 * Expected values come from closed formulas, from a plain transform of the same samples or from
 * small hand-made inputs. Most cases set the size before they call prepare, then feed, then read.
 * The thread cases share the analyser lock, which feeding tries without waiting.
 */
#include "dsp/filters/SpectrumAnalyser.h"
#include "dsp/filters/AudioSpectrumMel.h"
#include "common/TestHelpers.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include <thread>

namespace
{
// Each channel gets the same sine, so the mono mix (x + x) / 2 is x again and the amplitude is the
// same for one channel or two.
juce::AudioBuffer<float> sineBlock(int numChannels, int numSamples, double hz, double sampleRate, float amplitude)
{
    juce::AudioBuffer<float> buffer(numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        ovlin::test::fillSine(buffer.getWritePointer(ch), numSamples, hz, sampleRate, amplitude);
    return buffer;
}

juce::AudioBuffer<float> noiseBlock(int numChannels, int numSamples, int seed)
{
    // The fixed seed makes the noise the same on each run; nextFloat is in 0..1, so the samples
    // span -1..1.
    juce::Random random(seed);
    juce::AudioBuffer<float> buffer(numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int s = 0; s < numSamples; ++s)
            buffer.setSample(ch, s, random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}

// Reading takes the samples out of the queue, so a caller that feeds again afterwards sees only
// the new block.
std::vector<float> readQueue(LockFreeQueue& queue)
{
    std::vector<float> out((size_t) queue.getNumReady());
    queue.readFrom(out.data(), (int) out.size());
    return out;
}

int argMax(const float* values, int n)
{
    // Of equal maxima the first index is returned, and n must be at least 1 for the result to be a
    // valid index.
    return (int) (std::max_element(values, values + n) - values);
}

// Whether the triangle of band i of numBands contains a bin of a spectrum of n values.
bool bandHasBin(int i, int numBands, int n, float sampleRate)
{
    // The centre of band k lies at the proportion k / numBands of the mel scale, and the triangle
    // of a band runs between the centres of its two neighbours.
    const auto f = [numBands](int k)
    { return AudioSpectrumMel.convertFrom0to1((float) k / (float) numBands); };
    const float c = f(i);
    float lo, hi;
    if (i == 0)
    {
        // Band 0 has no neighbour below, so its lower edge mirrors the upper one about the centre:
        // with c = 50 and hi = 80 it is 20.
        hi = f(1);
        lo = 2.0f * c - hi;
    }
    else
    {
        lo = f(i - 1);
        // The last band mirrors its lower edge in the same way. With a single band the first
        // branch would apply, so this one always has a band below.
        hi = i == numBands - 1 ? 2.0f * c - lo : f(i + 1);
    }
    // Edges in Hz become fractional bin numbers. For n = 512 at 48 kHz the bins are 93.75 Hz
    // apart: a triangle of 100..180 Hz spans bins 1.07..1.92 and holds no whole bin, while
    // 100..190 Hz reaches 2.03 and holds bin 2.
    const float bins = (float) (n / 2) / (sampleRate / 2.0f);
    return std::floor(hi * bins) >= std::ceil(lo * bins);
}
} // namespace

TEST(SpectrumAnalyser, NextPowerOfTwo)
{
    // A power of two maps to itself and one more sample doubles it: 2048 stays, 2049 gives 4096.
    const std::pair<int, int> cases[] = {{1, 1}, {2, 2}, {3, 4}, {2048, 2048}, {2049, 4096}, {4000, 4096}, {4096, 4096}, {4410, 8192}, {11025, 16384}};
    for (auto [size, expected] : cases)
        EXPECT_EQ(SpectrumAnalyser::nextPowerOfTwo(size), expected) << size;
}

TEST(SpectrumAnalyser, SetResolutionRoundsUpAndReportsOnlyChanges)
{
    SpectrumAnalyser analyser;
    EXPECT_EQ(analyser.getSize(), 2048);
    // The request is rounded before it is compared: 4000 becomes 4096, which differs from 2048, so
    // this is a change. Asking for 4096 next is not.
    EXPECT_TRUE(analyser.setResolution(4000, true));
    EXPECT_EQ(analyser.getSize(), 4096);
    EXPECT_FALSE(analyser.setResolution(4096, false));
    EXPECT_EQ(analyser.getSize(), 4096);
    EXPECT_FALSE(analyser.getSizeFlag()); // the flag is recorded even without a change

    {
        // Zero, a negative size, a size above maxSize, a length that is not a number and a zero
        // rate are all refused, and the size set before must survive them.
        ovlin::test::ScopedExpectedAssertions expected;
        EXPECT_FALSE(analyser.setResolution(0, true));
        EXPECT_FALSE(analyser.setResolution(-5, true));
        EXPECT_FALSE(analyser.setResolution(SpectrumAnalyser::maxSize + 1, true));
        EXPECT_FALSE(analyser.setResMs(std::numeric_limits<float>::quiet_NaN(), true, 44100.0));
        EXPECT_FALSE(analyser.setResMs(100.0f, true, 0.0));
    }
    EXPECT_EQ(analyser.getSize(), 4096);
}

TEST(SpectrumAnalyser, SizesInMilliseconds)
{
    struct Case
    {
        float ms;
        double rate;
        int expected;
    };
    // Samples are ms * rate / 1000, rounded up to a power of two: 100 ms at 44100 Hz is 4410, so
    // 8192; 6 ms is about 265, so 512.
    const Case cases[] = {
        {100.0f, 44100.0, 8192},
        {50.0f, 44100.0, 4096},
        {250.0f, 44100.0, 16384},
        {100.0f, 48000.0, 8192},
        {100.0f, 96000.0, 16384},
        {6.0f, 44100.0, 512},
    };
    for (const auto& c : cases)
    {
        SpectrumAnalyser analyser;
        analyser.setResMs(c.ms, true, c.rate);
        EXPECT_EQ(analyser.getSize(), c.expected) << c.ms << " ms at " << c.rate;
        // Each queue holds two windows, and there is room for at least as many band values as the
        // window has samples.
        EXPECT_EQ(analyser.getPipe(0).queue->getTotalSize(), 2 * c.expected);
        EXPECT_EQ(analyser.getPipe(1).queue->getTotalSize(), 2 * c.expected);
        EXPECT_GE(analyser.getNumBandValues(), c.expected);
    }
}

TEST(SpectrumAnalyser, WindowIsAPeriodicHann)
{
    SpectrumAnalyser analyser;
    analyser.setResolution(1024, true);
    // Periodic means the cosine is divided by N, not N - 1: the peak of 1 falls exactly on N / 2 =
    // 512, a quarter of the way gives 0.5, and w[1] equals w[N - 1] while w[0] has no twin.
    const auto& w = analyser.getWindow();
    ASSERT_EQ(w.size(), 1024);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_FLOAT_EQ(w[512], 1.0f);
    EXPECT_NEAR(w[256], 0.5f, 1e-6f);
    EXPECT_NEAR(w[1], w[1023], 1e-6f);
    EXPECT_EQ(analyser.getHopSize(), 1024.0f); // set from the first size, 2048 / 2
}

TEST(SpectrumAnalyser, SizeChangeEmptiesThePipes)
{
    SpectrumAnalyser analyser;
    analyser.prepare(512);
    analyser.feed(sineBlock(2, 512, 1000.0, 48000.0, 0.5f));
    ASSERT_EQ(analyser.getNumReadyInQueue(), 512);

    // From the initial 2048 to 8192 is a real change of size, so the 512 samples queued before it
    // are dropped.
    analyser.setResolution(8192, true);
    EXPECT_EQ(analyser.getNumReadyInQueue(), 0);
}

TEST(SpectrumAnalyser, FeedTakesTheNewestMonoMixedSamples)
{
    SpectrumAnalyser analyser;
    analyser.setResolution(1024, true);
    analyser.prepare(512);

    // Stereo: the mean of the two channels; a block longer than N - 1 keeps its newest N - 1.
    juce::AudioBuffer<float> stereo(2, 3000);
    for (int s = 0; s < 3000; ++s)
    {
        // Channel 1 is channel 0 plus 2, so the mean of sample s is s + 1 and each output value
        // tells which input sample it came from.
        stereo.setSample(0, s, (float) s);
        stereo.setSample(1, s, (float) s + 2.0f);
    }
    ASSERT_TRUE(analyser.feed(stereo));
    const auto mixed = readQueue(*analyser.getPipe(0).queue);
    ASSERT_EQ(mixed.size(), 1023u);
    // The oldest sample kept is s = 3000 - 1023 = 1977, whose mean is 1978; the newest is s =
    // 2999, whose mean is 3000.
    EXPECT_EQ(mixed.front(), 3000.0f - 1023.0f + 1.0f);
    EXPECT_EQ(mixed.back(), 2999.0f + 1.0f);

    // Mono: taken unscaled.
    juce::AudioBuffer<float> mono(1, 4);
    // A mix that halved regardless of the channel count would give 0.4 here.
    juce::FloatVectorOperations::fill(mono.getWritePointer(0), 0.8f, 4);
    analyser.feed(mono);
    EXPECT_EQ(readQueue(*analyser.getPipe(0).queue), std::vector<float>(4, 0.8f));

    // A block without channels feeds nothing.
    juce::AudioBuffer<float> none;
    analyser.feed(none);
    EXPECT_EQ(analyser.getNumReadyInQueue(), 0);
}

TEST(SpectrumAnalyser, FeedSkipsItsBlockWhileTheLockIsHeld)
{
    SpectrumAnalyser analyser;
    analyser.prepare(256);
    const auto block = sineBlock(2, 256, 440.0, 48000.0, 0.5f);

    std::atomic<bool> holding{false}, release{false};
    // The lock is held by another thread because it is recursive: held by this one, the feeds
    // below would get it.
    std::thread reader([&]
                       {
                           const juce::ScopedLock sl(analyser.getAnalyserLock());
                           holding = true;
                           while (!release)
                               std::this_thread::yield(); });
    // Without this wait the first feed could run before the reader has the lock, and would
    // succeed.
    while (!holding)
        std::this_thread::yield();

    EXPECT_FALSE(analyser.feed(block));
    EXPECT_FALSE(analyser.feedDifference(block, block));
    // Release comes before join, since the reader spins until it sees the flag and join would
    // otherwise never return.
    release = true;
    reader.join();

    EXPECT_EQ(analyser.getNumReadyInQueue(), 0);
    // Only this block arrives: the queue holds 256 samples, not 512 or 768, so the skipped blocks
    // are dropped and not kept for later.
    EXPECT_TRUE(analyser.feed(block));
    EXPECT_EQ(analyser.getNumReadyInQueue(), 256);
}

TEST(SpectrumAnalyser, LongBlocksPassThroughASmallScratch)
{
    SpectrumAnalyser analyser;
    analyser.setResolution(4096, true);
    analyser.prepare(64); // mono scratch of 128 samples

    juce::AudioBuffer<float> block(1, 1000);
    // On a ramp all samples differ, so a piece that is lost, repeated or out of order shows. 1000
    // is not a multiple of 128, so pieces of that length would end in a partial one of 104.
    for (int s = 0; s < 1000; ++s)
        block.setSample(0, s, (float) s);
    analyser.feed(block);

    const auto out = readQueue(*analyser.getPipe(0).queue);
    ASSERT_EQ(out.size(), 1000u);
    for (int s = 0; s < 1000; ++s)
        ASSERT_EQ(out[(size_t) s], (float) s);
}

TEST(SpectrumAnalyser, UnpreparedAnalyserFeedsNothing)
{
    SpectrumAnalyser analyser;
    // Prepare is left out here: the feed has to return without queueing anything.
    analyser.feed(sineBlock(2, 64, 440.0, 48000.0, 0.5f));
    EXPECT_EQ(analyser.getNumReadyInQueue(), 0);
}

TEST(SpectrumAnalyser, DrainOverlapsWhenFewSamplesArrived)
{
    SpectrumAnalyser::FFT_DataPipe pipe;
    std::vector<float> values(10);
    for (int i = 0; i < 10; ++i)
        values[(size_t) i] = (float) (i + 1);

    float out[8];
    // Six samples into a window of eight: the pipe's history starts as zeros, so two of them
    // remain at the front.
    pipe.queue->writeTo(values.data(), 6);
    pipe.drain(out, 8);
    EXPECT_EQ(std::vector<float>(out, out + 8), (std::vector<float>{0, 0, 1, 2, 3, 4, 5, 6}));

    // Four new samples push the window on by four: the last four old values, 3 to 6, move to the
    // front and 7 to 10 follow.
    pipe.queue->writeTo(values.data() + 6, 4);
    pipe.drain(out, 8);
    EXPECT_EQ(std::vector<float>(out, out + 8), (std::vector<float>{3, 4, 5, 6, 7, 8, 9, 10}));

    // Nothing new: the same window again.
    pipe.drain(out, 8);
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[7], 10.0f);
}

TEST(SpectrumAnalyser, ForwardAndInverseTransformsRoundTrip)
{
    SpectrumAnalyser analyser;
    analyser.setResolution(512, true);
    const auto block = noiseBlock(1, 512, 7);

    juce::Array<std::complex<float>> spectrum;
    // With false the samples go in without the window. A Hann window would zero sample 0, and the
    // inverse could not bring the input back.
    analyser.calculateFFT(block.getReadPointer(0), spectrum, false);
    ASSERT_EQ(spectrum.size(), 512);

    std::vector<float> back(512);
    analyser.inverseFFT(back.data(), spectrum);
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR(back[(size_t) i], block.getSample(0, i), 1e-4f) << i;
}

TEST(SpectrumAnalyser, CurrentFFTPeaksAtTheSineBin)
{
    SpectrumAnalyser analyser;
    analyser.setResolution(4096, true);
    analyser.prepare(4096);

    // Bin 100 exactly: a Hann-windowed sine of peak A gives A * N / 4 there.
    const double rate = 48000.0, hz = 100.0 * rate / 4096.0;
    // N - 1 = 4095 samples are the most one feed keeps. The frequency is 100 * 48000 / 4096 =
    // 1171.875 Hz, a whole number of cycles per window, so the peak does not spread unevenly
    // between two bins.
    analyser.feed(sineBlock(2, 4095, hz, rate, 0.5f));
    const float* bins = analyser.getCurrentFFT();
    EXPECT_EQ(argMax(bins, 2048), 100);
    // 0.5 * 4096 / 4 is 512; the tolerance leaves room for the one sample of the window that was
    // not fed.
    EXPECT_NEAR(bins[100], 0.5f * 4096.0f / 4.0f, 2.0f);
}

TEST(SpectrumAnalyser, SinePeakLandsInTheBandAtItsMelProportion)
{
    struct Case
    {
        float ms;
        double rate;
        double hz;
        int bands;
    };
    const Case cases[] = {
        {100.0f, 44100.0, 800.0, 64},
        {100.0f, 48000.0, 250.0, 64},
        {50.0f, 48000.0, 2000.0, 128},
        {250.0f, 96000.0, 6000.0, 128},
        {100.0f, 88200.0, 12000.0, 64},
        {50.0f, 44100.0, 440.0, 48},
    };

    for (const auto& c : cases)
    {
        SpectrumAnalyser analyser;
        analyser.setResMs(c.ms, true, c.rate);
        const int n = analyser.getSize();
        analyser.prepare(n);
        analyser.feed(sineBlock(2, n - 1, c.hz, c.rate, 0.25f));

        const float* bands = analyser.getMelSpectrum(c.bands, true, (float) c.rate);
        // Band centres lie at i / bands on the mel scale, so the proportion times the band count,
        // rounded, is the nearest band. One band of tolerance covers a tone that falls between two
        // centres.
        const int expected = juce::roundToInt(AudioSpectrumMel.convertTo0to1((float) c.hz) * (float) c.bands);
        EXPECT_NEAR(argMax(bands, c.bands), expected, 1) << c.hz << " Hz, " << c.ms << " ms at " << c.rate;
    }
}

TEST(SpectrumAnalyser, MelSpectrumNeedsAnEighthOfTheWindow)
{
    SpectrumAnalyser analyser;
    analyser.setResolution(1024, true);
    analyser.prepare(1024);

    analyser.feed(sineBlock(1, 1023, 1000.0, 48000.0, 0.5f));
    // The two calls form one range only because both return the same storage. The first to run
    // takes the queued samples, so the other finds nothing new and leaves the values alone.
    std::vector<float> first(analyser.getMelSpectrum(32, true, 48000.0f), analyser.getMelSpectrum(32, true, 48000.0f) + 32);

    // 128 = N / 8 samples are not more than an eighth: the values stay as they were.
    analyser.feed(sineBlock(1, 128, 5000.0, 48000.0, 0.9f));
    const float* again = analyser.getMelSpectrum(32, true, 48000.0f);
    EXPECT_EQ(std::vector<float>(again, again + 32), first);
    // The samples that were too few are not consumed but stay queued and count towards the next
    // read.
    EXPECT_EQ(analyser.getNumReadyInQueue(), 128);

    // One more sample makes 129 waiting, which is more than 1024 / 8 = 128, so the spectrum is
    // computed anew.
    analyser.feed(sineBlock(1, 1, 5000.0, 48000.0, 0.9f));
    const float* changed = analyser.getMelSpectrum(32, true, 48000.0f);
    EXPECT_NE(std::vector<float>(changed, changed + 32), first);
}

TEST(SpectrumAnalyser, SilenceFoldsToTheLogFloorAndEmptyBandsRepeatTheBandBelow)
{
    // A window of 512 has bins 93.75 Hz apart. 512 bands are about twice as many as there are bins
    // up to half the rate, so some bands must be empty.
    for (int bands : {64, 512})
    {
        SpectrumAnalyser analyser;
        analyser.setResolution(512, true);
        analyser.prepare(512);
        juce::AudioBuffer<float> silence(2, 511);
        silence.clear();
        analyser.feed(silence);

        const float* values = analyser.getMelSpectrum(bands, true, 48000.0f);
        bool anyBinYet = false;
        for (int i = 0; i < bands; ++i)
        {
            if (bandHasBin(i, bands, 512, 48000.0f))
            {
                anyBinYet = true;
                // Silence does not give minus infinity: the log scale stops at -10, the log10 of
                // 1e-10.
                ASSERT_EQ(values[i], -10.0f) << bands << " bands, band " << i;
            }
            else
            {
                // An empty band copies its lower neighbour. Below the first band with a bin there
                // is nothing to copy, so those bands read 0 and not -10.
                ASSERT_EQ(values[i], i == 0 ? 0.0f : values[i - 1]) << bands << " bands, band " << i;
                if (!anyBinYet)
                    ASSERT_EQ(values[i], 0.0f);
            }
        }
    }
}

TEST(SpectrumAnalyser, BandFoldingWeighsBinsByTheTriangle)
{
    // One bin exactly at a band centre weighs 1 in that band; the band below and above see it
    // through their slopes only.
    constexpr int n = 64, bands = 8;
    const float rate = 48000.0f, nyquist = rate / 2.0f;
    juce::Array<std::complex<float>> spectrum;
    spectrum.insertMultiple(0, {}, n);

    const float c = AudioSpectrumMel.convertFrom0to1(4.0f / bands);
    // With n / 2 = 32 bins up to 24000 Hz the bins are 750 Hz apart, and this is the one nearest
    // to the centre of band 4.
    const int bin = juce::roundToInt(c / nyquist * (n / 2));
    // A purely imaginary bin has magnitude 3 and phase pi / 2, so level and phase can be told
    // apart.
    spectrum.set(bin, {0.0f, 3.0f});

    float values[bands];
    juce::Array<float> phases;
    SpectrumAnalyser::buildMelSpec(spectrum, values, bands, rate, 0.0f, 0.0f, &phases, false);

    // Rounding may put the bin beside the centre, so the weight is worked out from the bin's true
    // frequency. It falls in a straight line from 1 at the centre to 0 at the neighbouring
    // centres: halfway down it is 0.5, and the band would read 1.5.
    const float fj = (float) bin / (n / 2) * nyquist;
    const float lo = AudioSpectrumMel.convertFrom0to1(3.0f / bands), hi = AudioSpectrumMel.convertFrom0to1(5.0f / bands);
    const float expectedWeight = fj <= c ? 1.0f - (c - fj) / (c - lo) : 1.0f - (fj - c) / (hi - c);
    EXPECT_NEAR(values[4], 3.0f * expectedWeight, 1e-5f);
    EXPECT_NEAR(phases[4], juce::MathConstants<float>::halfPi, 1e-6f);
    ASSERT_EQ(phases.size(), bands);

    float logValues[bands];
    // The phase output is optional, and the last argument selects log10 values in place of linear
    // ones.
    SpectrumAnalyser::buildMelSpec(spectrum, logValues, bands, rate, 0.0f, 0.0f, nullptr, true);
    EXPECT_NEAR(logValues[4], std::log10(values[4]), 1e-6f);

    // A not-a-number bin makes its band 0.
    spectrum.set(bin, {std::numeric_limits<float>::quiet_NaN(), 0.0f});
    SpectrumAnalyser::buildMelSpec(spectrum, values, bands, rate, 0.0f, 0.0f, nullptr, false);
    EXPECT_EQ(values[4], 0.0f);
}

TEST(SpectrumAnalyser, DifferenceSpectrum)
{
    struct Case
    {
        float gain;
        float expectedDb;
        const char* label;
    };
    // The expected level is 20 * log10(gain): 6.0206 dB for 2 and the negative of that for 0.5.
    for (const auto& c : {Case{1.0f, 0.0f, "identical"}, Case{2.0f, 6.0206f, "doubled"}, Case{0.5f, -6.0206f, "halved"}})
    {
        SpectrumAnalyser analyser;
        analyser.setResolution(2048, true);
        analyser.prepare(2048);

        const auto dry = noiseBlock(2, 2047, 3);
        // The processed block is a scaled copy, so the shape of the noise cancels in each band and
        // only the gain is left. Noise also puts energy in all parts of the spectrum, which a
        // single tone would not.
        juce::AudioBuffer<float> processed(dry);
        processed.applyGain(c.gain);
        ASSERT_TRUE(analyser.feedDifference(dry, processed));

        constexpr int bands = 64;
        const float* diff = analyser.getMelDiffSpec(bands, 48000.0f);
        for (int i = 0; i < bands; ++i)
        {
            // A band up to index 8 that holds no bin is compared with itself, so its level is left
            // open. From band 9 on the gain is expected in every band.
            const float expected = bandHasBin(i, bands, 2048, 48000.0f) || i > 8 ? c.expectedDb : diff[i];
            ASSERT_NEAR(diff[i], expected, 1e-3f) << c.label << ", band " << i;
        }
    }
}

TEST(SpectrumAnalyser, DifferenceWithoutDrySignalReadsTheProcessedLevel)
{
    SpectrumAnalyser analyser;
    analyser.setResolution(1024, true);
    analyser.prepare(1024);
    const auto block = noiseBlock(1, 1023, 5);
    // A dry block of zero samples stands for no dry signal, which is not the same as a silent one.
    juce::AudioBuffer<float> empty(1, 0);
    analyser.feedDifference(empty, block);

    const float* diff = analyser.getMelDiffSpec(16, 48000.0f);
    std::vector<float> diffCopy(diff, diff + 16);

    SpectrumAnalyser reference;
    reference.setResolution(1024, true);
    reference.prepare(1024);
    reference.feed(block);
    const float* bands = reference.getMelSpectrum(16, true, 48000.0f);
    // Band values are log10, so 20 times them is dB. The absent dry side counts as 0 dB: taken at
    // the silence floor of -10 it would raise each difference by 200 dB.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(diffCopy[(size_t) i], 20.0f * bands[i], 1e-3f) << i;
}

TEST(SpectrumAnalyser, MeasureBufferWrapsAtItsEnd)
{
    SpectrumAnalyser analyser;
    juce::AudioBuffer<float> block(2, 100);
    for (int s = 0; s < 100; ++s)
    {
        block.setSample(0, s, (float) (s + 1));
        block.setSample(1, s, -(float) (s + 1));
    }

    // Host position 1950 in a measure of 1000: the block starts at 950 and continues at 0.
    analyser.writeMeasure(block, 1950, 1000);
    const auto& measure = analyser.getMeasureBuffer();
    ASSERT_EQ(measure.getNumSamples(), 1000);
    // Samples 1 to 50 fill 950..999 and 51 to 100 fill 0..49, so index 50 is untouched and is
    // where the next write would start.
    EXPECT_EQ(measure.getSample(0, 950), 1.0f);
    EXPECT_EQ(measure.getSample(0, 999), 50.0f);
    EXPECT_EQ(measure.getSample(0, 0), 51.0f);
    EXPECT_EQ(measure.getSample(1, 49), -100.0f);
    EXPECT_EQ(measure.getSample(0, 50), 0.0f);
    EXPECT_EQ(analyser.getMeasureWritePosition(), 50);

    // A block longer than the measure leaves its newest samples in place.
    juce::AudioBuffer<float> longBlock(1, 250);
    for (int s = 0; s < 250; ++s)
        longBlock.setSample(0, s, (float) s);
    juce::AudioBuffer<float> small(2, 100);
    small.clear();
    SpectrumAnalyser::CopyToCircularBuffer(small, 30, longBlock, 1.0f, 1.0f);
    // Sample s lands at (30 + s) % 100, later ones over earlier ones. The last, 249, ends at 79,
    // and the oldest survivor, 150, is right after it at 80.
    EXPECT_EQ(small.getSample(0, 79), 249.0f);
    EXPECT_EQ(small.getSample(0, 80), 150.0f);
    EXPECT_EQ(small.getSample(1, 0), 0.0f); // only the channels both have

    // Nobody holds the lock here, so the reset takes effect at once.
    analyser.resetSTFT();
    EXPECT_EQ(analyser.getMeasureWritePosition(), 0);
    EXPECT_EQ(analyser.getMeasureBuffer().getMagnitude(0, 1000), 0.0f);
}

TEST(SpectrumAnalyser, MeasureWindowAvailability)
{
    SpectrumAnalyser analyser;
    juce::AudioBuffer<float> block(2, 400);
    block.clear();
    analyser.writeToSTFTBuffer(block, 1000); // write position 400

    struct Case
    {
        int start, count;
        bool available;
    };
    // A window is available if it does not run across the write position: the distance from start
    // forward to 400, wrapped at 1000, must be at least count. From 900 that distance is 500, so
    // 400 samples fit and 600 do not; from 0 it is 400, so 401 is one too many.
    for (const auto c : {Case{500, 200, true}, Case{0, 400, true}, Case{0, 401, false}, Case{300, 200, false}, Case{900, 200, true}, Case{900, 600, false}, Case{900, 400, true}, Case{350, 700, false}})
        EXPECT_EQ(analyser.is_STFT_available(c.start, c.count), c.available) << c.start << "+" << c.count;
}

// Size changes from one thread while another feeds and a third reads: nothing crashes, every
// read is whole and the feeder always returns (skipping when the lock is busy).
TEST(SpectrumAnalyser, SizeChangesFeedsAndReadsOnThreeThreads)
{
    SpectrumAnalyser analyser;
    analyser.prepare(512);
    std::atomic<bool> stop{false};
    std::atomic<int> fed{0}, skipped{0}, reads{0}, badReads{0};

    std::thread feeder([&]
                       {
                           const auto block = sineBlock(2, 512, 1000.0, 48000.0, 0.5f);
                           // The conditional yields the counter itself, so one of the two is
                           // incremented for each attempt.
                           while (!stop)
                               (analyser.feed(block) ? fed : skipped)++; });
    std::thread reader([&]
                       {
                           constexpr int bands = 96;
                           std::vector<float> copy(bands);
                           while (!stop)
                           {
                               {
                                   // The lock is held until the copy is done, because the pointer
                                   // leads into the analyser's own storage, which a size change on
                                   // another thread may alter.
                                   const juce::ScopedLock sl(analyser.getAnalyserLock());
                                   const float* values = analyser.getMelSpectrum(bands, true, 48000.0f);
                                   std::copy(values, values + bands, copy.begin());
                               }
                               // -10 is the silence floor. The upper limit is generous: at the
                               // largest size, 16384, this sine's bin peaks at about 0.5 * 16384 /
                               // 4 = 2048, a log10 of 3.3.
                               for (float v : copy)
                                   if (!std::isfinite(v) || v < -10.0f || v > 10.0f)
                                       ++badReads;
                               ++reads;
                           } });

    const float lengths[] = {50.0f, 100.0f, 250.0f, 6.0f};
    // The last pass has i % 4 = 3, so it sets 6 ms: 288 samples at 48 kHz, rounded up to the 512
    // checked at the end.
    for (int i = 0; i < 200; ++i)
    {
        analyser.setResMs(lengths[i % 4], true, 48000.0);
        std::this_thread::yield();
    }
    // The size changes may be over before the other threads have run much, so the stop waits until
    // both have done some work.
    while (reads < 50 || fed < 50)
        std::this_thread::yield();
    stop = true;
    feeder.join();
    reader.join();

    EXPECT_EQ(badReads, 0);
    EXPECT_GT(fed.load(), 0);
    EXPECT_EQ(analyser.getSize(), 512);
}

TEST(SpectrumAnalyser, MelSpectrumFromHalfSizeTransformMatchesTheFullTransform)
{
    // The display's spectrum (one complex transform of N / 2, split) against the plain transform
    // of N real samples, for a noise burst with a tone in it, at three sizes.
    for (int n : {512, 2048, 8192})
    {
        SCOPED_TRACE(n);
        SpectrumAnalyser analyser;
        analyser.setResolution(n, true);
        analyser.prepare(n);
        juce::Random random(n);
        juce::AudioBuffer<float> block(1, n - 1);
        for (int i = 0; i < n - 1; ++i)
            block.setSample(0, i, 0.3f * std::sin(0.07f * (float) i) + 0.1f * (2.0f * random.nextFloat() - 1.0f));
        analyser.feed(block);

        // The plain transform of the same window of samples.
        std::vector<float> samples((size_t) n, 0.0f);
        // Only N - 1 samples were fed, so the analyser's window still has its initial zero in
        // front. The reference is shifted by one to match.
        for (int i = 0; i < n - 1; ++i)
            samples[(size_t) (i + 1)] = block.getSample(0, i);
        juce::Array<std::complex<float>> full;
        // True applies the window, as the display path does; the bands are then folded by the same
        // function, so a difference comes from the transform alone.
        analyser.calculateFFT(samples.data(), full, true);
        std::vector<float> expected(64);
        SpectrumAnalyser::buildMelSpec(full, expected.data(), 64, 48000.0f, 0.0f, 0.0f, nullptr, true);

        const float* bands = analyser.getMelSpectrum(64, true, 48000.0f);
        // The values are log10, so the tolerance of 0.001 is 0.02 dB.
        for (int b = 0; b < 64; ++b)
            EXPECT_NEAR(bands[b], expected[(size_t) b], 1.0e-3f) << b;
    }
}

// The mono mix the owner hands the analysers is (left + right) / 2, or the one channel, sample for
// sample, and says whether all of it is finite: a NaN or an infinity anywhere (in the wide steps
// or the tail), or two finite extremes whose sum overflows, make it false; finite extremes pass.
TEST(SpectrumAnalyser, MonoMixIsTheMeanAndFindsEveryNonFiniteSample)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    // Besides plain values there are a negative zero, a number below the smallest normal float and
    // the largest float, none of which may count as non-finite.
    const float finite[] = {0.0f, -0.0f, 1.0e-40f, 0.25f, -3.0f, std::numeric_limits<float>::max()};

    auto check = [](const juce::AudioBuffer<float>& block, const std::string& what)
    {
        const int n = block.getNumSamples();
        // The output starts at 7, a value none of the expected mixes has, so a sample left
        // unwritten shows.
        std::vector<float> mono((size_t) n, 7.0f);
        const bool said = SpectrumAnalyser::monoMix(block, mono.data());
        bool finiteMix = true;
        for (int i = 0; i < n; ++i)
        {
            // The sum comes before the halving, as in the mix itself. Halving each side first
            // would hide an overflow and give another answer for two large samples.
            const float expected = block.getNumChannels() >= 2 ? (block.getSample(0, i) + block.getSample(1, i)) * 0.5f : block.getSample(0, i);
            finiteMix = finiteMix && std::isfinite(expected);
            // A NaN never equals itself, so it needs a test of its own.
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(mono[(size_t) i])) << what << ", sample " << i;
            else
                EXPECT_EQ(mono[(size_t) i], expected) << what << ", sample " << i;
        }
        EXPECT_EQ(said, finiteMix) << what;
    };

    // Lengths up to 41 cover blocks shorter than a wide step, whole steps, and steps followed by
    // tails of different lengths.
    for (int channels = 1; channels <= 2; ++channels)
        for (int length = 1; length <= 41; ++length)
        {
            juce::AudioBuffer<float> block(channels, length);
            // Channel 1 starts two values further on, so the largest float meets only small values
            // and the untouched block always has a finite mix.
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < length; ++i)
                    block.setSample(ch, i, finite[(size_t) (ch * 2 + i) % std::size(finite)]);
            const auto name = std::to_string(channels) + " channels, length " + std::to_string(length);
            check(block, name);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < length; ++i)
                    for (const float value : bad)
                    {
                        // The sample is put back after each check, so exactly one is bad at a time
                        // and no other can hide a miss.
                        const float kept = block.getSample(ch, i);
                        block.setSample(ch, i, value);
                        check(block, name + ", bad at " + std::to_string(i) + " of channel " + std::to_string(ch));
                        block.setSample(ch, i, kept);
                    }
        }

    // Finite on each side, but their sum is not.
    juce::AudioBuffer<float> overflow(2, 9);
    overflow.clear();
    // The two largest floats add up to infinity and half of that is still infinity, so the mix
    // must be reported as not finite although both inputs are.
    overflow.setSample(0, 6, std::numeric_limits<float>::max());
    overflow.setSample(1, 6, std::numeric_limits<float>::max());
    check(overflow, "overflowing sum");
}
