/*
 * Checks the chance gate from its parameters and scene storage to the level it produces, mostly by
 * feeding constant blocks at chosen transport positions. A position in quarter notes selects a
 * sixteenth step, the step's probability decides whether the envelope fires, and the envelope
 * moves the gain between about -80 and -12 dB. Tests observe this through the last output sample,
 * the envelope's phase and the sequencer's lastStep. Position does not advance by itself here: it
 * stays where the test last put it, so repeated blocks at one position simply let time pass.
 */
#include "effects/dynamics/ChanceEnvCrushSupport.h"
#include "effects/dynamics/GaterProcessor.h"
#include "framework/InternalPluginFactory.h"
#include "framework/InternalPluginInstance.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace ovlin::test::dynamics;

namespace
{
std::unique_ptr<GaterProcessor> preparedGate()
{
    auto fx = makeInternalPlugin<GaterProcessor>();
    fx->prepareToPlay(rate, blockSize);
    return fx;
}

// One road block of a constant at the given shared position; returns the last sample.
float blockAt(GaterProcessor& fx, juce::Optional<double> ppq, float value = 0.5f)
{
    // The position is published before processing, because a gate that is not master takes it from
    // the shared transport. An empty ppq gives a transport that plays but has no position.
    setSharedTransport(fx, ppq);
    juce::AudioBuffer<float> b(2, blockSize);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill(b.getWritePointer(ch), value, blockSize);
    juce::MidiBuffer midi;
    fx.processBlock(b, midi);
    // The last sample is the one furthest along any ramp in the block, so it is the best reading
    // of the settled level.
    return b.getSample(0, blockSize - 1);
}

void setAll(ProbabilitySequencer& s, float p)
{
    for (int i = 0; i < s.probabilities.size(); ++i)
        s.probabilities.set(i, p);
}
} // namespace

TEST(ChanceGate, ParametersFactoryAndConstruction)
{
    auto made = createInternalPlugin(32);
    ASSERT_NE(made, nullptr);
    // Only a view of the object: made keeps ownership, so it has to stay alive for the rest of the
    // test.
    auto* fx = dynamic_cast<GaterProcessor*>(made.get());
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->getName(), "Chance Gate");
    EXPECT_EQ(fx->INTERNAL_PLUGIN_TYPE, 32);
    ASSERT_EQ(fx->getNumParams(), 2);
    struct Row
    {
        int index;
        const char* name;
        MidiParam* shares;
        float lo, hi, value;
    };
    const Row rows[] = {
        {0, "Attack", fx->gateEnvelope.attackParam, 0.1f, 6000.0f, 10.0f},
        {1, "Release", fx->gateEnvelope.releaseParam, 1.0f, 5000.0f, 500.0f},
    };
    for (const auto& r : rows)
    {
        auto* p = fx->getMidiParam(r.index);
        EXPECT_EQ(p->getHostName(), r.name);
        // Compares the underlying parameter objects, not their values: the plugin's slot and the
        // envelope must refer to the same one, or moving the control would not reach the envelope.
        EXPECT_EQ(p->getParam(), r.shares->getParam()) << r.name;
        EXPECT_FLOAT_EQ(p->getCurrentRange().start, r.lo);
        EXPECT_FLOAT_EQ(p->getCurrentRange().end, r.hi);
        EXPECT_NEAR(p->getParamValue(), r.value, 1e-3f);
    }
    EXPECT_FLOAT_EQ(fx->mixParam.getValue(), 1.0f);
    EXPECT_FALSE(fx->gateEnvelope.decayStageOn.load());
    EXPECT_EQ(fx->sequencer.lastStep.load(), -1);
    EXPECT_EQ(fx->sequencer.probabilities.size(), 16);
    // A new gate has probability 0 on its steps, which is why the other tests call setAll before
    // they expect it to open.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(fx->sequencer.probabilities[i], 0.0f);
    // Reading just outside either end must give 0 and not touch memory beyond the steps.
    EXPECT_EQ(fx->sequencer.probabilities[-1], 0.0f);
    EXPECT_EQ(fx->sequencer.probabilities[16], 0.0f);
}

