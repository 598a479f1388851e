/*
 * Checks the analysis frame with inputs small or regular enough to work out by hand: the
 * statistics of short arrays, the onset, the changes between two frames, the cepstrum and the
 * median filter. Most cases fill a frame's public arrays or set its spectrum, call one calculation
 * and read the results back from the same frame. Values that a calculation must leave alone are
 * checked against their defaults or a marker.
 */
#include "dsp/filters/FFT_Frame.h"
#include "dsp/filters/SpectrumAnalyser.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
juce::Array<float> values(std::initializer_list<float> list)
{
    juce::Array<float> a;
    for (float v : list)
        a.add(v);
    return a;
}

constexpr float pi = juce::MathConstants<float>::pi;
} // namespace

TEST(FFT_Frame, ANewFrameHasTheSizesOfItsResolution)
{
    FFT_Frame frame(4096);
    EXPECT_EQ(frame.timeData.size(), 8192);
    EXPECT_EQ(frame.spectrum.size(), 4096);
    EXPECT_EQ(frame.bins.size(), 4096);
    EXPECT_EQ(frame.melSpectrum.size(), 128);
    EXPECT_EQ(frame.cepstrum.mfcc.size(), 64);
    EXPECT_TRUE(frame.fresh);
    for (const auto* stats : {&frame.spectrumStats, &frame.melStats, &frame.cepstrum.stats})
    {
        EXPECT_EQ(stats->maxIndex, -1.0f);
        EXPECT_EQ(stats->minIndex, -1.0f);
        EXPECT_EQ(stats->level, -100.0f);
        EXPECT_EQ(stats->flatness, -100.0f);
    }
}

