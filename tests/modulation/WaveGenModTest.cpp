/*
 * Checks an LFO modulator by rendering it through a KindRunner and comparing samples or measured
 * frequency with values worked out from the parameters. Rate, sync and loop mode are set on the
 * modulator, while tempo and transport position come from the runner's context, so both are set
 * before a run. The waveform is chosen on the generator object that the modulator exposes, not
 * through a parameter. Phase carries over between runs on one runner, unless a note or the playing
 * transport sets it.
 */
#include "ModKindTestSupport.h"
#include "modulation/WaveGenMod.h"

#include <gtest/gtest.h>

using ovlin::test::crossingFrequency;
using ovlin::test::KindRunner;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double twoPi = juce::MathConstants<double>::twoPi;
} // namespace

TEST(WaveGenMod, ParametersAndGenerator)
{
    WaveGenMod lfo;
    EXPECT_EQ(lfo.getType(), AutoMod::LFO);
    struct Row
    {
        int index;
        const char* name;
        float start, end, value;
    };
    for (const auto& r : {Row{WaveGenMod::freqIndex, "Freq", 0.1f, 10.0f, 1.0f}, Row{WaveGenMod::ampIndex, "Amp", 0.0f, 100.0f, 100.0f},
                          Row{WaveGenMod::offsetIndex, "Offset", -100.0f, 100.0f, 0.0f}, Row{WaveGenMod::phaseIndex, "Phase", -180.0f, 180.0f, 0.0f},
                          Row{WaveGenMod::skewIndex, "Skew", -100.0f, 100.0f, 0.0f}})
    {
        auto* p = lfo.getMidiParam(r.index);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getDisplayName(), r.name);
        EXPECT_FLOAT_EQ(p->getMaxRange().start, r.start);
        EXPECT_FLOAT_EQ(p->getMaxRange().end, r.end);
        EXPECT_NEAR(p->getParamValue(), r.value, 1.0e-4f) << r.name;
    }
    // The range is skewed: a linear one from 0.1 to 10 would have 5.05 Hz in the middle.
    EXPECT_NEAR(lfo.freqParam->getMaxRange().convertFrom0to1(0.5f), 1.0f, 1.0e-3f) << "1 Hz at mid-travel";
    ASSERT_NE(lfo.getWaveGenerator(), nullptr);
}

// The LFO's period at a set rate, at a synced rate (powers of two per measure) and with the rate
// in measures, at 120 and 90 BPM.
TEST(WaveGenMod, PeriodAtSetAndSyncedRates)
{
    struct Case
    {
        bool measures, sync;
        float value;
        double bpm, expectedHz;
        const char* label;
    };
    // Synced rates snap to a power of two of cycles per measure. 3 Hz at 120 BPM is 6 cycles in a
    // 2 s measure and becomes 8, hence 4 Hz; at 90 BPM it is already 8 cycles in 2.67 s and stays
    // at 3 Hz. 0.3 Hz is 0.6 cycles and becomes 0.5, hence 0.25 Hz.
    const Case cases[] = {
        {false, false, 2.0f, 120.0, 2.0, "2 Hz free"},
        {false, false, 2.0f, 90.0, 2.0, "2 Hz free, tempo does not matter"},
        {false, true, 3.0f, 120.0, 4.0, "3 Hz synced at 120 BPM: 8 cycles a measure"},
        {false, true, 3.0f, 90.0, 3.0, "3 Hz synced at 90 BPM: 8 cycles a measure"},
        {false, true, 0.3f, 120.0, 0.25, "0.3 Hz synced at 120 BPM: half a cycle a measure"},
        {true, false, 0.25f, 120.0, 2.0, "a quarter measure at 120 BPM"},
        {true, false, 0.25f, 90.0, 1.5, "a quarter measure at 90 BPM"},
    };
    for (const auto& c : cases)
    {
        WaveGenMod lfo;
        if (c.measures)
            ASSERT_TRUE(lfo.freqParam->setBeatQuant(3));
        // Set after the switch to measures, because the same number means Hz before it and
        // measures after it.
        lfo.freqParam->setParamValue(c.value);
        lfo.syncParam->setParamValue(c.sync ? 1.0f : 0.0f);
        KindRunner runner(lfo, sampleRate);
        runner.context.bpm = c.bpm;
        EXPECT_NEAR(lfo.getRateHz(runner.context), c.expectedHz, 1.0e-9) << c.label;
        // Four expected periods, so slow cases still give several crossings to measure: 96000
        // samples at 2 Hz, 768000 at 0.25 Hz.
        const auto out = runner.run((int) (sampleRate * 4.0 / c.expectedHz));
        EXPECT_NEAR(crossingFrequency(out, sampleRate), c.expectedHz, c.expectedHz * 1.0e-3) << c.label;
    }
}

