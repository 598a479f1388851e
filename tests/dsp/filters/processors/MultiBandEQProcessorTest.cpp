/*
 * Checks the four-band equaliser and the crossover rules beneath it. The static helpers
 * clampCrossovers and stageCoefficient are tested with plain numbers, and the rest runs sines
 * through the processor and compares the output with responseCurve, with the input or with its own
 * settled behaviour. Parameters are reached by position: gains through getGainParam(0) to
 * getGainParam(3), the low and high crossovers through indices 5 and 6.
 */
#include "dsp/filters/processors/MultiBandEQProcessor.h"
#include "dsp/filters/AudioSpectrumMel.h"
#include "ProcessorTestSupport.h"
#include "common/TestHelpers.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace ovlin::test::processors;

TEST(MultiBandEQProcessor, ParametersAndName)
{
    MultiBandEQProcessor eq;
    EXPECT_EQ(eq.getName(), "MultiBand EQ");
    EXPECT_EQ(eq.INTERNAL_PLUGIN_TYPE, 5);
    ASSERT_EQ(eq.getNumParams(), 7);
    // The order matters as much as the names, since later tests address the crossovers by index 5
    // and 6.
    const char* names[] = {"Mix", "Low", "Mid", "Mid Hi", "Hi", "Freq Lo", "Freq Hi"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(eq.getMidiParam(i)->getHostName(), names[i]) << i;
    EXPECT_NEAR(eq.getMidiParam(5)->getParamValue(), 200.0f, 0.1f);
    EXPECT_NEAR(eq.getMidiParam(6)->getParamValue(), 8000.0f, 0.5f);
    EXPECT_NEAR(eq.getGainParam(2)->getParamValue(), 0.0f, 1e-4f);
}

TEST(MultiBandEQProcessor, CrossoverClamps)
{
    struct Case
    {
        float lo, hi, expectedLo, expectedHi;
        const char* label;
    };
    // The low crossover is held to 20 to 18000 Hz and the high one to at most 20000 Hz. A high
    // value at or below the low one becomes low + 10, so 500 and 400 give 500 and 510. NaN falls
    // back to the lower limit of 20.
    const Case cases[] = {
        {200.0f, 8000.0f, 200.0f, 8000.0f, "as asked"},
        {19000.0f, 20000.0f, 18000.0f, 20000.0f, "low crossover above 18 kHz"},
        {500.0f, 400.0f, 500.0f, 510.0f, "high at or below low"},
        {500.0f, 500.0f, 500.0f, 510.0f, "equal"},
        {5.0f, 30000.0f, 20.0f, 20000.0f, "outside the audible range"},
        {std::numeric_limits<float>::quiet_NaN(), 1000.0f, 20.0f, 1000.0f, "not a number"},
    };
    for (const auto& c : cases)
    {
        const auto x = MultiBandEQProcessor::clampCrossovers(c.lo, c.hi);
        EXPECT_FLOAT_EQ(x.lo, c.expectedLo) << c.label;
        EXPECT_FLOAT_EQ(x.hi, c.expectedHi) << c.label;
        // The middle crossover is the geometric mean, equally far in octaves from both others:
        // sqrt(200 * 8000) is about 1264.9 Hz.
        EXPECT_FLOAT_EQ(x.mid, std::sqrt(c.expectedLo * c.expectedHi)) << c.label;
    }
    EXPECT_NEAR(MultiBandEQProcessor::clampCrossovers(200.0f, 8000.0f).mid, 1264.9f, 0.1f);
    // 0.45 of 32 kHz.
    EXPECT_FLOAT_EQ(MultiBandEQProcessor::stageCoefficient(16000.0f, 32000.0), (float) std::tan(juce::MathConstants<double>::pi * 14400.0 / 32000.0));
    // The coefficient is tan(pi * f / rate), with f held between 20 Hz and 0.45 of the rate. The
    // upper limit keeps it away from half the rate, where the tangent has its pole; here 10 Hz is
    // raised to 20 Hz.
    EXPECT_FLOAT_EQ(MultiBandEQProcessor::stageCoefficient(10.0f, 48000.0), (float) std::tan(juce::MathConstants<double>::pi * 20.0 / 48000.0));
}

TEST(MultiBandEQProcessor, MonoBlocksPassUntouched)
{
    MultiBandEQProcessor eq;
    // The 100 Hz sine lies below the default 200 Hz crossover, so this cut of 40 dB would show at
    // once if a mono block were processed.
    eq.getGainParam(0)->setParamValue(-40.0f);
    eq.prepareToPlay(rate, blockSize);
    auto mono = sine(1, blockSize, 100.0, 0.5f);
    const auto copy = mono;
    processInternal(eq, mono);
    for (int i = 0; i < blockSize; ++i)
        ASSERT_EQ(mono.getSample(0, i), copy.getSample(0, i)) << i;
}

// The curve is the exact response of the stage tree: a measured sine matches it.
TEST(MultiBandEQProcessor, CurveMatchesTheMeasuredResponse)
{
    struct Setup
    {
        float gains[4];
        float lo, hi;
    };
    for (const Setup s : {Setup{{0.0f, 0.0f, 0.0f, 0.0f}, 200.0f, 8000.0f}, Setup{{6.0f, -12.0f, 3.0f, -30.0f}, 300.0f, 4000.0f}})
    {
        MultiBandEQProcessor eq;
        for (int b = 0; b < 4; ++b)
            eq.getGainParam(b)->setParamValue(s.gains[b]);
        eq.getMidiParam(5)->setParamValue(s.lo);
        eq.getMidiParam(6)->setParamValue(s.hi);
        // The curve is read with no dispatch loop run in between, so it has to match the gains and
        // crossovers by the time prepareToPlay returns.
        eq.prepareToPlay(rate, blockSize);

        for (int k : {20, 70, 110, 140, 170, 210, 245})
        {
            const double f = AudioSpectrumMel.convertFrom0to1((float) (k + 1) / 256.0f);
            // One processor serves all the frequencies in turn, so each sine is long enough for
            // the filters to forget the previous one before the level is taken.
            auto signal = sine(2, 24 * blockSize, f, 0.25f);
            processInternal(eq, signal);
            const float measured = ovlin::test::settledMagnitudeDb(signal.getReadPointer(1), signal.getNumSamples()) - juce::Decibels::gainToDecibels(0.25f);
            EXPECT_NEAR(measured, juce::Decibels::gainToDecibels(eq.responseCurve[(size_t) k], -120.0f), 0.5f) << f << " Hz";
        }
    }
    // With every gain at 0 dB the tree sums to within a dB of flat.
    MultiBandEQProcessor flat;
    flat.prepareToPlay(rate, blockSize);
    for (float v : flat.responseCurve)
        EXPECT_NEAR(juce::Decibels::gainToDecibels(v), 0.0f, 1.0f);
}

// A crossover ramp moves the coefficients sample by sample: no step in the output, no larger
// sample-to-sample change than the settled signal has (a step would be many times larger).
TEST(MultiBandEQProcessor, CrossoverRampsHaveNoSteps)
{
    MultiBandEQProcessor eq;
    // Moving the low crossover from 200 to 2000 Hz takes the 400 Hz sine from the band at -24 dB
    // to the one at +6 dB, a swing of about 30 dB. An abrupt switch would be plain to see.
    eq.getGainParam(0)->setParamValue(6.0f);
    eq.getGainParam(1)->setParamValue(-24.0f);
    eq.prepareToPlay(rate, blockSize);

    auto signal = sine(2, 64 * blockSize, 400.0, 0.25f);
    juce::MidiBuffer midi;
    float settled = 0.0f, ramping = 0.0f;
    for (int b = 0; b < 64; ++b)
    {
        if (b == 16)
            eq.getMidiParam(5)->setParamValue(2000.0f);
        if (b == 32)
            eq.getMidiParam(5)->setParamValue(200.0f);
        // This buffer only refers to the samples of signal, so each block is processed in place
        // without a copy.
        juce::AudioBuffer<float> part(signal.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
        eq.processBlock_internal(part, midi);
        // Each ramp lasts 20 ms (two blocks); the blocks around them count as ramping.
        const bool nearRamp = (b >= 16 && b < 20) || (b >= 32 && b < 36);
        // The reference selects which running maximum this block feeds. Blocks 16 to 19 and 32 to
        // 35 count as ramping: two for the ramp and two for the filters to settle.
        float& slot = nearRamp ? ramping : settled;
        for (int i = 1; i < blockSize; ++i)
            slot = juce::jmax(slot, std::abs(part.getSample(0, i) - part.getSample(0, i - 1)));
    }
    // Without this check a silent output would pass the comparison below, as 0 <= 0.
    EXPECT_GT(settled, 0.0f);
    EXPECT_LE(ramping, 1.25f * settled);
}

TEST(MultiBandEQProcessor, RecoversFromNonFiniteInput)
{
    MultiBandEQProcessor eq;
    eq.prepareToPlay(rate, blockSize);
    auto bad = sine(2, blockSize, 500.0, 0.5f);
    bad.setSample(1, 3, std::numeric_limits<float>::infinity());
    processInternal(eq, bad);
    // Both channels must be finite from the first sample after the bad block, although only
    // channel 1 received the infinity.
    auto good = sine(2, 2 * blockSize, 500.0, 0.5f);
    processInternal(eq, good);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < good.getNumSamples(); ++i)
            ASSERT_TRUE(std::isfinite(good.getSample(ch, i))) << ch << " " << i;
    // Finite but muted output would not count as recovery: a 0.5 sine has an RMS of about 0.354,
    // and the second block must exceed 0.3. The first block is left for the filters to settle.
    EXPECT_GT(good.getRMSLevel(0, blockSize, blockSize), 0.3f);
}
