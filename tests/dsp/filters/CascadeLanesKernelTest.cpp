#include "dsp/filters/CascadeLanes.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

// The four-frame step itself, on weights of no filter in particular: every output and every state
// lane must be the sum the step defines, in its order, for each channel and state on its own. The
// weights and states differ in every lane, so a lane taken from the wrong channel, state or input
// frame shows. Both ways are held to the same sums, so they also play alike.
namespace
{
using CascadeLanes::QuadStage;
using CascadeLanes::Width;

// Weights in every lane a term reaches; the input terms x2 and x3 do not reach y0 and y1.
QuadStage randomStage(juce::Random& random)
{
    QuadStage stage{};
    for (int j = 0; j < 6; ++j)
    {
        for (int lane = 0; lane < 8; ++lane)
        {
            const int frame = lane / 2;
            const bool reaches = j >= 4 || j <= frame;
            stage.out[j][lane] = reaches ? random.nextFloat() - 0.5f : 0.0f;
        }
        for (int lane = 0; lane < 4; ++lane)
            stage.states[j][lane] = 0.1f * (random.nextFloat() - 0.5f);
    }
    return stage;
}

// One step on one channel (0 left, 1 right), with each product rounded before its sum.
void referenceStep(const QuadStage& stage, int channel, float* samples, float* state)
{
    const float x[4] = {samples[0], samples[1], samples[2], samples[3]};
    const float s1 = state[channel], s2 = state[2 + channel];
    for (int k = 0; k < 4; ++k)
    {
        const int lane = 2 * k + channel;
        const auto& w = stage.out;
        const float inputs = (w[0][lane] * x[0] + w[1][lane] * x[1]) + (w[2][lane] * x[2] + w[3][lane] * x[3]);
        samples[k] = inputs + (w[4][lane] * s1 + w[5][lane] * s2);
    }
    for (const int lane : {channel, 2 + channel})
    {
        const auto& t = stage.states;
        const float inputs = (t[0][lane] * x[0] + t[1][lane] * x[1]) + (t[2][lane] * x[2] + t[3][lane] * x[3]);
        state[lane] = (state[lane] + inputs) + (t[4][lane] * s1 + t[5][lane] * s2);
    }
}

struct Programme
{
    std::vector<float> left, right;
};

Programme randomProgramme(juce::Random& random, int numQuads)
{
    Programme p;
    for (int i = 0; i < 4 * numQuads; ++i)
    {
        p.left.push_back(random.nextFloat() - 0.5f);
        p.right.push_back(0.3f * (random.nextFloat() - 0.5f));
    }
    return p;
}

std::vector<Width> waysHere()
{
    std::vector<Width> ways{Width::sse2};
    if (CascadeLanes::hasAvx2())
        ways.push_back(Width::avx2);
    return ways;
}

const char* wayName(Width width)
{
    return width == Width::avx2 ? "AVX2" : "SSE2";
}
} // namespace

TEST(CascadeLanesKernel, EachLaneIsTheStepsSumInItsOrder)
{
    if (!CascadeLanes::hasLanes())
        GTEST_SKIP() << "this build has no lanes";

    for (const auto width : waysHere())
    {
        SCOPED_TRACE(wayName(width));
        juce::Random random(41);
        for (int trial = 0; trial < 20; ++trial)
        {
            SCOPED_TRACE("trial " + std::to_string(trial));
            const QuadStage stage = randomStage(random);
            constexpr int numQuads = 37;
            const Programme in = randomProgramme(random, numQuads);
            std::array<float, 4> start{};
            for (auto& s : start)
                s = random.nextFloat() - 0.5f;

            Programme lanes = in;
            auto laneState = start;
            CascadeLanes::runQuads(width, stage, lanes.left.data(), lanes.right.data(), numQuads, laneState.data());

            Programme expected = in;
            auto expectedState = start;
            for (int k = 0; k < numQuads; ++k)
            {
                referenceStep(stage, 0, expected.left.data() + 4 * k, expectedState.data());
                referenceStep(stage, 1, expected.right.data() + 4 * k, expectedState.data());
            }

            for (size_t i = 0; i < in.left.size(); ++i)
            {
                ASSERT_EQ(lanes.left[i], expected.left[i]) << "left sample " << i;
                ASSERT_EQ(lanes.right[i], expected.right[i]) << "right sample " << i;
            }
            for (int lane = 0; lane < 4; ++lane)
                EXPECT_EQ(laneState[(size_t) lane], expectedState[(size_t) lane]) << "state lane " << lane;
        }
    }
}

// Stages run in one pass give what the same stages give one pass each: every sample and state
// equal, for counts that fill one pass, several, and several with a rest.
TEST(CascadeLanesKernel, StagesInOnePassPlayAsOnePassEach)
{
    if (!CascadeLanes::hasLanes())
        GTEST_SKIP() << "this build has no lanes";

    for (const auto width : waysHere())
        for (const int numStages : {1, 2, 3, CascadeLanes::maxChained, CascadeLanes::maxChained + 1, 2 * CascadeLanes::maxChained + 1})
        {
            SCOPED_TRACE(std::string(wayName(width)) + ", " + std::to_string(numStages) + " stages");
            juce::Random random(7 + numStages);
            std::vector<QuadStage> stages;
            std::vector<std::array<float, 4>> start;
            for (int i = 0; i < numStages; ++i)
            {
                stages.push_back(randomStage(random));
                start.push_back({random.nextFloat() - 0.5f, random.nextFloat() - 0.5f, random.nextFloat() - 0.5f, random.nextFloat() - 0.5f});
            }
            constexpr int numQuads = 29;
            const Programme in = randomProgramme(random, numQuads);

            Programme oneEach = in;
            auto oneEachStates = start;
            for (int i = 0; i < numStages; ++i)
                CascadeLanes::runQuads(width, stages[(size_t) i], oneEach.left.data(), oneEach.right.data(), numQuads, oneEachStates[(size_t) i].data());

            Programme together = in;
            auto togetherStates = start;
            std::vector<const QuadStage*> stagePointers;
            std::vector<float*> statePointers;
            for (int i = 0; i < numStages; ++i)
            {
                stagePointers.push_back(&stages[(size_t) i]);
                statePointers.push_back(togetherStates[(size_t) i].data());
            }
            CascadeLanes::runStages(width, stagePointers.data(), statePointers.data(), numStages, together.left.data(), together.right.data(), numQuads);

            for (size_t i = 0; i < in.left.size(); ++i)
            {
                ASSERT_EQ(together.left[i], oneEach.left[i]) << "left sample " << i;
                ASSERT_EQ(together.right[i], oneEach.right[i]) << "right sample " << i;
            }
            for (int i = 0; i < numStages; ++i)
                for (int lane = 0; lane < 4; ++lane)
                    EXPECT_EQ(togetherStates[(size_t) i][(size_t) lane], oneEachStates[(size_t) i][(size_t) lane]) << "stage " << i << ", state lane " << lane;
        }
}
