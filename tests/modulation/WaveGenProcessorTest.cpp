/*
 * Tests the LFO as an audio processor: its output buffer, parameters, level queue and saved scene.
 * Signal tests take a processor that is already prepared, set parameters or generator fields,
 * render with run() and then check samples or the frequency measured from zero crossings. Some
 * settings glide, so those tests either skip the first part of the output or prepare again after
 * the change. Tests of parameters and scenes need no audio and use a bare processor. The tempo is
 * set through the processor's shared data, so the rate test puts it to a known value before each
 * case and once more at the end.
 */
#include "modulation/WaveGenProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480;

// Renders in blocks no longer than the prepared size and joins them into one signal. The processor
// must have been prepared, and its phase and glides carry on from one call to the next.
juce::AudioBuffer<float> run(WaveGenProcessor& lfo, int numSamples)
{
    juce::AudioBuffer<float> out(2, numSamples);
    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = juce::jmin(blockSize, numSamples - start);
        // Keeps the allocation when the last block is shorter. Old samples may stay in the buffer,
        // so it is cleared before each block.
        block.setSize(2, n, false, false, true);
        block.clear();
        lfo.processBlock(block, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom(ch, start, block, ch, 0, n);
    }
    return out;
}

// Frequency from the upward zero crossings of the first channel (interpolated between samples).
double measuredFrequency(const juce::AudioBuffer<float>& signal)
{
    const float* x = signal.getReadPointer(0);
    std::vector<double> crossings;
    // The crossing lies where a straight line between the two samples meets zero: from -0.25 to
    // 0.75 it is a quarter of a sample after i - 1. The strict test on the left sample also keeps
    // the divisor from being zero.
    for (int i = 1; i < signal.getNumSamples(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            crossings.push_back(i - 1 + x[i - 1] / (x[i - 1] - x[i]));
    // One crossing marks no period, so a silent or very slow signal reads as 0 Hz.
    if (crossings.size() < 2)
        return 0.0;
    // N crossings enclose N - 1 periods: crossings at 100, 24100 and 48100 give 2 / 48000 * 48000
    // = 2 Hz.
    return (crossings.size() - 1) / (crossings.back() - crossings.front()) * sampleRate;
}

struct PreparedLfo
{
    // Prepares with the default parameters, so a value that a test sets afterwards may still have
    // to glide to its target.
    PreparedLfo() { lfo.prepareToPlay(sampleRate, blockSize); }
    WaveGenProcessor lfo;
};

// The beat is fixed as a quarter note, so a measure lasts numerator * 60 / bpm seconds.
void setTransport(WaveGenProcessor& lfo, double bpm, int numerator)
{
    auto& transport = lfo.getSharedData().getPlayHead();
    transport.setBpm(bpm);
    transport.setTimeSignature(numerator, 4);
}
} // namespace

TEST(WaveGenProcessor, IdentityAndParameters)
{
    WaveGenProcessor lfo;
    EXPECT_EQ(lfo.getName(), "LFO");
    EXPECT_EQ(lfo.INTERNAL_PLUGIN_TYPE, 9);
    ASSERT_EQ(lfo.getNumParams(), WaveGenProcessor::numParams);

    struct Row
    {
        int index;
        const char *id, *hostName, *displayName, *units;
        float start, end, value;
    };
    // Ids and displayed names differ, and they cross over: id "Tone" is shown as "Tear", while
    // "ToneDepth" is shown as "Tone". The index constants used in the tests below follow the ids.
    const Row rows[] = {
        {0, "Freq", "Freq", "Freq", "Hz", 0.1f, 10.0f, 1.0f},
        {1, "Amp", "Amp", "Amp", "%", 0.0f, 100.0f, 100.0f},
        {2, "Warp", "Warp", "Skew", "%", -100.0f, 100.0f, 0.0f},
        {3, "Phase", "Phase", "Phase", "deg", -180.0f, 180.0f, 0.0f},
        {4, "Tone", "Tone", "Tear", "%", 0.0f, 100.0f, 0.0f},
        {5, "ToneDepth", "Tone Depth", "Tone", "%", 0.0f, 100.0f, 100.0f},
        {6, "PitchOffset", "Pitch Offset", "Pitch Offset", "semis", -24.0f, 24.0f, 0.0f},
    };
    for (const auto& r : rows)
    {
        auto* p = lfo.getMidiParam(r.index);
        ASSERT_NE(p, nullptr) << r.id;
        EXPECT_EQ(p->getId(), r.id);
        EXPECT_EQ(p->getHostName(), r.hostName);
        EXPECT_EQ(p->getDisplayName(), r.displayName);
        EXPECT_EQ(p->getUnits(), r.units) << r.id;
        EXPECT_FLOAT_EQ(p->getMaxRange().start, r.start) << r.id;
        EXPECT_FLOAT_EQ(p->getMaxRange().end, r.end) << r.id;
        EXPECT_NEAR(p->getParamValue(), r.value, 1.0e-4f) << r.id;
        EXPECT_EQ(p->getParameterIndex(), r.index) << "published in array order";
    }

    // The rate's beat set: 1/64 .. 1 measure with a quarter measure at mid-travel.
    auto* freq = lfo.getMidiParam(0);
    ASSERT_TRUE(freq->setBeatQuant(3));
    EXPECT_EQ(freq->getUnits(), "meas");
    EXPECT_FLOAT_EQ(freq->getMaxRange().start, 0.015625f);
    EXPECT_FLOAT_EQ(freq->getMaxRange().end, 1.0f);
    EXPECT_NEAR(freq->getMaxRange().convertFrom0to1(0.5f), 0.25f, 1.0e-4f);
    // The skew comes from putting 0.25 at the middle of 1/64..1: ln 0.5 / ln(0.234375 / 0.984375)
    // = 0.483. As it is kept, the middle of the new range is about 0.571 and no longer a quarter
    // measure.
    ASSERT_TRUE(freq->setMaxRange(0.125f, 2.0f));
    EXPECT_FLOAT_EQ((float) freq->getMaxRange().skew, 0.483001f) << "the skew stays when the range changes";
}

// Amplitude after the 50 ms smoothing, on a square wave (every sample at +-1 x amplitude).
TEST(WaveGenProcessor, AmpScalesBothChannels)
{
    struct Case
    {
        float ampPercent, expected;
    };
    for (const auto c : {Case{0.0f, 0.0f}, Case{50.0f, 0.5f}, Case{100.0f, 1.0f}})
    {
        PreparedLfo p;
        // With band limiting off, as it is by default, the square sits exactly at its two levels,
        // so the absolute value of a sample is the amplitude itself.
        p.lfo.getWaveGenerator()->waveType = WaveGenerator::square;
        p.lfo.getMidiParam(WaveGenProcessor::freqIndex)->setParamValue(7.0f);
        p.lfo.getMidiParam(WaveGenProcessor::ampIndex)->setParamValue(c.ampPercent);
        const auto out = run(p.lfo, 9600);
        // Starts 100 ms in, twice the smoothing time, so the glide from the prepared 100 % is
        // over.
        for (int i = 4800; i < 9600; ++i)
        {
            ASSERT_NEAR(std::abs(out.getSample(0, i)), c.expected, 1.0e-5f) << c.ampPercent << " % at " << i;
            ASSERT_EQ(out.getSample(0, i), out.getSample(1, i));
        }
    }
}

TEST(WaveGenProcessor, AmpChangesAreSmoothedOverFiftyMilliseconds)
{
    PreparedLfo p;
    p.lfo.getWaveGenerator()->waveType = WaveGenerator::square;
    run(p.lfo, 960);
    p.lfo.getMidiParam(WaveGenProcessor::ampIndex)->setParamValue(0.0f);
    // The glide begins with this run, so its sample index is also the time since the change.
    const auto out = run(p.lfo, 4800);
    // Index 1199 is the 1200th of the 2400 samples in 50 ms, so a linear fade has reached one
    // half.
    EXPECT_NEAR(std::abs(out.getSample(0, 1199)), 0.5f, 0.01f) << "half way after 25 ms";
    EXPECT_EQ(out.getSample(0, 2400), 0.0f) << "silent after 50 ms";
    // Compares magnitudes because the square may change sign; the level may only fall, apart from
    // a small rounding margin.
    for (int i = 1; i < 2400; ++i)
        ASSERT_LE(std::abs(out.getSample(0, i)), std::abs(out.getSample(0, i - 1)) + 1.0e-6f);
}

// The amplitude of a parameter in dB units is its level as a gain.
TEST(WaveGenProcessor, AmpInDecibels)
{
    PreparedLfo p;
    p.lfo.getWaveGenerator()->waveType = WaveGenerator::square;
    auto* amp = p.lfo.getMidiParam(WaveGenProcessor::ampIndex);
    // Range and units change before the value, because -6 lies outside the default range of
    // 0..100.
    amp->setMaxRange(-60.0f, 0.0f);
    amp->setUnits("dB");
    amp->setParamValue(-6.0f);
    // Prepared again so the output starts at the new level. Sample 900 lies inside the 2400-sample
    // glide, so without a fresh start the level could not be checked there. The expected gain is
    // about 0.501.
    p.lfo.prepareToPlay(sampleRate, blockSize);
    const auto out = run(p.lfo, 960);
    EXPECT_NEAR(std::abs(out.getSample(0, 900)), juce::Decibels::decibelsToGain(-6.0f), 1.0e-4f);
}

// The rate in "Hz", in "meas" of the shared transport at known tempi, and with the pitch offset.
TEST(WaveGenProcessor, RateInHertzAndInMeasures)
{
    struct Case
    {
        bool measures;
        float value;
        double bpm;
        int beatsPerMeasure;
        float pitchOffset;
        double expectedHz;
        const char* label;
    };
    // A 3/4 measure at 120 BPM lasts 1.5 s, so half of it is 0.75 s or 4/3 Hz. A sixteenth of a 2
    // s measure is 0.125 s or 8 Hz, and 12 semitones down halves that to 4 Hz.
    const Case cases[] = {
        {false, 5.0f, 120.0, 4, 0.0f, 5.0, "5 Hz"},
        {false, 2.0f, 120.0, 4, 12.0f, 4.0, "2 Hz an octave up"},
        {true, 0.25f, 120.0, 4, 0.0f, 2.0, "a quarter measure at 120 BPM"},
        {true, 0.25f, 90.0, 4, 0.0f, 1.5, "a quarter measure at 90 BPM"},
        {true, 1.0f, 90.0, 4, 0.0f, 0.375, "a measure at 90 BPM"},
        {true, 0.5f, 120.0, 3, 0.0f, 4.0 / 3.0, "half a 3/4 measure at 120 BPM"},
        {true, 0.0625f, 120.0, 4, -12.0f, 4.0, "a sixteenth measure an octave down"},
    };
    for (const auto& c : cases)
    {
        PreparedLfo p;
        setTransport(p.lfo, c.bpm, c.beatsPerMeasure);
        auto* freq = p.lfo.getMidiParam(WaveGenProcessor::freqIndex);
        if (c.measures)
            ASSERT_TRUE(freq->setBeatQuant(3));
        // Must follow setBeatQuant, which changes the unit and range that this value is read in.
        freq->setParamValue(c.value);
        p.lfo.getMidiParam(WaveGenProcessor::pitchOffsetIndex)->setParamValue(c.pitchOffset);

        // Four periods in each case, from 38400 samples at 5 Hz up to 512000 at 0.375 Hz.
        const int length = (int) (sampleRate * 4.0 / c.expectedHz);
        const auto out = run(p.lfo, length);
        EXPECT_NEAR(measuredFrequency(out), c.expectedHz, c.expectedHz * 1.0e-4) << c.label;
    }
    // Leaves the transport at 120 BPM in 4/4 whichever case the table ends with. It takes a new
    // processor, since those of the loop are gone.
    PreparedLfo p;
    setTransport(p.lfo, 120.0, 4);
}

TEST(WaveGenProcessor, PhaseToneAndTear)
{
    // "Phase" 180 deg inverts a sine once the offset has slid there.
    PreparedLfo straight, shifted;
    shifted.lfo.getMidiParam(WaveGenProcessor::phaseIndex)->setParamValue(180.0f);
    const auto a = run(straight.lfo, 24000);
    const auto b = run(shifted.lfo, 24000);
    // The phase was changed after preparing and slides to its target, so the first 400 ms are left
    // out of the comparison.
    for (int i = 19200; i < 24000; ++i)
        ASSERT_NEAR(b.getSample(0, i), -a.getSample(0, i), 1.0e-4f) << i;

    // "Tear" at 100 % runs the synced tone oscillator at 8 times the rate; "Tone" blends it in.
    PreparedLfo torn, blendedOut;
    for (auto* lfo : {&torn.lfo, &blendedOut.lfo})
    {
        lfo->getMidiParam(WaveGenProcessor::freqIndex)->setParamValue(2.0f);
        // This is the parameter displayed as "Tear"; the one set to 0 below is displayed as
        // "Tone".
        lfo->getMidiParam(WaveGenProcessor::toneIndex)->setParamValue(100.0f);
    }
    blendedOut.lfo.getMidiParam(WaveGenProcessor::toneDepthIndex)->setParamValue(0.0f);
    // Two seconds hold 32 tone cycles. As 8 is a whole number, each sync restart falls at the end
    // of a tone cycle and the crossings stay evenly spaced.
    EXPECT_NEAR(measuredFrequency(run(torn.lfo, 96000)), 16.0, 0.01);
    EXPECT_NEAR(measuredFrequency(run(blendedOut.lfo, 96000)), 2.0, 0.001);
}

// Each block begins by clearing the generator's stereo flag, so left and right stay the same.
TEST(WaveGenProcessor, StereoFlagIsClearedEachBlock)
{
    PreparedLfo p;
    auto gen = p.lfo.getWaveGenerator();
    gen->stereo = true;
    const auto out = run(p.lfo, 960);
    EXPECT_FALSE(gen->stereo.load());
    for (int i = 0; i < 960; ++i)
        ASSERT_EQ(out.getSample(0, i), out.getSample(1, i));
}

// One value a millisecond, the first channel negated.
TEST(WaveGenProcessor, LevelQueueGetsTheNegatedOutputEveryMillisecond)
{
    PreparedLfo p;
    p.lfo.getMidiParam(WaveGenProcessor::freqIndex)->setParamValue(10.0f);
    auto queue = p.lfo.getLevelQueue();
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue.get(), p.lfo.getLockFreeQueue(0).get());

    const auto out = run(p.lfo, 960);
    // 960 samples are 20 ms, hence 20 values. The count is asserted first, so the read below does
    // not ask for more than is there.
    ASSERT_EQ(queue->getNumReady(), 20);
    std::vector<float> values(20);
    queue->readFrom(values.data(), 20);
    // Each value is taken from the last sample of its millisecond: index 47 for k = 0, 95 for k =
    // 1. The fast 10 Hz rate makes neighbouring samples differ, so a value taken one sample off
    // would show up.
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(values[(size_t) k], -out.getSample(0, 48 * k + 47)) << k;
}

