#include "dsp/filters/ComplexFFT.h"
#include "dsp/CpuFeatures.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define OVLIN_COMPLEX_FFT_SSE2 1
#else
#define OVLIN_COMPLEX_FFT_SSE2 0
#endif

// The AVX2 loops need the compiler's per-function targets and its processor query.
#if OVLIN_COMPLEX_FFT_SSE2 && (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define OVLIN_COMPLEX_FFT_AVX2 1
#else
#define OVLIN_COMPLEX_FFT_AVX2 0
#endif

// One stage of n / 4 butterflies per sub-transform (radix 4, m = n / 4, W = e^(-2 pi i / n)):
//     a = x[q + s p], b = x[q + s (p + m)], c = x[q + s (p + 2m)], d = x[q + s (p + 3m)]
//     y[q + s (4p)]     = (a + c) + (b + d)
//     y[q + s (4p + 1)] = W^p  ((a - c) - i (b - d))
//     y[q + s (4p + 2)] = W^2p ((a + c) - (b + d))
//     y[q + s (4p + 3)] = W^3p ((a - c) + i (b - d))
// for p < m and q < s; the next stage splits the n / 4 points of each output run with stride 4s.
// The radix-2 stage (odd orders, last) is the same with n = 2 and no twiddles.
//
// Every way writes the complex product a w as (ar wr - ai wi, ai wr + ar wi) and -i (b - d) as
// (bi - di, -(br - dr)), so the scalar and the vector loops round alike.
namespace
{
using Complex = ComplexFFT::Complex;

//==============================================================================
struct Pair
{
    float re, im;
};

inline Pair load(const Complex* x) noexcept
{
    return {x->real(), x->imag()};
}

inline void store(Complex* y, Pair v) noexcept
{
    *y = {v.re, v.im};
}

inline Pair add(Pair a, Pair b) noexcept
{
    return {a.re + b.re, a.im + b.im};
}

inline Pair sub(Pair a, Pair b) noexcept
{
    return {a.re - b.re, a.im - b.im};
}

inline Pair mul(Pair a, Complex w) noexcept
{
    return {a.re * w.real() - a.im * w.imag(), a.im * w.real() + a.re * w.imag()};
}

// The four outputs of one butterfly, before their twiddles.
struct Quad
{
    Pair y0, y1, y2, y3;
};

inline Quad butterfly(Pair a, Pair b, Pair c, Pair d) noexcept
{
    const Pair apc = add(a, c), amc = sub(a, c), bpd = add(b, d), bmd = sub(b, d);
    const Pair t = {bmd.im, -bmd.re}; // -i (b - d)
    return {add(apc, bpd), add(amc, t), sub(apc, bpd), sub(amc, t)};
}

void radix4Scalar(const Complex* x, Complex* y, int n, int s, const Complex* w1, const Complex* w2, const Complex* w3) noexcept
{
    const int m = n / 4;
    for (int p = 0; p < m; ++p)
    {
        const Complex* xa = x + s * p;
        Complex* ya = y + s * 4 * p;
        // Where a run of q shares the twiddles, the first run's are all 1 and skipped (as the
        // vector loops do); the first stage (s = 1) multiplies every butterfly.
        const bool plain = p == 0 && s > 1;
        for (int q = 0; q < s; ++q)
        {
            const Quad r = butterfly(load(xa + q), load(xa + q + s * m), load(xa + q + 2 * s * m), load(xa + q + 3 * s * m));
            store(ya + q, r.y0);
            store(ya + q + s, plain ? r.y1 : mul(r.y1, w1[p]));
            store(ya + q + 2 * s, plain ? r.y2 : mul(r.y2, w2[p]));
            store(ya + q + 3 * s, plain ? r.y3 : mul(r.y3, w3[p]));
        }
    }
}

void radix2Scalar(const Complex* x, Complex* y, int s) noexcept
{
    for (int q = 0; q < s; ++q)
    {
        const Pair a = load(x + q), b = load(x + q + s);
        store(y + q, add(a, b));
        store(y + q + s, sub(a, b));
    }
}

//==============================================================================
#if OVLIN_COMPLEX_FFT_SSE2
// Two complex values a register, interleaved (re im re im).
inline __m128 load2(const Complex* x) noexcept
{
    return _mm_loadu_ps(reinterpret_cast<const float*>(x));
}

inline void store2(Complex* y, __m128 v) noexcept
{
    _mm_storeu_ps(reinterpret_cast<float*>(y), v);
}

inline __m128 evenSign4() noexcept
{
    return _mm_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f);
}

