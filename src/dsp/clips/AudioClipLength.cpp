#include "dsp/clips/AudioClipLength.h"

#include <algorithm>
#include <cstring>

namespace
{
using Byte = unsigned char;

// CRC-8 of a FLAC frame header (polynomial x^8 + x^2 + x + 1, starting from 0).
Byte flacHeaderCrc(const Byte* p, size_t n)
{
    Byte crc = 0;
    for (size_t i = 0; i < n; ++i)
    {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (Byte) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// The block size of the frame header at p (size bytes left), or 0 when there is none there.
juce::int64 flacBlockSizeAt(const Byte* p, size_t size)
{
    if (size < 6 || p[0] != 0xff || (p[1] & 0xfe) != 0xf8)
        return 0;
    const int sizeCode = p[2] >> 4;
    const int rateCode = p[2] & 0x0f;
    if (sizeCode == 0 || rateCode == 0x0f)
        return 0;

    // The frame or sample number, coded like UTF-8 in one to seven bytes.
    size_t at = 4;
    const Byte lead = p[at];
    int extra = 0;
    if (lead < 0x80)
        extra = 0;
    else if ((lead & 0xe0) == 0xc0)
        extra = 1;
    else if ((lead & 0xf0) == 0xe0)
        extra = 2;
    else if ((lead & 0xf8) == 0xf0)
        extra = 3;
    else if ((lead & 0xfc) == 0xf8)
        extra = 4;
    else if ((lead & 0xfe) == 0xfc)
        extra = 5;
    else if (lead == 0xfe)
        extra = 6;
    else
        return 0;
    at += 1 + (size_t) extra;

    juce::int64 blockSize = 0;
    if (sizeCode == 1)
        blockSize = 192;
    else if (sizeCode <= 5)
        blockSize = juce::int64(576) << (sizeCode - 2);
    else if (sizeCode == 6)
    {
        if (at + 1 > size)
            return 0;
        blockSize = (juce::int64) p[at] + 1;
        at += 1;
    }
    else if (sizeCode == 7)
    {
        if (at + 2 > size)
            return 0;
        blockSize = (((juce::int64) p[at] << 8) | p[at + 1]) + 1;
        at += 2;
    }
    else
        blockSize = juce::int64(256) << (sizeCode - 8);

    if (rateCode == 0x0c)
        at += 1;
    else if (rateCode == 0x0d || rateCode == 0x0e)
        at += 2;

    if (at + 1 > size || flacHeaderCrc(p, at) != p[at])
        return 0;
    return blockSize;
}
juce::uint32 littleEndian32(const Byte* p) { return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24); }
juce::uint32 bigEndian32(const Byte* p) { return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | (juce::uint32) p[3]; }
unsigned bigEndian16(const Byte* p) { return ((unsigned) p[0] << 8) | (unsigned) p[1]; }
bool isId(const Byte* p, const char* id) { return std::memcmp(p, id, 4) == 0; }
} // namespace

namespace AudioClipLength
{
bool chunksFit(const void* data, size_t numBytes)
{
    const auto* p = static_cast<const Byte*>(data);
    if (numBytes < 12)
        return true;
    const bool riff = isId(p, "RIFF") || isId(p, "RF64");
    const bool form = isId(p, "FORM") && (isId(p + 8, "AIFF") || isId(p + 8, "AIFC"));
    if (!riff && !form)
        return true;

    const auto size = (juce::uint64) numBytes;
    // The readers read every chunk that starts before the container's end (an RF64 file gives
    // its sizes elsewhere: up to the file's end), even one that reaches past it.
    const juce::uint64 declared = 8 + (juce::uint64)(riff ? littleEndian32(p + 4) : bigEndian32(p + 4));
    const juce::uint64 last = isId(p, "RF64") ? size : std::min(size, declared);
    for (juce::uint64 at = 12; at < last && at + 8 <= size;)
    {
        const Byte* chunk = p + at;
        const juce::uint64 length = riff ? littleEndian32(chunk + 4) : bigEndian32(chunk + 4);
        const juce::uint64 end = at + 8 + length;
        const bool samples = riff ? isId(chunk, "data") : isId(chunk, "SSND");
        if (end > size)
        {
            // The sample data may be cut short (the readers stop at the end of the file, and
            // nothing after it can be read); any other chunk must be whole.
            return samples;
        }
        if (riff && isId(chunk, "fmt ") && length >= 4)
        {
            // JUCE's WAV reader numbers the channels an extensible header's mask leaves out from
            // its first discrete channel (128) up, casting past the range of its channel type
            // (undefined behaviour) from the 129th such channel on.
            constexpr unsigned extensibleFormat = 0xfffe, mostExtensibleChannels = 128;
            const unsigned tag = (unsigned) chunk[8] | ((unsigned) chunk[9] << 8);
            const unsigned channels = (unsigned) chunk[10] | ((unsigned) chunk[11] << 8);
            if (tag == extensibleFormat && channels > mostExtensibleChannels)
                return false;
        }
        if (form && (isId(chunk, "MARK") || isId(chunk, "COMT")))
        {
            // A marker takes at least 8 bytes, a comment at least 8.
            if (length < 2 || (juce::uint64) bigEndian16(chunk + 8) * 8 > length - 2)
                return false;
        }
        at = end + (end & 1);
    }
    return true;
}

bool chunksFitTheFile(const juce::File& file)
{
    if (file.getSize() <= 0)
        return true;
    juce::MemoryMappedFile mapped(file, juce::MemoryMappedFile::readOnly);
    if (mapped.getData() == nullptr)
        return false;
    return chunksFit(mapped.getData(), mapped.getSize());
}

juce::int64 flacFramesBound(const void* data, size_t numBytes)
{
    // From one 0xff byte to the next with memchr: the library scan bounds every FLAC file it
    // finds, so this runs over whole tracks.
    const auto* p = static_cast<const Byte*>(data);
    const Byte* const end = p + numBytes;
    juce::int64 frames = 0;
    for (const Byte* at = p; at + 1 < end; ++at)
    {
        at = static_cast<const Byte*>(std::memchr(at, 0xff, (size_t) (end - 1 - at)));
        if (at == nullptr)
            break;
        if ((at[1] & 0xfe) == 0xf8)
            frames += flacBlockSizeAt(at, (size_t) (end - at));
    }
    return frames;
}

juce::int64 oggVorbisFramesBound(const void* data, size_t numBytes)
{
    // Vorbis blocks are at most 8192 samples long, and one packet gives at most a block's worth.
    constexpr juce::int64 framesPerPacket = 8192;
    const auto* p = static_cast<const Byte*>(data);
    juce::int64 packets = 1; // one left open at the end of the data
    for (size_t i = 0; i + 27 <= numBytes; ++i)
    {
        const auto* found = static_cast<const Byte*>(std::memchr(p + i, 'O', numBytes - 26 - i));
        if (found == nullptr)
            break;
        i = (size_t) (found - p);
        if (p[i + 1] != 'g' || p[i + 2] != 'g' || p[i + 3] != 'S')
            continue;
        const size_t segments = p[i + 26];
        const size_t end = std::min(numBytes, i + 27 + segments);
        // Each lacing value below 255 ends a packet.
        for (size_t s = i + 27; s < end; ++s)
            if (p[s] < 255)
                ++packets;
    }
    return packets * framesPerPacket;
}

bool loadFitsTheFile(juce::int64 frames, juce::int64 fileBytes)
{
    if (frames <= framesAnyFileMayGive)
        return true;
    return fileBytes > 0 && frames / framesPerFileByte < fileBytes;
}

juce::int64 framesTheDataCanHold(const juce::AudioFormatReader& reader, const juce::File& file)
{
    const juce::int64 declared = std::max<juce::int64>(0, reader.lengthInSamples);
    const auto format = reader.getFormatName();
    if (format.containsIgnoreCase("WAV") || format.containsIgnoreCase("AIFF"))
    {
        // In 64 bits: a header's bit depth near the top of its unsigned range would wrap to
        // nothing when rounded up to whole bytes.
        const auto bytesPerFrame = (juce::int64) reader.numChannels * (((juce::int64) reader.bitsPerSample + 7) / 8);
        if (bytesPerFrame <= 0)
            return 0;
        return std::min(declared, file.getSize() / bytesPerFrame);
    }

    const bool flac = format.containsIgnoreCase("FLAC");
    const bool ogg = format.containsIgnoreCase("Ogg");
    if (!flac && !ogg)
        return declared;

    juce::MemoryMappedFile mapped(file, juce::MemoryMappedFile::readOnly);
    if (mapped.getData() == nullptr || mapped.getSize() == 0)
        return 0;
    const auto bound = flac ? flacFramesBound(mapped.getData(), mapped.getSize()) : oggVorbisFramesBound(mapped.getData(), mapped.getSize());
    return std::min(declared, bound);
}
} // namespace AudioClipLength
