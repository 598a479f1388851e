// The saturator through its real road: parameters and compressor settings, the saturation curve,
// the 8 kHz low-pass against the bilinear Butterworth formula, the switches, the house checks and
// the scene.

#include "DistortionTestSupport.h"

#include "effects/distortion/KelvaneProcessor.h"

#include <gtest/gtest.h>

using namespace fxtest;
using K = KelvaneProcessor;
using C = CompressorProcessor;

namespace
{
constexpr double rate = 48000.0;

// Both switches are set outright because the filter starts on and the limiter off, and the effect
// itself starts disabled, so without the enabledParam line the measurements would run on an effect
// that is switched off.
std::unique_ptr<K> switchedOn(bool limit, bool filter)
{
    auto k = makePrepared<K>(rate);
    k->enabledParam.setParamValue(1.0f);
    k->getMidiParam(K::limitIndex)->setValue(limit ? 1.0f : 0.0f);
    k->getMidiParam(K::filterIndex)->setValue(filter ? 1.0f : 0.0f);
    return k;
}

// JUCE's second-order low-pass (bilinear Butterworth) magnitude at f.
double butterworthDb(double f, double fc, double fs)
{
    // n is the cotangent of half the cutoff's angle: for 8 kHz at 48 kHz it is cot(30°) = 1.732,
    // so n² = 3 and c1 = 1 / (1 + 2.449 + 3) = 0.155. The formula needs fc above 0 and below fs /
    // 2.
    const double n = 1.0 / std::tan(juce::MathConstants<double>::pi * fc / fs);
    const double c1 = 1.0 / (1.0 + std::sqrt(2.0) * n + n * n);
    const double b[3] = {c1, 2.0 * c1, c1};
    const double a[3] = {1.0, 2.0 * c1 * (1.0 - n * n), c1 * (1.0 - std::sqrt(2.0) * n + n * n)};
    const std::complex<double> z1 = std::polar(1.0, -2.0 * juce::MathConstants<double>::pi * f / fs);
    const auto h = (b[0] + b[1] * z1 + b[2] * z1 * z1) / (a[0] + a[1] * z1 + a[2] * z1 * z1);
    return dB(std::abs(h));
}

// Returns the output's amplitude at freq, not its ratio to the 0.25 input, so callers divide two
// such results. The first 0.4 s is left for the stages to settle, and the 0.1 s window holds whole
// cycles of any multiple of 10 Hz.
double gainThrough(K& k, double freq)
{
    const int total = 24000, window = 4800;
    auto out = runThrough(k, sine(2, total, freq, rate, 0.25f), 512);
    return amplitudeAt(out.getReadPointer(0, total - window), window, freq, rate);
}
} // namespace

TEST(KelvaneProcessor, ParameterTableAndCompressorSettings)
{
    auto k = makeInternalPlugin<K>();
    ASSERT_EQ(k->getNumParams(), (int) K::numParams);
    EXPECT_EQ(k->getName(), "Kelvane");
    EXPECT_EQ(k->INTERNAL_PLUGIN_TYPE, 41);
    EXPECT_EQ(k->enabledParam.getParamValue(), 0.0f);

    auto* limit = k->getMidiParam(K::limitIndex);
    EXPECT_EQ(limit->getHostName(), "Use Limiter");
    EXPECT_EQ(limit->getDisplayName(), "Limit");
    EXPECT_EQ(limit->getValue(), 0.0f);
    EXPECT_EQ(limit->getButtonMode(), 1);
    EXPECT_TRUE(limit->isBoolean());
    auto* filter = k->getMidiParam(K::filterIndex);
    EXPECT_EQ(filter->getHostName(), "Filter Mix");
    EXPECT_EQ(filter->getDisplayName(), "Filter");
    EXPECT_EQ(filter->getValue(), 1.0f);
    EXPECT_EQ(filter->getDefaultValue(), 1.0f);
    // Comparing getParam() checks identity, not equal values: the effect's Q and bands must be the
    // equaliser's own parameters, so that moving one moves the other.
    EXPECT_EQ(k->getMidiParam(K::qIndex)->getParam(), k->equaliser.getMidiParam(GraphicEQProcessor::qParamIndex)->getParam());
    for (int b = 0; b < K::numBands; ++b)
        ASSERT_EQ(k->getMidiParam(K::firstBandIndex + b)->getParam(), k->equaliser.getBandParam(b)->getParam()) << b;

    EXPECT_EQ(k->compressor.getMidiParam(C::autoReleaseIndex)->getValue(), 1.0f);
    EXPECT_NEAR(k->compressor.getMidiParam(C::attackIndex)->getParamValue(), 0.25f, 1e-4f);
    EXPECT_EQ(k->compressor.getMidiParam(C::softClipIndex)->getValue(), 1.0f);
    EXPECT_EQ(k->compressor.getMidiParam(C::autoMakeupIndex)->getValue(), 1.0f);
}

