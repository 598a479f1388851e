#include "framework/AudioNode.h"

#include <gtest/gtest.h>

#include <vector>

// A strip's scope queue gets every decimation-th sample of what the strip lets through, the count
// carried across blocks of any length: blocks of 1 ... 37 samples at rates whose decimation is
// 1, 4 and 9, both channels, compared with the processed stream read straight.
TEST(AudioNodeScope, QueueTakesEveryDecimationThSampleAcrossBlocksOfAnyLength)
{
    struct Case
    {
        double rate;
        int step;
    };
    for (const Case c : {Case{11025.0, 1}, Case{48000.0, 4}, Case{96000.0, 9}})
    {
        AudioNode node("scope");
        node.prepare(c.rate, 64);
        auto left = node.getLockFreeQueue(0);
        auto right = node.getLockFreeQueue(1);
        ASSERT_NE(left, nullptr);
        ASSERT_NE(right, nullptr);

        std::vector<float> played[2], queued[2];
        int frame = 0;
        for (int length = 1; length <= 37; ++length)
        {
            juce::AudioBuffer<float> block(2, length);
            for (int i = 0; i < length; ++i, ++frame)
            {
                block.setSample(0, i, 0.001f * (float) (frame + 1));
                block.setSample(1, i, -0.002f * (float) (frame + 1));
            }
            node.processAudio(block);
            for (int ch = 0; ch < 2; ++ch)
            {
                for (int i = 0; i < length; ++i)
                    played[ch].push_back(block.getSample(ch, i));
                auto& queue = ch == 0 ? *left : *right;
                std::vector<float> ready((size_t) queue.getNumReady());
                queue.readFrom(ready.data(), (int) ready.size());
                queued[ch].insert(queued[ch].end(), ready.begin(), ready.end());
            }
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            std::vector<float> expected;
            for (size_t i = 0; i < played[ch].size(); i += (size_t) c.step)
                expected.push_back(played[ch][i]);
            EXPECT_EQ(queued[ch], expected) << "rate " << c.rate << ", channel " << ch;
        }
    }
}
