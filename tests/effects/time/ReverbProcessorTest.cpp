// The algorithmic reverb through its real road: parameters, filter proxies and the built-in LFO,
// the parameter hand-over, the decay times of the reverberator's combs (Schroeder integration),
// the rate scaling, freeze, damping, the pre-delay, the house checks and the scene.

#include "../distortion/DistortionTestSupport.h"

#include "effects/time/ReverbProcessor.h"
#include "modulation/WaveGenMod.h"

#include <gtest/gtest.h>

using namespace fxtest;
using R = ReverbProcessor;

namespace
{
// The wet part of the impulse response: the output of a unit impulse less the dry impulse, with the
// filter stage switched off and the mix at 100 % (output = dry + 0.5 x wet).
std::vector<double> wetImpulseResponse(R& r, int length)
{
    juce::AudioBuffer<float> in(2, length);
    in.clear();
    // The impulse sits in both channels at sample 0. Only channel 0 is read back, so the result
    // describes the left output for a mono-like input.
    in.setSample(0, 0, 1.0f);
    in.setSample(1, 0, 1.0f);
    auto out = runThrough(r, in, 512);
    std::vector<double> h((size_t) length);
    for (int i = 0; i < length; ++i)
        h[(size_t) i] = 2.0 * ((double) out.getSample(0, i) - in.getSample(0, i));
    return h;
}

// Builds a reverb whose output the impulse helper can read: the filter stage is off and the three
// plain values are set after preparing. The pre-delay has to be written even when it is zero,
// because the parameter starts at 50 ms and would push the whole response back by 2400 samples at
// 48 kHz.
std::unique_ptr<R> plainReverb(double rate, float size, float damping, float preDelayMs = 0.0f)
{
    auto r = makePrepared<R>(rate);
    r->filter.enabledParam.setParamValue(0.0f);
    setPlain(*r, R::preDelayIndex, preDelayMs);
    setPlain(*r, R::sizeIndex, size);
    setPlain(*r, R::dampingIndex, damping);
    return r;
}

// T60 from the Schroeder backward integral, by a straight-line fit between -5 and -35 dB.
double t60Of(const std::vector<double>& h, double rate)
{
    // Needs a response that is not all zeros, since every level is taken relative to the total
    // energy in edc[0].
    std::vector<double> edc(h.size());
    double sum = 0.0;
    // The index is tested before it is decremented, so the body sees size - 1 down to 0 and the
    // unsigned counter cannot run below zero inside it. Each entry becomes the energy from that
    // sample to the end, a curve that can only fall or stay level with time.
    for (size_t i = h.size(); i-- > 0;)
        edc[i] = (sum += h[i] * h[i]);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (size_t i = 0; i < h.size(); ++i)
    {
        // The first sample reads 0 dB. A silent tail has zero energy left and gives minus
        // infinity, which the lower limit below throws out before it can spoil the sums.
        const double level = 10.0 * std::log10(edc[i] / edc[0]);
        // The first 5 dB hold the uneven onset, and below -35 dB the cut end of the response
        // starts to bend the curve. The straight part between them stands for the whole decay.
        if (level > -5.0 || level < -35.0)
            continue;
        const double t = (double) i / rate;
        sx += t;
        sy += level;
        sxx += t * t;
        sxy += t * level;
        ++count;
    }
    // Least-squares slope in dB per second, negative for a decay. A slope of -30 dB/s gives a T60
    // of 2 s. At least two samples must have fallen inside the window, or the denominator is zero.
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return -60.0 / slope;
}

// Time for a single feedback comb to fall by 60 dB, with the loop gain derived from the size in
// percent. Size 50 gives g = 0.84, about -1.51 dB per pass, so 60 dB take some 39.6 passes. At 48
// kHz that is 0.92 s for 1116 samples and 1.33 s for 1617.
double combT60(int length, float size, double rate)
{
    const double g = 0.28 * size / 100.0 + 0.7;
    return 3.0 * length / (rate * -std::log10(g));
}
} // namespace

