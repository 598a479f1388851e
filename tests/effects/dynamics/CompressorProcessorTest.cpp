/*
 * Checks the compressor from its parameter table and static gain law through to processed audio,
 * timing, latency, routing, meters, recovery and saved scenes. The usual path is to build a
 * processor, set parameters in plain units, push a generated signal through it in place, then
 * compare late samples or the envelope with a number worked out from the gain law. Gain amounts
 * count reduction as positive decibels, so the expected output gain is the negated amount. Long
 * constant signals come first because detector, ramps and delay keep state between runs, and a
 * reading taken too early would still show the previous level.
 */
#include "DynamicsTestSupport.h"

#include "framework/InternalPluginFactory.h"
#include "parameters/AudioThread.h"

#include <gtest/gtest.h>
#include <cmath>
#include <thread>

using namespace dyntest;
using C = CompressorProcessor;

namespace
{
// Peak detection on a constant level gives the static curve exactly once settled.
std::unique_ptr<C> makePeakCompressor()
{
    // The parameter starts at 0, which is RMS detection, so peak detection has to be switched on
    // here.
    auto comp = makeEmbedded<C>();
    comp->getMidiParam(C::usePeakIndex)->updateValue(1.0f);
    return comp;
}

// The measured gain in dB of a constant level after settling (last sample).
float settledGainDb(C& comp, float levelDb, int channels = 2)
{
    // Decibels to linear amplitude, so -20 dB becomes 0.1.
    const float x = std::pow(10.0f, levelDb / 20.0f);
    // One second of signal is many times the initial 1 ms attack and 50 ms release, so the last
    // sample no longer depends on what the same compressor processed before.
    auto signal = filled(channels, (int) rate, [x](int, int)
                         { return x; });
    // The run overwrites the signal with the output, so x has to be kept apart for the division
    // below.
    run(comp, signal);
    return db(signal.getSample(0, signal.getNumSamples() - 1) / x);
}
} // namespace

TEST(Compressor, ParameterTable)
{
    C comp;
    EXPECT_EQ(comp.getName(), "Compressor");
    EXPECT_EQ(comp.INTERNAL_PLUGIN_TYPE, 40);
    ASSERT_EQ(comp.getNumParams(), C::numParams);
    struct Row
    {
        const char* shown;
        float start, end, initial;
        // The reset default can differ from the starting value: the threshold starts at -15 but
        // resets to -12, and the attack starts at 1 and resets to 5.
        float resetDefault; // NaN: not checked
    };
    // NaN works as the marker because it can't collide with a real default; it needs isnan below,
    // since NaN compares unequal even to itself.
    const float any = std::numeric_limits<float>::quiet_NaN();
    // The row position is the parameter index, so a new or moved parameter needs its row at the
    // same place. Shown names can't serve as keys: "Auto" stands at both 10 and 14.
    const Row rows[] = {
        {"Enabled", 0, 1, 1, any},
        {"Mix", 0, 100, 100, any},
        {"Pre", 0, 20, 0, any},
        {"Threshold", -60, 0, -15, -12},
        {"Ratio", 0.1f, 1, 0.5f, any},
        {"Attack", 0.01f, 400, 1, 5},
        {"Release", 0.1f, 5000, 50, 100},
        {"Knee", 0, 1, 0.5f, 0.5f},
        {"Lookahead", 0, 10, 0, any},
        {"Post", -80, 24, 0, 0},
        {"Auto", 0, 1, 0, 0},
        {"Sidechain", 0, 1, 0, 0},
        {"Mid Side Mode", 0, 4, 0, 0},
        {"Stereo Link", 0, 100, 0, 0},
        {"Auto", 0, 1, 0, 0},
        {"Peak", 0, 1, 0, 1},
        {"Soft Clip", 0, 100, 0, 0},
        {"Saturation", 0, 100, 0, 0},
        {"TanH Saturation", 0, 100, 0, 0},
        {"Enable EQ", 0, 1, 0, any},
    };
    for (int i = 0; i < C::numParams; ++i)
    {
        auto* p = comp.getMidiParam(i);
        const auto& r = rows[i];
        EXPECT_EQ(p->getDisplayName(), r.shown) << i;
        const auto range = p->getNormalisableRange();
        EXPECT_NEAR(range.start, r.start, 1e-4f) << i;
        EXPECT_NEAR(range.end, r.end, 1e-3f) << i;
        EXPECT_NEAR(p->getParamValue(), r.initial, 1e-3f) << i;
        // The default is stored as a 0 to 1 proportion and goes through the range, skew included,
        // before it can be compared in plain units.
        if (!std::isnan(r.resetDefault))
            EXPECT_NEAR(range.convertFrom0to1(p->getDefaultValue()), r.resetDefault, 1e-3f) << i;
    }
    // The attack's skew, the release's and post gain's mid points.
    EXPECT_NEAR(comp.getMidiParam(C::releaseIndex)->getNormalisableRange().convertFrom0to1(0.5f), 500.0f, 0.5f);
    // The range runs from -80 to 24, so an unskewed middle would be -28 dB; the skew puts 0 dB at
    // the centre of the control.
    EXPECT_NEAR(comp.getMidiParam(C::postGainIndex)->getNormalisableRange().convertFrom0to1(0.5f), 0.0f, 1e-3f);
    // JUCE raises the proportion to 1 / skew, here the tenth power, so half travel gives about
    // 0.01 + 400 / 1024 = 0.4 ms and short attacks get most of the travel.
    EXPECT_NEAR(comp.getMidiParam(C::attackIndex)->getNormalisableRange().skew, 0.1, 1e-6);
    // Switches toggle; the unused saturation controls are disabled.
    for (int i : {C::autoMakeupIndex, C::sidechainIndex, C::autoReleaseIndex, C::usePeakIndex})
        EXPECT_EQ(comp.getMidiParam(i)->getButtonMode(), 1) << i;
    EXPECT_TRUE(comp.getMidiParam(C::sidechainIndex)->altOffColour);
    for (int i : {C::softClipIndex, C::saturationIndex, C::tanhSaturationIndex})
        EXPECT_FALSE(comp.getMidiParam(i)->isEnabled()) << i;
    // 0, 1 and 19 share their values with the base and the detector equaliser.
    EXPECT_EQ(comp.getMidiParam(C::enabledIndex)->getParam(), comp.enabledParam.getParam());
    // These compare the addresses of the parameter objects, not their values: two equal but
    // separate objects would drift apart after the first change.
    EXPECT_EQ(comp.getMidiParam(C::mixIndex)->getParam(), comp.mixParam.getParam());
    EXPECT_EQ(comp.getMidiParam(C::enableEqIndex)->getParam(), comp.detectorEQ.enabledParam.getParam());
    // 19 is saved apart from 0: a scene keeps one child per identifier.
    EXPECT_EQ(comp.getMidiParam(C::enabledIndex)->getId(), "intPlugEnabled");
    EXPECT_EQ(comp.getMidiParam(C::enableEqIndex)->getId(), "EnableEQ");
    EXPECT_EQ(comp.getMidiParam(C::enableEqIndex)->getName(100), "Enable EQ");
    // Two main inputs plus two for the sidechain; the output stays stereo.
    EXPECT_EQ(comp.getTotalNumInputChannels(), 4);
    EXPECT_EQ(comp.getTotalNumOutputChannels(), 2);
}

