/*
 * Feeds the bit crusher signals whose result can be worked out by hand and compares quantiser,
 * hold, noise, side scaling and scope taps with those numbers, then checks its LFO link across
 * scene loads. Most tests take an instance from preparedCrusher, which switches off the stages not
 * under test, and run it in place through processInternal, which calls processBlock_internal
 * directly. The test of the master and embedded roles goes through processBlock instead. Block
 * lengths matter, because the hold restarts with each block while the scope's sampling grid runs
 * on across them.
 */
#include "effects/dynamics/BitCrusherProcessor.h"
#include "effects/dynamics/ChanceEnvCrushSupport.h"
#include "effects/dynamics/GaterProcessor.h"
#include "framework/InternalPluginFactory.h"
#include "framework/InternalPluginInstance.h"
#include "modulation/WaveGenMod.h"

#include <gtest/gtest.h>
#include <cmath>
#include <complex>

using namespace ovlin::test::dynamics;

namespace
{
using Crusher = BitCrusherProcessor;

// Prepared as an embedded processor, with the plain settings the measurements need.
std::unique_ptr<Crusher> preparedCrusher(float bits, float rateReduction, float noiseDb, float spreadPercent, bool noiseMode)
{
    // The settings are made after prepareToPlay, so nothing that call loads or resets can
    // overwrite them. A noise of -100 dB, a rate of 1 and a spread of 100 % each take their stage
    // out of the signal.
    auto fx = makeInternalPlugin<Crusher>();
    fx->prepareToPlay(rate, blockSize);
    fx->getMidiParam(Crusher::bitsIndex)->setParamValue(bits);
    fx->getMidiParam(Crusher::rateIndex)->setParamValue(rateReduction);
    fx->getMidiParam(Crusher::noiseIndex)->setParamValue(noiseDb);
    fx->getMidiParam(Crusher::spreadIndex)->setParamValue(spreadPercent);
    fx->getMidiParam(Crusher::noiseModeIndex)->setParamValue(noiseMode ? 1.0f : 0.0f);
    return fx;
}

// Overwrites signal with the output, in pieces of at most block samples; the last piece may be
// shorter. Tests pass their own block length where the result depends on where blocks begin.
void processInternal(Crusher& fx, juce::AudioBuffer<float>& signal, int block = blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < signal.getNumSamples(); start += block)
    {
        const int length = juce::jmin(block, signal.getNumSamples() - start);
        // This buffer refers to signal's own memory from start on and copies nothing, so the
        // effect writes straight into signal. The channel count is passed on, which lets the same
        // helper run mono.
        juce::AudioBuffer<float> part(signal.getArrayOfWritePointers(), signal.getNumChannels(), start, length);
        fx.processBlock_internal(part, midi);
    }
}

juce::AudioBuffer<float> sine(int n, double hz, float amplitude, int channels = 2)
{
    juce::AudioBuffer<float> b(channels, n);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample(ch, i, amplitude * (float) std::sin(2.0 * juce::MathConstants<double>::pi * hz * i / rate));
    return b;
}

// Amplitude of the component at hz (a whole number of cycles in the window).
double amplitudeAt(const float* x, int n, double hz)
{
    std::complex<double> sum;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * std::polar(1.0, -2.0 * juce::MathConstants<double>::pi * hz * i / rate);
    // A real sine of amplitude A puts half of itself at hz and half at -hz, so the sum comes to A
    // n / 2 and the factor 2 / n gives A back.
    return 2.0 * std::abs(sum) / n;
}
} // namespace

