/*
 * Checks a two-tap tempo delay by sending a short impulse or tone through it and measuring where
 * energy lands in fixed sample windows. A rig prepares the processor, pins the shared tempo and
 * sets both taps, so at 120 BPM in 4/4 a measure is 96000 samples and a tap time of 0.25 is 24000.
 * Later tests cover the clamps on delay times, the modulators and labels tied to each tap's
 * filter, and scene loading. Filter changes may wait for a swap, so those tests pump messages or
 * settle the taps before reading a model.
 */
#include "effects/time/TimeEffectTestSupport.h"

#include "effects/time/DelayProcessor.h"
#include "modulation/AutoMod.h"

using namespace timefx_test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// Takes the value in the parameter's own unit (dB, percent, measures) and maps it through its
// range, because setValueNotifyingHost expects a normalised 0 to 1.
void setPlain(InternalPlugin& p, int index, float plain)
{
    auto* param = p.getMidiParam(index);
    param->setValueNotifyingHost(param->getNormalisableRange().convertTo0to1(plain));
}

// The members at the bottom are initialised before the constructor body runs, and the delay before
// the tempo that refers to it. The tempo is therefore already in force when the body prepares the
// processor, and it is released first on destruction.
struct DelayRig
{
    DelayRig()
    {
        delay->loadDefaultPresetOnPrepare = false;
        delay->prepareToPlay(rate, block);
        setPlain(*delay, 1, 0.0f);   // Wet 0 dB
        setPlain(*delay, 2, -80.0f); // Dry nearly off
        setTap(0, 0.0f, 0.0f, 0.25f, 0.0f, 0.0f);
        setTap(1, -80.0f, 0.0f, 0.5f, 0.0f, 0.0f); // outside the windows the tests look at
    }

    // Tap parameters lie in runs of nine starting at firstTapParam, so tap t's field is found at 9
    // * t plus the field's enumerator. All five values are written each time, which means a call
    // also overwrites a time that was set separately.
    void setTap(int t, float levelDb, float feedback, float time, float offset, float pan)
    {
        setPlain(*delay, delay->firstTapParam + 9 * t + DelayProcessor::tapLevel, levelDb);
        setPlain(*delay, delay->firstTapParam + 9 * t + DelayProcessor::tapFeedback, feedback);
        setPlain(*delay, delay->firstTapParam + 9 * t + DelayProcessor::tapTime, time);
        setPlain(*delay, delay->firstTapParam + 9 * t + DelayProcessor::tapOffset, offset);
        setPlain(*delay, delay->firstTapParam + 9 * t + DelayProcessor::tapPan, pan);
    }

    // An impulse of 0.1 in the first sample, then silence.
    juce::AudioBuffer<float> impulse(double seconds, int channels = 2)
    {
        juce::AudioBuffer<float> in(channels, (int) (seconds * rate));
        in.clear();
        for (int ch = 0; ch < channels; ++ch)
            in.setSample(ch, 0, 0.1f);
        return runThrough(*delay, in, block);
    }

    std::unique_ptr<DelayProcessor> delay = makeInternalPlugin<DelayProcessor>();
    ScopedSharedTempo tempo{*delay, 120.0, 4};
};

// Sum of squares over the half-open range from..to, clamped to the buffer, so a window reaching
// past either end counts only the samples that exist.
double energy(const juce::AudioBuffer<float>& b, int channel, int from, int to)
{
    double e = 0.0;
    for (int i = juce::jmax(0, from); i < juce::jmin(to, b.getNumSamples()); ++i)
        e += (double) b.getSample(channel, i) * b.getSample(channel, i);
    return e;
}

// The tap filter's model, counting one that waits for the audio thread to swap it in.
int modelOf(DelayProcessor::DelayLine& tap)
{
    auto& f = tap.getFilter();
    return f.swapPending.load() ? f.pendingModelNumber.load() : f.currentModelNumber.load();
}