TEST(Compressor, FactoryMakesBothDynamicsEffects)
{
    // The number has to agree with INTERNAL_PLUGIN_TYPE, which the parameter table test pins to
    // 40.
    auto comp = createInternalPlugin(40);
    ASSERT_NE(comp, nullptr);
    EXPECT_EQ(comp->getName(), "Compressor");
    auto multi = createInternalPlugin(3);
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->getName(), "Multiband Compressor");
}

TEST(Compressor, GainLawTable)
{
    C comp; // Threshold -15, Ratio 0.5, Knee 0.5 (12 dB)
    struct Row
    {
        int mode;
        float levelDb, amount;
    };
    // The knee reaches 12 dB to each side of the threshold. Inside it mode 0 gives S (L - T +
    // 12)^2 / 48: at -10 dB that is 0.5 x 17^2 / 48 = 3.0104, and at the threshold 0.5 x 144 / 48
    // = 1.5. From -3 dB up the straight law S (L - T) takes over, and both agree there on 6, so
    // the curve has no step. Mode 1 mirrors this below the threshold with a negative sign, which
    // means gain is added.
    const Row rows[] = {
        {0, 0, 7.5f},
        {0, -3, 6},
        {0, -10, 3.0104f},
        {0, -15, 1.5f},
        {0, -20, 0.5104f},
        {0, -27, 0},
        {0, -60, 0},
        {1, -10, -0.5104f},
        {1, -15, -1.5f},
        {1, -20, -3.0104f},
        {1, -27, -6},
        {1, -40, -12.5f},
        {1, 0, 0},
        // Expansion: S (T - L) below (mode 2) or above (mode 3) the threshold, blended in the knee.
        {2, -40, 12.5f},
        {2, -27, 6},
        {2, 0, 0},
        {3, 0, -7.5f},
        {3, -3, -6},
        {3, -40, 0},
    };
    for (const auto& r : rows)
    {
        comp.setMode((C::CompressorMode) r.mode);
        // The function takes a linear amplitude while the table is in decibels. The tolerance
        // covers the rounding of the table's figures.
        EXPECT_NEAR(comp.getGainTargetFor(std::pow(10.0f, r.levelDb / 20.0f)), r.amount, 2e-3f) << "mode " << r.mode << " at " << r.levelDb;
    }
    // The last row left mode 3, which would give -7.5 at this level, so a result of 0 shows that
    // an unknown mode asks for no gain change.
    comp.setMode((C::CompressorMode) 7);
    EXPECT_EQ(comp.getGainTargetFor(1.0f), 0.0f);

    // Levels at or below 0 count as -100 dB; at T = -60 modes 1 and 2 give them the full amount.
    setPlain(comp, C::thresholdIndex, -60.0f);
    setPlain(comp, C::kneeIndex, 0.0f);
    comp.setMode(C::compressUp);
    // The floor of -100 dB keeps the logarithm of zero out of the law: 40 dB below the threshold
    // at ratio 0.5 gives -20. Without a floor the amount would be infinite.
    EXPECT_NEAR(comp.getGainTargetFor(0.0f), 0.5f * (-100.0f + 60.0f), 1e-4f);
    EXPECT_NEAR(comp.getGainTargetFor(-1.0f), -20.0f, 1e-4f);
    comp.setMode(C::expandDown);
    EXPECT_NEAR(comp.getGainTargetFor(0.0f), 20.0f, 1e-4f);

    // Knee limits: 0 is hard; 0.1 dB never blends.
    comp.setMode(C::compressDown);
    // The level tested next lies only 0.05 dB under the threshold, so a knee of any real width
    // would already show a small amount there.
    setPlain(comp, C::thresholdIndex, -20.0f);
    EXPECT_EQ(comp.getGainTargetFor(std::pow(10.0f, -20.05f / 20.0f)), 0.0f);
    // The straight law gives 0.5 x 0.05 = 0.025. A blend reaching 0.1 dB to each side would give
    // 0.5 x 0.15^2 / 0.4 = 0.028, which the tolerance rejects.
    EXPECT_NEAR(comp.getGainTargetFast(-19.95f, -20.0f, 0.5f, 0.1f, -20.1f, -19.95f), 0.5f * 0.05f, 1e-6f);
    // Ratio 1 holds every level above the knee at the threshold.
    setPlain(comp, C::ratioIndex, 1.0f);
    // With ratio 1 the reduction equals the whole overshoot: at -10 dB it is 10 dB, which leaves
    // -20.
    for (float L : {-19.0f, -10.0f, 0.0f})
        EXPECT_NEAR(L - comp.getGainTargetFor(std::pow(10.0f, L / 20.0f)), -20.0f, 1e-3f);
    // (1 - normalised threshold) x ratio.
    EXPECT_NEAR(comp.getSaturationGain(), (1.0 - 40.0 / 60.0) * 1.0, 1e-4);
}