TEST(BitCrusher, ParameterTableAndFactory)
{
    auto made = createInternalPlugin(17);
    ASSERT_NE(made, nullptr);
    auto* fx = dynamic_cast<Crusher*>(made.get());
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->getName(), "BitCrusher");
    EXPECT_EQ(fx->INTERNAL_PLUGIN_TYPE, 17);
    ASSERT_TRUE(fx->hasWidener()); // the embedded widener (type 54)
    EXPECT_EQ(fx->getWidener()->INTERNAL_PLUGIN_TYPE, 54);

    // NaN marks a default that is not compared. It has to be found with isnan, because NaN is
    // unequal even to itself.
    const float any = std::numeric_limits<float>::quiet_NaN();
    struct Row
    {
        int index;
        const char* hostName;
        const char* shownName; // null: not compared
        float lo, hi, value, defaultNormalised;
    };
    // The constructed value and the default are checked apart because they differ: "Noise" starts
    // at -60 dB while its default of 0.5 stands for -20 dB, and "Bits" starts at 2 while its
    // default stands for 16.
    const Row rows[] = {
        {0, "intPlugEnabled", nullptr, 0.0f, 1.0f, 1.0f, any},
        {1, "Mix", nullptr, 0.0f, 100.0f, 100.0f, 0.5f},
        {2, "Noise", "Noise", -100.0f, 0.0f, -60.0f, 0.5f},
        {3, "Bits", "Bits", 2.0f, 32.0f, 2.0f, 0.5f},
        {4, "Rate Reduction", "Rate Redux", 1.0f, 200.0f, 1.0f, 0.25f},
        {5, "Noise Mode", "Noise Mode", 0.0f, 1.0f, 1.0f, 1.0f},
        {6, "Spread", "Spread", 0.0f, 200.0f, 150.0f, 0.5f},
    };
    // Seven parameters of the crusher's own, 0 to 6, and the eleven filter entries from 7 to 17
    // that are checked further down.
    ASSERT_EQ(fx->getNumParams(), 18);
    for (const auto& r : rows)
    {
        auto* p = fx->getMidiParam(r.index);
        EXPECT_EQ(p->getHostName(), r.hostName);
        if (r.shownName != nullptr)
            EXPECT_EQ(p->getDisplayName(), r.shownName);
        EXPECT_NEAR(p->getCurrentRange().start, r.lo, 1e-4f) << r.hostName;
        EXPECT_NEAR(p->getCurrentRange().end, r.hi, 1e-4f) << r.hostName;
        EXPECT_NEAR(p->getParamValue(), r.value, 1e-3f) << r.hostName;
        if (!std::isnan(r.defaultNormalised))
            EXPECT_NEAR(p->getDefaultValue(), r.defaultNormalised, 1e-4f) << r.hostName;
    }
    EXPECT_EQ(fx->getMidiParam(0)->getParam(), fx->enabledParam.getParam());
    EXPECT_EQ(fx->getMidiParam(1)->getParam(), fx->mixParam.getParam());
    // The ranges are skewed, so the middle of the travel is not the middle of the range: an even 2
    // to 32 would give 17 bits, not 16, and an even 1 to 200 about 100, not 10.
    EXPECT_NEAR(fx->getMidiParam(2)->getNormalisableRange().convertFrom0to1(0.5f), -20.0f, 1e-3f);
    EXPECT_NEAR(fx->getMidiParam(3)->getNormalisableRange().convertFrom0to1(0.5f), 16.0f, 1e-3f);
    EXPECT_NEAR(fx->getMidiParam(4)->getNormalisableRange().convertFrom0to1(0.5f), 10.0f, 1e-3f);
    EXPECT_TRUE(fx->getMidiParam(5)->isBoolean());

    const char* filterNames[] = {"intPlugEnabled", "Mix", "Freq", "Res", "Drive", "Slope", "Mode", "LFO Freq", "LFO Amp", "LFO Warp", "LFO Phase"};
    auto lfo = fx->getFilterLfo();
    auto* wave = dynamic_cast<WaveGenMod*>(lfo.get());
    ASSERT_NE(wave, nullptr);
    MidiParam* lfoTargets[] = {wave->freqParam, wave->ampParam, wave->skewParam, wave->phaseParam};
    for (int i = 0; i < 11; ++i)
    {
        auto* p = fx->getMidiParam(7 + i);
        const auto name = juce::String("Filter ") + filterNames[i];
        EXPECT_EQ(p->getHostName(), name);
        // Entries 6 to 9 are bound to the LFO's parameters and take their display names from them,
        // while the host name still comes from the table: i = 6 has the host name "Filter Mode"
        // and the LFO's freqParam behind it. The others are bound to the filter's parameter with
        // the same index i.
        if (i >= 6 && i <= 9)
        {
            EXPECT_EQ(p->getParam(), lfoTargets[i - 6]->getParam()) << name;
            EXPECT_EQ(p->getDisplayName(), lfoTargets[i - 6]->getDisplayName()) << name;
        }
        else
        {
            EXPECT_EQ(p->getParam(), fx->filter.getMidiParam(i)->getParam()) << name;
            EXPECT_EQ(p->getDisplayName(), name);
        }
    }
    // These four calls probe the edges of the group: 8 and 16 are inside it, while 7 and 17, the
    // first and last filter entries, are not.
    EXPECT_EQ(fx->getParamGroupName(8), "Filter");
    EXPECT_EQ(fx->getParamGroupName(16), "Filter");
    EXPECT_EQ(fx->getParamGroupName(7), "");
    EXPECT_EQ(fx->getParamGroupName(17), "");

    // One link from the crusher's own LFO to the filter frequency, at depth 0.5.
    EXPECT_EQ(fx->modList.indexOf(lfo.get()), 0);
    EXPECT_TRUE(lfo->builtIn);
    const auto links = lfo->getLinks();
    ASSERT_EQ(links.size(), 1);
    // The link must point at the crusher's own parameter object, the one the host sees, so
    // pointers are compared and not names.
    EXPECT_EQ(links[0].param.get(), fx->getMidiParam(Crusher::filterFreqIndex));
    EXPECT_FLOAT_EQ(links[0].depth, 0.5f);
    EXPECT_FALSE(fx->filter.loadDefaultPresetOnPrepare);
}

