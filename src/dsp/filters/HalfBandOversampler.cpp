#include "dsp/filters/HalfBandOversampler.h"

#include "dsp/filters/StereoLanes.h"

namespace
{
// JUCE's maximum-quality settings for the first stage: transition widths 0.10 and 0.12, halved
// for the first stage, stop bands -90 dB up and -75 dB down.
constexpr float upTransitionWidth = 0.10f * 0.5f;
constexpr float downTransitionWidth = 0.12f * 0.5f;
constexpr float upStopbandDb = -90.0f;
constexpr float downStopbandDb = -75.0f;
// Branches of up to this many stages run in lanes (the design has a handful).
constexpr int maxLaneStages = 16;

// As JUCE's snap-to-zero after each block: tiny states become exactly zero.
inline void snap(float& x) noexcept
{
    if (!(x < -1.0e-8f || x > 1.0e-8f))
        x = 0.0f;
}

// One first-order allpass section in JUCE's order of operations.
template <typename Value>
inline Value allpass(Value input, Value alpha, Value& state) noexcept
{
    const Value output = alpha * input + state;
    state = input - alpha * output;
    return output;
}
} // namespace

void HalfBandOversampler::Cascade::design(float transitionWidth, float stopbandDb)
{
    auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod(transitionWidth, stopbandDb);
    coefficients.clear();
    for (int i = 0; i < structure.directPath.size(); ++i)
        coefficients.push_back(structure.directPath.getObjectPointer(i)->coefficients[0]);
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        coefficients.push_back(structure.delayedPath.getObjectPointer(i)->coefficients[0]);
    // JUCE splits the stages by count: the delayed branch gets half, rounded down.
    delayed = (int) coefficients.size() / 2;
    direct = (int) coefficients.size() - delayed;
}

HalfBandOversampler::HalfBandOversampler(int channels)
    : numChannels(juce::jmax(1, channels))
{
    up.design(upTransitionWidth, upStopbandDb);
    down.design(downTransitionWidth, downStopbandDb);
    up.state.assign((size_t) (numChannels * up.stages()), 0.0f);
    down.state.assign((size_t) (numChannels * down.stages()), 0.0f);
    delayDown.assign((size_t) numChannels, 0.0f);
}

void HalfBandOversampler::initProcessing(int maximumBlockSize)
{
    buffer.setSize(numChannels, 2 * juce::jmax(1, maximumBlockSize), false, false, true);
    reset();
}

void HalfBandOversampler::reset()
{
    buffer.clear();
    std::fill(up.state.begin(), up.state.end(), 0.0f);
    std::fill(down.state.begin(), down.state.end(), 0.0f);
    std::fill(delayDown.begin(), delayDown.end(), 0.0f);
}

void HalfBandOversampler::snapStatesToZero(Cascade& cascade) noexcept
{
    for (auto& s : cascade.state)
        snap(s);
}

juce::dsp::AudioBlock<float> HalfBandOversampler::processSamplesUp(const juce::dsp::AudioBlock<const float>& input) noexcept
{
    const int channels = juce::jmin((int) input.getNumChannels(), numChannels);
    const int n = juce::jmin((int) input.getNumSamples(), buffer.getNumSamples() / 2);

    if (channels == 2 && up.direct <= maxLaneStages && up.delayed <= maxLaneStages)
        upStereo(input.getChannelPointer(0), input.getChannelPointer(1), n);
    else
        for (int ch = 0; ch < channels; ++ch)
            upChannel(ch, input.getChannelPointer((size_t) ch), n);

    snapStatesToZero(up);
    return juce::dsp::AudioBlock<float>(buffer).getSubBlock(0, (size_t) (2 * n));
}

void HalfBandOversampler::processSamplesDown(juce::dsp::AudioBlock<float>& output) noexcept
{
    const int channels = juce::jmin((int) output.getNumChannels(), numChannels);
    const int n = juce::jmin((int) output.getNumSamples(), buffer.getNumSamples() / 2);

    if (channels == 2 && down.direct <= maxLaneStages && down.delayed <= maxLaneStages)
        downStereo(output.getChannelPointer(0), output.getChannelPointer(1), n);
    else
        for (int ch = 0; ch < channels; ++ch)
            downChannel(ch, output.getChannelPointer((size_t) ch), n);

    snapStatesToZero(down);
}

