#include "dsp/filters/CascadeLanes.h"
#include "dsp/CpuFeatures.h"

#include <atomic>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define OVLIN_CASCADE_LANES_SSE2 1
#else
#define OVLIN_CASCADE_LANES_SSE2 0
#endif

// The AVX2 way needs the compiler's per-function targets and its processor query.
#if OVLIN_CASCADE_LANES_SSE2 && (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define OVLIN_CASCADE_LANES_AVX2 1
#else
#define OVLIN_CASCADE_LANES_AVX2 0
#endif

namespace CascadeLanes
{
namespace
{
std::atomic<bool> avx2Allowed{true};

#if OVLIN_CASCADE_LANES_SSE2
// The states' part of a step: the s1 and s2 lanes each spread over both halves, weighed.
inline __m128 stateTerms(__m128 weightA, __m128 weightB, __m128 a, __m128 b) noexcept
{
    return _mm_add_ps(_mm_mul_ps(weightA, a), _mm_mul_ps(weightB, b));
}

// The states after a step, in the order both ways use: the increment's input terms in pairs,
// then the states' own terms, added last because they arrive last.
inline __m128 nextStates(const __m128* t, __m128 s, __m128 x0, __m128 x1, __m128 x2, __m128 x3, __m128 a, __m128 b) noexcept
{
    const __m128 inputs = _mm_add_ps(_mm_add_ps(_mm_mul_ps(t[0], x0), _mm_mul_ps(t[1], x1)), _mm_add_ps(_mm_mul_ps(t[2], x2), _mm_mul_ps(t[3], x3)));
    return _mm_add_ps(_mm_add_ps(s, inputs), stateTerms(t[4], t[5], a, b));
}

void runSse2(const QuadStage& stage, float* left, float* right, int numQuads, float* state) noexcept
{
    __m128 low[6], high[6], t[6];
    for (int j = 0; j < 6; ++j)
    {
        low[j] = _mm_loadu_ps(stage.out[j]);
        high[j] = _mm_loadu_ps(stage.out[j] + 4);
        t[j] = _mm_loadu_ps(stage.states[j]);
    }

    __m128 s = _mm_loadu_ps(state);
    for (int k = 0; k < numQuads; ++k)
    {
        // (l0 r0 l1 r1) and (l2 r2 l3 r3) from the two channels.
        const __m128 l = _mm_loadu_ps(left + 4 * k);
        const __m128 r = _mm_loadu_ps(right + 4 * k);
        const __m128 f01 = _mm_unpacklo_ps(l, r);
        const __m128 f23 = _mm_unpackhi_ps(l, r);
        const __m128 x0 = _mm_movelh_ps(f01, f01), x1 = _mm_movehl_ps(f01, f01);
        const __m128 x2 = _mm_movelh_ps(f23, f23), x3 = _mm_movehl_ps(f23, f23);
        const __m128 a = _mm_movelh_ps(s, s), b = _mm_movehl_ps(s, s);

        // y0 and y1 take no x2 or x3 (their weights there are 0, which the AVX2 way adds).
        const __m128 y01 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(low[0], x0), _mm_mul_ps(low[1], x1)), stateTerms(low[4], low[5], a, b));
        const __m128 y23 = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(high[0], x0), _mm_mul_ps(high[1], x1)), _mm_add_ps(_mm_mul_ps(high[2], x2), _mm_mul_ps(high[3], x3))),
                                      stateTerms(high[4], high[5], a, b));
        s = nextStates(t, s, x0, x1, x2, x3, a, b);
        _mm_storeu_ps(left + 4 * k, _mm_shuffle_ps(y01, y23, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(right + 4 * k, _mm_shuffle_ps(y01, y23, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    _mm_storeu_ps(state, s);
}
#endif

#if OVLIN_CASCADE_LANES_AVX2
// AVX2 for the lane permutes; no FMA, so every product is rounded before its sum as in runSse2.
__attribute__((target("avx2"))) void runAvx2(const QuadStage& stage, float* left, float* right, int numQuads, float* state) noexcept
{
    __m256 o[6];
    __m128 t[6];
    for (int j = 0; j < 6; ++j)
    {
        o[j] = _mm256_loadu_ps(stage.out[j]);
        t[j] = _mm_loadu_ps(stage.states[j]);
    }
    // From (l0 l1 l2 l3 r0 r1 r2 r3): frame j's pair in every half; and the outputs (y0 left,
    // y0 right, y1 left, ...) back to the channels.
    const __m256i frame0 = _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4);
    const __m256i frame1 = _mm256_setr_epi32(1, 5, 1, 5, 1, 5, 1, 5);
    const __m256i frame2 = _mm256_setr_epi32(2, 6, 2, 6, 2, 6, 2, 6);
    const __m256i frame3 = _mm256_setr_epi32(3, 7, 3, 7, 3, 7, 3, 7);
    const __m256i toChannels = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);

    __m128 s = _mm_loadu_ps(state);
    for (int k = 0; k < numQuads; ++k)
    {
        const __m256 f = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(left + 4 * k)), _mm_loadu_ps(right + 4 * k), 1);
        const __m256 x0 = _mm256_permutevar8x32_ps(f, frame0), x1 = _mm256_permutevar8x32_ps(f, frame1);
        const __m256 x2 = _mm256_permutevar8x32_ps(f, frame2), x3 = _mm256_permutevar8x32_ps(f, frame3);
        const __m128 a = _mm_movelh_ps(s, s), b = _mm_movehl_ps(s, s);
        const __m256 a8 = _mm256_insertf128_ps(_mm256_castps128_ps256(a), a, 1);
        const __m256 b8 = _mm256_insertf128_ps(_mm256_castps128_ps256(b), b, 1);

        const __m256 y = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(o[0], x0), _mm256_mul_ps(o[1], x1)), _mm256_add_ps(_mm256_mul_ps(o[2], x2), _mm256_mul_ps(o[3], x3))),
                                       _mm256_add_ps(_mm256_mul_ps(o[4], a8), _mm256_mul_ps(o[5], b8)));
        s = nextStates(t, s, _mm256_castps256_ps128(x0), _mm256_castps256_ps128(x1), _mm256_castps256_ps128(x2), _mm256_castps256_ps128(x3), a, b);
        const __m256 channels = _mm256_permutevar8x32_ps(y, toChannels);
        _mm_storeu_ps(left + 4 * k, _mm256_castps256_ps128(channels));
        _mm_storeu_ps(right + 4 * k, _mm256_extractf128_ps(channels, 1));
    }
    _mm_storeu_ps(state, s);
}

#endif
} // namespace

bool hasAvx2() noexcept
{
#if OVLIN_CASCADE_LANES_AVX2
    return ovlin::cpu::hasAvx2();
#else
    return false;
#endif
}

Width activeWidth() noexcept
{
    return avx2Allowed.load(std::memory_order_relaxed) && hasAvx2() ? Width::avx2 : Width::sse2;
}

void allowAvx2(bool allowed) noexcept
{
    avx2Allowed.store(allowed, std::memory_order_relaxed);
}

bool hasLanes() noexcept
{
    return OVLIN_CASCADE_LANES_SSE2 != 0;
}

void runQuads(Width width, const QuadStage& stage, float* left, float* right, int numQuads, float* state) noexcept
{
#if OVLIN_CASCADE_LANES_AVX2
    if (width == Width::avx2 && hasAvx2())
    {
        runAvx2(stage, left, right, numQuads, state);
        return;
    }
#endif
    (void) width;
#if OVLIN_CASCADE_LANES_SSE2
    runSse2(stage, left, right, numQuads, state);
#else
    (void) stage;
    (void) left;
    (void) right;
    (void) numQuads;
    (void) state;
#endif
}
} // namespace CascadeLanes