TEST(ReverbProcessor, ParametersProxiesAndTheBuiltInLfo)
{
    auto r = makeInternalPlugin<R>();
    ASSERT_EQ(r->getNumParams(), (int) R::numParams);
    EXPECT_EQ(r->getName(), "Reverb");
    EXPECT_TRUE(r->alwaysMix.load());
    EXPECT_TRUE(r->filter.alwaysMix.load());
    // The test compares pointers: the entry in the parameter list must be the very object mixParam
    // wraps, not a second parameter with the same value.
    EXPECT_EQ(r->getMidiParam(R::mixIndex)->getParam(), r->mixParam.getParam());
    EXPECT_NEAR(r->mixParam.getDefaultValue(), 0.5f, 1e-6f);
    // The mix range is skewed: the middle of its normalised travel is 20, not 50.
    EXPECT_NEAR(r->mixParam.getNormalisableRange().convertFrom0to1(0.5f), 20.0f, 0.01f);

    struct Row
    {
        int index;
        const char* host;
        float end, value;
        const char* units;
    };
    // End of range, starting value and units for each control. The start of the range is not part
    // of the table.
    for (const auto& row : {Row{R::preDelayIndex, "PreDelay", 200.0f, 50.0f, "ms"}, Row{R::sizeIndex, "Size", 100.0f, 50.0f, "%"},
                            Row{R::dampingIndex, "Damping", 100.0f, 50.0f, "%"}, Row{R::widthIndex, "Width", 100.0f, 50.0f, "%"},
                            Row{R::freezeIndex, "Freeze", 1.0f, 0.0f, ""}})
    {
        auto* p = r->getMidiParam(row.index);
        EXPECT_EQ(p->getHostName(), row.host);
        EXPECT_FLOAT_EQ(p->getCurrentRange().end, row.end) << row.host;
        EXPECT_NEAR(p->getParamValue(), row.value, 1e-3f) << row.host;
        EXPECT_EQ(p->getUnits(), row.units) << row.host;
    }
    // The pre-delay is skewed as well: half the travel gives 15 ms of the 200 ms available, which
    // leaves finer steps for short delays.
    EXPECT_NEAR(r->getMidiParam(R::preDelayIndex)->getNormalisableRange().convertFrom0to1(0.5f), 15.0f, 0.01f);

    // A null entry means that the display name is not checked. The host name is checked for every
    // proxy, built from the filter's own host name with a prefix.
    const char* shown[R::numFilterParams] = {nullptr, nullptr, "Freq", "Q", nullptr, nullptr, nullptr, "LFO F", "LFO %", nullptr, nullptr};
    for (int k = 0; k < R::numFilterParams; ++k)
    {
        auto* proxy = r->getMidiParam(R::firstFilterIndex + k);
        EXPECT_EQ(proxy->getHostName(), "Filter " + r->filter.getMidiParam(k)->getHostName());
        if (shown[k] != nullptr)
            EXPECT_EQ(proxy->getDisplayName(), shown[k]);
    }

    // One LFO, builtIn, driving the frequency proxy twice (1.0 and 0.5); the LFO proxies are its own
    // rate, amount, skew and phase.
    auto lfo = r->getOrCreateModFor(AutoMod::LFO, r->getMidiParam(R::firstFilterIndex + 2));
    ASSERT_NE(lfo, nullptr);
    EXPECT_TRUE(lfo->builtIn);
    auto* wave = dynamic_cast<WaveGenMod*>(lfo.get());
    ASSERT_NE(wave, nullptr);
    // The four proxies from offset 7 on must be the generator's own parameters, again compared by
    // pointer, so a change on either side is the same change.
    EXPECT_EQ(r->getMidiParam(R::firstFilterIndex + 7)->getParam(), wave->freqParam->getParam());
    EXPECT_EQ(r->getMidiParam(R::firstFilterIndex + 8)->getParam(), wave->ampParam->getParam());
    EXPECT_EQ(r->getMidiParam(R::firstFilterIndex + 9)->getParam(), wave->skewParam->getParam());
    EXPECT_EQ(r->getMidiParam(R::firstFilterIndex + 10)->getParam(), wave->phaseParam->getParam());
    EXPECT_EQ(r->getMidiParam(R::firstFilterIndex + 8)->getValue(), 0.0f);
    EXPECT_NEAR(r->getMidiParam(R::firstFilterIndex + 9)->getValue(), 0.5f, 1e-6f);
    int linksToFreq = 0;
    // Both links point to the same parameter, so they are counted rather than looked up. Finding
    // the first one would not tell one link from two.
    for (const auto& link : lfo->getLinks())
        if (link.param.get() == r->getMidiParam(R::firstFilterIndex + 2))
            ++linksToFreq;
    EXPECT_EQ(linksToFreq, 2);
}

