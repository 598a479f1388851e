/*
 * Adds fading tails of old playback to new blocks through a stereo ring ten fade lengths long.
 * addFade writes ahead from ringPosition without moving it, and processFades reads, empties and
 * advances one slot per sample, so a tail starts with the next processed block. Overlapping tails
 * add up in the same slots.
 */
#include "SkipFader.h"

#include <cmath>
#include <limits>

SkipFader::SkipFader()
    : ring(2, 10 * 2000)
{
    ring.clear();
    outputGain.reset(fadeLength);
    outputGain.setCurrentAndTargetValue(0.0f);
}

void SkipFader::setFadeLength(int samples)
{
    // The upper bound keeps 10 * samples within int range.
    if (samples <= 0 || samples > std::numeric_limits<int>::max() / 10)
        return;

    fadeLength = samples;
    const int ringLength = 10 * samples;
    if (ring.getNumSamples() != ringLength || ring.getNumChannels() != 2)
        ring.setSize(2, ringLength);
    ring.clear();
    ringPosition = 0;
    outputGain.reset(samples);
    outputGain.setCurrentAndTargetValue(0.0f);
}

void SkipFader::addFade(double position, juce::AudioBuffer<float>& source, float level, float speed)
{
    const int sourceLength = source.getNumSamples();
    if (!std::isfinite(position) || !std::isfinite(level) || !std::isfinite(speed))
        return;
    if (position < 0.0 || level < 0.0001f || position >= sourceLength || std::abs(speed) < 0.001f)
        return;

    // Near the end of the source the tail shrinks: with a fade of 2000, position 9000 in 10000
    // samples leaves 1000. The minimum below also keeps the ramp's divisor, tail - 1, well above
    // zero.
    double tail = fadeLength;
    if (position + tail >= sourceLength)
        tail = sourceLength - position;
    const int channels = std::min(2, source.getNumChannels());
    if (tail < minimumTail || channels == 0)
        return;

    const int ringLength = ring.getNumSamples();
    float r = (float) position;
    for (int n = 0; n < tail; ++n)
    {
        // A speed above 1 can reach the end of the source before the tail is over, and a negative
        // one its start; the rest of the ramp is then left out.
        if (!(r >= 0.0f && r + 1.0f <= (float) (sourceLength - 1)))
            break;

        // For a tail of 2000 the gain runs from level at n = 0 to zero at n = 1999.
        const float gain = (1.0f - (float) n / (float) (tail - 1.0)) * level;
        // In a ring of 20000 at position 19990, n = 15 lands in slot 5. A tail spans at most a
        // tenth of the ring, so it cannot overlap itself.
        const int slot = (n + ringPosition + ringLength) % ringLength;
        const int lo = (int) std::floor(r);
        const int hi = (int) std::ceil(r);
        const float t = r - std::trunc(r);
        for (int c = 0; c < channels; ++c)
        {
            const float* src = source.getReadPointer(c);
            const float value = (t == 0.0f) ? src[lo] : std::lerp(src[lo], src[hi], t);
            ring.getWritePointer(c)[slot] += value * gain;
        }
        ring.setNotClear();
        r += speed;
    }
}

void SkipFader::processFades(juce::dsp::AudioBlock<float> block)
{
    const int ringLength = ring.getNumSamples();
    const int numSamples = (int) block.getNumSamples();
    if (ringPosition >= ringLength || numSamples == 0)
        return;

    const int channels = std::min<int>(2, (int) block.getNumChannels());
    float* ringData[2] = {ring.getWritePointer(0), ring.getWritePointer(1)};

    for (int k = 0; k < numSamples; ++k)
    {
        // Taken once per sample, outside the channel loop, so both channels share one ramp. A
        // value of -6 dB gives about 0.5.
        const float gainDb = outputGain.getNextValue();
        // At rest on 0 dB the gain is exactly 1, without the power of ten.
        const float g = gainDb == 0.0f ? 1.0f : (gainDb > silentDb ? std::pow(10.0f, gainDb * 0.05f) : 0.0f);
        for (int c = 0; c < channels; ++c)
        {
            float* data = block.getChannelPointer((size_t) c);
            data[k] = data[k] * g + ringData[c][ringPosition];
            // Emptied once played, or the tail would sound again a full ring later. The output
            // gain scales only the new signal, not the tail.
            ringData[c][ringPosition] = 0.0f;
        }
        ringPosition = (ringPosition + 1) % ringLength;
    }
    ring.setNotClear();
}

void SkipFader::processFades(juce::AudioBuffer<float>& buffer)
{
    // JUCE may skip work on a buffer still flagged as clear, so the flag is dropped before samples
    // are written.
    buffer.setNotClear();
    processFades(juce::dsp::AudioBlock<float>(buffer));
}

void SkipFader::setGaindB(float gainDb)
{
    if (!std::isfinite(gainDb))
        return;
    // Jumps to the new gain and drops any ramp under way. The return to 0 dB is linear in
    // decibels: from -12 dB with a fade of 2000 it moves 0.006 dB per sample.
    outputGain.setCurrentAndTargetValue(gainDb);
    // Already at unity within float tolerance: no ramp.
    const float difference = std::abs(gainDb);
    if (difference <= std::numeric_limits<float>::min() || difference <= std::numeric_limits<float>::epsilon() * std::abs(gainDb))
        return;
    if (fadeLength <= 0)
    {
        outputGain.setCurrentAndTargetValue(0.0f);
        return;
    }
    outputGain.setTargetValue(0.0f);
}
