/*
 * Checks an envelope follower's parameter layout, time constants, gate, make-up gain and queued
 * values. The tests drive it at three depths: calculateEnvelope and restoreDynamics called
 * directly as a pair, processBlock_internal for the effect itself, and processBlock for the full
 * route with enabledParam on. Within the pair calculateEnvelope has to come first, because
 * restoreDynamics works from the input RMS and the envelope which that call left behind.
 * Parameters are set by index, in the order that the first test's table fixes.
 */
#include "effects/dynamics/ChanceEnvCrushSupport.h"
#include "effects/dynamics/EnvFollowerProcessor.h"
#include "framework/InternalPluginFactory.h"
#include "framework/InternalPluginInstance.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace ovlin::test::dynamics;

namespace
{
// Gives tests the load/save thread's loading flag.
struct LoadingFollower : EnvFollowerProcessor
{
    void setLoading(bool isLoading) { loading = isLoading; }
};

std::unique_ptr<EnvFollowerProcessor> preparedFollower(double sampleRate = rate)
{
    auto fx = makeInternalPlugin<EnvFollowerProcessor>();
    fx->prepareToPlay(sampleRate, blockSize);
    return fx;
}

juce::AudioBuffer<float> constant(float value, int channels = 2, int n = blockSize)
{
    juce::AudioBuffer<float> b(channels, n);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill(b.getWritePointer(ch), value, n);
    return b;
}

// Skips processBlock, so the effect runs although enabledParam starts at 0. The buffer may be
// overwritten, so a caller that needs its input again passes a copy.
void internalBlock(EnvFollowerProcessor& fx, juce::AudioBuffer<float>& b)
{
    juce::MidiBuffer midi;
    fx.processBlock_internal(b, midi);
}
} // namespace

TEST(EnvFollower, ParametersFactoryAndConstruction)
{
    auto made = createInternalPlugin(1);
    ASSERT_NE(made, nullptr);
    auto* fx = dynamic_cast<EnvFollowerProcessor*>(made.get());
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->getName(), "Envelope Follower");
    EXPECT_EQ(fx->INTERNAL_PLUGIN_TYPE, 1);
    EXPECT_EQ(fx->enabledParam.getParamValue(), 0.0f);
    struct Row
    {
        int index;
        const char* hostName;
        const char* shownName;
        MidiParam* shares; // null: its own value
        float lo, hi, value;
    };
    auto& env = fx->gateEnvelope;
    const Row rows[] = {
        {0, "Mode", "Mode", nullptr, 0.0f, 1.0f, 0.0f},
        {1, "Threshold", "Threshold", nullptr, -100.0f, -6.0f, -40.0f},
        {2, "Attack", "A", env.attackParam, 0.1f, 6000.0f, 10.0f},
        {3, "Decay", "D", env.decayParam, 0.1f, 5000.0f, 300.0f},
        {4, "Sustain", "S", env.sustainParam, 0.0f, 100.0f, 50.0f},
        {5, "Release", "R", env.releaseParam, 1.0f, 5000.0f, 500.0f},
        {6, "Attack Slope", "A Slope", env.attackSlopeParam, -100.0f, 100.0f, 0.0f},
        {7, "Release Slope", "R Slope", env.releaseSlopeParam, -100.0f, 100.0f, 0.0f},
    };
    ASSERT_EQ(fx->getNumParams(), 8);
    for (const auto& r : rows)
    {
        auto* p = fx->getMidiParam(r.index);
        EXPECT_EQ(p->getHostName(), r.hostName);
        EXPECT_EQ(p->getDisplayName(), r.shownName);
        if (r.shares != nullptr)
            EXPECT_EQ(p->getParam(), r.shares->getParam()) << r.hostName;
        EXPECT_FLOAT_EQ(p->getCurrentRange().start, r.lo) << r.hostName;
        EXPECT_FLOAT_EQ(p->getCurrentRange().end, r.hi) << r.hostName;
        EXPECT_NEAR(p->getParamValue(), r.value, 1e-3f) << r.hostName;
    }
    EXPECT_TRUE(fx->getMidiParam(0)->isBoolean());
    // The threshold range is skewed: its middle lies at -40 dB, where a linear range from -100 to
    // -6 would give -53.
    EXPECT_NEAR(fx->getMidiParam(1)->getNormalisableRange().convertFrom0to1(0.5f), -40.0f, 1e-3f);
    EXPECT_TRUE(env.decayStageOn.load());
    EXPECT_FLOAT_EQ(fx->getAttackCoeff(), 0.774f);
    EXPECT_FLOAT_EQ(fx->getReleaseCoeff(), 0.999f);
    EXPECT_EQ(fx->getQueueDecimation(), 50);
}

