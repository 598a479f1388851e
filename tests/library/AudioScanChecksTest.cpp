// The scan opens every audio file it finds with the clip loader's checks: a WAV or AIFF file whose
// chunks claim more than its bytes is not handed to JUCE's readers (they allocate what a chunk's
// length says and loop over what a comment count says as they open), and a file whose header
// declares more frames than its data can give is not filed (a small FLAC declaring hours was filed
// as a track of minutes). Honest files with the same chunks are filed as before.

#include "AudioScanTestSupport.h"
#include "dsp/clips/DeclaredLengthSupport.h"

#include <cstring>

using namespace ovlin::test;

namespace
{
void putLittle32(juce::MemoryBlock& block, size_t at, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        block[at + (size_t) i] = (char) ((value >> (8 * i)) & 0xff);
}

void putBig32(juce::MemoryBlock& block, size_t at, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        block[at + (size_t) i] = (char) ((value >> (8 * (3 - i))) & 0xff);
}

juce::uint32 little32(const juce::MemoryBlock& block, size_t at)
{
    juce::uint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | (juce::uint8) block[at + (size_t) i];
    return value;
}

juce::uint32 big32(const juce::MemoryBlock& block, size_t at)
{
    juce::uint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | (juce::uint8) block[at + (size_t) i];
    return value;
}

// The file with one more chunk at its end: `body` holds its bytes, `declared` is the length its
// header gives (the body's own when honest). The container's size counts the declared length.
juce::MemoryBlock withChunk(const juce::MemoryBlock& file, bool riff, const char* id, juce::uint32 declared, const juce::MemoryBlock& body)
{
    juce::MemoryBlock out(file);
    const size_t at = out.getSize();
    out.append(id, 4);
    out.append("\0\0\0\0", 4);
    out.append(body.getData(), body.getSize());
    if (body.getSize() % 2 != 0)
        out.append("\0", 1);
    if (riff)
    {
        putLittle32(out, at + 4, declared);
        putLittle32(out, 4, little32(file, 4) + 8 + declared);
    }
    else
    {
        putBig32(out, at + 4, declared);
        putBig32(out, 4, big32(file, 4) + 8 + declared);
    }
    return out;
}

// A sampler chunk with no loops (36 bytes), as a WAV body.
juce::MemoryBlock samplerBody()
{
    return juce::MemoryBlock(36, true);
}

// An AIFF comment chunk's body: `count` comments as it says, one really there ("hi").
juce::MemoryBlock commentBody(juce::uint16 count)
{
    const unsigned char bytes[] = {(unsigned char) (count >> 8), (unsigned char) (count & 0xff), 0, 0, 0, 0, 0, 0, 0, 2, 'h', 'i'};
    return juce::MemoryBlock(bytes, sizeof(bytes));
}

struct Case
{
    const char* name;
    juce::MemoryBlock bytes;
    bool readable;
};

std::vector<Case> cases(const juce::MemoryBlock& wav, const juce::MemoryBlock& aiff)
{
    juce::FlacAudioFormat flac;
    const auto honestFlac = clips::encoded(flac, 3000, 16, 44100.0);
    auto longFlac = honestFlac;
    // About six minutes at 44.1 kHz: the scan filed it as a track.
    clips::setFlacDeclaredFrames(longFlac, juce::uint64(1) << 24);

    std::vector<Case> list;
    list.push_back({"sampler.wav", withChunk(wav, true, "smpl", 36, samplerBody()), true});
    list.push_back({"sampler claims 2 GB.wav", withChunk(wav, true, "smpl", 0x7ffffff0u, samplerBody()), false});
    list.push_back({"comment.aif", withChunk(aiff, false, "COMT", 12, commentBody(1)), true});
    list.push_back({"65535 comments.aif", withChunk(aiff, false, "COMT", 12, commentBody(65535)), false});
    list.push_back({"plain.flac", honestFlac, true});
    list.push_back({"declares minutes.flac", longFlac, false});
    return list;
}
} // namespace

TEST_F(AudioScanTest, ChunksAndLengthsBeyondTheFileAreRefused)
{
    makeLibrary();
    const auto wav = bytesOf(writeAudio(testHome().getChildFile("made/good.wav"), 0.5));
    const auto aiff = bytesOf(writeAudio(testHome().getChildFile("made/good.aif"), 0.5));
    ASSERT_GT(wav.getSize(), 44u);
    ASSERT_GT(aiff.getSize(), 54u);
    juce::StringArray filed;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (const auto& c : cases(wav, aiff))
    {
        const auto file = writeBytes(root.getChildFile(c.name), c.bytes);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto reader = LibraryManager::openAudio(formats, file);
        EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - started, 200.0) << c.name;
        EXPECT_EQ(reader != nullptr, c.readable) << c.name;
        if (c.readable)
            filed.add(file.getFileNameWithoutExtension());
    }
    filed.sort(false);

    scan({root.getFullPathName()});
    EXPECT_EQ(titles(library->samplesTree).joinIntoString(","), filed.joinIntoString(","));
    EXPECT_EQ(library->tracksTree.getNumChildren(), 0);
    auto lying = root.getChildFile("declares minutes.flac");
    EXPECT_FALSE(library->addAudio(lying, false).isValid());
}
