#include "dsp/filters/CascadeLanes.h"
#include "dsp/CpuFeatures.h"

#include <algorithm>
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
// AVX2, no FMA, so every product is rounded before its sum as in runSse2. Here a register holds a
// channel per half: the four outputs (y0 ... y3) of the left channel, then of the right one, so
// each input sample is spread within its own half and the outputs go to the channels as they are.
// The states travel as (s1, s2, s1, s2) of the left channel, then of the right one; a half's s1
// and s2, each spread over the half, are what the outputs and the states' own terms multiply.
// Every lane computes what the same lane of runSse2 computes, in the same order.
struct WideStage
{
    __m256 out[6], states[6];

    __attribute__((target("avx2"))) void load(const QuadStage& stage) noexcept
    {
        // Outputs (k, channel) from out[j][2k + channel]; states (s1 left, s2 left, s1 left,
        // s2 left, then the right channel's) from states[j][0 2 0 2 1 3 1 3].
        const __m256i outLanes = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
        const __m256i stateLanes = _mm256_setr_epi32(0, 2, 0, 2, 1, 3, 1, 3);
        for (int j = 0; j < 6; ++j)
        {
            out[j] = _mm256_permutevar8x32_ps(_mm256_loadu_ps(stage.out[j]), outLanes);
            states[j] = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(_mm_loadu_ps(stage.states[j])), stateLanes);
        }
    }

    // One step: four frames `f` (left, then right) in, their outputs out; `s` carried.
    __attribute__((target("avx2"))) inline __m256 step(__m256 f, __m256& s) const noexcept
    {
        const __m256 x0 = _mm256_permute_ps(f, _MM_SHUFFLE(0, 0, 0, 0)), x1 = _mm256_permute_ps(f, _MM_SHUFFLE(1, 1, 1, 1));
        const __m256 x2 = _mm256_permute_ps(f, _MM_SHUFFLE(2, 2, 2, 2)), x3 = _mm256_permute_ps(f, _MM_SHUFFLE(3, 3, 3, 3));
        const __m256 a = _mm256_permute_ps(s, _MM_SHUFFLE(0, 0, 0, 0)), b = _mm256_permute_ps(s, _MM_SHUFFLE(1, 1, 1, 1));

        const __m256 y = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(out[0], x0), _mm256_mul_ps(out[1], x1)), _mm256_add_ps(_mm256_mul_ps(out[2], x2), _mm256_mul_ps(out[3], x3))),
                                       _mm256_add_ps(_mm256_mul_ps(out[4], a), _mm256_mul_ps(out[5], b)));
        const __m256 inputs = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(states[0], x0), _mm256_mul_ps(states[1], x1)), _mm256_add_ps(_mm256_mul_ps(states[2], x2), _mm256_mul_ps(states[3], x3)));
        s = _mm256_add_ps(_mm256_add_ps(s, inputs), _mm256_add_ps(_mm256_mul_ps(states[4], a), _mm256_mul_ps(states[5], b)));
        return y;
    }
};

__attribute__((target("avx2"))) inline __m256 loadWideState(const float* state) noexcept
{
    return _mm256_setr_ps(state[0], state[2], state[0], state[2], state[1], state[3], state[1], state[3]);
}

__attribute__((target("avx2"))) inline void storeWideState(__m256 s, float* state) noexcept
{
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, s);
    state[0] = lanes[0];
    state[1] = lanes[4];
    state[2] = lanes[1];
    state[3] = lanes[5];
}

// `count` stages in one pass: each step of four frames goes through all of them, the outputs of
// one stage straight into the next in registers. A stage's states depend on its own step before,
// so the processor runs the stages' chains side by side (stage i on one step while stage i + 1
// finishes the step before), where one stage alone would wait for each of its sums.
template <int count>
__attribute__((target("avx2"))) void runAvx2(const QuadStage* const* stages, float* const* states, float* left, float* right, int numQuads) noexcept
{
    WideStage wide[count];
    __m256 s[count];
    for (int i = 0; i < count; ++i)
    {
        wide[i].load(*stages[i]);
        s[i] = loadWideState(states[i]);
    }

    for (int k = 0; k < numQuads; ++k)
    {
        __m256 f = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(left + 4 * k)), _mm_loadu_ps(right + 4 * k), 1);
#pragma GCC unroll 2
        for (int i = 0; i < count; ++i)
            f = wide[i].step(f, s[i]);
        _mm_storeu_ps(left + 4 * k, _mm256_castps256_ps128(f));
        _mm_storeu_ps(right + 4 * k, _mm256_extractf128_ps(f, 1));
    }

    for (int i = 0; i < count; ++i)
        storeWideState(s[i], states[i]);
}

// Stages in groups of up to maxChained per pass: longer groups gain nothing more (their weights
// no longer stay in registers).
void runAvx2Stages(const QuadStage* const* stages, float* const* states, int numStages, float* left, float* right, int numQuads) noexcept
{
    static_assert(maxChained == 2);
    for (int first = 0; first < numStages; first += maxChained)
    {
        if (numStages - first >= 2)
            runAvx2<2>(stages + first, states + first, left, right, numQuads);
        else
            runAvx2<1>(stages + first, states + first, left, right, numQuads);
    }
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
    const QuadStage* stages[] = {&stage};
    float* states[] = {state};
    runStages(width, stages, states, 1, left, right, numQuads);
}

void runStages(Width width, const QuadStage* const* stages, float* const* states, int numStages, float* left, float* right, int numQuads) noexcept
{
#if OVLIN_CASCADE_LANES_AVX2
    if (width == Width::avx2 && hasAvx2())
    {
        runAvx2Stages(stages, states, numStages, left, right, numQuads);
        return;
    }
#endif
    (void) width;
#if OVLIN_CASCADE_LANES_SSE2
    for (int i = 0; i < numStages; ++i)
        runSse2(*stages[i], left, right, numQuads, states[i]);
#else
    (void) stages;
    (void) states;
    (void) numStages;
    (void) left;
    (void) right;
    (void) numQuads;
#endif
}
} // namespace CascadeLanes