TEST(ChanceGate, OpenGateHoldsMinus12DbAndClosedGateMinus80)
{
    auto fx = preparedGate();
    setAll(fx->sequencer, 1.0f);
    // Silence before the first step fires: the idle envelope means -80 dB.
    float out = blockAt(*fx, 0.0);
    // The closed gate still leaks a little: -80 dB is a factor of 0.0001, so 0.5 comes out as
    // 0.00005.
    EXPECT_NEAR(out, 0.5f * std::pow(10.0f, -80.0f / 20.0f), 1e-6f);

    // A new sixteenth fires; after the 10 ms attack and the gain stage's ramp the level holds.
    for (int i = 0; i < 8; ++i)
        out = blockAt(*fx, 0.26);
    EXPECT_EQ(fx->sequencer.lastStep.load(), 1);
    EXPECT_NEAR(20.0f * std::log10(out / 0.5f), -12.0f, 0.05f);

    // A losing step releases (500 ms): after a second the gate is closed again.
    setAll(fx->sequencer, 0.0f);
    // 0.51 is in step 2, a new step, so a fresh draw is made and lost. With this block the loop
    // covers 101 × 512 samples, about 1.08 s.
    blockAt(*fx, 0.51);
    for (int i = 0; i < 100; ++i)
        out = blockAt(*fx, 0.51);
    EXPECT_NEAR(20.0f * std::log10(out / 0.5f), -80.0f, 0.1f);
    // Still 1 although the position is in step 2: a losing step does not replace lastStep.
    EXPECT_EQ(fx->sequencer.lastStep.load(), 1);
}

TEST(ChanceGate, TransportCases)
{
    // Each case: the positions of three blocks with every probability 1, and what the gate does
    // at the third (an attack means it fired).
    struct Case
    {
        const char* label;
        juce::Optional<double> first, second, third;
        ADSRMod::EnvPhase phaseAfter;
        int lastStep;
    };
    const juce::Optional<double> none;
    // The expected step is the third position divided by 0.25, so 0.5 gives 2 whichever direction
    // it is reached from. The negative case releases the envelope but keeps step 1, and without a
    // position nothing fires and lastStep stays at its initial -1.
    const Case cases[] = {
        {"running forward", 0.0, 0.25, 0.5, ADSRMod::attack, 2},
        {"parked on a step", 0.25, 0.25, 0.25, ADSRMod::attack, 1},
        {"running backwards", 1.0, 0.75, 0.5, ADSRMod::attack, 2},
        {"no position", none, none, none, ADSRMod::idle, -1},
        {"jump back to the start", 3.0, 3.25, 0.0, ADSRMod::attack, 0},
        {"negative position releases", 0.25, 0.25, -0.5, ADSRMod::release, 1},
    };
    for (const auto& c : cases)
    {
        // A new processor for each case, so lastStep and the envelope carry nothing over from the
        // case before.
        auto fx = preparedGate();
        setAll(fx->sequencer, 1.0f);
        // A long attack keeps a fired envelope in its attack for the test to see.
        fx->getMidiParam(0)->setParamValue(6000.0f);
        blockAt(*fx, c.first);
        blockAt(*fx, c.second);
        blockAt(*fx, c.third);
        EXPECT_EQ(fx->gateEnvelope.getPhase(), c.phaseAfter) << c.label;
        EXPECT_EQ(fx->sequencer.lastStep.load(), c.lastStep) << c.label;
    }
}