// Until a registered control changes, the library's defaults run; "Mix" and "PreDelay" never resend.
TEST(ReverbProcessor, ParameterSetsReachTheReverberatorAtTheNextBlock)
{
    auto r = makePrepared<R>(48000.0);
    auto block = sine(2, 512, 440.0, 48000.0);
    // This first block runs with no control touched, so the values read next are the defaults of
    // juce::Reverb::Parameters.
    runThrough(*r, block, 512);
    EXPECT_FLOAT_EQ(r->getAppliedParameters().wetLevel, 0.33f);
    EXPECT_FLOAT_EQ(r->getAppliedParameters().dryLevel, 0.4f);

    r->getMidiParam(R::mixIndex)->setValue(0.3f);
    r->getMidiParam(R::preDelayIndex)->setValue(0.3f);
    runThrough(*r, block, 512);
    EXPECT_FLOAT_EQ(r->getAppliedParameters().wetLevel, 0.33f);

    // Offset 3 is the filter's "Q" proxy. Moving it is enough to send a full parameter set, after
    // which the reverberator gives wet signal alone, with dry at 0, and the size of 50 % arrives
    // as 0.5.
    r->getMidiParam(R::firstFilterIndex + 3)->setValue(0.7f);
    runThrough(*r, block, 512);
    EXPECT_FLOAT_EQ(r->getAppliedParameters().wetLevel, 1.0f);
    EXPECT_FLOAT_EQ(r->getAppliedParameters().dryLevel, 0.0f);
    EXPECT_FLOAT_EQ(r->getAppliedParameters().roomSize, 0.5f);

    // Three controls change before a single block, and that block must deliver them together.
    // Percentages arrive divided by 100, so 90 becomes 0.9.
    setPlain(*r, R::sizeIndex, 90.0f);
    setPlain(*r, R::widthIndex, 20.0f);
    r->getMidiParam(R::freezeIndex)->setValue(1.0f);
    runThrough(*r, block, 512);
    EXPECT_NEAR(r->getAppliedParameters().roomSize, 0.9f, 1e-5f);
    EXPECT_NEAR(r->getAppliedParameters().width, 0.2f, 1e-5f);
    EXPECT_FLOAT_EQ(r->getAppliedParameters().freezeMode, 1.0f);
}

// The combs keep their 44.1 kHz lengths (1116..1617 samples) at every rate.
TEST(ReverbProcessor, DecayLiesBetweenTheShortestAndLongestCombs)
{
    const double rate = 48000.0;
    for (float size : {25.0f, 50.0f, 90.0f})
    {
        auto r = plainReverb(rate, size, 0.0f);
        // Nine seconds cover the slowest case: size 90 gives g = 0.952 and about 4.7 s for the
        // longest comb, so its tail has fallen by more than 110 dB at the cut and does not disturb
        // the fit.
        const auto h = wetImpulseResponse(*r, (int) (rate * 9.0));
        const double t60 = t60Of(h, rate);
        EXPECT_GT(t60, combT60(1116, size, rate)) << size;
        EXPECT_LT(t60, combT60(1617, size, rate)) << size;
    }
}