// Looks at the left channel only. The first of equal peaks wins and a silent range returns from
// itself, which must be a valid index even when the range is empty.
int loudestIn(const juce::AudioBuffer<float>& b, int from, int to)
{
    int best = from;
    for (int i = from; i < juce::jmin(to, b.getNumSamples()); ++i)
        if (std::abs(b.getSample(0, i)) > std::abs(b.getSample(0, best)))
            best = i;
    return best;
}
} // namespace

TEST(Delay, EchoesComeAtTimePlusOffsetThenEveryTime)
{
    struct Case
    {
        float time, offset;
        double bpm;
        int numerator;
    };
    // At 120 BPM in 4/4 a measure is 2 s; a numerator of 0 counts as 4.
    for (const auto c : {Case{0.25f, 0.0f, 120.0, 4}, Case{0.5f, 0.25f, 120.0, 4}, Case{0.25f, 0.125f, 90.0, 3}, Case{0.25f, 0.0f, 120.0, 0}})
    {
        DelayRig rig;
        rig.tempo.set(c.bpm, c.numerator);
        rig.setTap(0, 0.0f, 50.0f, c.time, c.offset, 0.0f);
        // Converts measures to samples: 3 beats at 90 BPM last 2 s, or 96000 samples, so a time of
        // 0.25 with an offset of 0.125 puts the first echo at 36000 and the next one 24000 later.
        const double measure = (c.numerator > 0 ? c.numerator : 4) * 60.0 / c.bpm * rate;
        const int first = (int) ((c.time + c.offset) * measure), every = (int) (c.time * measure);
        const auto out = rig.impulse((first + 2.5 * every) / rate);
        SCOPED_TRACE(juce::String(c.time) + " + " + juce::String(c.offset) + " at " + juce::String(c.bpm));
        // The search starts at sample 100 to leave out the dry impulse at 0 and ends halfway to
        // the second echo. The tolerance of 24 samples is half a millisecond.
        EXPECT_NEAR(loudestIn(out, 100, first + every / 2), first, 24);
        EXPECT_NEAR(loudestIn(out, first + every / 2, first + every * 3 / 2), first + every, 24);
        EXPECT_LT(energy(out, 0, 100, first - 200), 1.0e-9);
    }
}

TEST(Delay, EchoEnergiesFallByTheFeedbackSquaredAndWetCountsTwice)
{
    const int every = 24000;
    for (float feedback : {25.0f, 50.0f, 97.0f})
    {
        DelayRig rig;
        rig.setTap(0, 0.0f, feedback, 0.25f, 0.0f, 0.0f);
        const auto out = rig.impulse(3.6);
        const double e1 = energy(out, 0, every - 2000, every + 4000);
        const double e2 = energy(out, 0, 2 * every - 2000, 2 * every + 4000);
        const double e3 = energy(out, 0, 3 * every - 2000, 3 * every + 4000);
        // Energy goes with the square of the gain, so 10 log of the energy ratio equals 20 log of
        // the feedback: 50 % gives -6.02 dB per repeat and 97 % only -0.26 dB.
        const double expectedDb = 20.0 * std::log10(feedback / 100.0);
        EXPECT_NEAR(10.0 * std::log10(e2 / e1), expectedDb, 0.2) << feedback;
        EXPECT_NEAR(10.0 * std::log10(e3 / e2), expectedDb, 0.2) << feedback;
    }

    DelayRig loud, soft;
    setPlain(*soft.delay, 1, -6.0f);
    const auto a = loud.impulse(0.7), b = soft.impulse(0.7);
    // 6 dB less wet lowers the echo by 12 dB because the wet gain is applied twice. A run of 0.7 s
    // is 33600 samples, so it holds the first echo at 24000 and ends before the second tap's at
    // 48000.
    EXPECT_NEAR(10.0 * std::log10(energy(b, 0, 23000, 30000) / energy(a, 0, 23000, 30000)), -12.0, 0.1);
}

