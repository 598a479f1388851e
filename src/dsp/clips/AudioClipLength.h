#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstddef>

// How many frames an audio file's data can really give, whatever its header declares. Loaders
// size their buffers by this, not by the header: a small file may declare hours, and the reader
// would fill what its data does not hold with silence.
//
// Uncompressed files (WAV, AIFF) cannot hold more frames than their bytes allow. A FLAC file gives
// at most the block sizes of all the frame headers it holds (every offset with a frame sync and a
// header whose checksum is right counts, so stray matches only raise the bound); an Ogg Vorbis
// file at most one longest block per packet its pages end. Other formats are taken at their word.
// Pure functions; any thread but the audio thread (they read the file).
namespace AudioClipLength
{
juce::int64 framesTheDataCanHold(const juce::AudioFormatReader& reader, const juce::File& file);

// False for a WAV or AIFF file whose chunks other than the sample data do not fit in it, or whose
// marker or comment chunk counts more entries than it holds: JUCE's readers allocate what such a
// chunk's length says and loop over what its count says before anything else is looked at (a
// 600-byte file asked for gigabytes), or whose extensible WAV header counts more channels than
// JUCE's reader can name. Any other file passes; its reader is checked as it reads.
bool chunksFitTheFile(const juce::File& file);
bool chunksFit(const void* data, size_t numBytes);

// Whether a clip of `frames` frames (at the rate it is brought to) is a load that `fileBytes` of
// file can justify. Any clip up to framesAnyFileMayGive is; beyond it every byte of the file must
// carry at most framesPerFileByte of them. Real audio, even at 8 kHz brought to 192 kHz, carries
// a few dozen at most; only digital silence or forged frame headers come near the limit, and a
// kilobyte-sized file must not make the loader fill and convert minutes of frames.
constexpr juce::int64 framesAnyFileMayGive = juce::int64(1) << 20;
constexpr juce::int64 framesPerFileByte = 256;
bool loadFitsTheFile(juce::int64 frames, juce::int64 fileBytes);

// The bounds for a whole file's bytes.
juce::int64 flacFramesBound(const void* data, size_t numBytes);
juce::int64 oggVorbisFramesBound(const void* data, size_t numBytes);
} // namespace AudioClipLength