TEST(Compressor, StaticCurveThroughTheRoad)
{
    auto comp = makePeakCompressor();
    // The levels lie below, on the edges of, inside and above the knee, which spans -27 to -3 dB.
    // One compressor serves them all, so each measurement also has to settle from the one before.
    for (float L : {-40.0f, -27.0f, -20.0f, -15.0f, -10.0f, -3.0f, 0.0f})
    {
        const float expected = -comp->getGainTargetFor(std::pow(10.0f, L / 20.0f));
        EXPECT_NEAR(settledGainDb(*comp, L), expected, 0.1f) << L;
    }
    // Hard knee: 2:1 and 4:1 above the threshold.
    setPlain(*comp, C::kneeIndex, 0.0f);
    // The ratio value is the share of the overshoot that is removed, so the remaining slope is 1 -
    // S: 0.5 is 2:1 and 0.75 is 4:1. At -5 dB with 0.75 the output is -15 + 0.25 x 10 = -12.5 dB.
    for (float S : {0.5f, 0.75f})
    {
        setPlain(*comp, C::ratioIndex, S);
        for (float L : {-10.0f, -5.0f, 0.0f})
            EXPECT_NEAR(L + settledGainDb(*comp, L), -15.0f + (1.0f - S) * (L + 15.0f), 0.1f) << S << " " << L;
    }
}