TEST(Delay, PanLawAndSkippedTaps)
{
    struct Case
    {
        float pan, wetDb, tapDb;
        double left, right; // gains relative to a centred tap at 0 dB with "Wet" at 0 dB
        bool sounds;
    };
    // Panning is linear and only turns down the far side: at -50 the left stays at 1 and the right
    // drops to 1 - 50/100 = 0.5. Whether a tap is skipped depends on wet times tap level, so one
    // of them at -80 dB gives 1e-4 and sounds, while both give 1e-8 and produce exact zeros.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 1.0, 1.0, true},
        {-100.0f, 0.0f, 0.0f, 1.0, 0.0, true},
        {100.0f, 0.0f, 0.0f, 0.0, 1.0, true},
        {-50.0f, 0.0f, 0.0f, 1.0, 0.5, true},
        {0.0f, -80.0f, 0.0f, 1.0e-8, 1.0e-8, true}, // level 1e-4 still sounds; wet enters twice
        {0.0f, 0.0f, -80.0f, 1.0e-4, 1.0e-4, true},
        {0.0f, -80.0f, -80.0f, 0.0, 0.0, false}, // level 1e-8: skipped
    };
    DelayRig reference;
    const auto ref = reference.impulse(0.7);
    const double refEnergy = energy(ref, 0, 23000, 30000);
    for (const auto& c : cases)
    {
        // A new rig for each row keeps echoes stored by the previous row out of this one's window.
        DelayRig rig;
        setPlain(*rig.delay, 1, c.wetDb);
        setPlain(*rig.delay, 2, -100.0f + 20.0f); // as the rig
        rig.setTap(0, c.tapDb, 0.0f, 0.25f, 0.0f, c.pan);
        const auto out = rig.impulse(0.7);
        SCOPED_TRACE(juce::String(c.pan) + " % " + juce::String(c.wetDb) + " / " + juce::String(c.tapDb) + " dB");
        const double l = std::sqrt(energy(out, 0, 23000, 30000) / refEnergy);
        const double r = std::sqrt(energy(out, 1, 23000, 30000) / refEnergy);
        // The tolerance is 1 % of the expected gain, so it stays meaningful at 1e-8. The tiny
        // constant keeps it above zero for rows that expect silence.
        EXPECT_NEAR(l, c.left, 0.01 * c.left + 1.0e-15);
        EXPECT_NEAR(r, c.right, 0.01 * c.right + 1.0e-15);
        EXPECT_EQ(l + r > 0.0, c.sounds);
    }
}

TEST(Delay, MonoOutputGetsTheLeftShare)
{
    DelayRig rig;
    rig.setTap(0, 0.0f, 0.0f, 0.25f, 0.0f, 100.0f); // panned right: nothing on the left
    const auto right = rig.impulse(0.7, 1);
    // Exact zero is expected, so the right share must not be folded into the single output
    // channel.
    EXPECT_EQ(energy(right, 0, 23000, 30000), 0.0);

    DelayRig left;
    left.setTap(0, 0.0f, 0.0f, 0.25f, 0.0f, -100.0f);
    const auto out = left.impulse(0.7, 1);
    EXPECT_GT(energy(out, 0, 23000, 30000), 1.0e-6);
}

