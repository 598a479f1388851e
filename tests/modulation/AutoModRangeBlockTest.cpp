#include "modulation/AutoMod.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// "Range" and the clean-up of a modulator's block run four values at a time, and a blank block is
// one fill. Both must leave every value exactly as the value-by-value rule does: non-finite to 0,
// held within -1..1, positive only (v + 1) / 2.
namespace
{
float byTheRule(float v, bool positiveOnly)
{
    if (!std::isfinite(v))
        v = 0.0f;
    v = juce::jlimit(-1.0f, 1.0f, v);
    return positiveOnly ? (v + 1.0f) * 0.5f : v;
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

AutoMod::BlockContext blockOf(int numSamples)
{
    AutoMod::BlockContext context;
    context.numSamples = numSamples;
    return context;
}

// Writes a programme of raw values, or (while `blank` is set) falls back to the blank
// modulator's zeros, as kinds do when they cannot run.
class ProgrammedMod : public AutoMod
{
public:
    ProgrammedMod() : AutoMod(LFO) {}

    std::vector<float> programme;
    std::atomic<bool> blank{false};

    void computeBlock(ModState& state, const BlockContext& context) override
    {
        if (blank.load())
        {
            AutoMod::computeBlock(state, context);
            return;
        }
        for (int i = 0; i < context.numSamples; ++i)
            state.getValues()[i] = programme[(size_t) i % programme.size()];
    }
};

const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();
const std::vector<float> rawValues{0.25f, -0.0f, 0.0f, 1.0f, -1.0f, 1.0000001f, -1.0000001f, 3.0f, -7.5f, nan, inf, -inf, 1.0e-40f, -1.0e-40f,
                                   std::numeric_limits<float>::max(), -0.999f, 0.5f, std::numeric_limits<float>::lowest(), 0.125f};
} // namespace

// Every raw value at every position of four-value groups and in the tail that finishes a block,
// for lengths 1 ... 23 and both ranges.
TEST(AutoModRangeBlock, RangeLeavesEveryValueAsTheRuleDoes)
{
    for (const bool positiveOnly : {false, true})
        for (int length = 1; length <= 23; ++length)
            for (size_t shift = 0; shift < rawValues.size(); ++shift)
            {
                std::vector<float> values((size_t) length);
                for (int i = 0; i < length; ++i)
                    values[(size_t) i] = rawValues[(shift + (size_t) i) % rawValues.size()];
                const auto raw = values;
                AutoMod::applyRange(values.data(), length, positiveOnly);
                for (int i = 0; i < length; ++i)
                {
                    const float expected = byTheRule(raw[(size_t) i], positiveOnly);
                    ASSERT_TRUE(sameBits(values[(size_t) i], expected)) << "raw " << raw[(size_t) i] << " at " << i << " of " << length << (positiveOnly ? ", positive only" : ", bipolar")
                                                                        << ": " << values[(size_t) i] << " for " << expected;
                }
            }
}

// A blank modulator's block is zeros, or halves when positive only, over the whole block (odd
// lengths included); the latest value and the strip's queue follow.
TEST(AutoModRangeBlock, ABlankBlockIsZerosOrTheMiddleOfThePositiveRange)
{
    const struct
    {
        int range;
        int length;
        float expected;
    } cases[] = {{AutoMod::rangeBipolar, 37, 0.0f}, {AutoMod::rangePositiveOnly, 37, 0.5f}, {AutoMod::rangePositiveOnly, 3, 0.5f}, {AutoMod::rangeBipolar, 512, 0.0f}};

    for (const auto& c : cases)
    {
        AutoMod::Ptr mod = new AutoMod();
        mod->rangeParam->setParamValue((float) c.range);
        AutoMod::ModState::Ptr state = mod->createState();
        state->prepare(c.length);
        // Stale values from an earlier block must not survive.
        juce::FloatVectorOperations::fill(state->getValues(), 0.9f, c.length);
        for (int block = 0; block < 3; ++block)
            mod->runBlock(*state, blockOf(c.length));
        ASSERT_EQ(state->getNumValues(), c.length);
        for (int i = 0; i < c.length; ++i)
            ASSERT_TRUE(sameBits(state->getValues()[i], c.expected)) << "value " << i << " of " << c.length << " is " << state->getValues()[i];
        EXPECT_EQ(state->getLatestValue(), c.expected);
        ASSERT_NE(mod->getLatestState(), nullptr);
        EXPECT_EQ(mod->getLatestState()->getLatestValue(), c.expected);
        const auto trace = mod->getLatestData();
        ASSERT_EQ(trace.size(), AutoMod::latestDataSize);
        EXPECT_EQ(trace[AutoMod::latestDataSize - 1], c.expected);
    }
}

// A kind that fell back to the blank zeros in one block and computes again in the next gets its
// computed values cleaned up and ranged, not left raw.
TEST(AutoModRangeBlock, AComputedBlockAfterABlankOneIsRangedAgain)
{
    for (const bool positiveOnly : {false, true})
    {
        juce::ReferenceCountedObjectPtr<ProgrammedMod> mod = new ProgrammedMod();
        mod->rangeParam->setParamValue(positiveOnly ? (float) AutoMod::rangePositiveOnly : (float) AutoMod::rangeBipolar);
        mod->programme = rawValues;
        constexpr int length = 29;
        AutoMod::ModState::Ptr state = mod->createState();
        state->prepare(length);

        mod->blank = true;
        mod->runBlock(*state, blockOf(length));
        for (int i = 0; i < length; ++i)
            ASSERT_TRUE(sameBits(state->getValues()[i], positiveOnly ? 0.5f : 0.0f)) << i;

        mod->blank = false;
        mod->runBlock(*state, blockOf(length));
        for (int i = 0; i < length; ++i)
        {
            const float expected = byTheRule(rawValues[(size_t) i % rawValues.size()], positiveOnly);
            ASSERT_TRUE(sameBits(state->getValues()[i], expected)) << "value " << i << ": " << state->getValues()[i] << " for " << expected << (positiveOnly ? ", positive only" : ", bipolar");
        }
        EXPECT_EQ(state->getLatestValue(), byTheRule(rawValues[(length - 1) % rawValues.size()], positiveOnly));
    }
}
