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

bool HalfBandOversampler::lanesFit(const Cascade& cascade) noexcept
{
    return cascade.direct >= cascade.delayed && cascade.direct <= maxLaneStages;
}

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

    if (channels == 2 && lanesFit(up))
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

    if (channels == 2 && lanesFit(down))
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

#if OVLIN_STEREO_LANES_SSE2
// The stereo passes hold four lanes: the direct branch of the left and right channels, then the
// delayed branch of both. The branches' common stages run together; the direct branch's extra
// stage (JUCE gives it the odd one) runs on all lanes with its result kept only in the direct
// ones.
namespace
{
struct LaneCascade
{
    __m128 alpha[maxLaneStages];
    __m128 state[maxLaneStages];
    int common = 0, extra = 0;

    // `states`: the left channel's stages, then the right channel's.
    void load(const float* coefficients, int direct, int delayed, const float* left, const float* right) noexcept
    {
        common = delayed;
        extra = direct - delayed;
        for (int k = 0; k < common; ++k)
        {
            alpha[k] = _mm_setr_ps(coefficients[k], coefficients[k], coefficients[direct + k], coefficients[direct + k]);
            state[k] = _mm_setr_ps(left[k], right[k], left[direct + k], right[direct + k]);
        }
        for (int k = common; k < common + extra; ++k)
        {
            alpha[k] = _mm_set1_ps(coefficients[k]);
            state[k] = _mm_setr_ps(left[k], right[k], 0.0f, 0.0f);
        }
    }

    void store(int direct, float* left, float* right) const noexcept
    {
        alignas(16) float lanes[4];
        for (int k = 0; k < common; ++k)
        {
            _mm_store_ps(lanes, state[k]);
            left[k] = lanes[0];
            right[k] = lanes[1];
            left[direct + k] = lanes[2];
            right[direct + k] = lanes[3];
        }
        for (int k = common; k < common + extra; ++k)
        {
            _mm_store_ps(lanes, state[k]);
            left[k] = lanes[0];
            right[k] = lanes[1];
        }
    }

    inline __m128 run(__m128 x) noexcept
    {
        for (int k = 0; k < common; ++k)
        {
            const __m128 y = _mm_add_ps(_mm_mul_ps(alpha[k], x), state[k]);
            state[k] = _mm_sub_ps(x, _mm_mul_ps(alpha[k], y));
            x = y;
        }
        __m128 direct = x;
        for (int k = common; k < common + extra; ++k)
        {
            const __m128 y = _mm_add_ps(_mm_mul_ps(alpha[k], direct), state[k]);
            state[k] = _mm_sub_ps(direct, _mm_mul_ps(alpha[k], y));
            direct = y;
        }
        // Direct lanes from the extra stages, delayed lanes as they left the common ones.
        return _mm_shuffle_ps(direct, x, _MM_SHUFFLE(3, 2, 1, 0));
    }
};
} // namespace

void HalfBandOversampler::upStereo(const float* left, const float* right, int numSamples) noexcept
{
    float* outLeft = buffer.getWritePointer(0);
    float* outRight = buffer.getWritePointer(1);
    float* stateLeft = up.state.data();
    float* stateRight = up.state.data() + up.stages();

    LaneCascade cascade;
    cascade.load(up.coefficients.data(), up.direct, up.delayed, stateLeft, stateRight);

    for (int i = 0; i < numSamples; ++i)
    {
        // Both branches take the same input sample.
        const __m128 pair = _mm_unpacklo_ps(_mm_load_ss(left + i), _mm_load_ss(right + i));
        const __m128 y = cascade.run(_mm_movelh_ps(pair, pair));
        // Lanes (direct L, direct R, delayed L, delayed R) to (L even, L odd) and (R even, R odd).
        const __m128 split = _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storel_pi(reinterpret_cast<__m64*>(outLeft + 2 * i), split);
        _mm_storeh_pi(reinterpret_cast<__m64*>(outRight + 2 * i), split);
    }

    cascade.store(up.direct, stateLeft, stateRight);
}

void HalfBandOversampler::downStereo(float* left, float* right, int numSamples) noexcept
{
    const float* inLeft = buffer.getReadPointer(0);
    const float* inRight = buffer.getReadPointer(1);
    float* stateLeft = down.state.data();
    float* stateRight = down.state.data() + down.stages();

    LaneCascade cascade;
    cascade.load(down.coefficients.data(), down.direct, down.delayed, stateLeft, stateRight);
    const __m128 half = _mm_set1_ps(0.5f);
    __m128 delay = _mm_setr_ps(delayDown[0], delayDown[1], 0.0f, 0.0f);

    for (int i = 0; i < numSamples; ++i)
    {
        // (L even, L odd) and (R even, R odd) to (direct L, direct R, delayed L, delayed R).
        const __m128 l = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(inLeft + 2 * i));
        const __m128 r = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(inRight + 2 * i));
        const __m128 y = cascade.run(_mm_unpacklo_ps(l, r));

        const __m128 out = _mm_mul_ps(_mm_add_ps(delay, y), half);
        _mm_store_ss(left + i, out);
        _mm_store_ss(right + i, _mm_shuffle_ps(out, out, _MM_SHUFFLE(1, 1, 1, 1)));
        delay = _mm_movehl_ps(y, y);
    }

    cascade.store(down.direct, stateLeft, stateRight);
    delayDown[0] = _mm_cvtss_f32(delay);
    delayDown[1] = _mm_cvtss_f32(_mm_shuffle_ps(delay, delay, _MM_SHUFFLE(1, 1, 1, 1)));
}
#else
// Without SSE2 each channel runs on its own.
void HalfBandOversampler::upStereo(const float* left, const float* right, int numSamples) noexcept
{
    upChannel(0, left, numSamples);
    upChannel(1, right, numSamples);
}

void HalfBandOversampler::downStereo(float* left, float* right, int numSamples) noexcept
{
    downChannel(0, left, numSamples);
    downChannel(1, right, numSamples);
}
#endif
