#pragma once

#include "common/TestHelpers.h"
#include "framework/InternalPlugin.h"

#include <cmath>
#include <vector>

namespace ovlin::test
{
// A trivial effect: multiplies the internal buffer by a known gain and records what the road hands
// it, so tests can tell the road's work from the effect's.
class GainEffect : public InternalPlugin
{
public:
    explicit GainEffect(float effectGain = 0.5f, bool stereo = true)
        : InternalPlugin(BusesProperties()
                             .withInput("In", stereo ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono(), true)
                             .withOutput("Out", stereo ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono(), true)),
          gain(effectGain)
    {
        INTERNAL_PLUGIN_TYPE = 99;
        initParams();
    }
    // As every effect does: the load thread and timers stop before this class's members go.
    ~GainEffect() override { shutdown(); }

    void prepareToPlay_internal(double sampleRate, int blockSize) override
    {
        internalRateSeen = sampleRate;
        internalBlockSeen = blockSize;
    }

    void processBlock_internal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        ++blocksProcessed;
        largestBlockSeen = juce::jmax(largestBlockSeen, buffer.getNumSamples());
        buffer.applyGain(gain);
        if (injectNaN)
        {
            buffer.setSample(0, 0, std::numeric_limits<float>::quiet_NaN());
            injectNaN = false;
        }
    }

    void parameterValueChanged(int index, float value) override
    {
        InternalPlugin::parameterValueChanged(index, value);
        reactions.push_back({index, value});
    }

    void setLoadingForTest(bool isLoading) { loading = isLoading; }

    struct Reaction
    {
        int index;
        float value;
    };

    float gain;
    bool injectNaN = false;
    int blocksProcessed = 0;
    int largestBlockSeen = 0;
    double internalRateSeen = 0.0;
    int internalBlockSeen = 0;
    std::vector<Reaction> reactions;
};

// Runs `signal` through the processor in blocks of `blockSize`, in place.
inline void processInBlocks(InternalPlugin& processor, juce::AudioBuffer<float>& signal, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < signal.getNumSamples(); start += blockSize)
    {
        const int length = juce::jmin(blockSize, signal.getNumSamples() - start);
        juce::AudioBuffer<float> block(signal.getArrayOfWritePointers(), signal.getNumChannels(), start, length);
        processor.processBlock(block, midi);
    }
}

// A buffer of `channels` channels holding the same sine on each.
inline juce::AudioBuffer<float> makeSine(int channels, int numSamples, double frequency, double sampleRate, float amplitude)
{
    juce::AudioBuffer<float> buffer(channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        fillSine(buffer.getWritePointer(ch), numSamples, frequency, sampleRate, amplitude);
    return buffer;
}

// Delay in samples of a sine of `frequency` in `output` against `input`, from the phase of the
// settled second half.
inline double sineDelaySamples(const float* input, const float* output, int numSamples, double frequency, double sampleRate)
{
    const double w = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    double inRe = 0, inIm = 0, outRe = 0, outIm = 0;
    for (int i = numSamples / 2; i < numSamples; ++i)
    {
        inRe += input[i] * std::cos(w * i);
        inIm -= input[i] * std::sin(w * i);
        outRe += output[i] * std::cos(w * i);
        outIm -= output[i] * std::sin(w * i);
    }
    double phase = std::atan2(inIm, inRe) - std::atan2(outIm, outRe);
    while (phase < 0)
        phase += juce::MathConstants<double>::twoPi;
    while (phase >= juce::MathConstants<double>::twoPi)
        phase -= juce::MathConstants<double>::twoPi;
    return phase / w;
}
} // namespace ovlin::test