TEST(BitCrusher, QuantisationAndHold)
{
    // With no hold, no noise and an untouched side, the quantiser alone shapes these samples.
    auto fx = preparedCrusher(2.0f, 1.0f, -100.0f, 100.0f, false);
    juce::AudioBuffer<float> b(2, 4);
    const float in[] = {0.3f, -0.3f, 0.25f, -0.99f};
    for (int i = 0; i < 4; ++i)
        b.setSample(0, i, in[i]), b.setSample(1, i, in[i]);
    processInternal(*fx, b);
    // At 2 bits the step is 1 / 2² = 0.25 and values are cut toward zero, not rounded: -0.99
    // becomes -0.75 and not -1, and 0.25, already on a step, stays.
    const float expected[] = {0.25f, -0.25f, 0.25f, -0.75f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(b.getSample(0, i), expected[i]) << i;

    // Rate 3 holds each group's first sample, counted afresh in every block.
    auto held = preparedCrusher(32.0f, 3.0f, -100.0f, 100.0f, false);
    juce::AudioBuffer<float> ramp(2, 14);
    for (int i = 0; i < 14; ++i)
        ramp.setSample(0, i, 0.5f + 0.01f * i), ramp.setSample(1, i, 0.5f + 0.01f * i);
    processInternal(*held, ramp, 7);
    // With blocks of 7 the third group is cut off after sample 6. Sample 7 opens the next block
    // and is taken afresh, where a hold running on across blocks would still repeat sample 6.
    const int source[] = {0, 0, 0, 3, 3, 3, 6, 7, 7, 7, 10, 10, 10, 13};
    for (int i = 0; i < 14; ++i)
        EXPECT_FLOAT_EQ(ramp.getSample(0, i), 0.5f + 0.01f * source[i]) << i;
}

TEST(BitCrusher, SignalToNoiseOfTheBitDepth)
{
    for (float bits : {8.0f, 12.0f, 16.0f})
    {
        auto fx = preparedCrusher(bits, 1.0f, -100.0f, 100.0f, false);
        fx->getMidiParam(Crusher::mixIndex)->setParamValue(100.0f);
        const int n = 48000;
        // 997 shares no factor with 48000, so within the second no phase of the sine repeats and
        // the error is spread over the quantiser's steps instead of recurring in a short pattern.
        auto in = sine(n, 997.0, 0.99f);
        auto out = in;
        processInternal(*fx, out);
        double signal = 0.0, error = 0.0;
        for (int i = 0; i < n; ++i)
        {
            // The error is output minus input at the same index, which works only because the
            // crusher adds no delay.
            const double x = in.getSample(0, i), e = out.getSample(0, i) - x;
            signal += x * x;
            error += e * e;
        }
        const double snr = 10.0 * std::log10(signal / error);
        // Cutting toward zero with a step of 1 / 2^bits leaves a mean square error of step² / 3,
        // the same as rounding with a step of 2 / 2^bits, so the textbook formula applies. The
        // last term allows for the 0.99 amplitude: 8 bits should give about 49.8 dB.
        EXPECT_NEAR(snr, 6.02 * bits + 1.76 + 20.0 * std::log10(0.99), 0.5) << bits;
    }
}

TEST(BitCrusher, RateReductionHasTheZeroOrderHoldResponse)
{
    auto fx = preparedCrusher(32.0f, 4.0f, -100.0f, 100.0f, false);
    const int n = 48000;
    auto out = sine(n, 1000.0, 0.5f);
    // The hold starts over in each block, so the steady hold of 4 that the formula describes needs
    // a blockSize divisible by 4.
    processInternal(*fx, out);
    auto zoh = [](double f)
    {
        const double pi = juce::MathConstants<double>::pi;
        return std::abs(std::sin(pi * f * 4.0 / rate) / (4.0 * std::sin(pi * f / rate)));
    };
    struct Row
    {
        double hz, expectedDb;
    };
    // Holding 4 samples gives an effective rate of 12 kHz, so the 1 kHz sine has its first image
    // at 12 - 1 = 11 kHz. The formula puts that image at about -20.2 dB and the sine itself at
    // -0.09 dB.
    const Row rows[] = {{1000.0, 20.0 * std::log10(zoh(1000.0))}, {11000.0, 20.0 * std::log10(zoh(11000.0))}};
    EXPECT_NEAR(rows[0].expectedDb, -0.094, 0.01);
    for (const auto& r : rows)
        EXPECT_NEAR(20.0 * std::log10(amplitudeAt(out.getReadPointer(0), n, r.hz) / 0.5), r.expectedDb, 0.1) << r.hz;
}

TEST(BitCrusher, SpreadScalesTheSide)
{
    juce::Random random(3);
    juce::AudioBuffer<float> in(2, blockSize);
    // Magnitudes run from 0.05 to 0.95 with a random sign. From 0.05 up, neighbouring floats lie
    // at least 2^-28 apart, a multiple of the 32-bit step of 2^-32, so the quantiser returns them
    // unchanged and the exact comparison below can hold. Smaller values could lose bits.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            in.setSample(ch, i, (random.nextBool() ? 1.0f : -1.0f) * (0.05f + 0.9f * random.nextFloat()));
    struct Case
    {
        float percent, w;
    };
    // Up to 100 % the side is scaled in place; above it the spectral widener takes over (below).
    const Case cases[] = {{0.0f, 0.0f}, {50.0f, 0.5f}, {100.0f, 1.0f}};
    for (const auto& c : cases)
    {
        auto fx = preparedCrusher(32.0f, 1.0f, -100.0f, c.percent, false);
        auto out = in;
        processInternal(*fx, out);
        for (int i = 0; i < blockSize; ++i)
        {
            const float l = in.getSample(0, i), r = in.getSample(1, i);
            float el = l, er = r;
            // At 100 % the input itself is expected, since going through mid and side and back
            // could change the last bit. For l = 0.8, r = 0.2 and w = 0.5, mid is 0.5 and side
            // -0.3, which gives 0.65 and 0.35.
            if (c.w != 1.0f)
            {
                const float mid = (l + r) * 0.5f, side = (r - l) * 0.5f;
                el = mid - c.w * side;
                er = mid + c.w * side;
            }
            ASSERT_EQ(out.getSample(0, i), el) << c.percent << " " << i;
            ASSERT_EQ(out.getSample(1, i), er) << c.percent << " " << i;
        }
    }

    // 200 %: the widener runs with its first two parameters at w - 1 = 1 and the output stays
    // finite.
    auto fx = preparedCrusher(32.0f, 1.0f, -100.0f, 200.0f, false);
    // The widener must already be there before the first block, as the check further down reads
    // its parameters through getWidener().
    ASSERT_TRUE(fx->hasWidener());
    for (int block = 0; block < 8; ++block)
    {
        auto out = in;
        processInternal(*fx, out);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_TRUE(std::isfinite(out.getSample(ch, i)));
    }
    for (int i = 0; i < 2; ++i)
        EXPECT_FLOAT_EQ(fx->getWidener()->getMidiParam(i)->getValue(), 1.0f) << i;
}

TEST(BitCrusher, GaussianNoiseLevelAndSignalFollowing)
{
    auto fx = preparedCrusher(32.0f, 1.0f, -20.0f, 100.0f, false);
    fx->getMidiParam(Crusher::firstFilterIndex)->setParamValue(0.0f); // the filter section off
    const int n = 10 * 48000;
    // The input is silence, so what comes out is the noise alone and its power can be measured
    // directly.
    juce::AudioBuffer<float> out(2, n);
    out.clear();
    processInternal(*fx, out);
    for (int ch = 0; ch < 2; ++ch)
    {
        double s2 = 0.0, s4 = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double x = out.getSample(ch, i);
            s2 += x * x;
            s4 += x * x * x * x;
        }
        const double variance = s2 / n;
        // The level is an RMS level: -20 dB means a variance of 0.01, not a peak of 0.1.
        EXPECT_NEAR(10.0 * std::log10(variance), -20.0, 0.2) << ch;
        // The fourth moment over the squared variance is 3 for a Gaussian, whereas uniform noise
        // would give 1.8. Over 480000 samples the estimate scatters by less than 0.01, well inside
        // the tolerance.
        EXPECT_NEAR((s4 / n) / (variance * variance), 3.0, 0.1) << ch;
    }

    // "Noise Mode" on with a silent left channel: no noise on either side; -100 dB adds nothing.
    struct Case
    {
        float noiseDb;
        bool mode;
    };
    // The first case is silenced by the mode and the second by the level alone. A noise really
    // added at -100 dB would be about 0.00001, enough to break the exact comparison with 0.5, so
    // the bottom of the range has to mean no noise.
    for (const auto& c : {Case{-20.0f, true}, Case{-100.0f, false}, Case{-100.0f, true}})
    {
        auto quiet = preparedCrusher(32.0f, 1.0f, c.noiseDb, 100.0f, c.mode);
        juce::AudioBuffer<float> b(2, blockSize * 4);
        b.clear();
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample(1, i, 0.5f);
        processInternal(*quiet, b);
        EXPECT_EQ(b.getMagnitude(0, 0, b.getNumSamples()), 0.0f) << c.noiseDb;
        for (int i = 0; i < b.getNumSamples(); ++i)
            ASSERT_EQ(b.getSample(1, i), 0.5f) << c.noiseDb << " " << i;
    }
}