TEST(EnvFollower, CoefficientsAndDecimation)
{
    struct Case
    {
        double sampleRate;
        float attackMs, releaseMs;
        float attackCoeff, releaseCoeff;
        int decimation;
    };
    // Before limiting, a coefficient is exp(-1 / samples): 10 ms at 48 kHz is 480 samples, giving
    // 0.99792. In the last row 0.1 ms at 1 kHz is a tenth of a sample; exp(-10) is about 0.00005,
    // so the limit of 0.01 applies. The expected decimation is a hundred times the attack in
    // milliseconds at either rate: 10 gives 1000, 0.1 gives 10.
    const Case cases[] = {
        {48000.0, 10.0f, 5000.0f, 0.99792f, (float) std::exp(-1.0 / 240000.0), 1000},
        {48000.0, 6000.0f, 1.0f, (float) std::exp(-1.0 / 288000.0), (float) std::exp(-1.0 / 48.0), 600000},
        // Very short times at a low rate: the coefficient's lower limit, and a decimation of 1 at
        // least.
        {1000.0, 0.1f, 1.0f, 0.01f, (float) std::exp(-1.0), 10},
    };
    for (const auto& c : cases)
    {
        auto fx = preparedFollower(c.sampleRate);
        fx->getMidiParam(2)->setParamValue(c.attackMs);
        fx->getMidiParam(5)->setParamValue(c.releaseMs);
        EXPECT_NEAR(fx->getAttackCoeff(), c.attackCoeff, 2e-5f) << c.attackMs;
        EXPECT_NEAR(fx->getReleaseCoeff(), c.releaseCoeff, 2e-5f) << c.releaseMs;
        EXPECT_EQ(fx->getQueueDecimation(), c.decimation) << c.attackMs;
    }

    // The preparation takes the knobs' times; an unprepared follower keeps its construction values.
    auto unprepared = makeInternalPlugin<EnvFollowerProcessor>();
    unprepared->getMidiParam(2)->setParamValue(10.0f);
    EXPECT_FLOAT_EQ(unprepared->getAttackCoeff(), 0.774f);
    unprepared->prepareToPlay(rate, blockSize);
    EXPECT_NEAR(unprepared->getAttackCoeff(), 0.99792f, 2e-5f);
    EXPECT_EQ(unprepared->getQueueDecimation(), 1000);

    // A loaded state's times reach the follower with the scene, without parameter callbacks.
    auto loading = makeInternalPlugin<LoadingFollower>();
    loading->prepareToPlay(rate, blockSize);
    loading->setLoading(true);
    loading->getMidiParam(2)->setParamValue(20.0f);
    // The coefficient still stands for the old 10 ms, or 480 samples: a change made while the flag
    // is set does not reach the follower at once.
    EXPECT_NEAR(loading->getAttackCoeff(), (float) std::exp(-1.0 / 480.0), 2e-5f);
    // The tree carries no values, so the 20 ms must be taken from the parameter itself. That gives
    // 960 samples and a decimation of 2000.
    loading->loadScene(juce::ValueTree("scene"));
    loading->setLoading(false);
    EXPECT_NEAR(loading->getAttackCoeff(), (float) std::exp(-1.0 / 960.0), 2e-5f);
    EXPECT_EQ(loading->getQueueDecimation(), 2000);
}

TEST(EnvFollower, StepResponseReachesOneMinusInverseEAfterTheAttack)
{
    auto fx = preparedFollower();
    fx->getMidiParam(2)->setParamValue(10.0f);
    auto step = constant(0.25f, 2, 2048);
    fx->calculateEnvelope(step);
    const auto& env = fx->getEnvelopeBuffer(0);
    ASSERT_EQ(env.size(), 2048);
    // The follower tracks the square root of the sample's magnitude, so a step to 0.25 heads for
    // 0.5. It passes 0.5 * (1 - 1/e), about 0.316, after one attack time: 10 ms, or 480 samples.
    const float x = std::sqrt(0.25f);
    const float target = x * (1.0f - std::exp(-1.0f));
    int reached = -1;
    for (int i = 0; i < env.size() && reached < 0; ++i)
        if (env[i] >= target)
            reached = i + 1; // samples processed
    EXPECT_NEAR(reached, 480, 1);
    EXPECT_EQ(fx->getEnvelopeBuffer(1).size(), 2048);
    EXPECT_NEAR(fx->getInputRms(0), 0.25f, 1e-6f);
}

