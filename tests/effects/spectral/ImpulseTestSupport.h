#pragma once

#include "../distortion/DistortionTestSupport.h"

#include "effects/spectral/ConvolutionProcessor.h"
#include "framework/SharedDefinitions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

// Impulse files for the convolution and reverb tests, written into the private test HOME.
namespace irtest
{
using namespace fxtest;

// A few hundred samples of seeded noise under a decay that keeps both ends above -80 dB.
inline std::vector<float> decayingNoise(int length, int seed)
{
    juce::Random random(seed);
    std::vector<float> h((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        const float envelope = std::exp(-3.0f * (float) i / (float) length);
        float v = 2.0f * random.nextFloat() - 1.0f;
        if (std::abs(v) < 0.1f)
            v = v < 0.0f ? -0.1f : 0.1f;
        h[(size_t) i] = 0.8f * envelope * v;
    }
    return h;
}

// Writes a 32-bit float WAV (exact samples) of one or more channels.
inline juce::File writeWav(const juce::File& file, const std::vector<std::vector<float>>& channels, double rate)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    const int length = (int) channels.front().size();
    juce::AudioBuffer<float> b((int) channels.size(), length);
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        b.copyFrom(ch, 0, channels[(size_t) ch].data(), length);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream(new juce::FileOutputStream(file));
    auto* raw = stream.release();
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(raw, rate, (unsigned int) b.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
    {
        delete raw;
        return {};
    }
    writer->writeFromAudioSampleBuffer(b, 0, length);
    return file;
}

inline juce::File writeWav(const juce::File& file, const std::vector<float>& mono, double rate)
{
    return writeWav(file, std::vector<std::vector<float>>{mono}, rate);
}

inline juce::File scratchFolder()
{
    auto folder = appDir().getChildFile("ImpulseTests");
    folder.createDirectory();
    return folder;
}

// JUCE's normalisation of a mono impulse.
inline double normalisation(const std::vector<float>& h)
{
    double sum = 0.0;
    for (float v : h)
        sum += (double) v * v;
    return 0.125 / std::sqrt(sum);
}

// Runs blocks of varying sizes (all within the prepared 512).
inline juce::AudioBuffer<float> runOdd(InternalPlugin& p, const juce::AudioBuffer<float>& input)
{
    static const int sizes[] = {37, 101, 509, 1, 256, 511};
    juce::AudioBuffer<float> out(input);
    juce::MidiBuffer midi;
    int k = 0;
    for (int start = 0; start < out.getNumSamples(); ++k)
    {
        const int n = juce::jmin(sizes[k % 6], out.getNumSamples() - start);
        juce::AudioBuffer<float> piece(out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
        p.processBlock(piece, midi);
        start += n;
    }
    return out;
}
} // namespace irtest
