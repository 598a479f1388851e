#pragma once

#include <algorithm>
#include <iterator>
#include <cmath>

// Helpers every filter model shares, so that all of them warp, saturate and interpolate stage Qs
// the same way.
namespace FilterMath
{
constexpr double pi = 3.14159265358979323846;

// Rational stand-in for tan(pi * w), w = frequency / sample rate: exact at w = 0.25, within 0.05 %
// up to w = 0.3, and cheap enough to run on every control change. Used wherever a model prewarps
// a cutoff or evaluates its magnitude.
inline float rationalTan(float w)
{
    const float w2 = w * w;
    return (float) pi * w * (1.0f - 0.721125f * w2) / (1.0f - 4.0f * w2);
}

inline double rationalTan(double w)
{
    const double w2 = w * w;
    return pi * w * (1.0 - 0.721125 * w2) / (1.0 - 4.0 * w2);
}

// Soft saturator z(z^2 + 27) / (z^4 + 9z^2 + 27), always in single precision: about z for small z,
// at most about 0.839 near |z| = 1.49, falling back towards 0 for large |z|.
inline float softSaturate(float z)
{
    const float z2 = z * z;
    return z * (z2 + 27.0f) / (z2 * z2 + 9.0f * z2 + 27.0f);
}

// tanh from one exponential: exact to a few 1e-16 absolute (all a per-sample stage equation needs)
// at about half the cost of std::tanh, for the solves that call it several times per stage.
inline double fastTanh(double x) { return 1.0 - 2.0 / (std::exp(2.0 * x) + 1.0); }

// Q of each two-pole section of Butterworth cascades of 1 to 8 sections. Row n holds, ascending,
// the n values 1 / (2 sin((2i - 1) pi / (4n))), i = 1..n; row 0 and entries past n are zero.
// Models keep one as their member and fill it in prepare.
struct ButterworthQTable
{
    static constexpr int numRows = 9;
    static constexpr int rowLength = 8;

    float q[numRows][rowLength]{};

    void fill()
    {
        for (auto& row : q)
            std::fill(std::begin(row), std::end(row), 0.0f);

        for (int n = 1; n < numRows; ++n)
            for (int i = 1; i <= n; ++i)
            {
                // sin grows with i, so walking i downwards writes the row in ascending order.
                const double s = std::sin((2.0 * i - 1.0) * pi / (4.0 * n));
                q[n][n - i] = (float) (1.0 / (2.0 * s));
            }
    }

    float at(int row, int index) const
    {
        if (row < 0 || row >= numRows || index < 0 || index >= rowLength)
            return 0.0f;
        return q[row][index];
    }

    // Q of stage `stage` (0..7) for a fractional stage order: whole stages move from the n-section
    // row towards the (n + 1)-section row as the fraction grows, and the added partial stage takes
    // its Q from the (n + 1)-section row. `order` is clamped to 0 .. 8.
    float crossfadedQ(float order, int stage) const
    {
        const float o = std::clamp(order, 0.0f, 8.0f);
        const int n = (int) o;
        const float f = o - (float) n;
        const int m = std::min(n, 7);
        const float upper = at(m + 1, std::min(stage, n));
        const float lower = stage < n ? at(n, stage) : upper;
        return (1.0f - f) * lower + f * upper;
    }
};

// Models with slow coefficients refresh them on every 64th setFilterParams call, counting from 0,
// so the first call after construction (or after forceFullUpdate) always refreshes.
struct SlowUpdateCounter
{
    static constexpr int defaultPeriod = 64;

    int counter = 0;
    int period = defaultPeriod;

    bool isDue() const { return counter == 0; }

    // Call once per setFilterParams, after the update.
    void advance()
    {
        if (++counter >= period)
            counter = 0;
    }

    void force() { counter = 0; }
};
} // namespace FilterMath