inline __m128 oddSign4() noexcept
{
    return _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f);
}

// a w with wr = (wr wr ..) and wi = (-wi wi ..): (ar wr + ai (-wi), ai wr + ar wi).
inline __m128 mul2(__m128 a, __m128 wr, __m128 wi) noexcept
{
    const __m128 swapped = _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_add_ps(_mm_mul_ps(a, wr), _mm_mul_ps(swapped, wi));
}

struct Quad2
{
    __m128 y0, y1, y2, y3;
};

inline Quad2 butterfly2(__m128 a, __m128 b, __m128 c, __m128 d, __m128 oddSign) noexcept
{
    const __m128 apc = _mm_add_ps(a, c), amc = _mm_sub_ps(a, c), bpd = _mm_add_ps(b, d), bmd = _mm_sub_ps(b, d);
    const __m128 t = _mm_xor_ps(_mm_shuffle_ps(bmd, bmd, _MM_SHUFFLE(2, 3, 0, 1)), oddSign);
    return {_mm_add_ps(apc, bpd), _mm_add_ps(amc, t), _mm_sub_ps(apc, bpd), _mm_sub_ps(amc, t)};
}

// The first stage (s = 1): two butterflies (p, p + 1) a step, their twiddles loaded side by side,
// their outputs interleaved back to y[4p .. 4p + 7].
void radix4FirstSse2(const Complex* x, Complex* y, int n, const Complex* w1, const Complex* w2, const Complex* w3) noexcept
{
    const int m = n / 4;
    const __m128 evenSign = evenSign4(), oddSign = oddSign4();
    for (int p = 0; p < m; p += 2)
    {
        const Quad2 r = butterfly2(load2(x + p), load2(x + p + m), load2(x + p + 2 * m), load2(x + p + 3 * m), oddSign);
        const __m128 v1 = load2(w1 + p), v2 = load2(w2 + p), v3 = load2(w3 + p);
        const __m128 y1 = mul2(r.y1, _mm_shuffle_ps(v1, v1, _MM_SHUFFLE(2, 2, 0, 0)), _mm_xor_ps(_mm_shuffle_ps(v1, v1, _MM_SHUFFLE(3, 3, 1, 1)), evenSign));
        const __m128 y2 = mul2(r.y2, _mm_shuffle_ps(v2, v2, _MM_SHUFFLE(2, 2, 0, 0)), _mm_xor_ps(_mm_shuffle_ps(v2, v2, _MM_SHUFFLE(3, 3, 1, 1)), evenSign));
        const __m128 y3 = mul2(r.y3, _mm_shuffle_ps(v3, v3, _MM_SHUFFLE(2, 2, 0, 0)), _mm_xor_ps(_mm_shuffle_ps(v3, v3, _MM_SHUFFLE(3, 3, 1, 1)), evenSign));
        Complex* out = y + 4 * p;
        store2(out, _mm_movelh_ps(r.y0, y1));
        store2(out + 2, _mm_movelh_ps(y2, y3));
        store2(out + 4, _mm_movehl_ps(y1, r.y0));
        store2(out + 6, _mm_movehl_ps(y3, y2));
    }
}

