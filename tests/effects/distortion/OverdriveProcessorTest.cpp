// The overdrive through its real road: parameters and fixed compressor settings, the Chebyshev
// harmonics' amplitudes, the DC blocker, the oversampled top harmonic that must not fold back,
// "Fatten", the house checks and the scene.

#include "DistortionTestSupport.h"

#include "effects/distortion/OverdriveProcessor.h"

#include <gtest/gtest.h>

using namespace fxtest;
using OD = OverdriveProcessor;
using C = CompressorProcessor;

namespace
{
constexpr double rate = 48000.0;

// Switched on, no drive, tone and compressor out of the way (threshold at 0 dB, no knee, no makeup).
std::unique_ptr<OD> cleanOverdrive()
{
    // Fatten and the Dist amounts are left alone because they start at 0, but the drive has to be
    // brought down: its starting 16 dB is a factor of about 6.3 and would push a full-scale sine
    // far outside the -1 to 1 range the Chebyshev amplitudes are worked out for.
    auto od = makePrepared<OD>(rate);
    od->enabledParam.setParamValue(1.0f);
    setPlain(*od, OD::preGainIndex, 0.0f);
    setPlain(od->compressor, C::thresholdIndex, 0.0f);
    setPlain(od->compressor, C::kneeIndex, 0.0f);
    od->compressor.getMidiParam(C::autoMakeupIndex)->updateValue(0.0f);
    setPlain(od->compressor, C::postGainIndex, 0.0f);
    od->compressor.enabledParam.setParamValue(0.0f);
    return od;
}
} // namespace

TEST(OverdriveProcessor, ParameterTableAndFixedCompressorSettings)
{
    auto od = makeInternalPlugin<OD>();
    ASSERT_EQ(od->getNumParams(), (int) OD::numParams);
    EXPECT_EQ(od->getName(), "Overdrive 5");
    EXPECT_EQ(od->INTERNAL_PLUGIN_TYPE, 18);
    EXPECT_EQ(od->enabledParam.getParamValue(), 0.0f);

    struct Row
    {
        int index;
        const char* host;
        const char* shown;
        float start, end, value;
    };
    // The indices reach into groups: firstDistIndex + 3 is "Dist E", the fourth amount. The ranges
    // and values are in plain units, so -80 to 6 for "Low" are the parameter's own limits and not
    // normalised positions.
    const Row rows[] = {
        {OD::preGainIndex, "Pre Gain", "Drive", -100.0f, 24.0f, 16.0f},
        {OD::fattenIndex, "Fatten", "Fatten", 0.0f, 100.0f, 0.0f},
        {OD::firstDistIndex, "Dist B", "Dist B", 0.0f, 100.0f, 0.0f},
        {OD::firstDistIndex + 3, "Dist E", "Dist E", 0.0f, 100.0f, 0.0f},
        {OD::lowIndex, "Low", "Lo", -80.0f, 6.0f, 0.0f},
        {OD::midHiIndex, "MidHi", "Mid-Hi", -80.0f, 6.0f, 0.0f},
        {OD::thresholdIndex, "Threshold", "Threshold", -60.0f, 0.0f, -15.0f},
        {OD::postGainIndex, "Gain", "Post Gain", 0.0f, 24.0f, 0.0f},
    };
    for (const auto& r : rows)
    {
        auto* p = od->getMidiParam(r.index);
        SCOPED_TRACE(r.host);
        EXPECT_EQ(p->getHostName(), r.host);
        EXPECT_EQ(p->getDisplayName(), r.shown);
        EXPECT_FLOAT_EQ(p->getCurrentRange().start, r.start);
        EXPECT_FLOAT_EQ(p->getCurrentRange().end, r.end);
        EXPECT_NEAR(p->getParamValue(), r.value, 0.05f);
    }
    EXPECT_NEAR(od->getMidiParam(OD::preGainIndex)->getValue(), OD::preGainNormalised, 1e-5f);
    // The Fatten range is skewed: a quarter of the way up in percent, 25, sits at the middle of
    // the control's travel.
    EXPECT_NEAR(od->getMidiParam(OD::fattenIndex)->getNormalisableRange().convertTo0to1(25.0f), 0.5f, 1e-4f);

    EXPECT_EQ(od->compressor.getMidiParam(C::autoReleaseIndex)->getValue(), 0.0f);
    EXPECT_NEAR(od->compressor.getMidiParam(C::attackIndex)->getParamValue(), 15.0f, 1e-3f);
    EXPECT_NEAR(od->compressor.getMidiParam(C::releaseIndex)->getParamValue(), 350.0f, 1e-2f);
    EXPECT_EQ(od->compressor.getMidiParam(C::softClipIndex)->getValue(), 0.0f);
    EXPECT_EQ(od->compressor.getMidiParam(C::lookaheadIndex)->getValue(), 0.0f);
    EXPECT_NEAR(od->compressor.getMidiParam(C::kneeIndex)->getValue(), 0.5f, 1e-6f);
    // Shaper i makes harmonic i + 2, so "Dist B" at firstDistIndex drives order 2 and "Dist E"
    // order 5. The harmonic test below relies on this when it picks its amount by order - 2.
    for (int i = 0; i < OD::numShapers; ++i)
        EXPECT_EQ(od->getShaper(i).getOrder(), i + 2);
}