TEST(Delay, ASkippedTapKeepsItsStoreInStepAndFadesBackIn)
{
    DelayRig rig;
    setPlain(*rig.delay, 1, -80.0f);
    rig.setTap(0, -80.0f, 0.0f, 0.25f, 0.0f, 0.0f); // level 1e-8: skipped
    rig.setTap(1, -80.0f, 0.0f, 0.5f, 0.0f, 0.0f);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> silent(2, block);
    silent.clear();
    const double before = rig.delay->getTap(0)->writePosition;
    rig.delay->processBlock(silent, midi);
    // The write position must advance by a full block even though the tap makes no sound, wrapping
    // at the store length of 480000 samples, which is 10 s at this rate.
    EXPECT_EQ(rig.delay->getTap(0)->writePosition, std::fmod(before + block, 480000.0));

    // A tone recorded while the tap is skipped is what it plays once it sounds again.
    const int mutedBlocks = 94; // about one second
    // The tap looks back 24000 samples. It is unmuted at sample 94 * 512 = 48128, so it starts
    // reading at about 24128, and the 12 blocks that follow (6144 samples) are still played
    // entirely from what was recorded while it was skipped.
    auto tone = sine(2, (mutedBlocks + 12) * block, 3000.0, rate, 0.1f);
    juce::MidiBuffer none;
    for (int i = 0; i < mutedBlocks + 12; ++i)
    {
        if (i == mutedBlocks)
        {
            setPlain(*rig.delay, 1, 0.0f);
            setPlain(*rig.delay, 3, 0.0f);
        }
        // This buffer refers to the tone's own memory, so each block is processed in place and the
        // tone ends up holding the output that is measured below.
        juce::AudioBuffer<float> piece(tone.getArrayOfWritePointers(), 2, i * block, block);
        rig.delay->processBlock(piece, none);
    }
    // The limit is not zero because the dry signal still passes at -80 dB.
    EXPECT_LT(energy(tone, 0, (mutedBlocks - 10) * block, mutedBlocks * block), 1.0e-6);
    // The first block fades in from silence; the next ones carry the tone at full level.
    EXPECT_LT(std::abs(tone.getSample(0, mutedBlocks * block)), 1.0e-3f);
    EXPECT_GT(energy(tone, 0, (mutedBlocks + 4) * block, (mutedBlocks + 12) * block), 1.0e-2);
}

TEST(Delay, LimitsKeepEchoesInsideTheStore)
{
    struct Case
    {
        const char* units;
        float time, offset;
        double bpm;
    };
    // Each case asks for more than the store can hold: at 20 BPM a measure is 12 s or 576000
    // samples, 0 Hz has no finite period, and 1e-6 Hz has a period of a million seconds.
    for (const auto c : {Case{"meas", 1.0f, 1.0f, 20.0}, Case{"Hz", 0.0f, 1.0f, 20.0}, Case{"Hz", 1.0e-6f, 0.0f, 120.0}})
    {
        DelayRig rig;
        rig.tempo.set(c.bpm, 4);
        auto* time = rig.delay->getMidiParam(rig.delay->firstTapParam + DelayProcessor::tapTime);
        if (juce::String(c.units) == "Hz")
        {
            time->setBeatQuant(BeatQuantizations::none);
            time->setUnits("Hz");
            time->setRange(0.0f, 10.0f);
        }
        time->setParamValue(c.time);
        setPlain(*rig.delay, rig.delay->firstTapParam + DelayProcessor::tapOffset, c.offset);
        rig.setTap(0, 0.0f, 50.0f, 0.25f, c.offset, 0.0f);
        // Set again last because setTap has just written 0.25 into the same parameter.
        time->setParamValue(c.time);

        juce::AudioBuffer<float> in(2, block);
        in.clear();
        in.setSample(0, 0, 0.1f);
        juce::MidiBuffer midi;
        rig.delay->processBlock(in, midi);
        const auto* tap = rig.delay->getTap(0);
        SCOPED_TRACE(juce::String(c.units) + " " + juce::String(c.time));
        EXPECT_TRUE(std::isfinite(tap->delaySamples));
        // Delay and offset together must leave one block free in the store, so with blocks of 512
        // their sum may reach 479488 at most.
        EXPECT_LE(tap->delaySamples + tap->offsetSamples, 480000.0 - block);
        EXPECT_LE(tap->offsetSamples + block, 480000.0);
        EXPECT_GE(tap->delaySamples, block);

        // Nothing returns early: a second of output after the impulse is silent.
        juce::AudioBuffer<float> rest(2, 48000);
        rest.clear();
        const auto out = runThrough(*rig.delay, rest, block);
        EXPECT_TRUE(allFinite(out));
        EXPECT_LT(energy(out, 0, 0, 48000), 1.0e-9);
    }
}