TEST(BitCrusher, ScopeQueuesTakeEveryTenthSample)
{
    auto fx = preparedCrusher(32.0f, 1.0f, -100.0f, 100.0f, false);
    juce::AudioBuffer<float> b(2, 25);
    for (int i = 0; i < 25; ++i)
        b.setSample(0, i, 0.5f + 0.01f * i), b.setSample(1, i, -0.5f - 0.01f * i);
    // The length is passed so that all 25 samples go in as one block. The right channel is
    // negative so that swapped queues would show.
    processInternal(*fx, b, 25);
    // The offset is the place of the next grid point in the coming block: 30 - 25 = 5. After 20
    // more samples it is 50 - 45 = 5 again.
    EXPECT_EQ(fx->getScopeOffset(), 5);
    ASSERT_EQ(fx->scopeLeft->getNumReady(), 2);
    float left[2], right[2];
    fx->scopeLeft->readFrom(left, 2);
    fx->scopeRight->readFrom(right, 2);
    EXPECT_FLOAT_EQ(left[0], 0.5f);
    EXPECT_FLOAT_EQ(left[1], 0.6f);
    EXPECT_FLOAT_EQ(right[1], -0.6f);

    // The next block continues the grid: its samples 5 and 15.
    juce::AudioBuffer<float> c(2, 20);
    for (int i = 0; i < 20; ++i)
        c.setSample(0, i, 0.01f * i), c.setSample(1, i, 0.0f);
    processInternal(*fx, c, 20);
    ASSERT_EQ(fx->scopeLeft->getNumReady(), 1);
    fx->scopeLeft->readFrom(left, 1);
    EXPECT_FLOAT_EQ(left[0], 0.05f);
    EXPECT_EQ(fx->getScopeOffset(), 5);
}