// T_n(A cos t) carries a x A^n of cos(n t): its leading term 2^(n-1) x^n.
TEST(OverdriveProcessor, TopHarmonicOfEachOrderHasAmountTimesAmplitudeToTheN)
{
    for (int order = 2; order <= 5; ++order)
        for (float amplitude : {1.0f, 0.5f})
        {
            SCOPED_TRACE(testing::Message() << "order " << order << " A " << amplitude);
            const int total = 48000, window = 4800;
            // The tone stage's crossover tree is not quite flat: its gain at the harmonic, measured
            // with the shapers off, is part of the expectation.
            auto reference = cleanOverdrive();
            // The reference sine runs at the harmonic's frequency, not the fundamental's, because
            // that is where the chain's gain matters. Dividing by its amplitude of 0.1 turns the
            // measurement into a plain factor.
            auto through = runThrough(*reference, sine(2, total, 1000.0 * order, rate, 0.1f), 512);
            const double chainGain = amplitudeAt(through.getReadPointer(0, total - window), window, 1000.0 * order, rate) / 0.1;
            EXPECT_NEAR(dB(chainGain), 0.0, 0.6);

            auto od = cleanOverdrive();
            const float amount = 0.5f;
            // The amount parameter is in percent, so 0.5 is set as 50. For order 3 the index is
            // firstDistIndex + 1, "Dist C" by position.
            setPlain(*od, OD::firstDistIndex + order - 2, amount * 100.0f);
            auto out = runThrough(*od, sine(2, total, 1000.0, rate, amplitude), 512);
            for (int ch = 0; ch < 2; ++ch)
            {
                const double measured = amplitudeAt(out.getReadPointer(ch, total - window), window, 1000.0 * order, rate);
                // For order 3 and amplitude 0.5 the expected harmonic is 0.5 x 0.5³ = 0.0625,
                // about -24.1 dB, before the chain's gain. Halving the input thus lowers harmonic
                // n by about 6n dB, which a shaper of the wrong order would fail.
                EXPECT_NEAR(dB(measured), dB(amount * std::pow(amplitude, order) * chainGain), 0.2);
            }
        }
}

TEST(OverdriveProcessor, OrderTwoOffsetIsRemovedByTheDcBlocker)
{
    auto od = cleanOverdrive();
    // T_2(x) = 2x² - 1 is -1 at x = 0, so at full amount even silence gives a constant offset.
    // Three seconds let the DC blocker's step response die away, and just the last 0.1 s has to
    // stay under -80 dB, a peak of 0.0001.
    setPlain(*od, OD::firstDistIndex, 100.0f);
    juce::AudioBuffer<float> silence(2, 48000 * 3);
    silence.clear();
    auto out = runThrough(*od, silence, 512);
    EXPECT_LT(dB(peakOf(out, out.getNumSamples() - 4800, 4800)), -80.0);
}

