#include "dsp/filters/HalfBandOversampler.h"

#include "dsp/filters/StereoLanes.h"

#include <type_traits>

namespace
{
// JUCE's maximum-quality settings for the first stage: transition widths 0.10 and 0.12, halved
// for the first stage, stop bands -90 dB up and -75 dB down.
constexpr float upTransitionWidth = 0.10f * 0.5f;
constexpr float downTransitionWidth = 0.12f * 0.5f;
constexpr float upStopbandDb = -90.0f;
constexpr float downStopbandDb = -75.0f;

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

    if (channels == 2 && lanesFit(up))
        upStereo(input.getChannelPointer(0), input.getChannelPointer(1), n);
    else
        for (int ch = 0; ch < channels; ++ch)
            upChannel(ch, input.getChannelPointer((size_t) ch), n);

    snapStatesToZero(up);
    return juce::dsp::AudioBlock<float>(buffer).getSubBlock(0, (size_t) (2 * n));
}

bool HalfBandOversampler::processSamplesDown(juce::dsp::AudioBlock<float>& output) noexcept
{
    const int channels = juce::jmin((int) output.getNumChannels(), numChannels);
    const int n = juce::jmin((int) output.getNumSamples(), buffer.getNumSamples() / 2);

    bool finite = false;
    if (channels == 2 && lanesFit(down))
        finite = downStereo(output.getChannelPointer(0), output.getChannelPointer(1), n);
    else
        for (int ch = 0; ch < channels; ++ch)
            downChannel(ch, output.getChannelPointer((size_t) ch), n);

    snapStatesToZero(down);
    return finite && channels == (int) output.getNumChannels() && n == (int) output.getNumSamples();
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
// ones. Every lane does what JUCE's loop does for its channel and branch, in the same order.
//
// The stage counts are template arguments so that the compiler keeps every coefficient and state
// in a register across the block: each stage's state feeds the next sample through one add, one
// multiply and one subtract, and a round trip through memory would lengthen that chain.
namespace
{
template <int common, int extra>
struct LaneCascade
{
    static constexpr int stages = common + extra;
    __m128 alpha[stages];
    __m128 state[stages];

    // `left` and `right`: each channel's states, direct stages first, then delayed ones.
    void load(const float* coefficients, int direct, const float* left, const float* right) noexcept
    {
#pragma GCC unroll 16
        for (int k = 0; k < common; ++k)
        {
            alpha[k] = _mm_setr_ps(coefficients[k], coefficients[k], coefficients[direct + k], coefficients[direct + k]);
            state[k] = _mm_setr_ps(left[k], right[k], left[direct + k], right[direct + k]);
        }
#pragma GCC unroll 16
        for (int k = common; k < stages; ++k)
        {
            alpha[k] = _mm_set1_ps(coefficients[k]);
            state[k] = _mm_setr_ps(left[k], right[k], 0.0f, 0.0f);
        }
    }

    void store(int direct, float* left, float* right) const noexcept
    {
        alignas(16) float lanes[4];
#pragma GCC unroll 16
        for (int k = 0; k < stages; ++k)
        {
            _mm_store_ps(lanes, state[k]);
            left[k] = lanes[0];
            right[k] = lanes[1];
            if (k < common)
            {
                left[direct + k] = lanes[2];
                right[direct + k] = lanes[3];
            }
        }
    }

    inline __m128 run(__m128 x) noexcept
    {
#pragma GCC unroll 16
        for (int k = 0; k < common; ++k)
        {
            const __m128 y = _mm_add_ps(_mm_mul_ps(alpha[k], x), state[k]);
            state[k] = _mm_sub_ps(x, _mm_mul_ps(alpha[k], y));
            x = y;
        }
        if constexpr (extra == 0)
            return x;
        else
        {
            __m128 direct = x;
#pragma GCC unroll 16
            for (int k = common; k < stages; ++k)
            {
                const __m128 y = _mm_add_ps(_mm_mul_ps(alpha[k], direct), state[k]);
                state[k] = _mm_sub_ps(direct, _mm_mul_ps(alpha[k], y));
                direct = y;
            }
            // Direct lanes from the extra stages, delayed lanes as they left the common ones.
            return _mm_shuffle_ps(direct, x, _MM_SHUFFLE(3, 2, 1, 0));
        }
    }
};

// Up: four host frames a step. Both branches take the same input sample; each output pair
// (even, odd) of a channel comes from one step's direct and delayed lanes.
template <int common, int extra>
void runUp(const float* coefficients, int direct, float* stateLeft, float* stateRight, const float* left, const float* right, float* outLeft, float* outRight, int numSamples) noexcept
{
    LaneCascade<common, extra> cascade;
    cascade.load(coefficients, direct, stateLeft, stateRight);

    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
    {
        const __m128 l = _mm_loadu_ps(left + i);
        const __m128 r = _mm_loadu_ps(right + i);
        const __m128 p01 = _mm_unpacklo_ps(l, r); // l0 r0 l1 r1
        const __m128 p23 = _mm_unpackhi_ps(l, r);
        const __m128 y0 = cascade.run(_mm_movelh_ps(p01, p01));
        const __m128 y1 = cascade.run(_mm_movehl_ps(p01, p01));
        const __m128 y2 = cascade.run(_mm_movelh_ps(p23, p23));
        const __m128 y3 = cascade.run(_mm_movehl_ps(p23, p23));
        // Lanes (direct L, direct R, delayed L, delayed R) of two steps to (L even, L odd, ...).
        _mm_storeu_ps(outLeft + 2 * i, _mm_shuffle_ps(y0, y1, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(outRight + 2 * i, _mm_shuffle_ps(y0, y1, _MM_SHUFFLE(3, 1, 3, 1)));
        _mm_storeu_ps(outLeft + 2 * i + 4, _mm_shuffle_ps(y2, y3, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(outRight + 2 * i + 4, _mm_shuffle_ps(y2, y3, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    for (; i < numSamples; ++i)
    {
        const __m128 pair = _mm_unpacklo_ps(_mm_load_ss(left + i), _mm_load_ss(right + i));
        const __m128 y = cascade.run(_mm_movelh_ps(pair, pair));
        const __m128 split = _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storel_pi(reinterpret_cast<__m64*>(outLeft + 2 * i), split);
        _mm_storeh_pi(reinterpret_cast<__m64*>(outRight + 2 * i), split);
    }

    cascade.store(direct, stateLeft, stateRight);
}

// Down: four host frames a step. A step's lanes take (L even, R even, L odd, R odd); the output
// is the direct branch plus the delayed branch of the step before, halved. True when every output
// sample is finite: x - x is +0 for a finite x and NaN otherwise, and the bits of it over the
// output lanes are or-ed on the side of the filter's chain.
template <int common, int extra>
bool runDown(const float* coefficients, int direct, float* stateLeft, float* stateRight, float* delayLeftRight, const float* inLeft, const float* inRight, float* left, float* right, int numSamples) noexcept
{
    LaneCascade<common, extra> cascade;
    cascade.load(coefficients, direct, stateLeft, stateRight);
    const __m128 half = _mm_set1_ps(0.5f);
    __m128 delay = _mm_setr_ps(delayLeftRight[0], delayLeftRight[1], 0.0f, 0.0f);

    __m128 probe = _mm_setzero_ps();

    auto step = [&](__m128 input) noexcept
    {
        const __m128 y = cascade.run(input);
        const __m128 out = _mm_mul_ps(_mm_add_ps(delay, y), half);
        delay = _mm_movehl_ps(y, y);
        probe = _mm_or_ps(probe, _mm_sub_ps(out, out));
        return out; // left in lane 0, right in lane 1
    };

    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
    {
        const __m128 l01 = _mm_loadu_ps(inLeft + 2 * i); // e0 o0 e1 o1
        const __m128 r01 = _mm_loadu_ps(inRight + 2 * i);
        const __m128 l23 = _mm_loadu_ps(inLeft + 2 * i + 4);
        const __m128 r23 = _mm_loadu_ps(inRight + 2 * i + 4);
        const __m128 o0 = step(_mm_unpacklo_ps(l01, r01));
        const __m128 o1 = step(_mm_unpackhi_ps(l01, r01));
        const __m128 o2 = step(_mm_unpacklo_ps(l23, r23));
        const __m128 o3 = step(_mm_unpackhi_ps(l23, r23));
        const __m128 o01 = _mm_unpacklo_ps(o0, o1); // L0 L1 R0 R1
        const __m128 o23 = _mm_unpacklo_ps(o2, o3);
        _mm_storeu_ps(left + i, _mm_movelh_ps(o01, o23));
        _mm_storeu_ps(right + i, _mm_movehl_ps(o23, o01));
    }
    for (; i < numSamples; ++i)
    {
        const __m128 l = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(inLeft + 2 * i));
        const __m128 r = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(inRight + 2 * i));
        const __m128 out = step(_mm_unpacklo_ps(l, r));
        _mm_store_ss(left + i, out);
        _mm_store_ss(right + i, _mm_shuffle_ps(out, out, _MM_SHUFFLE(1, 1, 1, 1)));
    }

    cascade.store(direct, stateLeft, stateRight);
    delayLeftRight[0] = _mm_cvtss_f32(delay);
    delayLeftRight[1] = _mm_cvtss_f32(_mm_shuffle_ps(delay, delay, _MM_SHUFFLE(1, 1, 1, 1)));

    // Lanes 2 and 3 hold no output.
    return (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(probe), _mm_setzero_si128())) & 0xff) == 0xff;
}

// The shapes the design gives (up: four direct stages and three delayed ones; down: three and
// three), and a few around them; any other runs channel by channel.
template <typename Run>
bool withShape(int common, int extra, Run&& run) noexcept
{
    auto pick = [&](auto commonStages) noexcept
    {
        constexpr int c = decltype(commonStages)::value;
        if (extra == 0)
            run(std::integral_constant<int, c>{}, std::integral_constant<int, 0>{});
        else
            run(std::integral_constant<int, c>{}, std::integral_constant<int, 1>{});
        return true;
    };
    if (extra < 0 || extra > 1)
        return false;
    switch (common)
    {
        case 1:
            return pick(std::integral_constant<int, 1>{});
        case 2:
            return pick(std::integral_constant<int, 2>{});
        case 3:
            return pick(std::integral_constant<int, 3>{});
        case 4:
            return pick(std::integral_constant<int, 4>{});
        case 5:
            return pick(std::integral_constant<int, 5>{});
        case 6:
            return pick(std::integral_constant<int, 6>{});
        default:
            return false;
    }
}
} // namespace

bool HalfBandOversampler::lanesFit(const Cascade& cascade) noexcept
{
    const int extra = cascade.direct - cascade.delayed;
    return cascade.delayed >= 1 && cascade.delayed <= 6 && (extra == 0 || extra == 1);
}

void HalfBandOversampler::upStereo(const float* left, const float* right, int numSamples) noexcept
{
    float* stateLeft = up.state.data();
    float* stateRight = up.state.data() + up.stages();
    withShape(up.delayed, up.direct - up.delayed, [&](auto common, auto extra) noexcept
              { runUp<decltype(common)::value, decltype(extra)::value>(up.coefficients.data(), up.direct, stateLeft, stateRight, left, right,
                                                                       buffer.getWritePointer(0), buffer.getWritePointer(1), numSamples); });
}

bool HalfBandOversampler::downStereo(float* left, float* right, int numSamples) noexcept
{
    float* stateLeft = down.state.data();
    float* stateRight = down.state.data() + down.stages();
    bool finite = false;
    withShape(down.delayed, down.direct - down.delayed, [&](auto common, auto extra) noexcept
              { finite = runDown<decltype(common)::value, decltype(extra)::value>(down.coefficients.data(), down.direct, stateLeft, stateRight, delayDown.data(),
                                                                                  buffer.getReadPointer(0), buffer.getReadPointer(1), left, right, numSamples); });
    return finite;
}
#else
// Without SSE2 each channel runs on its own.
bool HalfBandOversampler::lanesFit(const Cascade&) noexcept
{
    return true;
}

void HalfBandOversampler::upStereo(const float* left, const float* right, int numSamples) noexcept
{
    upChannel(0, left, numSamples);
    upChannel(1, right, numSamples);
}

bool HalfBandOversampler::downStereo(float* left, float* right, int numSamples) noexcept
{
    downChannel(0, left, numSamples);
    downChannel(1, right, numSamples);
    return false; // not checked here
}
#endif
