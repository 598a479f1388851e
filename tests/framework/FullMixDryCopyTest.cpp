#include "FrameworkTestSupport.h"

#include <gtest/gtest.h>

// A road that blends fully wet keeps no dry copy; a mix that leaves 100 % between blocks still
// glides from the very next block on, from the dry signal of that block, in every block length.
TEST(FullMixDryCopy, AMixLeavingFullWetGlidesFromTheNextBlock)
{
    for (const int blockLength : {512, 64, 17})
    {
        ovlin::test::GainEffect effect(0.0f); // wet is silence: the output is (1 - wet amount) x input
        effect.setAsMasterProcessor();
        effect.loadDefaultPresetOnPrepare = false;
        effect.prepareToPlay(96000.0, blockLength);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block(2, blockLength);

        auto play = [&]
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill(block.getWritePointer(ch), 0.5f, blockLength);
            effect.processBlock(block, midi);
        };
        for (int k = 0; k < 4; ++k)
        {
            play();
            EXPECT_EQ(block.getMagnitude(0, blockLength), 0.0f) << "fully wet, block " << k;
        }

        effect.mixParam.setParamValue(0.0f);
        play();
        // One step of the glide at the first sample, more at the last, on both channels.
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_GT(block.getSample(ch, 0), 0.0f) << blockLength << ", channel " << ch;
            EXPECT_GT(block.getSample(ch, blockLength - 1), block.getSample(ch, 0)) << blockLength << ", channel " << ch;
            EXPECT_LT(block.getSample(ch, blockLength - 1), 0.5f) << blockLength << ", channel " << ch;
        }

        // Back to full wet: the glide runs back to silence and stays there.
        effect.mixParam.setParamValue(100.0f);
        for (int k = 0; k < 20000 / blockLength + 2; ++k)
            play();
        EXPECT_EQ(block.getMagnitude(0, blockLength), 0.0f) << blockLength;
    }
}