// A later stage (s >= 2): a run of s values shares the twiddles, so they are spread once per run.
void radix4Sse2(const Complex* x, Complex* y, int n, int s, const Complex* w1, const Complex* w2, const Complex* w3) noexcept
{
    const int m = n / 4;
    const __m128 evenSign = evenSign4(), oddSign = oddSign4();
    for (int p = 0; p < m; ++p)
    {
        const Complex* xa = x + s * p;
        const Complex *xb = xa + s * m, *xc = xb + s * m, *xd = xc + s * m;
        Complex* ya = y + s * 4 * p;
        Complex *yb = ya + s, *yc = yb + s, *yd = yc + s;
        if (p == 0)
        {
            for (int q = 0; q < s; q += 2)
            {
                const Quad2 r = butterfly2(load2(xa + q), load2(xb + q), load2(xc + q), load2(xd + q), oddSign);
                store2(ya + q, r.y0);
                store2(yb + q, r.y1);
                store2(yc + q, r.y2);
                store2(yd + q, r.y3);
            }
            continue;
        }
        const __m128 w1r = _mm_set1_ps(w1[p].real()), w1i = _mm_xor_ps(_mm_set1_ps(w1[p].imag()), evenSign);
        const __m128 w2r = _mm_set1_ps(w2[p].real()), w2i = _mm_xor_ps(_mm_set1_ps(w2[p].imag()), evenSign);
        const __m128 w3r = _mm_set1_ps(w3[p].real()), w3i = _mm_xor_ps(_mm_set1_ps(w3[p].imag()), evenSign);
        for (int q = 0; q < s; q += 2)
        {
            const Quad2 r = butterfly2(load2(xa + q), load2(xb + q), load2(xc + q), load2(xd + q), oddSign);
            store2(ya + q, r.y0);
            store2(yb + q, mul2(r.y1, w1r, w1i));
            store2(yc + q, mul2(r.y2, w2r, w2i));
            store2(yd + q, mul2(r.y3, w3r, w3i));
        }
    }
}

void radix2Sse2(const Complex* x, Complex* y, int s) noexcept
{
    for (int q = 0; q < s; q += 2)
    {
        const __m128 a = load2(x + q), b = load2(x + q + s);
        store2(y + q, _mm_add_ps(a, b));
        store2(y + q + s, _mm_sub_ps(a, b));
    }
}
#endif

//==============================================================================
#if OVLIN_COMPLEX_FFT_AVX2
// Four complex values a register. Only AVX operations are used; no FMA, so the products round as
// in the other ways.
__attribute__((target("avx2"))) inline __m256 load4(const Complex* x) noexcept
{
    return _mm256_loadu_ps(reinterpret_cast<const float*>(x));
}

__attribute__((target("avx2"))) inline void store4(Complex* y, __m256 v) noexcept
{
    _mm256_storeu_ps(reinterpret_cast<float*>(y), v);
}

__attribute__((target("avx2"))) inline __m256 mul4(__m256 a, __m256 wr, __m256 wi) noexcept
{
    const __m256 swapped = _mm256_permute_ps(a, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm256_add_ps(_mm256_mul_ps(a, wr), _mm256_mul_ps(swapped, wi));
}

struct Quad4
{
    __m256 y0, y1, y2, y3;
};

__attribute__((target("avx2"))) inline Quad4 butterfly4(__m256 a, __m256 b, __m256 c, __m256 d, __m256 oddSign) noexcept
{
    const __m256 apc = _mm256_add_ps(a, c), amc = _mm256_sub_ps(a, c), bpd = _mm256_add_ps(b, d), bmd = _mm256_sub_ps(b, d);
    const __m256 t = _mm256_xor_ps(_mm256_permute_ps(bmd, _MM_SHUFFLE(2, 3, 0, 1)), oddSign);
    return {_mm256_add_ps(apc, bpd), _mm256_add_ps(amc, t), _mm256_sub_ps(apc, bpd), _mm256_sub_ps(amc, t)};
}

__attribute__((target("avx2"))) inline __m256 spreadReal(__m256 w) noexcept
{
    return _mm256_moveldup_ps(w);
}

__attribute__((target("avx2"))) inline __m256 spreadImag(__m256 w, __m256 evenSign) noexcept
{
    return _mm256_xor_ps(_mm256_movehdup_ps(w), evenSign);
}

// The first stage: four butterflies (p .. p + 3) a step; their outputs, four registers of
// (y_r(p) .. y_r(p + 3)), are transposed into y[4p .. 4p + 15].
__attribute__((target("avx2"))) void radix4FirstAvx2(const Complex* x, Complex* y, int n, const Complex* w1, const Complex* w2, const Complex* w3) noexcept
{
    const int m = n / 4;
    const __m256 evenSign = _mm256_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f);
    const __m256 oddSign = _mm256_setr_ps(0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f);
    for (int p = 0; p < m; p += 4)
    {
        const Quad4 r = butterfly4(load4(x + p), load4(x + p + m), load4(x + p + 2 * m), load4(x + p + 3 * m), oddSign);
        const __m256 v1 = load4(w1 + p), v2 = load4(w2 + p), v3 = load4(w3 + p);
        const __m256d y0 = _mm256_castps_pd(r.y0);
        const __m256d y1 = _mm256_castps_pd(mul4(r.y1, spreadReal(v1), spreadImag(v1, evenSign)));
        const __m256d y2 = _mm256_castps_pd(mul4(r.y2, spreadReal(v2), spreadImag(v2, evenSign)));
        const __m256d y3 = _mm256_castps_pd(mul4(r.y3, spreadReal(v3), spreadImag(v3, evenSign)));
        // (y0(p) y1(p) | y0(p+2) y1(p+2)), (y0(p+1) y1(p+1) | y0(p+3) y1(p+3)), and the same of y2, y3.
        const __m256d t0 = _mm256_unpacklo_pd(y0, y1), t1 = _mm256_unpackhi_pd(y0, y1);
        const __m256d t2 = _mm256_unpacklo_pd(y2, y3), t3 = _mm256_unpackhi_pd(y2, y3);
        Complex* out = y + 4 * p;
        store4(out, _mm256_castpd_ps(_mm256_permute2f128_pd(t0, t2, 0x20)));
        store4(out + 4, _mm256_castpd_ps(_mm256_permute2f128_pd(t1, t3, 0x20)));
        store4(out + 8, _mm256_castpd_ps(_mm256_permute2f128_pd(t0, t2, 0x31)));
        store4(out + 12, _mm256_castpd_ps(_mm256_permute2f128_pd(t1, t3, 0x31)));
    }
}