void HalfBandOversampler::upChannel(int channel, const float* input, int numSamples) noexcept
{
    float* out = buffer.getWritePointer(channel);
    float* state = up.state.data() + channel * up.stages();
    const float* alpha = up.coefficients.data();

    for (int i = 0; i < numSamples; ++i)
    {
        float x = input[i];
        for (int k = 0; k < up.direct; ++k)
            x = allpass(x, alpha[k], state[k]);
        out[2 * i] = x;

        x = input[i];
        for (int k = up.direct; k < up.stages(); ++k)
            x = allpass(x, alpha[k], state[k]);
        out[2 * i + 1] = x;
    }
}

void HalfBandOversampler::downChannel(int channel, float* output, int numSamples) noexcept
{
    const float* in = buffer.getReadPointer(channel);
    float* state = down.state.data() + channel * down.stages();
    const float* alpha = down.coefficients.data();
    float delay = delayDown[(size_t) channel];

    for (int i = 0; i < numSamples; ++i)
    {
        float x = in[2 * i];
        for (int k = 0; k < down.direct; ++k)
            x = allpass(x, alpha[k], state[k]);
        const float directOut = x;

        x = in[2 * i + 1];
        for (int k = down.direct; k < down.stages(); ++k)
            x = allpass(x, alpha[k], state[k]);

        output[i] = (delay + directOut) * 0.5f;
        delay = x;
    }
    delayDown[(size_t) channel] = delay;
}

void HalfBandOversampler::upStereo(const float* left, const float* right, int numSamples) noexcept
{
    using StereoLanes::Pair;
    float* outLeft = buffer.getWritePointer(0);
    float* outRight = buffer.getWritePointer(1);
    float* stateLeft = up.state.data();
    float* stateRight = up.state.data() + up.stages();
    const float* alpha = up.coefficients.data();

    const int direct = up.direct, delayed = up.delayed;
    Pair a[2 * maxLaneStages], s[2 * maxLaneStages];
    for (int k = 0; k < direct + delayed; ++k)
    {
        a[k] = StereoLanes::make(alpha[k], alpha[k]);
        s[k] = StereoLanes::make(stateLeft[k], stateRight[k]);
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const Pair input = StereoLanes::make(left[i], right[i]);
        Pair x = input;
        for (int k = 0; k < direct; ++k)
            x = allpass(x, a[k], s[k]);
        outLeft[2 * i] = StereoLanes::left(x);
        outRight[2 * i] = StereoLanes::right(x);

        x = input;
        for (int k = direct; k < direct + delayed; ++k)
            x = allpass(x, a[k], s[k]);
        outLeft[2 * i + 1] = StereoLanes::left(x);
        outRight[2 * i + 1] = StereoLanes::right(x);
    }

    for (int k = 0; k < direct + delayed; ++k)
    {
        stateLeft[k] = StereoLanes::left(s[k]);
        stateRight[k] = StereoLanes::right(s[k]);
    }
}

void HalfBandOversampler::downStereo(float* left, float* right, int numSamples) noexcept
{
    using StereoLanes::Pair;
    const float* inLeft = buffer.getReadPointer(0);
    const float* inRight = buffer.getReadPointer(1);
    float* stateLeft = down.state.data();
    float* stateRight = down.state.data() + down.stages();
    const float* alpha = down.coefficients.data();

    const int direct = down.direct, delayed = down.delayed;
    Pair a[2 * maxLaneStages], s[2 * maxLaneStages];
    for (int k = 0; k < direct + delayed; ++k)
    {
        a[k] = StereoLanes::make(alpha[k], alpha[k]);
        s[k] = StereoLanes::make(stateLeft[k], stateRight[k]);
    }
    const Pair half = StereoLanes::make(0.5f, 0.5f);
    Pair delay = StereoLanes::make(delayDown[0], delayDown[1]);

    for (int i = 0; i < numSamples; ++i)
    {
        Pair x = StereoLanes::make(inLeft[2 * i], inRight[2 * i]);
        for (int k = 0; k < direct; ++k)
            x = allpass(x, a[k], s[k]);
        const Pair directOut = x;

        x = StereoLanes::make(inLeft[2 * i + 1], inRight[2 * i + 1]);
        for (int k = direct; k < direct + delayed; ++k)
            x = allpass(x, a[k], s[k]);

        const Pair y = (delay + directOut) * half;
        left[i] = StereoLanes::left(y);
        right[i] = StereoLanes::right(y);
        delay = x;
    }

    for (int k = 0; k < direct + delayed; ++k)
    {
        stateLeft[k] = StereoLanes::left(s[k]);
        stateRight[k] = StereoLanes::right(s[k]);
    }
    delayDown[0] = StereoLanes::left(delay);
    delayDown[1] = StereoLanes::right(delay);
}
