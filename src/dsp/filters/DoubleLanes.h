#pragma once

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define OVLIN_DOUBLE_LANES_SSE2 1
#else
#define OVLIN_DOUBLE_LANES_SSE2 0
#endif

// The two channels of a stereo pair in double precision, side by side in one register, for the
// models whose recurrences run in double. Each operation rounds exactly as the same scalar
// operation does, so a kernel written once over `double` and over `Pair` computes the same
// numbers in both. SSE2 is the baseline on x86-64; other processors get two plain doubles.
namespace DoubleLanes
{
#if OVLIN_DOUBLE_LANES_SSE2
struct Pair
{
    __m128d v;
};

inline Pair make(double left, double right) noexcept { return {_mm_setr_pd(left, right)}; }
inline Pair splat(double value) noexcept { return {_mm_set1_pd(value)}; }
inline double left(Pair p) noexcept { return _mm_cvtsd_f64(p.v); }
inline double right(Pair p) noexcept { return _mm_cvtsd_f64(_mm_unpackhi_pd(p.v, p.v)); }
inline Pair operator+(Pair a, Pair b) noexcept { return {_mm_add_pd(a.v, b.v)}; }
inline Pair operator-(Pair a, Pair b) noexcept { return {_mm_sub_pd(a.v, b.v)}; }
inline Pair operator*(Pair a, Pair b) noexcept { return {_mm_mul_pd(a.v, b.v)}; }
inline Pair operator/(Pair a, Pair b) noexcept { return {_mm_div_pd(a.v, b.v)}; }
inline Pair abs(Pair a) noexcept { return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)}; }
// b below a gives b, otherwise a: std::min's and std::max's choice, a NaN in `b` included.
inline Pair min(Pair a, Pair b) noexcept { return {_mm_min_pd(b.v, a.v)}; }
inline Pair max(Pair a, Pair b) noexcept { return {_mm_max_pd(b.v, a.v)}; }
// Both lanes finite and at most `level` in magnitude.
inline bool allWithin(Pair a, double level) noexcept { return _mm_movemask_pd(_mm_cmple_pd(abs(a).v, _mm_set1_pd(level))) == 3; }
// Per lane: finite and at most `level` in magnitude (a NaN is never within).
struct Mask
{
    __m128d v;
};
inline Mask withinLevel(Pair a, Pair level) noexcept { return {_mm_cmple_pd(abs(a).v, level.v)}; }
inline Mask operator&(Mask a, Mask b) noexcept { return {_mm_and_pd(a.v, b.v)}; }
inline bool all(Mask m) noexcept { return _mm_movemask_pd(m.v) == 3; }
// a in the lanes the mask holds, 0 elsewhere.
inline Pair keepWhere(Mask m, Pair a) noexcept { return {_mm_and_pd(m.v, a.v)}; }
// `whenLess` in the lanes where a < b, `otherwise` elsewhere.
inline Pair selectLess(Pair a, Pair b, Pair whenLess, Pair otherwise) noexcept
{
    const __m128d mask = _mm_cmplt_pd(a.v, b.v);
    return {_mm_or_pd(_mm_and_pd(mask, whenLess.v), _mm_andnot_pd(mask, otherwise.v))};
}
// The shared soft saturator z (z^2 + 27) / (z^4 + 9 z^2 + 27) on each lane rounded to float and
// evaluated in float, as FilterMath::softSaturate does.
inline Pair softSaturateInFloat(Pair a) noexcept
{
    const __m128 z = _mm_cvtpd_ps(a.v);
    const __m128 z2 = _mm_mul_ps(z, z);
    const __m128 num = _mm_mul_ps(z, _mm_add_ps(z2, _mm_set1_ps(27.0f)));
    const __m128 den = _mm_add_ps(_mm_add_ps(_mm_mul_ps(z2, z2), _mm_mul_ps(_mm_set1_ps(9.0f), z2)), _mm_set1_ps(27.0f));
    return {_mm_cvtps_pd(_mm_div_ps(num, den))};
}
// Each lane rounded to float and back.
inline Pair roundToFloat(Pair a) noexcept { return {_mm_cvtps_pd(_mm_cvtpd_ps(a.v))}; }
#else
struct Pair
{
    double l, r;
};

