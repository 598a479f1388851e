// An impulse file whose header declares more frames than its data holds is refused like one cut
// short, whatever its format: the reader goes by the content, so a FLAC stream under an impulse's
// extension was read with the silence its header promised.

#include "dsp/clips/DeclaredLengthSupport.h"
#include "effects/spectral/ConvolutionProcessor.h"

#include <gtest/gtest.h>

namespace
{
using namespace ovlin::test::clips;

TEST(ImpulseDeclaredLength, AnImpulseDeclaringMoreThanItsDataHoldsIsRefused)
{
    ScratchFolder scratch;
    juce::FlacAudioFormat flac;
    auto bytes = encoded(flac, 2000, 16, 48000.0);
    // Read by content: a FLAC stream under an impulse's extension.
    const auto honest = scratch.folder.getChildFile("honest.wav");
    ASSERT_TRUE(honest.replaceWithData(bytes.getData(), bytes.getSize()));
    const auto read = ConvolutionProcessor::readImpulse(honest);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->first.getNumSamples(), 2000);

    setFlacDeclaredFrames(bytes, 48000 * 2);
    const auto lying = scratch.folder.getChildFile("lying.wav");
    ASSERT_TRUE(lying.replaceWithData(bytes.getData(), bytes.getSize()));
    EXPECT_FALSE(ConvolutionProcessor::readImpulse(lying).has_value());
}

} // namespace