TEST(Compressor, AttackAndReleaseTimes)
{
    auto comp = makePeakCompressor();
    setPlain(*comp, C::attackIndex, 10.0f);   // 480 samples
    setPlain(*comp, C::releaseIndex, 100.0f); // 4800 samples
    const float a = 0.1f, b = 1.0f;
    auto steady = filled(2, 48000, [a](int, int)
                         { return a; });
    // The envelope has to rest on the lower level first, because the attack formula below takes it
    // as the exact starting point.
    run(*comp, steady, 480);
    EXPECT_NEAR(comp->getEnvelope(0), a, 1e-4f);

    auto up = filled(2, 480, [b](int, int)
                     { return b; });
    run(*comp, up, 480);
    // After one time constant 63 % of the step is done: 0.1 + 0.9 x 0.632 = 0.669.
    EXPECT_NEAR(comp->getEnvelope(0), a + (b - a) * (1.0f - std::exp(-1.0f)), 2e-3f);

    auto hold = filled(2, 48000, [b](int, int)
                       { return b; });
    run(*comp, hold, 480);
    // The window's peak holds for its 1 ms (48 samples) before the release begins.
    // (It has left the window after the third 16-sample chunk.)
    auto down = filled(2, 4800 + 48, [a](int, int)
                       { return a; });
    run(*comp, down, 4848);
    // Two 16-sample chunks pass with the old peak still in the window, so only 4848 - 32 = 4816
    // samples of release have run, and the envelope should be near 0.430.
    EXPECT_NEAR(comp->getEnvelope(0), a + (b - a) * std::exp(-(4848.0f - 32.0f) / 4800.0f), 1e-3f);
    // A plain single time constant would give 0.431; the looser tolerance lets the chunk offset
    // pass.
    EXPECT_NEAR(comp->getEnvelope(0), a + (b - a) * std::exp(-1.0f), 3e-3f);

    // Auto release on a square wave (crest factor 1): 20 ms.
    comp->getMidiParam(C::autoReleaseIndex)->updateValue(1.0f);
    // The sign flips every 48 samples while the magnitude stays constant, so peak and RMS are
    // equal.
    auto square = [](float level)
    { return [level](int, int i)
      { return ((i / 48) & 1) ? -level : level; }; };
    auto loud = filled(2, 48000, square(b));
    run(*comp, loud, 480);
    auto quiet = filled(2, 960 + 48, square(a));
    run(*comp, quiet, 1008);
    // At 20 ms the constant is 960 samples and the result is about 0.426. The manual 100 ms
    // release, still set, would leave the envelope near 0.83, so the two can't be confused.
    EXPECT_NEAR(comp->getEnvelope(0), a + (b - a) * std::exp(-(1008.0f - 32.0f) / 960.0f), 1e-3f);
}

TEST(Compressor, RmsReadsThreeDecibelsBelowPeakOnASine)
{
    auto measure = [](bool peak)
    {
        auto comp = makeEmbedded<C>();
        comp->getMidiParam(C::usePeakIndex)->updateValue(peak ? 1.0f : 0.0f);
        // A 1 kHz sine at 48 kHz has 48 samples per cycle, so a sample falls exactly on the crest
        // and the peak reading can reach 0.5.
        auto sine = filled(2, 24000, [](int, int i)
                           { return 0.5f * (float) std::sin(juce::MathConstants<double>::twoPi * 1000.0 * i / rate); });
        run(*comp, sine);
        return db(comp->getEnvelope(0));
    };
    // The RMS value of a sine is its peak divided by the square root of 2, which is 3.01 dB lower.
    EXPECT_NEAR(measure(true) - measure(false), 3.01f, 0.1f);
    EXPECT_NEAR(measure(true), db(0.5f), 0.05f);
}

TEST(Compressor, LookaheadDelayAndLatency)
{
    struct Case
    {
        bool master;
        float lookaheadMs;
        int expectedLatency, earliest, latest;
    };
    // 10 ms at 48 kHz is 480 samples, which moves the impulse from 100 to 580. The master form may
    // place its peak up to 6 samples later, so it gets a range and no exact height.
    const Case cases[] = {{false, 0.0f, 0, 100, 100}, {false, 10.0f, 480, 580, 580}, {true, 10.0f, 480, 580, 586}};
    for (const auto& c : cases)
    {
        auto comp = c.master ? makeMaster<C>() : makeEmbedded<C>();
        // With a hard knee at 0 dB the impulse of 0.5 stays under the threshold, so the output
        // differs from the input by the delay alone and its height can be compared.
        setPlain(*comp, C::kneeIndex, 0.0f);
        setPlain(*comp, C::thresholdIndex, 0.0f);
        setPlain(*comp, C::lookaheadIndex, c.lookaheadMs);
        comp->prepareToPlay(rate, blockSize);
        EXPECT_EQ(comp->getLatencySamples(), c.expectedLatency) << c.master;
        auto impulse = filled(2, 4096, [](int, int i)
                              { return i == 100 ? 0.5f : 0.0f; });
        run(*comp, impulse);
        int peakAt = 0;
        for (int i = 0; i < impulse.getNumSamples(); ++i)
            if (std::abs(impulse.getSample(0, i)) > std::abs(impulse.getSample(0, peakAt)))
                peakAt = i;
        EXPECT_GE(peakAt, c.earliest) << c.master << " " << c.lookaheadMs;
        EXPECT_LE(peakAt, c.latest) << c.master << " " << c.lookaheadMs;
        if (!c.master)
            EXPECT_FLOAT_EQ(impulse.getSample(0, peakAt), 0.5f);
    }
    // A change on an audio thread is reported from the message thread.
    {
        auto comp = makeEmbedded<C>();
        // The thread marks itself as an audio thread before it touches the parameter, and joining
        // it makes sure the change is complete before the checks.
        std::thread host([&]
                         {
            AudioThread::markCurrent();
            setPlain(*comp, C::lookaheadIndex, 5.0f); });
        host.join();
        // The message loop has not been pumped yet, so the old latency must still stand; 5 ms
        // turns into 240 samples once it has.
        EXPECT_EQ(comp->getLatencySamples(), 0);
        EXPECT_TRUE(pumpUntil([&]
                              { return comp->getLatencySamples() == 240; }));
    }
    // Before the first preparation nothing is reported.
    C fresh;
    setPlain(fresh, C::lookaheadIndex, 10.0f);
    EXPECT_EQ(fresh.getLatencySamples(), 0);
}