TEST(Delay, ABlockLongerThanTheTimeRaisesTheDelay)
{
    auto delay = makeInternalPlugin<DelayProcessor>();
    ScopedSharedTempo tempo(*delay, 120.0, 4);
    delay->loadDefaultPresetOnPrepare = false;
    delay->prepareToPlay(rate, 2048);
    setPlain(*delay, delay->firstTapParam + DelayProcessor::tapTime, 0.015625f); // 1500 samples
    juce::AudioBuffer<float> b(2, 2048);
    b.clear();
    juce::MidiBuffer midi;
    delay->processBlock(b, midi);
    // The requested 1500 samples are fewer than the 2048 of the block, so the block length becomes
    // the delay.
    EXPECT_EQ(delay->getTap(0)->delaySamples, 2048.0);
    // The second tap was never set: its default is a quarter measure, which is above the block
    // length and so stays as it is.
    EXPECT_EQ(delay->getTap(1)->delaySamples, 24000.0);
}

TEST(Delay, EachTapsFrequencyCarriesItsOwnReservedLfoWithTwoLinks)
{
    auto delay = makeInternalPlugin<DelayProcessor>();
    for (int t = 0; t < 2; ++t)
    {
        auto* freq = delay->getTapParam(t, DelayProcessor::tapFreq);
        int found = 0;
        for (int m = 0; m < delay->modList.size(); ++m)
        {
            auto mod = delay->modList.getMod(m);
            if (mod == nullptr || mod->getType() != AutoMod::LFO)
                continue;
            const auto links = mod->getLinks();
            // Both links must point at this tap's frequency, in this order of depths. An LFO
            // shared between the taps would not match, and a duplicate would make the count 2.
            if (links.size() == 2 && links[0].param.get() == freq && links[1].param.get() == freq)
            {
                ++found;
                EXPECT_TRUE(mod->builtIn);
                EXPECT_FLOAT_EQ(links[0].depth, 1.0f);
                EXPECT_FLOAT_EQ(links[1].depth, 0.5f);
            }
        }
        EXPECT_EQ(found, 1) << "tap " << t + 1;
    }
}

TEST(Delay, RelabellingATapsFilterTouchesOnlyThatTapsCopies)
{
    auto delay = makeInternalPlugin<DelayProcessor>();
    auto copyName = [&](int t, int k)
    { return delay->getTapParam(t, (DelayProcessor::TapParam)(DelayProcessor::tapFreq + k))->getDisplayName(); };

    for (int model = 0; model < numFilterTopologies; ++model)
    {
        delay->getTap(0)->setTopology((FilterTopologyType) model);
        // The new labels arrive through the message thread, so the loop has to run before the
        // names are compared.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
        for (int k = 0; k < 4; ++k)
        {
            const auto own = delay->getTap(0)->getFilter().getParamMeta(k);
            const auto other = delay->getTap(1)->getFilter().getParamMeta(k);
            // An empty description means the current model has no parameter in this slot, so no
            // label is expected for it.
            if (!own.isEmpty())
                EXPECT_EQ(copyName(0, k), own.name + " 1") << model << "/" << k;
            // Tap 2 keeps the labels of its own, unchanged filter.
            if (!other.isEmpty())
                EXPECT_EQ(copyName(1, k), other.name + " 2") << model << "/" << k;
        }
    }
    EXPECT_EQ(modelOf(*delay->getTap(1)), (int) defaultFilterTopology);
}

