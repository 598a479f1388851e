#include "modulation/AutoMod.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// A blank block leaves its zeros in place for the next blank block, which then writes nothing.
// Whatever wrote over them in between (a computed block, the positive-only halves, a writer
// through the state, a shorter earlier blank block) must make the next blank block clear again,
// so every blank block reads exactly as one on a fresh state.
namespace
{
AutoMod::BlockContext blockOf(int numSamples)
{
    AutoMod::BlockContext context;
    context.numSamples = numSamples;
    return context;
}

// Computes a block of 0.75s, or falls back to the blank modulator's block while `blank` is set.
class SwitchingMod : public AutoMod
{
public:
    SwitchingMod() : AutoMod(LFO) {}

    std::atomic<bool> blank{true};

    void computeBlock(ModState& state, const BlockContext& context) override
    {
        if (blank.load())
        {
            AutoMod::computeBlock(state, context);
            return;
        }
        juce::FloatVectorOperations::fill(state.getValues(), 0.75f, context.numSamples);
    }
};

enum class Step
{
    blank,     // a blank block, bipolar
    halves,    // a blank block, positive only
    computed,  // a computed block, bipolar
    writeOver, // 0.9 written into the values through the state
};

struct Action
{
    Step step;
    int length;
};

bool allZeroBits(const float* values, int n, int& firstBad)
{
    for (int i = 0; i < n; ++i)
    {
        const float zero = 0.0f;
        if (std::memcmp(&values[i], &zero, sizeof(float)) != 0)
        {
            firstBad = i;
            return false;
        }
    }
    return true;
}
} // namespace

TEST(BlankBlockReuse, EveryBlankBlockIsZerosWhateverCameBefore)
{
    constexpr int capacity = 64;
    const struct
    {
        const char* label;
        std::vector<Action> before;
        int lastLength;
    } cases[] = {
        {"blank after blank", {{Step::blank, 37}}, 37},
        {"shorter blank after blank", {{Step::blank, 37}}, 5},
        {"longer blank after a shorter one over computed values", {{Step::computed, 48}, {Step::blank, 16}}, 48},
        {"blank after the positive-only halves", {{Step::blank, 40}, {Step::halves, 40}}, 40},
        {"blank after a computed block", {{Step::blank, 40}, {Step::computed, 40}}, 40},
        {"blank after a write through the state", {{Step::blank, 33}, {Step::writeOver, 33}}, 33},
        {"blank of the whole room after odd lengths", {{Step::computed, capacity}, {Step::blank, 3}, {Step::blank, 17}}, capacity},
    };

    for (const auto& c : cases)
    {
        juce::ReferenceCountedObjectPtr<SwitchingMod> mod = new SwitchingMod();
        AutoMod::ModState::Ptr state = mod->createState();
        state->prepare(capacity);

        for (const auto& action : c.before)
        {
            mod->rangeParam->setParamValue(action.step == Step::halves ? (float) AutoMod::rangePositiveOnly : (float) AutoMod::rangeBipolar);
            if (action.step == Step::writeOver)
            {
                juce::FloatVectorOperations::fill(state->getValues(), 0.9f, action.length);
                continue;
            }
            mod->blank = action.step != Step::computed;
            mod->runBlock(*state, blockOf(action.length));
        }

        mod->rangeParam->setParamValue((float) AutoMod::rangeBipolar);
        mod->blank = true;
        mod->runBlock(*state, blockOf(c.lastLength));

        ASSERT_EQ(state->getNumValues(), c.lastLength) << c.label;
        int firstBad = -1;
        const float* values = std::as_const(*state).getValues();
        EXPECT_TRUE(allZeroBits(values, c.lastLength, firstBad)) << c.label << ": value " << firstBad << " is " << (firstBad >= 0 ? values[firstBad] : 0.0f);
        EXPECT_EQ(state->getLatestValue(), 0.0f) << c.label;
    }
}