TEST(Compressor, SidechainStereoLinkAndMidSideRoutes)
{
    // Sidechain on, four channels: channels 2 and 3 drive the gains of 0 and 1.
    {
        // The main pair sits at -40 dB, below the knee, so by its own level it would pass
        // unchanged. A reduction of 7.5 dB can come only from the full-scale sidechain pair.
        auto comp = makePeakCompressor();
        comp->getMidiParam(C::sidechainIndex)->updateValue(1.0f);
        juce::AudioProcessor::BusesLayout layout = comp->getBusesLayout();
        EXPECT_TRUE(comp->isBusesLayoutSupported(layout));
        EXPECT_EQ(layout.inputBuses.size(), 2);
        auto block = filled(4, 48000, [](int ch, int)
                            { return ch < 2 ? 0.01f : 1.0f; });
        run(*comp, block);
        EXPECT_NEAR(db(block.getSample(0, 47999) / 0.01f), -comp->getGainTargetFor(1.0f), 0.1f);
        // Two channels: the sidechain switch does nothing.
        auto two = filled(2, 48000, [](int, int)
                          { return 0.01f; });
        // The same compressor still holds the reduction from the loud sidechain, and one second
        // gives it time to release back to unity.
        run(*comp, two);
        EXPECT_NEAR(two.getSample(0, 47999), 0.01f, 1e-4f);
    }
    // Link 0: each channel by its own level; link 100 %: both by the same gain.
    for (float link : {0.0f, 100.0f})
    {
        auto comp = makePeakCompressor();
        setPlain(*comp, C::stereoLinkIndex, link);
        auto block = filled(2, 48000, [](int ch, int)
                            { return ch == 0 ? 1.0f : 0.01f; });
        run(*comp, block);
        // Each output is divided by its own input level, so the two gains can be compared although
        // the channels differ by 40 dB.
        const float g0 = block.getSample(0, 47999) / 1.0f, g1 = block.getSample(1, 47999) / 0.01f;
        if (link == 0.0f)
        {
            EXPECT_NEAR(db(g0), -comp->getGainTargetFor(1.0f), 0.1f);
            EXPECT_NEAR(g1, 1.0f, 1e-4f);
        }
        else
            EXPECT_NEAR(g0, g1, 1e-5f);
    }
    // Mid/side: mid by its own detector, side passes; both off: delayed input only.
    struct Route
    {
        // 0 selects the mid detector, 1 the side detector and 2 leaves that part uncompressed. A
        // part can also follow the other one's detector, as in the last route, where the loud mid
        // turns down the side.
        int midBy, sideBy;
        bool midCompressed, sideCompressed;
    };
    for (const Route r : {Route{0, 2, true, false}, Route{2, 2, false, false}, Route{2, 1, false, false}, Route{1, 0, false, true}})
    {
        auto comp = makePeakCompressor();
        comp->useMidSideMode = true;
        comp->midCompBy = r.midBy;
        comp->sideCompBy = r.sideBy;
        // Loud mid (0.9), quiet side (0.01).
        auto block = filled(2, 48000, [](int ch, int)
                            { return ch == 0 ? 0.89f : 0.91f; });
        run(*comp, block);
        const float l = block.getSample(0, 47999), rr = block.getSample(1, 47999);
        // This undoes the stereo signal: 0.89 and 0.91 give mid 0.9 and side 0.01.
        const float mid = 0.5f * (l + rr), side = 0.5f * (rr - l);
        const float midGain = mid / 0.9f, sideGain = side / 0.01f;
        // 0.9 is -0.92 dB, above the knee, so the reduction is 0.5 x 14.08 = 7.04 dB and the gain
        // about 0.44.
        const float loud = std::pow(10.0f, -comp->getGainTargetFor(0.9f) / 20.0f);
        EXPECT_NEAR(midGain, r.midCompressed ? loud : 1.0f, 2e-3f) << r.midBy << r.sideBy;
        // Dividing by 0.01 magnifies an error in the samples a hundredfold, hence the wider
        // tolerance than for the mid.
        EXPECT_NEAR(sideGain, r.sideCompressed ? loud : 1.0f, 2e-2f) << r.midBy << r.sideBy;
    }
}

