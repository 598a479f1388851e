#pragma once

// Audio files made in memory for the declared-length tests, and the header fields those tests
// change: a FLAC stream's total frame count.

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace ovlin::test::clips
{
struct ScratchFolder
{
    juce::TemporaryFile temporary{"declared-length"};
    juce::File folder = temporary.getFile();
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }
};

// `frames` frames of a stereo tone in the format, as bytes.
inline juce::MemoryBlock encoded(juce::AudioFormat& format, int frames, int bits, double rate)
{
    juce::AudioBuffer<float> tone(2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            tone.setSample(c, i, 0.5f * (float) std::sin(0.05 * i + c));
    juce::MemoryBlock block;
    {
        auto* out = new juce::MemoryOutputStream(block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(out, rate, 2, bits, {}, 0));
        if (writer == nullptr)
        {
            delete out;
            ADD_FAILURE() << "no writer for " << format.getFormatName();
            return {};
        }
        EXPECT_TRUE(writer->writeFromAudioSampleBuffer(tone, 0, frames));
    }
    return block;
}

// A FLAC stream's total frame count, in its STREAMINFO block (the low 36 bits of bytes 18 to 25).
inline void setFlacDeclaredFrames(juce::MemoryBlock& flac, juce::uint64 frames)
{
    auto* p = static_cast<juce::uint8*>(flac.getData());
    ASSERT_GT(flac.getSize(), 42u);
    ASSERT_EQ(juce::String((const char*) p, 4), "fLaC");
    juce::uint64 field = 0;
    for (int i = 18; i < 26; ++i)
        field = (field << 8) | p[i];
    field = (field & ~((juce::uint64(1) << 36) - 1)) | (frames & ((juce::uint64(1) << 36) - 1));
    for (int i = 25; i >= 18; --i, field >>= 8)
        p[i] = (juce::uint8)(field & 0xff);
}

} // namespace ovlin::test::clips