inline Pair make(double left, double right) noexcept { return {left, right}; }
inline Pair splat(double value) noexcept { return {value, value}; }
inline double left(Pair p) noexcept { return p.l; }
inline double right(Pair p) noexcept { return p.r; }
inline Pair operator+(Pair a, Pair b) noexcept { return {a.l + b.l, a.r + b.r}; }
inline Pair operator-(Pair a, Pair b) noexcept { return {a.l - b.l, a.r - b.r}; }
inline Pair operator*(Pair a, Pair b) noexcept { return {a.l * b.l, a.r * b.r}; }
inline Pair operator/(Pair a, Pair b) noexcept { return {a.l / b.l, a.r / b.r}; }
inline Pair abs(Pair a) noexcept { return {std::abs(a.l), std::abs(a.r)}; }
inline Pair min(Pair a, Pair b) noexcept { return {b.l < a.l ? b.l : a.l, b.r < a.r ? b.r : a.r}; }
inline Pair max(Pair a, Pair b) noexcept { return {a.l < b.l ? b.l : a.l, a.r < b.r ? b.r : a.r}; }
inline bool allWithin(Pair a, double level) noexcept { return std::abs(a.l) <= level && std::abs(a.r) <= level; }
struct Mask
{
    bool l, r;
};
inline Mask withinLevel(Pair a, Pair level) noexcept { return {std::abs(a.l) <= level.l, std::abs(a.r) <= level.r}; }
inline Mask operator&(Mask a, Mask b) noexcept { return {a.l && b.l, a.r && b.r}; }
inline bool all(Mask m) noexcept { return m.l && m.r; }
inline Pair keepWhere(Mask m, Pair a) noexcept { return {m.l ? a.l : 0.0, m.r ? a.r : 0.0}; }
inline Pair selectLess(Pair a, Pair b, Pair whenLess, Pair otherwise) noexcept
{
    return {a.l < b.l ? whenLess.l : otherwise.l, a.r < b.r ? whenLess.r : otherwise.r};
}
inline float softSaturateScalar(float z)
{
    const float z2 = z * z;
    return z * (z2 + 27.0f) / (z2 * z2 + 9.0f * z2 + 27.0f);
}
inline Pair softSaturateInFloat(Pair a) noexcept { return {(double) softSaturateScalar((float) a.l), (double) softSaturateScalar((float) a.r)}; }
inline Pair roundToFloat(Pair a) noexcept { return {(double) (float) a.l, (double) (float) a.r}; }
#endif

// The same operations on one plain double, so one kernel template serves a mono instance too.
inline double splatScalar(double value) noexcept { return value; }
inline double abs(double a) noexcept { return std::abs(a); }
inline bool allWithin(double a, double level) noexcept { return std::abs(a) <= level; }
inline bool withinLevel(double a, double level) noexcept { return std::abs(a) <= level; }
inline bool all(bool within) noexcept { return within; }
inline double keepWhere(bool keep, double a) noexcept { return keep ? a : 0.0; }
inline double min(double a, double b) noexcept { return b < a ? b : a; }
inline double max(double a, double b) noexcept { return a < b ? b : a; }
inline double selectLess(double a, double b, double whenLess, double otherwise) noexcept { return a < b ? whenLess : otherwise; }
inline double softSaturateInFloat(double a) noexcept
{
    const float z = (float) a;
    const float z2 = z * z;
    return (double) (z * (z2 + 27.0f) / (z2 * z2 + 9.0f * z2 + 27.0f));
}
inline double roundToFloat(double a) noexcept { return (double) (float) a; }

// A scalar function applied lane by lane: the rare paths (guards that fold a runaway back) run
// exactly the scalar code.
template <typename Function>
Pair perLane(Pair a, Function&& function)
{
    return make(function(left(a)), function(right(a)));
}
template <typename Function>
double perLane(double a, Function&& function)
{
    return function(a);
}

template <typename Lanes>
Lanes broadcast(double value) noexcept
{
    if constexpr (std::is_same_v<Lanes, double>)
        return value;
    else
        return splat(value);
}
} // namespace DoubleLanes