TEST(EnvFollower, ThresholdGateCases)
{
    struct Case
    {
        const char* label;
        float thresholdDb;
        float firstLevel, secondLevel; // constant input of the two blocks
        ADSRMod::EnvPhase phaseAfter;
    };
    // In decibels 0.1 is -20 and 0.001 is -60, on either side of the -40 threshold. The first
    // block sets up the state that the second one has to change or keep.
    const Case cases[] = {
        {"above the threshold opens", -40.0f, 0.0f, 0.1f, ADSRMod::attack},
        {"below the threshold releases", -40.0f, 0.1f, 0.001f, ADSRMod::release},
        // Silence reads -100 dB, which is at the lowest threshold: no start and no stop.
        {"silence at the lowest threshold starts nothing", -100.0f, 0.0f, 0.0f, ADSRMod::idle},
        {"silence at the lowest threshold keeps it playing", -100.0f, 0.1f, 0.0f, ADSRMod::attack},
    };
    for (const auto& c : cases)
    {
        auto fx = preparedFollower();
        fx->getMidiParam(1)->setParamValue(c.thresholdDb);
        // An attack of six seconds cannot finish within two blocks, so an opened gate is still
        // found in its attack phase.
        fx->getMidiParam(2)->setParamValue(6000.0f);
        auto a = constant(c.firstLevel);
        internalBlock(*fx, a);
        auto b = constant(c.secondLevel);
        internalBlock(*fx, b);
        EXPECT_EQ(fx->gateEnvelope.getPhase(), c.phaseAfter) << c.label;
    }

    // Loud again during the release: the envelope starts over at 0.
    auto fx = preparedFollower();
    auto loud = constant(0.1f), quiet = constant(0.001f);
    // Enough loud blocks to pass the default 10 ms attack and 300 ms decay, so the envelope rests
    // near its 50 % sustain. One quiet block of a 500 ms release then leaves it above 0.4, and a
    // restart from 0 falls clearly below that.
    for (int i = 0; i < 100; ++i)
    {
        auto l = loud;
        internalBlock(*fx, l);
    }
    internalBlock(*fx, quiet);
    ASSERT_EQ(fx->gateEnvelope.getPhase(), ADSRMod::release);
    const float released = fx->getGateLevel();
    EXPECT_GT(released, 0.4f);
    // A long attack keeps the restarted envelope in its attack for the test to see.
    fx->getMidiParam(2)->setParamValue(6000.0f);
    internalBlock(*fx, loud);
    EXPECT_EQ(fx->gateEnvelope.getPhase(), ADSRMod::attack);
    EXPECT_LT(fx->getGateLevel(), released);
}

TEST(EnvFollower, ModeOffPassesModeOnGates)
{
    auto fx = preparedFollower();
    juce::Random r(7);
    juce::AudioBuffer<float> in(2, blockSize);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            in.setSample(ch, i, r.nextFloat() * 0.5f - 0.25f);
    auto out = in;
    internalBlock(*fx, out);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ(out.getSample(ch, i), in.getSample(ch, i));

    // Mode on: the block is scaled by the gate envelope, ramped from the previous block's level.
    fx->getMidiParam(0)->setParamValue(1.0f);
    // The gate envelope also runs while Mode is off, so this is the level the first block left
    // behind, from which the ramp starts.
    const float before = fx->getGateLevel();
    auto gated = in;
    internalBlock(*fx, gated);
    const float after = fx->getGateLevel();
    EXPECT_NE(after, before);
    EXPECT_NEAR(gated.getSample(0, 0), in.getSample(0, 0) * before, 1e-6f);
    // Sample i gets before + (after - before) * i / blockSize. The last sample stops one step
    // short of the new level, which the next block starts from, so the gain does not jump between
    // blocks.
    EXPECT_NEAR(gated.getSample(1, blockSize - 1), in.getSample(1, blockSize - 1) * (before + (after - before) * (blockSize - 1) / blockSize), 1e-5f);
}