TEST(ReverbProcessor, DecayTimesScaleWithTheRate)
{
    // With comb lengths fixed in samples, the decay time shrinks as the rate grows: 96 kHz should
    // give 44100 / 96000, about 0.46, of the time measured at 44.1 kHz. The tolerance is 5 % of
    // that expected time.
    auto measure = [](double rate)
    {
        auto r = plainReverb(rate, 50.0f, 0.0f);
        return t60Of(wetImpulseResponse(*r, (int) (rate * 4.0)), rate);
    };
    const double at44 = measure(44100.0);
    for (double rate : {48000.0, 96000.0})
        EXPECT_NEAR(measure(rate), at44 * 44100.0 / rate, 0.05 * at44 * 44100.0 / rate) << rate;
}

TEST(ReverbProcessor, FreezeHoldsTheEnergyAndDampingShortensTheHighs)
{
    const double rate = 48000.0;
    {
        auto r = plainReverb(rate, 50.0f, 50.0f);
        // The fixed seed makes the noise, and so the measured levels, the same on each run.
        juce::Random random(3);
        juce::AudioBuffer<float> noise(2, 24000);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 24000; ++i)
                noise.setSample(ch, i, random.nextFloat() - 0.5f);
        runThrough(*r, noise, 512);
        // Freeze comes after half a second of noise, because it holds what is already in the
        // combs. Frozen before the noise, there would be nothing to hold.
        r->getMidiParam(R::freezeIndex)->setValue(1.0f);
        r->getMidiParam(R::mixIndex)->setValue(1.0f);
        juce::AudioBuffer<float> silence(2, (int) rate * 3);
        silence.clear();
        auto out = runThrough(*r, silence, 512);
        const int window = 4800;
        // The first half second after freezing is skipped. From there 20 windows of 0.1 s cover
        // two seconds, each held to within 1 dB of the first.
        const double first = rms(out.getReadPointer(0, 24000), window);
        for (int start = 24000; start + window <= 24000 + 96000; start += window)
            EXPECT_NEAR(dB(rms(out.getReadPointer(0, start), window) / first), 0.0, 1.0) << start;
    }

    // Energy of the 8 kHz octave 0.3..0.6 s into the response, damped against undamped.
    auto lateHighs = [rate](float damping)
    {
        auto r = plainReverb(rate, 70.0f, damping);
        auto h = wetImpulseResponse(*r, (int) rate);
        juce::IIRFilter band;
        band.setCoefficients(juce::IIRCoefficients::makeBandPass(rate, 8000.0, 1.414));
        std::vector<float> x(h.begin(), h.end());
        band.processSamples(x.data(), (int) x.size());
        // Skips 0.3 s and measures the next 0.3 s, when the sound has passed the damped loops many
        // times. The limit of -6 dB below means less than half the undamped amplitude.
        return rms(x.data() + (int) (0.3 * rate), (int) (0.3 * rate));
    };
    EXPECT_LT(dB(lateHighs(80.0f) / lateHighs(0.0f)), -6.0);
}

TEST(ReverbProcessor, PreDelayShiftsTheWetResponse)
{
    const double rate = 48000.0;
    auto direct = plainReverb(rate, 50.0f, 50.0f, 0.0f);
    auto delayed = plainReverb(rate, 50.0f, 50.0f, 200.0f);
    // The ring holds half a second at 48 kHz, more than the 200 ms the control can ask for.
    EXPECT_EQ(delayed->getRingLength(), 24000);
    const auto h0 = wetImpulseResponse(*direct, 20000);
    const auto h1 = wetImpulseResponse(*delayed, 20000);
    // 200 ms at 48 kHz are 9600 samples, during which the wet part must stay empty.
    for (int i = 0; i < 9600; ++i)
        ASSERT_NEAR(h1[(size_t) i], 0.0, 1e-9) << i;
    // From there on the delayed response must repeat the direct one sample for sample, so the
    // pre-delay moves the sound without colouring it.
    for (int i = 0; i < 20000 - 9600; ++i)
        ASSERT_NEAR(h1[(size_t) i + 9600], h0[(size_t) i], 1e-6) << i;
}

