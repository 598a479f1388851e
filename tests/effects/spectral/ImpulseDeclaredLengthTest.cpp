// An impulse file whose header declares more frames than its data holds is refused like one cut
// short, whatever its format: the reader goes by the content, so a FLAC stream under an impulse's
// extension was read with the silence its header promised. A WAV file with a chunk claiming more
// than the file holds is not handed to JUCE's reader at all (it would allocate what the chunk
// claims).

#include "dsp/clips/DeclaredLengthSupport.h"
#include "effects/spectral/ConvolutionProcessor.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(ImpulseDeclaredLength, AnImpulseWithAChunkClaimingMoreThanTheFileIsRefused)
{
    ScratchFolder scratch;
    juce::WavAudioFormat wav;
    const auto block = encoded(wav, 2000, 16, 48000.0);
    std::string bytes(static_cast<const char*>(block.getData()), block.getSize());
    // A sampler chunk of 36 bytes after the header, first whole, then claiming 3 GB.
    for (const juce::uint32 claimed : {36u, 0xc0000000u})
    {
        std::string chunk("smpl");
        for (int i = 0; i < 4; ++i)
            chunk += (char) (claimed >> (8 * i));
        chunk += std::string(36, '\0');
        auto file = bytes;
        file.insert(12, chunk);
        const auto riffLength = (juce::uint32)(file.size() - 8);
        for (int i = 0; i < 4; ++i)
            file[4 + (size_t) i] = (char) (riffLength >> (8 * i));
        const auto impulse = scratch.folder.getChildFile("sampler.wav");
        ASSERT_TRUE(impulse.replaceWithData(file.data(), file.size()));
        const auto read = ConvolutionProcessor::readImpulse(impulse);
        EXPECT_EQ(read.has_value(), claimed == 36u) << claimed;
        if (read.has_value())
            EXPECT_EQ(read->first.getNumSamples(), 2000);
    }
}
} // namespace