TEST(WaveGenProcessor, SceneKeysRoundTrip)
{
    WaveGenProcessor source;
    auto gen = source.getWaveGenerator();
    gen->waveType = WaveGenerator::sawDown;
    gen->volume = 0.7f;
    gen->pan = -0.25f;
    gen->skew = 0.3f;
    gen->blepOvertoneDepth = 0.6f;
    gen->phaseAngleTarget = 1.25f;
    // This flag survives only because no block is processed in this test; a block would clear it
    // before the scene is saved.
    gen->stereo = true;
    gen->hardSync = false;
    gen->toneOffset = 7.0f;

    juce::ValueTree scene("scene");
    source.saveScene(scene);
    const auto child = scene.getChildWithName(WaveGenProcessor::sceneChildName);
    ASSERT_TRUE(child.isValid());
    for (const char* key : {"waveType", "volume", "pan", "skew", "blepOvertoneDepth", "phaseAngleTarget", "stereo", "hardSync", "toneOffset"})
        EXPECT_TRUE(child.hasProperty(key)) << key;

    WaveGenProcessor target;
    // The XML step turns every property into text, so the loader has to accept strings for numbers
    // and flags.
    target.loadScene(juce::ValueTree::fromXml(scene.toXmlString()));
    auto loaded = target.getWaveGenerator();
    EXPECT_EQ(loaded->waveType.load(), (int) WaveGenerator::sawDown);
    EXPECT_FLOAT_EQ(loaded->volume.load(), 0.7f);
    EXPECT_FLOAT_EQ(loaded->pan.load(), -0.25f);
    EXPECT_FLOAT_EQ(loaded->skew.load(), 0.3f);
    EXPECT_FLOAT_EQ(loaded->blepOvertoneDepth.load(), 0.6f);
    EXPECT_FLOAT_EQ(loaded->phaseAngleTarget.load(), 1.25f);
    EXPECT_TRUE(loaded->stereo.load());
    EXPECT_FALSE(loaded->hardSync.load());
    EXPECT_FLOAT_EQ(loaded->toneOffset.load(), 7.0f);

    // A scene without the child gets one and leaves the generator as it was; unusable values are
    // ignored.
    juce::ValueTree empty("scene");
    // A ValueTree refers to shared data, so the child added while loading shows up in the caller's
    // tree.
    target.loadScene(empty);
    EXPECT_TRUE(empty.getChildWithName(WaveGenProcessor::sceneChildName).isValid());
    EXPECT_EQ(loaded->waveType.load(), (int) WaveGenerator::sawDown);
    juce::ValueTree bad("scene");
    // 42 is no wave type and "nan" is no usable number, so both fields keep their earlier values.
    // The pan of 9.0 is a real number out of range and is limited to 1 instead.
    bad.appendChild(juce::ValueTree(WaveGenProcessor::sceneChildName, {{"waveType", 42}, {"volume", "nan"}, {"pan", 9.0}}), nullptr);
    target.loadScene(bad);
    EXPECT_EQ(loaded->waveType.load(), (int) WaveGenerator::sawDown);
    EXPECT_FLOAT_EQ(loaded->volume.load(), 0.7f);
    EXPECT_FLOAT_EQ(loaded->pan.load(), 1.0f);
}

TEST(WaveGenProcessor, BandLimitingSwitch)
{
    PreparedLfo p;
    // The same generator object is read throughout, which shows that the processor's switch
    // reaches the live generator and does not replace it.
    auto gen = p.lfo.getWaveGenerator();
    EXPECT_FALSE(gen->isBWLimited());
    p.lfo.setBWLimited(true);
    EXPECT_TRUE(gen->isBWLimited());
    p.lfo.setBWLimited(false);
    EXPECT_FALSE(gen->isBWLimited());
}