TEST(Compressor, UpwardModeMetersMakeupAndAudition)
{
    HostTransport host;
    auto comp = makeMaster<C>();
    comp->setPlayHead(&host);
    comp->setMode(C::compressUp);
    comp->getMidiParam(C::usePeakIndex)->updateValue(1.0f);
    auto quiet = filled(2, 48000, [](int, int)
                        { return 0.001f; }); // -60 dB
    run(*comp, quiet);
    EXPECT_GT(comp->getGainMeter(), 1.0f);
    // The gain queue carries positive dB values.
    float last = 0.0f;
    int n = comp->gainDbQueue->getNumReady();
    ASSERT_GT(n, 0);
    std::vector<float> values((size_t) n);
    comp->gainDbQueue->readFrom(values.data(), n);
    last = values.back();
    // At -60 dB, 45 dB under the threshold, upward compression adds 0.5 x 45 = 22.5 dB once
    // settled. The newest value is taken because the first ones still belong to the attack.
    EXPECT_GT(last, 10.0f);
    EXPECT_LE(last, 60.0f);
    EXPECT_GT(comp->historyInQueue->getNumReady(), 0);

    // Stopped: the history and the dB meters stay quiet; the linear queues still run.
    host.playing = false;
    // Emptying the queues first makes the later counts show only what the stopped run wrote.
    for (auto* q : {comp->historyInQueue.get(), comp->gainDbQueue.get(), comp->detectorLevelQueue.get()})
        q->fifo.reset();
    run(*comp, quiet);
    EXPECT_EQ(comp->historyInQueue->getNumReady(), 0);
    EXPECT_EQ(comp->gainDbQueue->getNumReady(), 0);
    EXPECT_GT(comp->detectorLevelQueue->getNumReady(), 0);

    // Auto makeup on silence keeps its target.
    auto embedded = makePeakCompressor();
    embedded->getMidiParam(C::autoMakeupIndex)->updateValue(1.0f);
    auto loud = filled(2, 48000, [](int, int)
                       { return 1.0f; });
    run(*embedded, loud);
    const float target = embedded->getMakeupTarget();
    // The makeup restores half of the reduction in decibels: 7.5 dB is a gain of 0.42, and the
    // square root of its inverse is 1.54, or 3.75 dB.
    EXPECT_NEAR(target, std::sqrt(1.0f / std::pow(10.0f, -embedded->getGainTargetFor(1.0f) / 20.0f)), 1e-3f);
    juce::AudioBuffer<float> silence(2, 4800);
    silence.clear();
    run(*embedded, silence);
    // The comparison is exact on purpose: silence must leave the target untouched rather than let
    // it creep towards unity.
    EXPECT_EQ(embedded->getMakeupTarget(), target);

    // Audition: the output is the detector signal.
    embedded->audition = true;
    auto probe = filled(2, 512, [](int ch, int)
                        { return ch == 0 ? 0.2f : 0.4f; });
    run(*embedded, probe);
    // Auto makeup is still on with a target of about 1.54, so an output equal to the input shows
    // that audition goes around the gain.
    EXPECT_FLOAT_EQ(probe.getSample(0, 100), 0.2f);
    EXPECT_FLOAT_EQ(probe.getSample(1, 100), 0.4f);
}

TEST(Compressor, MeterPeriodsAndMeasureUnits)
{
    auto comp = makeEmbedded<C>(44100.0);
    comp->meterRate = 2000.0f; // 22.05 samples: period 22
    for (auto* q : {comp->detectorLevelQueue.get()})
        q->fifo.reset();
    // 440 samples are exactly 20 periods of 22, so the expected count is 40 with no partial period
    // to consider.
    auto block = filled(2, 440, [](int, int)
                        { return 0.5f; });
    run(*comp, block);
    // The linear queues take a value at ticks 0 and 20 of each 22-sample period.
    EXPECT_EQ(comp->detectorLevelQueue->getNumReady(), 2 * 440 / 22);

    // 0.25 measure at 120 BPM in 4/4 is 500 ms; tempo 0 counts as 120.
    auto* attack = comp->getMidiParam(C::attackIndex);
    // The unit has to change before the value is set, as 0.25 would otherwise be taken as
    // milliseconds.
    ASSERT_TRUE(attack->setBeatQuant(3));
    ASSERT_EQ(attack->getUnits(), "meas");
    attack->setParamValue(0.25f);
    ASSERT_NEAR(attack->getParamValue(), 0.25f, 1e-6f);
    auto& transport = comp->getSharedData().getPlayHead();
    transport.setBpm(120.0);
    transport.setTimeSignature(4, 4);
    // A 4/4 measure at 120 BPM lasts four beats of 500 ms, and a quarter of it is 500 ms. The
    // release, left in milliseconds, must not follow the tempo.
    EXPECT_NEAR(comp->getAttackMs(), 500.0, 1e-6);
    EXPECT_NEAR(comp->getReleaseMs(), 50.0, 1e-3);
}