__attribute__((target("avx2"))) void radix4Avx2(const Complex* x, Complex* y, int n, int s, const Complex* w1, const Complex* w2, const Complex* w3) noexcept
{
    const int m = n / 4;
    const __m256 evenSign = _mm256_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f);
    const __m256 oddSign = _mm256_setr_ps(0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f);
    for (int p = 0; p < m; ++p)
    {
        const Complex* xa = x + s * p;
        const Complex *xb = xa + s * m, *xc = xb + s * m, *xd = xc + s * m;
        Complex* ya = y + s * 4 * p;
        Complex *yb = ya + s, *yc = yb + s, *yd = yc + s;
        if (p == 0)
        {
            for (int q = 0; q < s; q += 4)
            {
                const Quad4 r = butterfly4(load4(xa + q), load4(xb + q), load4(xc + q), load4(xd + q), oddSign);
                store4(ya + q, r.y0);
                store4(yb + q, r.y1);
                store4(yc + q, r.y2);
                store4(yd + q, r.y3);
            }
            continue;
        }
        const float* w1f = reinterpret_cast<const float*>(w1 + p);
        const float* w2f = reinterpret_cast<const float*>(w2 + p);
        const float* w3f = reinterpret_cast<const float*>(w3 + p);
        const __m256 w1r = _mm256_broadcast_ss(w1f), w1i = _mm256_xor_ps(_mm256_broadcast_ss(w1f + 1), evenSign);
        const __m256 w2r = _mm256_broadcast_ss(w2f), w2i = _mm256_xor_ps(_mm256_broadcast_ss(w2f + 1), evenSign);
        const __m256 w3r = _mm256_broadcast_ss(w3f), w3i = _mm256_xor_ps(_mm256_broadcast_ss(w3f + 1), evenSign);
        for (int q = 0; q < s; q += 4)
        {
            const Quad4 r = butterfly4(load4(xa + q), load4(xb + q), load4(xc + q), load4(xd + q), oddSign);
            store4(ya + q, r.y0);
            store4(yb + q, mul4(r.y1, w1r, w1i));
            store4(yc + q, mul4(r.y2, w2r, w2i));
            store4(yd + q, mul4(r.y3, w3r, w3i));
        }
    }
}

__attribute__((target("avx2"))) void radix2Avx2(const Complex* x, Complex* y, int s) noexcept
{
    for (int q = 0; q < s; q += 4)
    {
        const __m256 a = load4(x + q), b = load4(x + q + s);
        store4(y + q, _mm256_add_ps(a, b));
        store4(y + q + s, _mm256_sub_ps(a, b));
    }
}
#endif
} // namespace

