#pragma once

#include "dsp/filters/FilterTopology.h"

#include <cmath>
#include <vector>

// Measuring helpers shared by the tests of the saturated, stage-saturated, unified, Oberheim and
// Korg35 models.
namespace filtermodels_test
{
// A model prepared at `rate`, reset, set to `type` and given the four controls in one full update.
template <typename Model>
void setUp(Model& model, double rate, FilterType type, float cutoff, float res, float drive, float order)
{
    model.prepare({rate, 512, 1});
    model.reset();
    model.channelPosition = 0.0f;
    model.setFilterType(type);
    model.forceFullUpdate();
    model.setFilterParams(cutoff, res, drive, order);
}

// Output RMS over input RMS of a sine of `amplitude` at `frequency`: `settleSeconds` are run
// first, then a whole number of periods spanning about `measureSeconds` is measured, so the RMS
// carries no error from a partial period.
inline double sineGain(FilterTopology& model, double frequency, double rate, float amplitude, double settleSeconds = 0.25,
                       double measureSeconds = 0.1)
{
    const int settle = (int) (settleSeconds * rate);
    const double periods = std::max(1.0, std::floor(measureSeconds * frequency));
    const int measure = (int) std::lround(periods * rate / frequency);
    std::vector<float> buffer((size_t) (settle + measure));
    const double step = 2.0 * 3.14159265358979323846 * frequency / rate;
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = amplitude * (float) std::sin(step * (double) i);

    model.processBlock(buffer.data(), (int) buffer.size());

    double sum = 0.0;
    for (size_t i = (size_t) settle; i < buffer.size(); ++i)
        sum += (double) buffer[i] * buffer[i];
    const double rms = std::sqrt(sum / measure);
    return rms / (amplitude / std::sqrt(2.0));
}

// |measured - expected| relative to expected, with `floor` as the smallest expected value that
// counts (a notch's null is measured against the floor rather than against almost 0).
inline double relativeError(double measured, double expected, double floor)
{
    return std::abs(measured - expected) / std::max(expected, floor);
}
} // namespace filtermodels_test
