// libFuzzer target over audio files as the program loads them: an impulse for the convolution
// (its own checked reader), a clip (read, brought to the engine's rate, faded, measured) and the
// library scan's opening of a file it finds (its reader and the length it files).
// The first byte picks the file's extension, since the impulse reader and the scan go by it; the
// clip loader goes by the content. What loads must be finite and within the loaders' limits.

#include "dsp/clips/AudioClip.h"
#include "dsp/clips/AudioClipLength.h"
#include "effects/spectral/ConvolutionProcessor.h"
#include "library/LibraryManager.h"

#include <cmath>
#include "FuzzScratch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
juce::ScopedJuceInitialiser_GUI* runtime = nullptr;
juce::File* folder = nullptr;
juce::AudioFormatManager* formats = nullptr;

constexpr float engineRate = 48000.0f;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "AudioFileFuzz: %s\n", what);
    std::abort();
}

bool allFinite(const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite(buffer.getSample(c, i)))
                return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* made = ovlin::fuzz::makeScratchFolder("audio");
    if (made == nullptr)
        fail("no scratch folder");
    // Never near the real user's files: the processor reads its folders below HOME.
    setenv("HOME", made, 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    runtime = new juce::ScopedJuceInitialiser_GUI();
    folder = new juce::File(juce::File(made).getChildFile("files"));
    folder->createDirectory();
    formats = new juce::AudioFormatManager();
    formats->registerBasicFormats();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const char* const extensions[] = {".wav", ".aiff", ".aif", ".flac", ".ogg", ".mp3"};
    const auto file = folder->getChildFile(juce::String("input") + extensions[data[0] % 6]);
    if (!file.replaceWithData(data + 1, size - 1))
        fail("cannot write the scratch file");

    if (const auto impulse = ConvolutionProcessor::readImpulse(file))
    {
        const auto& buffer = impulse->first;
        if (buffer.getNumChannels() < 1 || buffer.getNumChannels() > 2 || buffer.getNumSamples() < 1)
            fail("an impulse of no channel, more than two or no frame was accepted");
        if (!(impulse->second > 0.0) || (double) buffer.getNumSamples() > std::ceil(ConvolutionProcessor::maxImpulseSeconds * impulse->second))
            fail("an impulse longer than the limit was accepted");
        if (!allFinite(buffer))
            fail("an impulse with a non-finite sample was accepted");
        (void) ConvolutionProcessor::envelopeOf(buffer);
    }

    if (const auto reader = LibraryManager::openAudio(*formats, file))
    {
        if (reader->numChannels < 1 || !(reader->sampleRate > 0.0) || !std::isfinite(reader->sampleRate) || reader->lengthInSamples < 1)
            fail("the scan opened a file of no channel, no rate or no frame");
        if (reader->lengthInSamples > AudioClipLength::framesTheDataCanHold(*reader, file))
            fail("the scan opened a file declaring more frames than its data gives");
        // What the scan files: the seconds decide between a sample and a track.
        if (!std::isfinite((double) reader->lengthInSamples / reader->sampleRate))
            fail("the scan opened a file of no finite length");
    }

    AudioClip clip;
    clip.setEngineSampleRate(engineRate);
    clip.loadFileToClip(file, true);
    {
        const juce::ScopedLock sl(clip.getLock());
        const auto& buffer = clip.getBuffer();
        if ((juce::int64) buffer.getNumSamples() > AudioClip::maximumFrames)
            fail("a clip beyond the limit was loaded");
        if (buffer.getNumSamples() > 0 && clip.getBufferSampleRate() != engineRate)
            fail("a loaded clip is not at the engine's rate");
        if (!AudioClipLength::loadFitsTheFile(buffer.getNumSamples(), (juce::int64) size - 1))
            fail("a loaded clip holds more frames than its file's bytes justify");
    }
    file.deleteFile();
    return 0;
}