//==============================================================================
ComplexFFT::ComplexFFT(int requestedOrder)
{
    assert(requestedOrder >= minOrder && requestedOrder <= maxOrder);
    order = std::clamp(requestedOrder, minOrder, maxOrder);
    size = 1 << order;

    int n = size, s = 1, numTwiddles = 0;
    while (n >= 4)
    {
        stages.push_back({4, n, s, numTwiddles});
        numTwiddles += 3 * (n / 4);
        n /= 4;
        s *= 4;
    }
    if (n == 2)
        stages.push_back({2, 2, s, numTwiddles});

    constexpr double twoPi = 6.283185307179586476925286766559;
    twiddles.resize((size_t) numTwiddles);
    for (const auto& stage : stages)
    {
        const int m = stage.n / 4;
        for (int r = 1; r <= 3 && stage.radix == 4; ++r)
            for (int p = 0; p < m; ++p)
            {
                const double phase = -twoPi * (double) (r * p) / (double) stage.n;
                twiddles[(size_t) (stage.twiddleOffset + (r - 1) * m + p)] = {(float) std::cos(phase), (float) std::sin(phase)};
            }
    }
}

bool ComplexFFT::canRun(Width width) noexcept
{
    switch (width)
    {
        case Width::scalar:
            return true;
        case Width::sse2:
            return OVLIN_COMPLEX_FFT_SSE2 != 0;
        case Width::avx2:
#if OVLIN_COMPLEX_FFT_AVX2
            return ovlin::cpu::hasAvx2();
#else
            return false;
#endif
    }
    return false;
}

ComplexFFT::Width ComplexFFT::bestWidth() noexcept
{
    static const Width best = canRun(Width::avx2) ? Width::avx2 : (canRun(Width::sse2) ? Width::sse2 : Width::scalar);
    return best;
}

void ComplexFFT::perform(const Complex* in, Complex* out, Complex* work) const noexcept
{
    perform(bestWidth(), in, out, work);
}

void ComplexFFT::perform(Width width, const Complex* in, Complex* out, Complex* work) const noexcept
{
    if (!canRun(width))
        width = canRun(Width::sse2) ? Width::sse2 : Width::scalar;

    // The stages write out and work in turn so that the last one writes out. A first stage that
    // would write over its own input reads a copy in work instead (work is free until stage two).
    const int numStages = (int) stages.size();
    const bool firstWritesOut = numStages % 2 == 1;
    const Complex* src = in;
    if (firstWritesOut && in == out)
    {
        std::memcpy(static_cast<void*>(work), in, sizeof(Complex) * (size_t) size);
        src = work;
    }

    for (int i = 0; i < numStages; ++i)
    {
        const Stage& stage = stages[(size_t) i];
        Complex* dst = (numStages - 1 - i) % 2 == 0 ? out : work;
        const Complex* w1 = twiddles.data() + stage.twiddleOffset;
        const Complex* w2 = w1 + stage.n / 4;
        const Complex* w3 = w2 + stage.n / 4;
        const int m = stage.n / 4;
        bool done = false;
        (void) m;
#if OVLIN_COMPLEX_FFT_AVX2
        if (width == Width::avx2)
        {
            if (stage.radix == 2 && stage.s >= 4)
                radix2Avx2(src, dst, stage.s), done = true;
            else if (stage.radix == 4 && stage.s == 1 && m >= 4)
                radix4FirstAvx2(src, dst, stage.n, w1, w2, w3), done = true;
            else if (stage.radix == 4 && stage.s >= 4)
                radix4Avx2(src, dst, stage.n, stage.s, w1, w2, w3), done = true;
        }
#endif
#if OVLIN_COMPLEX_FFT_SSE2
        if (!done && width != Width::scalar)
        {
            if (stage.radix == 2 && stage.s >= 2)
                radix2Sse2(src, dst, stage.s), done = true;
            else if (stage.radix == 4 && stage.s == 1 && m >= 2)
                radix4FirstSse2(src, dst, stage.n, w1, w2, w3), done = true;
            else if (stage.radix == 4 && stage.s >= 2)
                radix4Sse2(src, dst, stage.n, stage.s, w1, w2, w3), done = true;
        }
#endif
        if (!done)
        {
            if (stage.radix == 2)
                radix2Scalar(src, dst, stage.s);
            else
                radix4Scalar(src, dst, stage.n, stage.s, w1, w2, w3);
        }
        src = dst;
    }
}