TEST(ChanceGate, FiredFractionFollowsTheProbability)
{
    struct Case
    {
        float probability;
        double expected, tolerance;
    };
    // At 0.5 the spread of the fraction over 2000 draws is about 0.011, so 0.035 allows roughly
    // three times that, or 930 to 1070 hits. Probabilities 0 and 1 must be exact.
    const Case cases[] = {{0.5f, 0.5, 0.035}, {1.0f, 1.0, 0.0}, {0.0f, 0.0, 0.0}};
    for (const auto& c : cases)
    {
        auto fx = preparedGate();
        setAll(fx->sequencer, c.probability);
        // A fixed seed makes the hit count the same on each run, so the tolerance cannot fail by
        // chance.
        fx->sequencer.random.setSeed(12345);
        fx->getMidiParam(0)->setParamValue(6000.0f);
        constexpr int steps = 2000;
        int fired = 0;
        for (int i = 1; i <= steps; ++i)
        {
            // Each block enters the next sixteenth, and the extra 0.01 keeps it clear of the
            // boundary, where rounding could pick the wrong step: 0.26 is step 1, 0.51 is step 2.
            blockAt(*fx, i * 0.25 + 0.01);
            // The phase after the block tells how that block's draw went. At probability 1 the run
            // lasts about 21 s against a 6 s attack, so the count reaches 2000 only if a hit puts
            // the envelope back into its attack.
            fired += fx->gateEnvelope.getPhase() == ADSRMod::attack ? 1 : 0;
        }
        EXPECT_NEAR(fired / (double) steps, c.expected, c.tolerance) << c.probability;
    }
}

TEST(ChanceGate, SequencersWithTheSameSeedDrawTheSame)
{
    ProbabilitySequencer a, b;
    a.random.setSeed(321);
    b.random.setSeed(321);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(a.random.nextFloat(), b.random.nextFloat());
}

TEST(ChanceGate, SceneRoundTripAndDamagedKeys)
{
    ProbabilitySequencer s;
    for (int i = 0; i < 16; ++i)
        s.probabilities.set(i, (float) i / 15.0f);
    // The steps hold a ramp from 0 to 1 with sixteen different values, so a swapped or shifted key
    // would show up.
    juce::ValueTree tree("scene");
    s.saveScene(tree);
    for (int i = 0; i < 16; ++i)
    {
        const auto v = tree.getProperty("prob" + juce::String(i));
        EXPECT_TRUE(v.isDouble()) << i;
        EXPECT_FLOAT_EQ((float) (double) v, (float) i / 15.0f);
    }

    ProbabilitySequencer loaded;
    loaded.loadScene(tree);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(loaded.probabilities[i], (float) i / 15.0f);

    // Missing keys read 0, out-of-range values are clamped, non-finite ones leave the step alone.
    juce::ValueTree damaged("scene");
    damaged.setProperty("prob1", 5.0, nullptr);
    damaged.setProperty("prob2", -1.0, nullptr);
    damaged.setProperty("prob3", std::numeric_limits<double>::quiet_NaN(), nullptr);
    damaged.setProperty("prob4", "rubbish", nullptr);
    // Loads over the ramp already held in loaded, so old values are there to be replaced. Step 15
    // must fall from 1 to 0 because its key is missing, while step 3 keeps 3/15 = 0.2 because NaN
    // is ignored. The text in step 4 reads as 0.
    loaded.loadScene(damaged);
    EXPECT_EQ(loaded.probabilities[0], 0.0f);
    EXPECT_EQ(loaded.probabilities[1], 1.0f);
    EXPECT_EQ(loaded.probabilities[2], 0.0f);
    EXPECT_FLOAT_EQ(loaded.probabilities[3], 3.0f / 15.0f);
    EXPECT_EQ(loaded.probabilities[4], 0.0f);
    EXPECT_EQ(loaded.probabilities[15], 0.0f);

    // The processor's scene is the sequencer's.
    auto fx = makeInternalPlugin<GaterProcessor>();
    fx->loadScene(tree);
    EXPECT_FLOAT_EQ(fx->sequencer.probabilities[15], 1.0f);
    juce::ValueTree again("scene");
    fx->saveScene(again);
    // Equivalence covers the full set of properties, so the processor may neither drop a step nor
    // add a key of its own.
    EXPECT_TRUE(again.isEquivalentTo(tree));
}

