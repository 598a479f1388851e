/*
 * Measures four modulated effects from their output alone: pitch deviation for the vibrato,
 * impulse position for the chorus, comb levels and side signal for the flanger, and gain range for
 * the tremolo. Each test prepares an instance without its preset, sets parameters in plain units,
 * runs a known signal through in blocks and compares the result with a formula. Where a start-up
 * phase would disturb the reading, the first part of the output is skipped. The last tests check
 * that block size does not alter the sweep and that scene data keeps or restores the oscillator's
 * wave.
 */
#include "effects/time/TimeEffectTestSupport.h"

#include "effects/time/ChorusProcessor.h"
#include "effects/time/FlangerProcessor.h"
#include "effects/time/TremoloProcessor.h"
#include "effects/time/VibratoProcessor.h"

using namespace timefx_test;

namespace
{
constexpr double rate = 48000.0;

void setPlain(InternalPlugin& p, int index, float plain)
{
    auto* param = p.getMidiParam(index);
    param->setValueNotifyingHost(param->getNormalisableRange().convertTo0to1(plain));
}

// Puts an LFO rate parameter into its free set in Hz, over a range that reaches `hz`.
void setFreeRate(InternalPlugin& p, int index, float hz)
{
    auto* freq = p.getMidiParam(index);
    freq->setBeatQuant(BeatQuantizations::none);
    freq->setUnits("Hz");
    // Rates under 0.1 Hz get a range that starts at the rate itself; others keep the range in
    // place. The value is set last so that it is applied to the final units and range.
    if (hz < 0.1f)
        freq->setRange(hz, 10.0f);
    freq->setParamValue(hz);
}

// The preset flag must be cleared before prepareToPlay; otherwise preset values could replace the
// defaults that the tests build on.
template <typename Effect>
std::unique_ptr<Effect> makePrepared(int block = 512)
{
    auto p = makeInternalPlugin<Effect>();
    p->loadDefaultPresetOnPrepare = false;
    p->prepareToPlay(rate, block);
    return p;
}

// Instantaneous frequencies from the intervals between upward zero crossings.
std::vector<double> crossingFrequencies(const float* x, int n)
{
    std::vector<double> crossings, freqs;
    for (int i = 1; i < n; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            crossings.push_back(i - 1 + (double) -x[i - 1] / (x[i] - x[i - 1]));
    for (size_t k = 1; k < crossings.size(); ++k)
        freqs.push_back(rate / (crossings[k] - crossings[k - 1]));
    // Fewer than two crossings give an empty result, so a caller that dereferences its minimum and
    // maximum needs at least two full cycles in the signal.
    return freqs;
}
} // namespace

TEST(Vibrato, DopplerDeviationMatchesTheSweep)
{
    struct Case
    {
        float rateHz, depthPercent, delayMs;
    };
    const double f0 = 1000.0;
    for (const auto c : {Case{2.0f, 50.0f, 25.0f}, Case{1.0f, 20.0f, 20.0f}, Case{4.0f, 100.0f, 10.0f}})
    {
        auto p = makePrepared<VibratoProcessor>();
        setFreeRate(*p, VibratoProcessor::freqIndex, c.rateHz);
        setPlain(*p, VibratoProcessor::depthIndex, c.depthPercent);
        setPlain(*p, VibratoProcessor::delayIndex, c.delayMs);
        const auto out = runThrough(*p, sine(2, 3 * 48000, f0, rate), 512);
        // Drops the first half second and keeps 2.5 s, enough for two full sweeps at the slowest
        // rate of 1 Hz.
        const auto freqs = crossingFrequencies(out.getReadPointer(0, 24000), 3 * 48000 - 24000);
        const auto [lo, hi] = std::minmax_element(freqs.begin(), freqs.end());
        const double halfWidthSeconds = c.depthPercent / 100.0 * c.delayMs / 1000.0;
        // A delay swinging by w seconds at rate r changes at most 2 pi r w seconds per second, and
        // the pitch shifts by that fraction. For 2 Hz, 50 % and 25 ms, w is 0.0125 s and the 1000
        // Hz tone moves by about 157 Hz each way.
        const double expected = f0 * 2.0 * juce::MathConstants<double>::pi * c.rateHz * halfWidthSeconds;
        SCOPED_TRACE(juce::String(c.rateHz) + " Hz, " + juce::String(c.depthPercent) + " %");
        // Half the spread is used because a constant error in both extremes cancels out.
        EXPECT_NEAR((*hi - *lo) / 2.0, expected, 0.04 * expected);
    }
}

TEST(Vibrato, DepthZeroGivesTheInputOneSampleLate)
{
    auto p = makePrepared<VibratoProcessor>();
    setPlain(*p, VibratoProcessor::depthIndex, 0.0f);
    auto in = sine(2, 8192, 440.0, rate);
    const auto out = runThrough(*p, in, 512);
    for (int i = 1; i < 8192; ++i)
        ASSERT_NEAR(out.getSample(1, i), in.getSample(1, i - 1), 1.0e-5f) << i;
}

TEST(Chorus, DelayLawAtAHeldPhase)
{
    // A rate of 1 mHz holds the sine near its start (0) for the length of the test: the delay is
    // 1 + d x Delay x (1 - d x wave) samples with the wave at about 0.
    struct Case
    {
        float depthPercent, delayMs;
    };
    for (const auto c : {Case{25.0f, 10.0f}, Case{50.0f, 25.0f}, Case{100.0f, 40.0f}, Case{100.0f, 10.0f}})
    {
        auto p = makePrepared<ChorusProcessor>();
        setFreeRate(*p, ChorusProcessor::freqIndex, 0.001f);
        setPlain(*p, ChorusProcessor::depthIndex, c.depthPercent);
        setPlain(*p, ChorusProcessor::delayIndex, c.delayMs);
        // The impulse comes 0.3 s in, only 0.0003 of a cycle at 1 mHz, and leaves 4800 samples
        // after it. The longest delay, 100 % of 40 ms, needs 1921 of them.
        const int at = 14400;
        juce::AudioBuffer<float> in(2, 19200);
        in.clear();
        in.setSample(0, at, 1.0f);
        in.setSample(1, at, 1.0f);
        const auto out = runThrough(*p, in, 512);
        // Starts two samples after the impulse so that the dry copy, checked separately as 0.7,
        // cannot be taken for the delayed peak.
        int peak = at + 2;
        for (int i = at + 2; i < 19200; ++i)
            if (std::abs(out.getSample(0, i)) > std::abs(out.getSample(0, peak)))
                peak = i;
        const double d = c.depthPercent / 100.0;
        const double expected = 1.0 + d * c.delayMs * rate / 1000.0;
        EXPECT_NEAR(peak - at, expected, 4.0) << c.depthPercent << " % of " << c.delayMs << " ms";
        EXPECT_NEAR(out.getSample(0, at), 0.7f, 1.0e-3f);
    }
}

TEST(Chorus, DisabledPassesAndFreezesTheRing)
{
    auto p = makePrepared<ChorusProcessor>();
    // Gives the ring some content and moves its positions before the effect is switched off.
    runThrough(*p, sine(2, 4096, 300.0, rate), 512);
    const float write = p->getWritePosition(), read = p->getReadPosition();
    p->enabledParam.setParamValue(0.0f);
    auto in = sine(2, 2048, 300.0, rate);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> copy(in);
    p->processBlock_internal(copy, midi);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(copy.getSample(0, i), in.getSample(0, i));
    EXPECT_EQ(p->getWritePosition(), write);
    EXPECT_EQ(p->getReadPosition(), read);
}

TEST(Flanger, MinimumDepthWithoutFeedbackIsACombAtTheSweepBase)
{
    struct Case
    {
        double freq;
        double maxDb, minDb;
    };
    // Notches at odd multiples of 1 / (2 tau), tau between 1.5 and 1.6 ms; a peak at 1 / tau.
    const Case cases[] = {
        {1.0 / (2.0 * 0.00155), -100.0, -20.0},
        {3.0 / (2.0 * 0.00155), -100.0, -14.0},
        {1.0 / 0.00155, -1.0, 0.5},
        {100.0, -1.6, -0.6},
    };
    for (const auto& c : cases)
    {
        auto p = makePrepared<FlangerProcessor>();
        setPlain(*p, FlangerProcessor::depthIndex, 0.1f);
        setPlain(*p, FlangerProcessor::feedbackIndex, 0.0f);
        const auto in = sine(2, 6 * 48000, c.freq, rate, 0.5f);
        const auto out = runThrough(*p, in, 512);
        double worst = -1000.0, best = 1000.0;
        // Skips the first second, then takes windows of 0.1 s, so the limits must hold throughout
        // the sweep and not just on average.
        for (int start = 48000; start + 4800 <= out.getNumSamples(); start += 4800)
        {
            const double db = 20.0 * std::log10(rms(out.getReadPointer(0, start), 4800) / rms(in.getReadPointer(0, start), 4800));
            worst = std::max(worst, db);
            best = std::min(best, db);
        }
        SCOPED_TRACE(c.freq);
        if (c.maxDb > -100.0)
            EXPECT_GT(best, c.maxDb);
        EXPECT_LT(worst, c.minDb);
    }
}

TEST(Flanger, SpreadScalesTheSideOfTheWet)
{
    // Left and right inputs differ, so the wet has a side; the dry half is the same in each case.
    struct Case
    {
        float spreadPercent;
        double sideGain;
    };
    auto measureSide = [](float spread)
    {
        auto p = makePrepared<FlangerProcessor>();
        setPlain(*p, FlangerProcessor::spreadIndex, spread);
        setPlain(*p, FlangerProcessor::feedbackIndex, 0.0f);
        auto in = sine(2, 48000, 500.0, rate);
        in.clear(1, 0, 48000);
        const auto out = runThrough(*p, in, 512);
        // side of the output less side of its dry half, over the settled part
        std::vector<float> side(24000);
        for (int i = 0; i < 24000; ++i)
            side[(size_t) i] = 0.5f * (out.getSample(1, 24000 + i) - out.getSample(0, 24000 + i)) - 0.25f * (0.0f - in.getSample(0, 24000 + i));
        return rms(side.data(), 24000);
    };
    const double reference = measureSide(100.0f);
    for (const auto c : {Case{0.0f, 0.0}, Case{50.0f, 0.5}, Case{200.0f, 2.0}})
        EXPECT_NEAR(measureSide(c.spreadPercent) / reference, c.sideGain, 0.01) << c.spreadPercent;
}

TEST(Flanger, ScopeQueuesAndTheLfoAmplitudeHeldAtOne)
{
    auto p = makePrepared<FlangerProcessor>();
    auto left = p->getLockFreeQueue(0), right = p->getLockFreeQueue(1);
    juce::MidiBuffer midi;
    int expected = 0, counter = 0;
    for (int n : {9, 1, 37, 512, 4})
    {
        auto b = sine(2, n, 200.0, rate);
        p->processBlock(b, midi);
        // One entry per ten samples, counted after subtracting the carry from earlier blocks.
        // Sizes 9 and 1 give none and bring the carry back to 0, 37 gives 3 and carries 7, 512
        // gives 50 and carries 9, and 4 gives none: 53 in total.
        if (n - counter >= 10)
            expected += (n - counter) / 10;
        counter = (counter + n) % 10;
    }
    EXPECT_EQ(left->getNumReady(), expected);
    EXPECT_EQ(right->getNumReady(), expected);
    EXPECT_EQ(p->lfo.getMidiParam(WaveGenProcessor::ampIndex)->getParamValue(), 1.0f);
}

TEST(Tremolo, GainLawOverDepths)
{
    struct Case
    {
        float depthPercent;
        double low, high;
    };
    // (d x wave + 1 - d) / 2: never above 1/2, below 0 (polarity flipped) past 50 %.
    for (const auto c : {Case{0.0f, 0.5, 0.5}, Case{8.0f, 0.42, 0.5}, Case{50.0f, 0.0, 0.5}, Case{100.0f, -0.5, 0.5}})
    {
        auto p = makePrepared<TremoloProcessor>();
        setPlain(*p, TremoloProcessor::depthIndex, c.depthPercent);
        setFreeRate(*p, TremoloProcessor::freqIndex, 2.0f);
        // A constant input of 1 makes the output equal to the gain itself. The second half is
        // read, where 2 Hz completes two cycles and so reaches both extremes.
        juce::AudioBuffer<float> ones(2, 2 * 48000);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill(ones.getWritePointer(ch), 1.0f, ones.getNumSamples());
        const auto out = runThrough(*p, ones, 512);
        const auto range = juce::FloatVectorOperations::findMinAndMax(out.getReadPointer(0, 48000), 48000);
        EXPECT_NEAR(range.getStart(), c.low, 0.005) << c.depthPercent;
        EXPECT_NEAR(range.getEnd(), c.high, 0.005) << c.depthPercent;
        // Both channels follow the same gain (the generator's stereo flag is off).
        EXPECT_EQ(out.getSample(1, 60000), out.getSample(0, 60000));
    }
}

TEST(ModulationEffects, ShortBlocksAdvanceTheLfoByTheirOwnLength)
{
    // The same signal in blocks of 512 and of 37 gives the same output.
    auto big = makePrepared<TremoloProcessor>();
    auto small = makePrepared<TremoloProcessor>();
    for (auto* p : {big.get(), small.get()})
    {
        setPlain(*p, TremoloProcessor::depthIndex, 60.0f);
        setFreeRate(*p, TremoloProcessor::freqIndex, 3.0f);
    }
    auto in = sine(2, 24000, 250.0, rate);
    const auto a = runThrough(*big, in, 512);
    // Both instances were prepared for 512. An LFO that stepped by the prepared size instead of
    // the actual 37 samples would run about 14 times too fast here.
    const auto b = runThrough(*small, in, 37);
    for (int i = 0; i < 24000; i += 101)
        ASSERT_NEAR(a.getSample(0, i), b.getSample(0, i), 2.0e-3f) << i;
}

TEST(ModulationEffects, MissingOscillatorChildKeepsTheLfo)
{
    auto p = makePrepared<ChorusProcessor>();
    p->lfo.getWaveGenerator()->waveType = 3;
    juce::ValueTree scene("scene");
    // The scene has no oscillator child at all, which must leave the wave as it was and not reset
    // it.
    p->loadScene(scene);
    EXPECT_EQ(p->lfo.getWaveGenerator()->waveType.load(), 3);

    // A damaged child: its unusable values are refused and the wave stays.
    juce::ValueTree damaged("scene");
    auto child = damaged.getOrCreateChildWithName(WaveGenProcessor::sceneChildName, nullptr);
    child.setProperty("waveType", "not a number", nullptr);
    child.setProperty("volume", std::numeric_limits<double>::quiet_NaN(), nullptr);
    p->loadScene(damaged);
    EXPECT_EQ(p->lfo.getWaveGenerator()->waveType.load(), 3);
    EXPECT_TRUE(std::isfinite(p->lfo.getWaveGenerator()->volume.load()));

    juce::ValueTree saved("scene");
    p->saveScene(saved);
    auto q = makePrepared<ChorusProcessor>();
    q->loadScene(saved);
    // The new instance was never given wave 3 directly, so the value has to come through the saved
    // scene.
    EXPECT_EQ(q->lfo.getWaveGenerator()->waveType.load(), 3);
    EXPECT_EQ(q->getMidiParam(ChorusProcessor::depthIndex)->getUnits(), juce::String("%"));
}