TEST(Compressor, BadInputRecovers)
{
    struct Case
    {
        const char* label;
        int channels;
        float bad;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const auto& c : {Case{"nan stereo", 2, nan}, Case{"inf mono", 1, inf}, Case{"huge", 2, 1e30f}})
    {
        auto comp = makeEmbedded<C>();
        if (c.channels == 1)
        {
            // The layout has two input buses, so the sidechain needs its own entry even when
            // disabled. The compressor is prepared again below because the channel count changed.
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add(juce::AudioChannelSet::mono());
            mono.outputBuses.add(juce::AudioChannelSet::mono());
            mono.inputBuses.add(juce::AudioChannelSet::disabled());
            ASSERT_TRUE(comp->setBusesLayout(mono)) << c.label;
            comp->prepareToPlay(rate, blockSize);
        }
        auto bad = filled(c.channels, 512, [&c](int, int i)
                          { return i % 7 == 0 ? c.bad : 0.1f; });
        run(*comp, bad);
        // 0.1 is -20 dB, inside the knee, where the output depends on the detector. A detector
        // stuck at a huge or non-finite level would therefore show in the last sample.
        auto good = filled(c.channels, 48000, [](int, int)
                           { return 0.1f; });
        run(*comp, good);
        // It ends where a compressor that never saw the bad block ends.
        auto reference = makeEmbedded<C>();
        auto same = filled(2, 48000, [](int, int)
                           { return 0.1f; });
        run(*reference, same);
        for (int ch = 0; ch < c.channels; ++ch)
        {
            EXPECT_TRUE(std::isfinite(good.getSample(ch, 47999))) << c.label;
            EXPECT_NEAR(good.getSample(ch, 47999), same.getSample(ch, 47999), 1e-4f) << c.label;
        }
        // The meters keep values of their own, so finite audio alone doesn't show that they
        // recovered.
        EXPECT_TRUE(std::isfinite(comp->getDetectorMeter()) && std::isfinite(comp->getGainMeter()) && std::isfinite(comp->getMakeupValue())) << c.label;
    }
    // Four seconds of decay into silence: no subnormal output or state.
    auto comp = makePeakCompressor();
    setPlain(*comp, C::releaseIndex, 5000.0f);
    setPlain(*comp, C::attackIndex, 0.01f);
    // 1e-30 is still a normal float, but it can sink below the smallest normal one, about 1.2e-38,
    // once multiplied by other small factors.
    auto burst = filled(2, 4800, [](int, int i)
                        { return i < 100 ? 1.0f : 1e-30f; });
    run(*comp, burst);
    juce::AudioBuffer<float> tail(2, 4 * 48000);
    tail.clear();
    run(*comp, tail);
    for (int i = 0; i < tail.getNumSamples(); ++i)
        ASSERT_FALSE(std::fpclassify(tail.getSample(0, i)) == FP_SUBNORMAL) << i;
    EXPECT_NE(std::fpclassify(comp->getEnvelope(0)), FP_SUBNORMAL);
    EXPECT_NE(std::fpclassify(comp->getDetectorMeter()), FP_SUBNORMAL);
}

TEST(Compressor, SilenceInSilenceOutAndSmoothedPostGain)
{
    auto comp = makeEmbedded<C>();
    juce::AudioBuffer<float> silence(2, 4096);
    silence.clear();
    run(*comp, silence);
    EXPECT_EQ(silence.getMagnitude(0, 4096), 0.0f);

    // A post-gain jump ramps over 0.2 s: no sample-to-sample step above a small bound.
    auto steady = filled(2, 48000, [](int, int)
                         { return 0.01f; });
    run(*comp, steady);
    setPlain(*comp, C::postGainIndex, 24.0f);
    auto after = filled(2, 9600, [](int, int)
                        { return 0.01f; });
    run(*comp, after);
    float largestStep = 0.0f;
    for (int i = 1; i < after.getNumSamples(); ++i)
        largestStep = juce::jmax(largestStep, std::abs(after.getSample(0, i) - after.getSample(0, i - 1)));
    // The step of a linear ramp in gain: 24 dB is a factor of 15.85, so (15.85 - 1) x 0.01 / 9600
    // is about 1.5e-5. An unsmoothed jump would be one step of 0.148.
    const float rampStep = (std::pow(10.0f, 24.0f / 20.0f) - 1.0f) * 0.01f / 9600.0f;
    EXPECT_LT(largestStep, 2.0f * rampStep);
    EXPECT_NEAR(after.getSample(0, 9599), 0.01f * std::pow(10.0f, 24.0f / 20.0f), 2e-3f);

    // Threshold and pre gain jumps glide over a block instead of stepping the gain.
    struct Jump
    {
        int index;
        float to;
    };
    for (const auto& j : {Jump{C::thresholdIndex, -60.0f}, Jump{C::preGainIndex, 20.0f}})
    {
        auto fresh = makeEmbedded<C>();
        auto settle = filled(2, 48000, [](int, int)
                             { return 0.05f; });
        run(*fresh, settle);
        setPlain(*fresh, j.index, j.to);
        auto next = filled(2, 512, [](int, int)
                           { return 0.05f; });
        run(*fresh, next);
        float largestRatio = 0.0f;
        // Starting from the last settled sample includes the step across the block border, where
        // an unsmoothed change would land.
        float previous = settle.getSample(0, 47999);
        for (int i = 0; i < 512; ++i)
        {
            largestRatio = juce::jmax(largestRatio, std::abs(db(next.getSample(0, i) / previous)));
            previous = next.getSample(0, i);
        }
        EXPECT_LT(largestRatio, 1.5f) << j.index << " (dB between neighbouring samples)";
        // The smoothness check alone would pass if the parameter were ignored, so the level must
        // also have moved within the block. For the threshold, -26 dB lies 34 dB above -60, which
        // gives about 17 dB of reduction.
        EXPECT_GT(std::abs(db(next.getSample(0, 511) / settle.getSample(0, 47999))), 10.0f) << j.index;
    }
}