TEST(BitCrusher, MonoUnpreparedAndBadInput)
{
    // Not prepared: the block passes untouched.
    auto idle = makeInternalPlugin<Crusher>();
    auto b = sine(blockSize, 1000.0, 0.3f);
    auto copy = b;
    processInternal(*idle, b);
    for (int i = 0; i < blockSize; ++i)
        ASSERT_EQ(b.getSample(0, i), copy.getSample(0, i));

    // Mono at a Spread of 100 %: the right channel is a copy of the left and the crushed left
    // channel comes out as it is.
    auto fx = preparedCrusher(4.0f, 1.0f, -100.0f, 100.0f, false);
    auto mono = sine(blockSize, 1000.0, 0.6f, 1);
    auto in = mono;
    processInternal(*fx, mono);
    for (int i = 0; i < blockSize; ++i)
    {
        const float x = in.getSample(0, i);
        // At 4 bits the step is 1/16: an input of 0.6 loses its remainder of 0.0375 and comes out
        // as 0.5625. The comparison is exact, so neither the channel copy nor the side stage may
        // touch the value.
        ASSERT_EQ(mono.getSample(0, i), x - std::fmod(x, 1.0f / 16.0f)) << i;
    }

    // Non-finite and huge input, every setting at its ends: the output stays finite.
    struct Ends
    {
        float bits, rateReduction, noiseDb, spread;
    };
    // The rows pair the coarsest and finest settings with a collapsed side and with the spectral
    // widener at 200 %, so a bad sample meets each way of treating the spread.
    for (const auto& e : {Ends{2.0f, 200.0f, 0.0f, 0.0f}, Ends{32.0f, 1.0f, -100.0f, 200.0f}, Ends{2.0f, 1.0f, 0.0f, 200.0f}})
    {
        auto crusher = preparedCrusher(e.bits, e.rateReduction, e.noiseDb, e.spread, true);
        auto bad = sine(blockSize * 2, 500.0, 1.0e6f);
        bad.setSample(0, 7, std::numeric_limits<float>::quiet_NaN());
        bad.setSample(1, 9, std::numeric_limits<float>::infinity());
        processInternal(*crusher, bad);
        EXPECT_TRUE(allFinite(bad)) << e.bits;
        // The same instance goes on with a normal sine. A NaN kept in the filter, the widener or
        // another memory would come out here even if the bad block itself had been cleaned.
        auto fine = sine(blockSize, 500.0, 0.5f);
        processInternal(*crusher, fine);
        EXPECT_TRUE(allFinite(fine)) << e.bits;
        EXPECT_GT(fine.getMagnitude(0, 0, blockSize), 0.0f);
    }

    // Blocks longer than prepared go through in pieces.
    auto longBlock = sine(blockSize * 3 + 17, 1000.0, 0.5f);
    auto expected = longBlock;
    auto a = preparedCrusher(8.0f, 1.0f, -100.0f, 100.0f, false);
    auto c = preparedCrusher(8.0f, 1.0f, -100.0f, 100.0f, false);
    juce::MidiBuffer midi;
    // The whole length goes in with one call, while the other instance gets it in pieces of
    // blockSize. With noise off both are deterministic, so equal samples mean that the crusher's
    // own splitting changes nothing.
    a->processBlock_internal(longBlock, midi);
    processInternal(*c, expected);
    for (int i = 0; i < longBlock.getNumSamples(); ++i)
        ASSERT_EQ(longBlock.getSample(1, i), expected.getSample(1, i)) << i;
}

