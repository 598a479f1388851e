#include "modulation/BlepTables.h"

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
} // namespace

const BlepTables& BlepTables::get()
{
    static const BlepTables tables;
    return tables;
}

BlepTables::BlepTables()
{
    // The kernel is integrated on a grid eight times finer than the tables so the trapezoid rule's
    // error stays far below what the interpolation of the tables adds.
    constexpr int fine = 8;
    const int n = (tableSize - 1) * fine + 1;
    const double dt = 1.0 / (oversampling * fine);
    const double fc = cutoffFraction;

    std::vector<double> kernel((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double t = -halfLength + i * dt;
        const double x = 2.0 * fc * t;
        const double sinc = std::abs(x) < 1.0e-12 ? 1.0 : std::sin(pi * x) / (pi * x);
        const double w = (t + halfLength) / (2.0 * halfLength); // 0..1 across the kernel
        const double blackman = 0.42 - 0.5 * std::cos(2.0 * pi * w) + 0.08 * std::cos(4.0 * pi * w);
        kernel[(size_t) i] = 2.0 * fc * sinc * blackman;
    }

    // Running integrals: the band-limited step, then the band-limited ramp.
    std::vector<double> blep((size_t) n, 0.0), blamp((size_t) n, 0.0);
    for (int i = 1; i < n; ++i)
        blep[(size_t) i] = blep[(size_t) i - 1] + 0.5 * (kernel[(size_t) i - 1] + kernel[(size_t) i]) * dt;
    const double area = blep[(size_t) n - 1];
    for (auto& v : blep)
        v /= area;
    for (int i = 1; i < n; ++i)
        blamp[(size_t) i] = blamp[(size_t) i - 1] + 0.5 * (blep[(size_t) i - 1] + blep[(size_t) i]) * dt;

    step.assign((size_t) tableSize, 0.0f);
    ramp.assign((size_t) tableSize, 0.0f);
    const int centre = halfLength * oversampling;

    // The step table holds the smooth band-limited step itself (its residual jumps at the event,
    // which interpolation would blur); the ideal step is taken off when it is read. The ramp residual
    // is continuous and is stored as it is. The ramp residual of a symmetric kernel ends at 0 on both sides; the numerical leftover at
    // the far end is taken out along a straight line so the tables meet 0 exactly.
    const double rampEnd = blamp[(size_t) n - 1] - halfLength;
    for (int j = 0; j < tableSize; ++j)
    {
        const int i = j * fine;
        const double t = (double) (j - centre) / oversampling;
        const double idealRamp = t > 0.0 ? t : 0.0;
        const double taper = (double) j / (tableSize - 1);
        step[(size_t) j] = (float) blep[(size_t) i];
        ramp[(size_t) j] = (float) (blamp[(size_t) i] - idealRamp - rampEnd * taper);
    }
    step.front() = 0.0f;
    step.back() = 1.0f;
    ramp.front() = ramp.back() = 0.0f;
}

float BlepTables::read(const std::vector<float>& table, float t) const noexcept
{
    const float pos = (t + (float) halfLength) * (float) oversampling;
    if (!(pos > 0.0f) || pos >= (float) (tableSize - 1))
        return 0.0f;
    const int i = (int) pos;
    const float frac = pos - (float) i;
    const float v = table[(size_t) i] + frac * (table[(size_t) i + 1] - table[(size_t) i]);
    return &table == &step ? v - (t >= 0.0f ? 1.0f : 0.0f) : v;
}

void BlepTables::addResiduals(float* ring, int ringMask, int first, float firstOffset, float h, float k) const noexcept
{
    float pos = (firstOffset + (float) halfLength) * (float) oversampling;
    constexpr int count = 2 * halfLength;
    for (int i = 0; i < count; ++i, pos += (float) oversampling)
    {
        if (!(pos > 0.0f) || pos >= (float) (tableSize - 1))
            continue;
        const int idx = (int) pos;
        const float frac = pos - (float) idx;
        // Slot halfLength is the first sample at or after the event. Deciding the side by the slot
        // rather than by the rounded time keeps an event a hair before a sample on its own side.
        const float s = step[(size_t) idx] + frac * (step[(size_t) idx + 1] - step[(size_t) idx]) - (i >= halfLength ? 1.0f : 0.0f);
        const float r = ramp[(size_t) idx] + frac * (ramp[(size_t) idx + 1] - ramp[(size_t) idx]);
        ring[(first + i) & ringMask] += h * s + k * r;
    }
}