TEST(ChanceGate, HouseChecksThroughTheRoad)
{
    // Silence stays silence; NaN input recovers within a block; a mono block is gated; the level
    // moves only through the gain stage's ramp.
    auto fx = preparedGate();
    setAll(fx->sequencer, 1.0f);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> silence(2, blockSize);
    silence.clear();
    // 0.3 is in step 1, so the gate fires on this block and its gain moves, yet the output must be
    // exactly zero.
    setSharedTransport(*fx, 0.3);
    fx->processBlock(silence, midi);
    EXPECT_EQ(silence.getMagnitude(0, blockSize), 0.0f);

    juce::AudioBuffer<float> poisoned(2, blockSize);
    poisoned.clear();
    poisoned.setSample(0, 10, std::numeric_limits<float>::quiet_NaN());
    setSharedTransport(*fx, 0.55);
    fx->processBlock(poisoned, midi);
    EXPECT_TRUE(allFinite(poisoned));
    // The block after the poisoned one carries a normal signal, which shows that no NaN stayed
    // behind in the envelope or gain state.
    const float after = blockAt(*fx, 0.55);
    EXPECT_TRUE(std::isfinite(after));

    // A step from the closed to the open gate: no sample-to-sample jump above the ramp's bound.
    auto fresh = preparedGate();
    setAll(fresh->sequencer, 1.0f);
    blockAt(*fresh, 0.0);
    float previous = blockAt(*fresh, 0.0);
    // Set once for all six blocks: the first enters step 1 and fires, and the others stay on that
    // step while the gate opens.
    setSharedTransport(*fresh, 0.3);
    for (int b = 0; b < 6; ++b)
    {
        juce::AudioBuffer<float> ones(2, blockSize);
        juce::FloatVectorOperations::fill(ones.getWritePointer(0), 1.0f, blockSize);
        juce::FloatVectorOperations::fill(ones.getWritePointer(1), 1.0f, blockSize);
        fresh->processBlock(ones, midi);
        for (int i = 0; i < blockSize; ++i)
        {
            // With an input of 1 the output is the gain itself. Opening in one jump would move it
            // by about 0.25, far above the 0.01 allowed. previous is carried across blocks, so the
            // seams between them are checked too.
            EXPECT_LT(std::abs(ones.getSample(0, i) - previous), 0.01f) << b << " " << i;
            previous = ones.getSample(0, i);
        }
    }

    juce::AudioBuffer<float> mono(1, blockSize);
    juce::FloatVectorOperations::fill(mono.getWritePointer(0), 0.5f, blockSize);
    // The same step as before, so the envelope is already open and the single channel must sit at
    // -12 dB.
    setSharedTransport(*fresh, 0.3);
    fresh->processBlock(mono, midi);
    EXPECT_TRUE(allFinite(mono));
    EXPECT_NEAR(20.0f * std::log10(mono.getSample(0, blockSize - 1) / 0.5f), -12.0f, 0.1f);
}

TEST(ChanceGate, MasterFollowsTheHostPlayHead)
{
    auto fx = makeInternalPlugin<GaterProcessor>();
    fx->setAsMasterProcessor();
    TestPlayHead head;
    fx->setPlayHead(&head);
    fx->prepareToPlay(rate, blockSize);
    setAll(fx->sequencer, 1.0f);
    fx->getMidiParam(0)->setParamValue(6000.0f);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> b(2, blockSize);
    // 0.75 is step 3, and each position is held for two blocks. The buffers are silent because
    // only the step and the envelope phase are examined.
    const double positions[] = {0.0, 0.0, 0.75, 0.75};
    for (double p : positions)
    {
        head.set(true, p);
        b.clear();
        fx->processBlock(b, midi);
    }
    EXPECT_EQ(fx->sequencer.lastStep.load(), 3);
    EXPECT_EQ(fx->gateEnvelope.getPhase(), ADSRMod::attack);
    // head was declared after fx and is destroyed first, so the processor must let go of it here.
    fx->setPlayHead(nullptr);
}