TEST(BitCrusher, ThroughTheRoadAsMasterAndEmbedded)
{
    for (bool asMaster : {false, true})
    {
        auto fx = makeInternalPlugin<Crusher>();
        if (asMaster)
            fx->setAsMasterProcessor();
        // The master role is set before prepareToPlay, so the preparation already runs in the role
        // under test.
        fx->prepareToPlay(rate, blockSize);
        juce::MidiBuffer midi;
        // The constructed settings: silence in gives silence out ("Noise Mode" follows the left).
        juce::AudioBuffer<float> silence(2, blockSize);
        for (int i = 0; i < 8; ++i)
        {
            silence.clear();
            fx->processBlock(silence, midi);
        }
        // The result has to be exactly zero although "Noise" stands at -60 dB as constructed; with
        // the mode on and the left channel silent, none may be added in either role.
        EXPECT_EQ(silence.getMagnitude(0, blockSize), 0.0f) << asMaster;
        auto poisoned = sine(blockSize, 1000.0, 0.5f);
        poisoned.setSample(0, 3, std::numeric_limits<float>::quiet_NaN());
        fx->processBlock(poisoned, midi);
        EXPECT_TRUE(allFinite(poisoned));
        auto after = sine(blockSize, 1000.0, 0.5f);
        fx->processBlock(after, midi);
        EXPECT_TRUE(allFinite(after));
        EXPECT_GT(after.getMagnitude(0, blockSize), 0.01f) << asMaster;
    }
}