// The order-5 harmonic of 7 kHz (35 kHz) lies in the last half-band stage's stop band: nothing may
// fold back to 48 - 35 = 13 kHz.
TEST(OverdriveProcessor, FifthHarmonicAboveNyquistDoesNotFoldBack)
{
    auto od = cleanOverdrive();
    setPlain(*od, OD::firstDistIndex + 3, 100.0f);
    // The window holds 700 cycles of 7 kHz and 1300 of 13 kHz. With whole cycles of both, the
    // strong fundamental does not leak into the 13 kHz measurement and pass for aliasing.
    const int total = 48000, window = 4800;
    auto out = runThrough(*od, sine(2, total, 7000.0, rate, 0.9f), 512);
    const float* x = out.getReadPointer(0, total - window);
    const double fundamental = amplitudeAt(x, window, 7000.0, rate);
    EXPECT_LT(dB(amplitudeAt(x, window, 13000.0, rate) / fundamental), -70.0);
}

TEST(OverdriveProcessor, FattenCurveRows)
{
    struct Row
    {
        float x, k, expected;
    };
    // The rows fit (1 + k) x / (1 + k |x|): for x = 0.1 and k = 12 that is 1.3 / 2.2 = 0.590909.
    // With k = 0 the curve is the identity, and 1 stays 1 whatever k is.
    for (const auto& r : {Row{1.0f, 12.0f, 1.0f}, Row{0.1f, 12.0f, 0.590909f}, Row{-0.1f, 12.0f, -0.590909f}, Row{0.5f, 0.0f, 0.5f}, Row{0.0f, 12.0f, 0.0f}})
        EXPECT_NEAR(OD::fatten(r.x, r.k), r.expected, 1e-5f) << r.x;
}