TEST(Delay, SceneKeepsBothTapFiltersAndReadsTheOlderForm)
{
    auto delay = makeInternalPlugin<DelayProcessor>();
    delay->loadDefaultPresetOnPrepare = false;
    // Two different models, so that a scene which mixed up the taps or stored only one of them
    // would show in the copy.
    delay->getTap(0)->setTopology((FilterTopologyType) 3);
    delay->getTap(1)->setTopology((FilterTopologyType) 5);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(30);

    juce::ValueTree scene("scene");
    delay->saveScene(scene);
    EXPECT_TRUE(scene.getChildWithName("filter0").isValid());
    EXPECT_TRUE(scene.getChildWithName("filter1").isValid());

    auto copy = makeInternalPlugin<DelayProcessor>();
    copy->loadDefaultPresetOnPrepare = false;
    copy->loadScene(scene);
    settle(*copy->getTap(0));
    settle(*copy->getTap(1));
    EXPECT_EQ(modelOf(*copy->getTap(0)), 3);
    EXPECT_EQ(modelOf(*copy->getTap(1)), 5);

    // Older form: one filter state at the root for both taps, and "Mix" read as "Wet".
    juce::ValueTree older("scene");
    // Writes the second tap's state straight into the root, which is why both taps of the loading
    // plugin are expected to end up with model 5.
    delay->getTap(1)->saveToTree(older);
    juce::ValueTree oldMix("Mix");
    oldMix.setProperty("value", 40.0f, nullptr);
    older.appendChild(oldMix, nullptr);
    auto old = makeInternalPlugin<DelayProcessor>();
    old->loadDefaultPresetOnPrepare = false;
    old->loadScene(older);
    settle(*old->getTap(0));
    settle(*old->getTap(1));
    EXPECT_EQ(modelOf(*old->getTap(0)), 5);
    EXPECT_EQ(modelOf(*old->getTap(1)), 5);
    // The stored 40 arrives as 0.4 of the normalised range; it is not taken as a value in Wet's
    // decibels.
    EXPECT_NEAR(old->getMidiParam(1)->getValue(), 0.4f, 1.0e-4f);
    EXPECT_EQ(old->getTapParam(0, DelayProcessor::tapFreq)->getUnits(), juce::String("Hz"));

    // A damaged filter child is refused: the tap keeps its filter.
    juce::ValueTree damaged("scene");
    auto bad = damaged.getOrCreateChildWithName("filter0", nullptr);
    // The child carries the right type name but no properties or children of its own.
    bad.appendChild(juce::ValueTree(delay->getTap(0)->getPlugID()), nullptr);
    auto kept = makeInternalPlugin<DelayProcessor>();
    const int modelBefore = modelOf(*kept->getTap(0));
    kept->loadScene(damaged);
    settle(*kept->getTap(0));
    EXPECT_EQ(modelOf(*kept->getTap(0)), modelBefore);
}

TEST(Delay, TapLfosSweepTheFilterOnlyWhereTheRoadRunsModulators)
{
    auto sweepRange = [](bool master)
    {
        auto delay = makeInternalPlugin<DelayProcessor>();
        delay->loadDefaultPresetOnPrepare = false;
        HostTransport transport;
        // The role is chosen before prepareToPlay, and it is the only difference between the two
        // runs.
        if (master)
            delay->setAsMasterProcessor();
        delay->setPlayHead(&transport);
        delay->prepareToPlay(rate, block);
        juce::AudioBuffer<float> b(2, block);
        juce::MidiBuffer midi;
        float lo = 1.0e9f, hi = -1.0e9f;
        for (int i = 0; i < 400; ++i)
        {
            b.clear();
            delay->processBlock(b, midi);
            // The transport does not move by itself: without this step each block would report the
            // same host position. The 400 blocks span about 4.3 s.
            transport.samples += block;
            const float f = delay->getTap(0)->getFilterParam(0)->getParamValue();
            lo = std::min(lo, f);
            hi = std::max(hi, f);
        }
        return hi - lo;
    };
    EXPECT_GT(sweepRange(true), 100.0f);
    // Exactly zero: without the master role the filter frequency must not change at all during the
    // run.
    EXPECT_EQ(sweepRange(false), 0.0f);
}