TEST(FFT_Frame, RefreshStatsTable)
{
    struct Case
    {
        const char* label;
        juce::Array<float> input;
        float energy, norm, sum, maximum, maxIndex, minimum, minIndex, centroid, energyCentroid, level, variance, flatness, madOverStd;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(); // not compared
    // In the first row the mean is 1, so the variance is (1 + 1 + 1 + 9) / 4 = 3, divided by the
    // count and not by one less. Both finite levels fit 20 * log10(2 * norm / count): 2 * 4 / 4 =
    // 2 and 2 * 3 / 1 = 6.
    const Case cases[] = {
        {"[0,0,0,4]", values({0, 0, 0, 4}), 16, 4, 4, 4, 3, 0, 0, 3, 3, 20.0f * std::log10(2.0f), 3.0f, -100, nan},
        {"constant", values({2, 2, 2, 2, 2}), 20, std::sqrt(20.0f), 10, 2, 0, 2, 0, 2, 2, nan, 0, 0, 0},
        {"empty", {}, 0, 0, 0, 0, -1, 0, -1, 0, 0, -100, 0, -100, 0},
        {"one value", values({-3}), 9, 3, -3, -3, 0, -3, 0, 0, 0, 20.0f * std::log10(6.0f), 0, -100, 0},
    };
    for (const auto& c : cases)
    {
        FFT_Frame::FrameStats s;
        FFT_Frame::refreshStats(c.input, s);
        auto check = [&](float actual, float expected, const char* what)
        {
            if (!std::isnan(expected))
                EXPECT_NEAR(actual, expected, 1e-4f) << c.label << ": " << what;
        };
        check(s.energy, c.energy, "energy");
        check(s.norm, c.norm, "norm");
        check(s.sum, c.sum, "sum");
        check(s.maximum, c.maximum, "maximum");
        check(s.maxIndex, c.maxIndex, "max index");
        check(s.minimum, c.minimum, "minimum");
        check(s.minIndex, c.minIndex, "min index");
        check(s.centroid, c.centroid, "centroid");
        check(s.energyCentroid, c.energyCentroid, "energy centroid");
        check(s.level, c.level, "level");
        check(s.variance, c.variance, "variance");
        check(s.flatness, c.flatness, "flatness");
        check(s.meanAbsDeviationOverStd, c.madOverStd, "mean absolute deviation over std");
        // Runs even for the row whose value is not compared. Constant, empty and single-value
        // input have a standard deviation of 0, where a plain division would give NaN.
        EXPECT_FALSE(std::isnan(s.meanAbsDeviationOverStd)) << c.label;
    }
}

TEST(FFT_Frame, TimeStatsWriteOnlyTheRunningSlots)
{
    FFT_Frame::FrameStats s;
    FFT_Frame::refreshTimeStats(values({1, -1, 1, -1}), s);
    EXPECT_FLOAT_EQ(s.runningSum, 0.0f);
    EXPECT_FLOAT_EQ(s.runningEnergy, 4.0f);
    EXPECT_FLOAT_EQ(s.runningStandardDeviation, 1.0f);
    // These two are still the defaults of a new struct, which shows that the time statistics leave
    // the other slots alone.
    EXPECT_EQ(s.level, -100.0f);
    EXPECT_EQ(s.maxIndex, -1.0f);
}

TEST(FFT_Frame, OnsetFollowsTheSteepestRise)
{
    struct Case
    {
        int clickAt; // -1: silence
        int expected;
    };
    for (const Case c : {Case{-1, 0}, Case{100, 100}, Case{1000, 1000}})
    {
        FFT_Frame frame(1024);
        // The level stays at 0.5 to the end, so the signal has a single rise, exactly at clickAt,
        // and no falling edge.
        if (c.clickAt >= 0)
            for (int i = c.clickAt; i < frame.timeData.size(); ++i)
                frame.timeData.set(i, 0.5f);
        frame.calculateOnsetSample();
        EXPECT_EQ(frame.onsetSample, c.expected) << c.clickAt;
    }
}

TEST(FFT_Frame, BinChangesAgainstThePreviousFrame)
{
    const int n = 64, hop = 5;
    FFT_Frame previous(n), current(n);
    juce::Array<std::complex<float>> a, b;
    for (int i = 0; i < n; ++i)
    {
        a.add(std::polar(1.0f, 0.3f));
        // Bin 3 keeps its phase, bin 4 moves by a quarter turn, every magnitude doubles.
        b.add(std::polar(2.0f, i == 4 ? 0.3f + pi / 2.0f : 0.3f));
    }
    previous.setSpectrum(a);
    current.setSpectrum(b);
    current.calculateChangeFrom(previous, hop);

    // The phase a bin is expected to advance during one hop, wrapped to one turn. Bin 3 gives 3 /
    // 64 * 5 turns = 0.469 pi and did not move, so its deviation is 0.469; bin 4 gives 0.625 pi
    // and moved by 0.5 pi, leaving 0.125.
    const auto expected = [&](int i)
    { return std::fmod((float) i / n * 2.0f * pi * hop, 2.0f * pi); };
    EXPECT_NEAR(current.bins[3].phaseChange, 0.0f, 1e-5f);
    EXPECT_NEAR(current.bins[3].phaseDeviation, expected(3) / pi, 1e-5f);
    EXPECT_NEAR(current.bins[4].phaseChange, pi / 2.0f, 1e-5f);
    EXPECT_NEAR(current.bins[4].phaseDeviation, (expected(4) - pi / 2.0f) / pi, 1e-5f);
    EXPECT_NEAR(current.bins[7].magnitudeChange, 1.0f, 1e-5f);
    EXPECT_NEAR(current.magnitudeChangeStats.sum, (float) n / 2.0f, 1e-3f);
    EXPECT_FALSE(current.fresh);
}

TEST(FFT_Frame, MelChangeNeedsMatchingLengths)
{
    FFT_Frame a(256), b(256);
    a.melSpectrum.fill(1.0f);
    b.melSpectrum.fill(3.0f);
    b.calculateMelChange(a, 0.0f);
    EXPECT_FLOAT_EQ(b.melChange[10], 2.0f);
    // Each of the 128 mel values rises from 1 to 3, so the changes add up to 2 * 128 = 256.
    EXPECT_FLOAT_EQ(b.melChangeStats.sum, 256.0f);

    FFT_Frame c(256);
    c.melSpectrum.resize(64);
    // The 7 is a marker: with 64 values against 128 the call must return without touching either
    // the changes or their statistics.
    c.melChange.fill(7.0f);
    c.calculateMelChange(a, 0.0f);
    EXPECT_FLOAT_EQ(c.melChange[0], 7.0f);
    EXPECT_EQ(c.melChangeStats.maxIndex, -1.0f);
}

TEST(FFT_Frame, CepstrumIsTwiceTheCosineTransformOfTheMelValues)
{
    SpectrumAnalyser engine;
    // The transform size is twice the 128 mel values, matching the 256 in the direct formula
    // below.
    engine.setResolution(256, true);
    FFT_Frame frame(1024);
    juce::Array<float> mel;
    for (int i = 0; i < 128; ++i)
        mel.add(std::sin(0.07f * (float) i) + 0.01f * (float) i);
    juce::Array<float> scratch;
    juce::Array<std::complex<float>> scratchSpectrum;
    frame.calculateMFCC(&engine, mel, false, scratch, scratchSpectrum);

    ASSERT_EQ(frame.cepstrum.mfcc.size(), 64);
    // The first coefficient is expected to be zero rather than twice the sum of the mel values, so
    // the comparison with the direct sum starts at 1.
    EXPECT_EQ(frame.cepstrum.mfcc[0], 0.0f);
    for (int k = 1; k < 64; ++k)
    {
        double direct = 0.0;
        for (int j = 0; j < 128; ++j)
            direct += mel[j] * std::cos(juce::MathConstants<double>::pi * k * (2 * j + 1) / 256.0);
        EXPECT_NEAR(frame.cepstrum.mfcc[k], 2.0 * direct, 1e-3 * (1.0 + std::abs(direct))) << k;
    }
    EXPECT_EQ(frame.cepstrum.outliers.size(), 64);
    EXPECT_TRUE(frame.secondCepstrum.outliers.isEmpty());
}

TEST(FFT_Frame, MedianFilterReadsTheUnfilteredSpectrum)
{
    FFT_Frame frame(8);
    const float input[] = {1, 9, 2, 8, 3, 7, 4, 6};
    for (int i = 0; i < 8; ++i)
        frame.spectrum.set(i, {input[i], 0.0f});
    frame.applyMedianFilter(2); // windows of three, two at the ends (upper middle)
    // Index 1 sees {1, 9, 2} and yields 2. If the filter read its own output, index 0 would
    // already be 9 and the window {9, 9, 2} would yield 9. At the ends {1, 9} gives 9 and {4, 6}
    // gives 6.
    const float expected[] = {9, 2, 8, 3, 7, 4, 6, 6};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(frame.spectrum[i].real(), expected[i]) << i;
}