TEST(KelvaneProcessor, SaturationCurveRows)
{
    struct Row
    {
        float x, expected;
    };
    // The curve lifts 0.5 to 0.7985, keeps 1 at 1 and brings 10 back down to 0.8377, so it is not
    // a clamp. The -0.5 row checks that it is odd.
    for (const auto& r : {Row{1.0f, 1.0f}, Row{0.5f, 0.7985f}, Row{10.0f, 0.8377f}, Row{-0.5f, -0.7985f}, Row{0.0f, 0.0f}})
        EXPECT_NEAR(K::saturate(r.x), r.expected, 1e-4f) << r.x;

    // Through the road, with a flat tone stage: the limiter turns a 0.5 crest into 0.7985.
    auto on = switchedOn(true, false), off = switchedOn(false, false);
    const auto in = sine(2, 24000, 100.0, rate, 0.5f);
    // Both instances get the same input and differ only in the limiter switch, so the "off" output
    // is what the curve receives in the "on" one. The first 12000 samples are skipped as settling
    // time.
    auto a = runThrough(*on, in, 512), b = runThrough(*off, in, 512);
    for (int i = 12000; i < 24000; ++i)
        ASSERT_NEAR(a.getSample(0, i), K::saturate(b.getSample(0, i)), 1e-5f) << i;
}

// The low-pass measured as filter on over filter off, so the tone stage cancels out.
TEST(KelvaneProcessor, LowPassFollowsTheBilinearButterworth)
{
    struct Row
    {
        double freq, toleranceDb;
    };
    for (const auto& r : {Row{1000.0, 0.1}, Row{8000.0, 0.1}, Row{16000.0, 0.1}})
    {
        // A fresh pair for each frequency keeps the filter and compressor memory of one row out of
        // the next.
        auto on = switchedOn(false, true), off = switchedOn(false, false);
        const double measured = dB(gainThrough(*on, r.freq) / gainThrough(*off, r.freq));
        EXPECT_NEAR(measured, butterworthDb(r.freq, 8000.0, rate), r.toleranceDb) << r.freq;
    }
    // Checks the reference formula itself: at the cutoff a Butterworth passes half the power, and
    // 10 log10(0.5) = -3.0103 dB.
    EXPECT_NEAR(butterworthDb(8000.0, 8000.0, rate), -3.0103, 1e-3);
}

TEST(KelvaneProcessor, HouseChecksSilenceNonFiniteAndMono)
{
    for (int channels : {1, 2})
    {
        auto k = switchedOn(true, true);
        juce::AudioBuffer<float> silence(channels, 4800);
        silence.clear();
        EXPECT_LT(peakOf(runThrough(*k, silence, 512), 0, 4800), 1.0e-7);

        auto bad = sine(channels, 2048, 440.0, rate);
        // The infinity goes into the last channel, which for mono is the only one. The output of
        // this block is dropped; what counts is that the same instance then plays a normal sine,
        // so no filter or detector may keep the bad value in its memory.
        bad.setSample(channels - 1, 10, std::numeric_limits<float>::infinity());
        runThrough(*k, bad, 512);
        auto after = runThrough(*k, sine(channels, 9600, 440.0, rate), 512);
        EXPECT_TRUE(allFinite(after));
        EXPECT_GT(rms(after.getReadPointer(0, 4800), 4800), 0.1);
    }
}

TEST(KelvaneProcessor, SceneRestoresTheEqualiserAndCompressorTrees)
{
    auto k = makePrepared<K>(rate);
    // The band and Q are set through the effect's own parameters, and the band is read back from
    // the embedded equaliser, so the check covers the saved tree and the binding together. The
    // threshold is set on the compressor directly.
    setPlain(*k, K::firstBandIndex + 4, -9.0f);
    setPlain(*k, K::qIndex, 3.0f);
    setPlain(k->compressor, C::thresholdIndex, -33.0f);
    k->getMidiParam(K::limitIndex)->setValue(1.0f);
    auto copy = roundTrip(*k);
    auto* back = dynamic_cast<K*>(copy.get());
    ASSERT_NE(back, nullptr);
    EXPECT_NEAR(back->equaliser.getBandParam(4)->getParamValue(), -9.0f, 0.01f);
    EXPECT_NEAR(back->getMidiParam(K::qIndex)->getParamValue(), 3.0f, 0.01f);
    EXPECT_NEAR(back->compressor.getMidiParam(C::thresholdIndex)->getParamValue(), -33.0f, 0.01f);
    EXPECT_EQ(back->getMidiParam(K::limitIndex)->getValue(), 1.0f);
}
