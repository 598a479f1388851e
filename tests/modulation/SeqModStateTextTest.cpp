#include "modulation/SeqMod.h"

#include <gtest/gtest.h>

// A saved sequence keeps its steps as one text of numbers; each is read by our own number reader.
// JUCE's reader sums a long exponent in an int, so "1e4294967297" came back as 10 (a full step).
TEST(SeqModStateText, StepsWithLongExponentsOrNoNumberReadAsZero)
{
    SeqMod saved;
    juce::ValueTree tree("mod0");
    saved.saveBaseState(tree);
    ASSERT_TRUE(tree.hasProperty("steps"));
    tree.setProperty("steps", "0.5,1e4294967297,-0.25,1e9999999999,-1e4294967297,words,2.5e-1,7", nullptr);

    SeqMod loaded;
    loaded.loadBaseState(tree);
    const float expected[] = {0.5f, 0.0f, -0.25f, 0.0f, 0.0f, 0.0f, 0.25f, 1.0f};
    for (int k = 0; k < (int) std::size(expected); ++k)
        EXPECT_FLOAT_EQ(loaded.getStep(k), expected[k]) << "step " << k;
}
