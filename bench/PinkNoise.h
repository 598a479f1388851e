#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Stereo pink noise for the rows that host a built plug-in: white noise through Paul Kellet's
// three-pole filter, about -20 dBFS RMS, a different seed per channel (`seed`, `seed` + 1), 2^16
// frames: a multiple of every block size the rows use, and long enough that none of them sees a
// repeating pattern.
inline juce::AudioBuffer<float> makePinkNoise(int seed)
{
    constexpr int length = 1 << 16;
    juce::AudioBuffer<float> buffer(2, length);
    for (int ch = 0; ch < 2; ++ch)
    {
        juce::Random random(seed + ch);
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
        for (int i = 0; i < length; ++i)
        {
            const float white = 2.0f * random.nextFloat() - 1.0f;
            b0 = 0.99765f * b0 + white * 0.0990460f;
            b1 = 0.96300f * b1 + white * 0.2965164f;
            b2 = 0.57000f * b2 + white * 1.0526913f;
            buffer.setSample(ch, i, 0.05f * (b0 + b1 + b2 + white * 0.1848f));
        }
    }
    return buffer;
}