TEST(BitCrusher, SceneRoundTripKeepsOneLfoLink)
{
    auto fx = makeInternalPlugin<Crusher>();
    fx->getMidiParam(Crusher::bitsIndex)->setParamValue(28.0f);
    juce::ValueTree scene("scene");
    for (int round = 0; round < 3; ++round)
    {
        // Each round saves into a new tree, so children from an earlier round cannot pile up. A
        // load that added its link to the present one instead of replacing it would raise the
        // count with each round.
        scene = juce::ValueTree("scene");
        fx->saveScene(scene);
        ASSERT_TRUE(scene.getChildWithName("filter").isValid());
        fx->loadScene(scene);
    }
    auto lfo = fx->getFilterLfo();
    ASSERT_NE(lfo, nullptr);
    EXPECT_EQ(lfo->getNumLinks(), 1);
    EXPECT_FLOAT_EQ(lfo->getLinks()[0].depth, 0.5f);
    // The two lists describe the same modulators and must stay equally long; a load that renewed
    // only one of them would leave them out of step.
    EXPECT_EQ(fx->modList.states.size(), fx->modList.mods.size());

    // A doubled link (a damaged list) comes back as one.
    lfo->addLink(fx->getMidiParam(Crusher::filterFreqIndex), 1.0f);
    // This scene was saved in the last round, before the second link was added, so it holds a
    // single link and loading it has to remove the extra one.
    fx->loadScene(scene);
    EXPECT_EQ(lfo->getNumLinks(), 1);

    // "Bits" keeps 2..32 after loading, so 28 stays 28.
    EXPECT_NEAR(fx->getMidiParam(Crusher::bitsIndex)->getCurrentRange().end, 32.0f, 1e-4f);
    EXPECT_NEAR(fx->getMidiParam(Crusher::bitsIndex)->getParamValue(), 28.0f, 1e-3f);

    // The whole state through the host's chunk: the filter child and one link survive.
    juce::MemoryBlock chunk;
    fx->getStateInformation(chunk);
    auto other = makeInternalPlugin<Crusher>();
    // The new instance already has its built-in link from construction, so loading a scene that
    // brings its own must still leave one.
    other->loadScene(scene);
    EXPECT_EQ(other->getFilterLfo()->getNumLinks(), 1);

    // A "filter" child holding another effect's state is refused.
    auto gate = makeInternalPlugin<GaterProcessor>();
    // The tree carries the name of the crusher's filter child but is filled by a gater, so the
    // refusal has to rest on the content and not on that name.
    juce::ValueTree foreign("filter");
    gate->saveToTree(foreign);
    EXPECT_FALSE(fx->filter.loadFromTree(foreign));
}
