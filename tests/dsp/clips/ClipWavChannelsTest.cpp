// JUCE's WAV reader names the channels that an extensible header's mask leaves out by counting up
// from its first discrete channel, past the range of its channel type from the 129th on
// (undefined behaviour, which the fuzzer found with a 427-byte file of 255 channels). Such files
// are not handed to it; extensible files of up to 128 channels are.

#include "dsp/clips/AudioClip.h"
#include "dsp/clips/AudioClipLength.h"
#include "DeclaredLengthSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace ovlin::test::clips;

// The fuzzer's input (without the byte that picked its extension).
const char manyChannelsWav[] =
    "\122\111\106\106\304\000\000\000\127\101\126\105\146\155\164\040\020\001\000\000\376\377\377\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000"
    "\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\354\100\037\000\000\200\076\000\000\002\000\030\000\144\141"
    "\164\141\322\170\272\026\240\000\000\000\107\003\012\036\314\071\167\115\321\130\370\130\070\117\212\073\020\357\025\322\170\272\026\253\312\245\015\000\000\000"
    "\000\000\000\000\000\000\000\000\000\000\000\000\022\000\000\000\000\000\000\000\000\000\000\000\000\000\000\001\000\000\000\000\000\000\000\000\000\000\000\000"
    "\000\000\000\000\000\000\344\231\310\346\263\333\247\213\246\167\110\110\302\036\334\137\372\046\031\020\065\236\112\152\127\326\131\245\360\360\360\360\360\360"
    "\360\360\360\360\360\360\360\360\360\360\061\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360"
    "\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\360\121\321\077\150\046"
    "\203\010\023\023\023\111\106\106\304\000\000\322\170\272\026\377\377\377\377\377\377\377\377\377\377\377\001\000\000\000\000\000\000\003\377\377\377\047\246\053"
    "\251\036\267\071\315\206\351\001\000\100\037\000\000\200\076\000\000\002\000\020\000\144\141\164\141\240\000\000\000\107\003\012\241\036\314\071\167\115\321\130"
    "\370\130\070\000\127\101\126\105\146\155\164\040\020\000\000\000\004\116\000\001\000\100\037\000\000\200\076\000\000\002\000\020\000\075\141\164\141\240\003\275"
    "\260\255\300\146\156\143\145\040\154\151\142\106\114\101\103\040\061\056\064\000\000\000\000\000\000\000";

// A WAV file of `channels` channels in the extensible format, with a mask naming none of them.
juce::MemoryBlock extensibleWav(int channels)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    const int frames = 4, bytesPerFrame = 2 * channels;
    out.write("RIFF", 4);
    out.writeInt(4 + 8 + 40 + 8 + frames * bytesPerFrame);
    out.write("WAVEfmt ", 8);
    out.writeInt(40);
    out.writeShort((short) 0xfffe);
    out.writeShort((short) channels);
    out.writeInt(48000);
    // The byte rate's field holds 32 bits: at 65,535 channels it wraps, as a forged header's would.
    out.writeInt((int) (juce::uint32)(48000u * (juce::uint32) bytesPerFrame));
    out.writeShort((short) bytesPerFrame);
    out.writeShort(16);
    out.writeShort(22);
    out.writeShort(16);
    out.writeInt(0); // the channel mask
    // The PCM sub-format's GUID.
    const unsigned char pcm[] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
    out.write(pcm, sizeof(pcm));
    out.write("data", 4);
    out.writeInt(frames * bytesPerFrame);
    for (int i = 0; i < frames * channels; ++i)
        out.writeShort(1000);
    out.flush();
    return block;
}

TEST(ClipWavChannels, ExtensibleHeadersCountingMoreChannelsThanJuceNamesAreRefused)
{
    EXPECT_FALSE(AudioClipLength::chunksFit(manyChannelsWav, sizeof(manyChannelsWav) - 1));
    struct Case
    {
        int channels;
        bool fits;
    };
    const Case cases[] = {{1, true}, {8, true}, {128, true}, {129, false}, {255, false}, {65535, false}};
    for (const auto& c : cases)
    {
        const auto bytes = extensibleWav(c.channels);
        EXPECT_EQ(AudioClipLength::chunksFit(bytes.getData(), bytes.getSize()), c.fits) << c.channels;
    }

    ScratchFolder scratch;
    const auto fuzzed = scratch.folder.getChildFile("fuzzed.wav");
    ASSERT_TRUE(fuzzed.replaceWithData(manyChannelsWav, sizeof(manyChannelsWav) - 1));
    AudioClip clip;
    clip.setEngineSampleRate(48000.0f);
    clip.loadFileToClip(fuzzed, true);
    EXPECT_EQ(clip.getNumSamples(), 0);

    // The most a reader is handed still opens, with every channel.
    const auto widest = scratch.folder.getChildFile("widest.wav");
    const auto bytes = extensibleWav(128);
    ASSERT_TRUE(widest.replaceWithData(bytes.getData(), bytes.getSize()));
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(widest));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->numChannels, 128u);
}
} // namespace
