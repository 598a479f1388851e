#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define OVLIN_STEREO_LANES_SSE2 1
#else
#define OVLIN_STEREO_LANES_SSE2 0
#endif

// The two channels of a stereo pair side by side, so a filter whose two channel instances run the
// same recurrence computes both with one instruction per operation. Frames are interleaved pairs
// (left, right) in memory. SSE2 is the baseline on x86-64 (the two lanes are the low half of one
// register); other processors get the same operations on two plain floats.
namespace StereoLanes
{
#if OVLIN_STEREO_LANES_SSE2
struct Pair
{
    __m128 v;
};

inline Pair make(float left, float right) noexcept { return {_mm_setr_ps(left, right, 0.0f, 0.0f)}; }
inline Pair load(const float* frame) noexcept { return {_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(frame))}; }
inline void store(float* frame, Pair p) noexcept { _mm_storel_pi(reinterpret_cast<__m64*>(frame), p.v); }
inline Pair operator+(Pair a, Pair b) noexcept { return {_mm_add_ps(a.v, b.v)}; }
inline Pair operator-(Pair a, Pair b) noexcept { return {_mm_sub_ps(a.v, b.v)}; }
inline Pair operator*(Pair a, Pair b) noexcept { return {_mm_mul_ps(a.v, b.v)}; }
// Two frames in a row (16-byte aligned): the first frame's pair and the second's.
inline void loadTwo(const float* frames, Pair& first, Pair& second) noexcept
{
    const __m128 v = _mm_load_ps(frames);
    first = {v};
    second = {_mm_movehl_ps(v, v)};
}
inline void storeTwo(float* frames, Pair first, Pair second) noexcept { _mm_store_ps(frames, _mm_movelh_ps(first.v, second.v)); }
inline float left(Pair p) noexcept { return _mm_cvtss_f32(p.v); }
inline float right(Pair p) noexcept { return _mm_cvtss_f32(_mm_shuffle_ps(p.v, p.v, _MM_SHUFFLE(1, 1, 1, 1))); }
#else
struct Pair
{
    float l, r;
};

inline Pair make(float left, float right) noexcept { return {left, right}; }
inline Pair load(const float* frame) noexcept { return {frame[0], frame[1]}; }
inline void store(float* frame, Pair p) noexcept
{
    frame[0] = p.l;
    frame[1] = p.r;
}
inline void loadTwo(const float* frames, Pair& first, Pair& second) noexcept
{
    first = load(frames);
    second = load(frames + 2);
}
inline void storeTwo(float* frames, Pair first, Pair second) noexcept
{
    store(frames, first);
    store(frames + 2, second);
}
inline Pair operator+(Pair a, Pair b) noexcept { return {a.l + b.l, a.r + b.r}; }
inline Pair operator-(Pair a, Pair b) noexcept { return {a.l - b.l, a.r - b.r}; }
inline Pair operator*(Pair a, Pair b) noexcept { return {a.l * b.l, a.r * b.r}; }
inline float left(Pair p) noexcept { return p.l; }
inline float right(Pair p) noexcept { return p.r; }
#endif

inline bool isFinite(Pair p) noexcept
{
    return std::isfinite(left(p)) && std::isfinite(right(p));
}

// Interleaves two channels into frames, and back.
inline void interleave(const float* left, const float* right, float* frames, int numSamples) noexcept
{
    int i = 0;
#if OVLIN_STEREO_LANES_SSE2
    for (; i + 4 <= numSamples; i += 4)
    {
        const __m128 l = _mm_loadu_ps(left + i);
        const __m128 r = _mm_loadu_ps(right + i);
        _mm_storeu_ps(frames + 2 * i, _mm_unpacklo_ps(l, r));
        _mm_storeu_ps(frames + 2 * i + 4, _mm_unpackhi_ps(l, r));
    }
#endif
    for (; i < numSamples; ++i)
    {
        frames[2 * i] = left[i];
        frames[2 * i + 1] = right[i];
    }
}

inline void deinterleave(const float* frames, float* left, float* right, int numSamples) noexcept
{
    int i = 0;
#if OVLIN_STEREO_LANES_SSE2
    for (; i + 4 <= numSamples; i += 4)
    {
        const __m128 a = _mm_loadu_ps(frames + 2 * i);
        const __m128 b = _mm_loadu_ps(frames + 2 * i + 4);
        _mm_storeu_ps(left + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(right + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
#endif
    for (; i < numSamples; ++i)
    {
        left[i] = frames[2 * i];
        right[i] = frames[2 * i + 1];
    }
}

// True when the calling thread flushes denormal results to zero (as every audio callback here
// sets up), so recurrences may let their states decay without guarding against denormals.
inline bool denormalsFlushed() noexcept
{
#if OVLIN_STEREO_LANES_SSE2
    return (_mm_getcsr() & 0x8000u) != 0; // flush-to-zero
#else
    return juce::FloatVectorOperations::areDenormalsDisabled();
#endif
}
} // namespace StereoLanes