// Synced while the transport plays: the phase is the transport's, one cycle a measure here.
TEST(WaveGenMod, SyncedPhaseFollowsThePlayingTransport)
{
    WaveGenMod lfo;
    lfo.syncParam->setParamValue(1.0f);
    lfo.freqParam->setParamValue(0.5f); // one cycle per 2 s measure at 120 BPM
    KindRunner runner(lfo, sampleRate);
    runner.context.isPlaying = true;
    runner.context.ppqPosition = 1.0; // a quarter of the measure
    const auto out = runner.run(480);
    EXPECT_NEAR(out[0], 1.0f, 1.0e-4f) << "sine at a quarter cycle";
    // The 480 samples just rendered are only 0.005 of a cycle, so a phase that ran on by itself
    // would still be near the peak. Reaching -1 shows that the position is taken from the
    // transport again.
    runner.context.ppqPosition = 3.0;
    EXPECT_NEAR(runner.run(1)[0], -1.0f, 1.0e-4f) << "three quarters";
}

TEST(WaveGenMod, AmpOffsetPhaseAndSkew)
{
    WaveGenMod lfo;
    lfo.freqParam->setParamValue(1.0f);
    lfo.ampParam->setParamValue(50.0f);
    lfo.offsetParam->setParamValue(25.0f);
    lfo.phaseParam->setParamValue(90.0f);
    KindRunner runner(lfo, sampleRate);
    // One full cycle at 1 Hz, so both extremes occur: 0.25 + 0.5 = 0.75 and 0.25 - 0.5 = -0.25.
    const auto out = runner.run(48000);
    const auto [low, high] = std::minmax_element(out.begin(), out.end());
    EXPECT_NEAR(*high, 0.75f, 1.0e-3f);
    EXPECT_NEAR(*low, -0.25f, 1.0e-3f);
    EXPECT_NEAR(out[0], 0.75f, 1.0e-3f) << "90 degrees on: starts at the peak";

    lfo.skewParam->setParamValue(-50.0f);
    runner.run(480);
    // The parameter's -100..100 maps to 0..1 in the generator: (-50 + 100) / 200 = 0.25.
    EXPECT_FLOAT_EQ(lfo.getWaveGenerator()->skew.load(), 0.25f);
    EXPECT_NEAR(lfo.getWaveGenerator()->getCurrentAngleStep(), (float) (twoPi / sampleRate), 1.0e-7f) << "the display sees the rate";
}

TEST(WaveGenMod, NoteOnRestartsAndOneShotHolds)
{
    WaveGenMod lfo;
    lfo.freqParam->setParamValue(10.0f);
    KindRunner runner(lfo, sampleRate);
    runner.run(1000);

    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 100);
    const auto out = runner.run(480, nullptr, &midi);
    // The note's own sample is already one step past phase 0, about 0.0013. Without the restart
    // the LFO would be 1100 samples into a 4800-sample cycle, close to its peak.
    EXPECT_NEAR(out[100], (float) std::sin(twoPi * 10.0 / sampleRate), 1.0e-4f) << "restarted at phase 0";

    // One cycle of a square, then its end held.
    lfo.loopModeParam->setParamValue(0.0f);
    lfo.getWaveGenerator()->waveType = WaveGenerator::square;
    // The same MIDI buffer starts the cycle at sample 100. At 10 Hz it lasts 4800 samples, so 1000
    // falls in the high half, 4000 in the low half, and the end at 4900 comes before the held
    // stretch that is checked.
    const auto once = runner.run(9600, nullptr, &midi);
    EXPECT_GT(once[1000], 0.5f);
    EXPECT_LT(once[4000], -0.5f);
    for (int i = 5200; i < 9600; ++i)
        ASSERT_EQ(once[(size_t) i], once[5200]) << "held after one cycle";
}

TEST(WaveGenMod, StateRoundTrip)
{
    WaveGenMod lfo;
    lfo.freqParam->setParamValue(4.0f);
    lfo.offsetParam->setParamValue(-30.0f);
    // The wave type belongs to the generator and is no parameter, so it needs its own place in the
    // saved state.
    lfo.getWaveGenerator()->waveType = WaveGenerator::sawDown;
    juce::ValueTree tree("mod0");
    lfo.saveBaseState(tree);

    WaveGenMod copy;
    // Going through XML text turns the properties into strings, so loading has to convert them
    // back to numbers.
    copy.loadBaseState(juce::ValueTree::fromXml(tree.toXmlString()));
    EXPECT_NEAR(copy.freqParam->getParamValue(), 4.0f, 1.0e-4f);
    EXPECT_NEAR(copy.offsetParam->getParamValue(), -30.0f, 1.0e-4f);
    EXPECT_EQ(copy.getWaveGenerator()->waveType.load(), (int) WaveGenerator::sawDown);
}