TEST(Compressor, BlocksLongerThanPreparedAndRateChanges)
{
    auto comp = makeEmbedded<C>(48000.0, 64);
    setPlain(*comp, C::lookaheadIndex, 10.0f);
    setPlain(*comp, C::kneeIndex, 0.0f);
    setPlain(*comp, C::thresholdIndex, 0.0f);
    // The ring holds half a second at the current rate plus one prepared block.
    EXPECT_GE(comp->getRingLength(), 24000 + 64);
    // An embedding effect's own 1500-sample block goes straight to processBlock_internal.
    auto impulse = filled(2, 1500, [](int, int i)
                          { return i == 10 ? 0.5f : 0.0f; });
    juce::MidiBuffer midi;
    comp->processBlock_internal(impulse, midi);
    // 10 samples of position plus 480 of lookahead, reached inside a single call over 20 times
    // longer than the prepared block.
    EXPECT_FLOAT_EQ(impulse.getSample(0, 490), 0.5f);

    // Same rate: the ring carries over; a new rate resizes and clears it.
    auto pending = filled(2, 64, [](int, int i)
                          { return i == 63 ? 0.5f : 0.0f; });
    run(*comp, pending, 64);
    // The impulse is still inside the delay at this point. It entered one sample before the end of
    // the block and comes out at index 479 of the next signal, unless preparing clears the ring.
    comp->prepareToPlay(48000.0, 64);
    EXPECT_GE(comp->getRingLength(), 24000 + 64);
    auto rest = filled(2, 1024, [](int, int)
                       { return 0.0f; });
    run(*comp, rest, 64);
    EXPECT_NEAR(rest.getMagnitude(0, 1024), 0.5f, 1e-5f);
    comp->prepareToPlay(44100.0, 64);
    // Half a second at 44.1 kHz is 22050 samples, and the unchanged 10 ms lookahead becomes 441.
    EXPECT_EQ(comp->getRingLength(), 22050 + 64);
    EXPECT_EQ(comp->getLatencySamples(), 441);
}

TEST(Compressor, ScenesRoundTripAndDamagedValuesKeepSettings)
{
    C comp;
    comp.setMode(C::expandUp);
    comp.midCompBy = 1;
    comp.sideCompBy = 0;
    comp.useMidSideMode = true;
    juce::ValueTree scene("scene");
    comp.saveScene(scene);
    EXPECT_TRUE(scene.hasProperty("compressorMode"));
    EXPECT_GT(scene.getNumProperties() + scene.getNumChildren(), 4) << "the detector equaliser's keys sit beside";

    C other;
    other.loadScene(scene);
    EXPECT_EQ(other.compressorMode.load(), 3);
    EXPECT_EQ(other.midCompBy.load(), 1);
    EXPECT_EQ(other.sideCompBy.load(), 0);
    EXPECT_TRUE(other.useMidSideMode.load());

    // Out of range or wrong type keeps; missing reads 0.
    juce::ValueTree damaged("scene");
    damaged.setProperty("compressorMode", 9, nullptr);
    damaged.setProperty("midCompBy", "garbage", nullptr);
    damaged.setProperty("useMidSideMode", 1e300, nullptr);
    // The target still holds 3, 1 and true from the good scene, so a rejected value that was kept
    // can be told from one that fell back to 0.
    other.loadScene(damaged);
    EXPECT_EQ(other.compressorMode.load(), 3);
    EXPECT_EQ(other.midCompBy.load(), 1);
    EXPECT_TRUE(other.useMidSideMode.load());
    EXPECT_EQ(other.sideCompBy.load(), 0) << "a missing sideCompBy loads 0";
}