TEST(OverdriveProcessor, OffLeavesTheBlockAloneAndSilentDriveSilences)
{
    auto od = makePrepared<OD>(rate);
    // A high amount is set while the effect is still off, so a shaper that ran regardless would
    // show in the comparison. The samples are compared in place, so the off state may not add
    // delay either.
    setPlain(*od, OD::firstDistIndex, 80.0f);
    const auto in = sine(2, 4096, 440.0, rate, 0.5f);
    auto out = runThrough(*od, in, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_FLOAT_EQ(out.getSample(ch, i), in.getSample(ch, i));

    od->enabledParam.setParamValue(1.0f);
    // "Dist B" goes back to 0 because its order 2 shaper would turn a silenced drive into an
    // offset.
    setPlain(*od, OD::firstDistIndex, 0.0f);
    setPlain(*od, OD::preGainIndex, -100.0f);
    out = runThrough(*od, sine(2, 24000, 440.0, rate, 0.5f), 512);
    // At -100 dB a plain gain would still leave 0.5 x 0.00001 = 0.000005, above this limit, so the
    // bottom of the drive's range has to mute. The first half of the output is left out as
    // settling time.
    EXPECT_LT(peakOf(out, 12000, 12000), 1.0e-6);
}

TEST(OverdriveProcessor, HouseChecksSilenceNonFiniteMonoAndSmoothedJumps)
{
    for (int channels : {1, 2})
    {
        auto od = cleanOverdrive();
        setPlain(*od, OD::fattenIndex, 50.0f);
        // This is the order 3 amount. T_3(x) = 4x³ - 3x is 0 at 0, so silence has to stay silent;
        // order 2 would add an offset here.
        setPlain(*od, OD::firstDistIndex + 1, 50.0f);
        juce::AudioBuffer<float> silence(channels, 9600);
        silence.clear();
        EXPECT_LT(peakOf(runThrough(*od, silence, 512), 0, 9600), 1.0e-6);

        auto bad = sine(channels, 2048, 440.0, rate);
        bad.setSample(0, 100, std::numeric_limits<float>::quiet_NaN());
        runThrough(*od, bad, 512);
        auto after = runThrough(*od, sine(channels, 9600, 440.0, rate), 512);
        EXPECT_TRUE(allFinite(after));
        EXPECT_GT(rms(after.getReadPointer(0, 4800), 4800), 0.1);
    }

    // "Fatten" from 0 to 100 % ramps over 5 ms: no sample-to-sample step beyond the sine's own.
    auto od = cleanOverdrive();
    // The jump lands on a crest: 4920 samples are 10.25 cycles of 100 Hz.
    auto in = sine(2, 9600, 100.0, rate, 0.5f);
    // head and rest are views into the memory of in, which must outlive them. The split at 4920 is
    // 41 blocks of 120, so the parameter change falls exactly between two blocks.
    juce::AudioBuffer<float> head(in.getArrayOfWritePointers(), 2, 0, 4920), rest(in.getArrayOfWritePointers(), 2, 4920, 4680);
    runThrough(*od, head, 120);
    // At a zero crossing the jump would go unnoticed, since the Fatten curve maps 0 to 0 at any
    // strength. At the crest an unsmoothed change would show as a step.
    setPlain(*od, OD::fattenIndex, 100.0f);
    auto out = runThrough(*od, rest, 120);
    double largest = 0.0;
    for (int i = 1; i < 4680; ++i)
        largest = juce::jmax(largest, (double) std::abs(out.getSample(0, i) - out.getSample(0, i - 1)));
    // A 100 Hz sine of amplitude 0.5 moves at most about 0.0065 from one sample to the next, so
    // 0.05 leaves room for the steeper fattened curve but not for a sudden jump.
    EXPECT_LT(largest, 0.05);
}

TEST(OverdriveProcessor, SceneKeepsEmbeddedTreesAndOwnGainApartFromTheBaseGain)
{
    auto od = makePrepared<OD>(rate);
    setPlain(*od, OD::lowIndex, -12.0f);
    setPlain(*od, OD::thresholdIndex, -30.0f);
    setPlain(*od, OD::postGainIndex, 12.0f);
    setPlain(*od, OD::firstDistIndex + 2, 40.0f);
    auto copy = roundTrip(*od);
    ASSERT_NE(copy, nullptr);
    auto* back = dynamic_cast<OD*>(copy.get());
    ASSERT_NE(back, nullptr);
    EXPECT_NEAR(back->equaliser.getGainParam(0)->getParamValue(), -12.0f, 0.01f);
    EXPECT_NEAR(back->compressor.getMidiParam(C::thresholdIndex)->getParamValue(), -30.0f, 0.01f);
    EXPECT_NEAR(back->getMidiParam(OD::postGainIndex)->getParamValue(), 12.0f, 0.01f);
    EXPECT_NEAR(back->getMidiParam(OD::firstDistIndex + 2)->getParamValue(), 40.0f, 0.01f);
    // The effect's "Gain" was set to 12 dB and the base's gain left at 0. If both were saved under
    // one identifier, the 12 would turn up here.
    EXPECT_NEAR(back->gainParam.getParamValue(), 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(back->gainParam.getCurrentRange().end, InternalPlugin::gainMaxDb);

    // A scene that gave "Pre Gain" another range gets its own back.
    back->getMidiParam(OD::preGainIndex)->setRange(-10.0f, 10.0f);
    // The scene is empty, so the range has to come back from the effect itself and not from a
    // saved value.
    back->loadScene(juce::ValueTree("scene"));
    EXPECT_FLOAT_EQ(back->getMidiParam(OD::preGainIndex)->getCurrentRange().start, -100.0f);
    EXPECT_FLOAT_EQ(back->getMidiParam(OD::preGainIndex)->getCurrentRange().end, 24.0f);
}