TEST(EnvFollower, RestoreDynamicsBounds)
{
    auto fx = preparedFollower();
    // A block the follower saw as loud, then emptied: the make-up gain reaches its maximum,
    // ramped in from the previous gain (0).
    auto loud = constant(0.5f);
    fx->calculateEnvelope(loud);
    auto zero = constant(0.0f);
    // The gain is the input's RMS over the output's. An output of zero would make it infinite, so
    // it is held at 1000.
    fx->restoreDynamics(zero);
    EXPECT_FLOAT_EQ(fx->getRestoreGain(), 1000.0f);

    // A signal restored to its input level: the output's RMS is the input's once the gain settles.
    auto sig = constant(0.2f);
    fx->calculateEnvelope(sig);
    auto copy = sig;
    fx->restoreDynamics(copy);
    // The input level cancels out, leaving the inverse of the envelope. The last envelope value
    // can stand for the whole block only because the envelope hardly moves during it.
    const float expected = 0.2f / (0.2f * fx->getEnvelopeBuffer(0).getLast());
    EXPECT_NEAR(fx->getRestoreGain(), expected, expected * 1e-3f);
    // The ramp starts from the 1000 reached above, so the first sample is multiplied by that and
    // by the envelope, not by the new gain.
    EXPECT_NEAR(copy.getSample(0, 0), 0.2f * fx->getEnvelopeBuffer(0)[0] * 1000.0f, 1e-2f);

    // A silent input takes the gain to 0.
    auto silent = constant(0.0f);
    fx->calculateEnvelope(silent);
    auto s2 = silent;
    fx->restoreDynamics(s2);
    EXPECT_EQ(fx->getRestoreGain(), 0.0f);
    EXPECT_TRUE(allFinite(s2));
}

TEST(EnvFollower, QueuesFillOnlyWhileTheHostPlays)
{
    auto fx = preparedFollower();
    TestPlayHead head;
    fx->setPlayHead(&head);
    fx->getMidiParam(2)->setParamValue(1.0f); // decimation 100
    head.set(false, 0.0);
    auto a = constant(0.25f);
    internalBlock(*fx, a);
    EXPECT_EQ(fx->levelQueue->getNumReady(), 0);
    head.set(true, 0.0);
    // With one value queued per 100 samples, 1000 samples yield 10.
    auto b = constant(0.25f, 2, 1000);
    internalBlock(*fx, b);
    EXPECT_EQ(fx->levelQueue->getNumReady(), 10);
    EXPECT_EQ(fx->envelopeQueue->getNumReady(), 10);
    float levels[10];
    fx->levelQueue->readFrom(levels, 10);
    EXPECT_FLOAT_EQ(levels[3], 0.5f);
    // The play head is declared after the follower and so is destroyed first; detaching it keeps
    // the follower from holding a dangling pointer.
    fx->setPlayHead(nullptr);
}

TEST(EnvFollower, BadInputAndMonoBlocks)
{
    auto fx = preparedFollower();
    auto poisoned = constant(0.1f);
    // The two channels get different bad values, NaN and infinity. Had either entered a channel's
    // recursive state, the levels after it would stay non-finite.
    poisoned.setSample(0, 3, std::numeric_limits<float>::quiet_NaN());
    poisoned.setSample(1, 5, std::numeric_limits<float>::infinity());
    internalBlock(*fx, poisoned);
    EXPECT_TRUE(std::isfinite(fx->getEnvLevel(0)));
    EXPECT_TRUE(std::isfinite(fx->getEnvLevel(1)));
    auto next = constant(0.1f);
    internalBlock(*fx, next);
    EXPECT_GT(fx->getEnvLevel(0), 0.0f);
    EXPECT_TRUE(std::isfinite(fx->getGateLevel()));

    // Mono: the block keeps the right channel's previous RMS, the follower reads it as 0.
    auto stereo = constant(0.3f);
    internalBlock(*fx, stereo);
    auto mono = constant(0.1f, 1);
    juce::MidiBuffer midi;
    fx->processBlock_internal(mono, midi);
    EXPECT_NEAR(fx->getInputRms(0), 0.1f, 1e-6f);
    EXPECT_EQ(fx->getInputRms(1), 0.0f); // calculateEnvelope ran last

    // Through the road, enabled, with Mode on: silence stays silent and NaN recovers.
    fx->getMidiParam(0)->setParamValue(1.0f);
    fx->enabledParam.setParamValue(1.0f);
    auto silence = constant(0.0f);
    fx->processBlock(silence, midi);
    EXPECT_EQ(silence.getMagnitude(0, blockSize), 0.0f);
    auto bad = constant(0.2f);
    bad.setSample(0, 0, std::numeric_limits<float>::quiet_NaN());
    fx->processBlock(bad, midi);
    EXPECT_TRUE(allFinite(bad));
}