TEST(ReverbProcessor, MixZeroAddsNothingAndHouseChecks)
{
    const double rate = 48000.0;
    auto r = makePrepared<R>(rate);
    r->getMidiParam(R::mixIndex)->setValue(0.0f);
    juce::AudioBuffer<float> warm(2, 4800);
    warm.clear();
    // Runs 0.1 s of silence after the mix change, so that the comparison starts with the new value
    // settled and an empty reverberator.
    runThrough(*r, warm, 512);
    const auto in = sine(2, 9600, 300.0, rate);
    auto out = runThrough(*r, in, 512);
    for (int i = 0; i < 9600; ++i)
        ASSERT_NEAR(out.getSample(0, i), in.getSample(0, i), 1e-6f) << i;

    for (int channels : {1, 2})
    {
        auto fx = makePrepared<R>(rate, 512, channels == 2);
        juce::AudioBuffer<float> silence(channels, 9600);
        silence.clear();
        EXPECT_LT(peakOf(runThrough(*fx, silence, 512), 0, 9600), 1.0e-7);
        auto bad = sine(channels, 2048, 440.0, rate);
        // One bad sample in one channel. A feedback loop that took it in would circulate it for
        // good, so the next run must be both finite and audible. Checking only for finite output
        // would let a muted effect pass.
        bad.setSample(0, 7, std::numeric_limits<float>::quiet_NaN());
        runThrough(*fx, bad, 512);
        auto after = runThrough(*fx, sine(channels, 48000, 440.0, rate), 512);
        EXPECT_TRUE(allFinite(after)) << channels;
        EXPECT_GT(rms(after.getReadPointer(0, 24000), 24000), 0.1) << channels;
    }

    // A block longer than the ring (half a second) runs in pieces.
    auto big = makePrepared<R>(rate, 512);
    // 30000 samples exceed both the 24000-sample ring and the 512 samples promised to the prepare
    // call, so the block goes in directly rather than through the block-wise helper.
    auto longBlock = sine(2, 30000, 440.0, rate);
    juce::MidiBuffer midi;
    big->processBlock(longBlock, midi);
    EXPECT_TRUE(allFinite(longBlock));
}

TEST(ReverbProcessor, SceneKeepsTheFilterState)
{
    auto r = makePrepared<R>(48000.0);
    r->filter.setTopology((FilterTopologyType) 2);
    setPlain(*r, R::sizeIndex, 77.0f);
    auto copy = roundTrip(*r);
    auto* back = dynamic_cast<R*>(copy.get());
    ASSERT_NE(back, nullptr);
    EXPECT_NEAR(back->getMidiParam(R::sizeIndex)->getParamValue(), 77.0f, 0.01f);
    // Both filters save into fresh trees, and the topology is compared as saved text, which shows
    // that the choice survived the round trip.
    juce::ValueTree a("a"), b("b");
    r->filter.saveScene(a);
    back->filter.saveScene(b);
    EXPECT_EQ(a.getProperty("topology").toString(), b.getProperty("topology").toString());
    // The restored state reaches the reverberator without any control being touched.
    back->prepareToPlay(48000.0, 512);
    auto block = sine(2, 512, 440.0, 48000.0);
    runThrough(*back, block, 512);
    EXPECT_NEAR(back->getAppliedParameters().roomSize, 0.77f, 1e-4f);
}
