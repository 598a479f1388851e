#pragma once

#include "dsp/filters/FilterTopology.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

// Shared measurements for the filter model tests: a model set up the way the host sets it up, the
// settled gain of a low-level sine, and the long stability runs.
namespace filtercheck
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct Controls
{
    float cutoff, res, third, fourth;
};

// Prepare, reset, type, then controls: the host's order.
template <typename Model>
std::unique_ptr<Model> makeModel(int type, Controls c, double rate = sampleRate)
{
    auto model = std::make_unique<Model>();
    model->prepare({rate, (juce::uint32) blockSize, 1});
    model->reset();
    model->channelPosition = 0.0f;
    model->setFilterType((FilterType) type);
    model->forceFullUpdate();
    model->setFilterParams(c.cutoff, c.res, c.third, c.fourth);
    return model;
}

// Gain of the model for a sine of `frequency`: the RMS of the output over the last `measureSeconds`
// of `totalSeconds`, over the RMS of the input sine.
inline double measureGain(FilterTopology& model, double frequency, double amplitude = 0.01, double totalSeconds = 1.0, double measureSeconds = 0.5, double rate = sampleRate)
{
    const int total = (int) (totalSeconds * rate);
    const int measureStart = total - (int) (measureSeconds * rate);
    const double step = 2.0 * 3.14159265358979323846 * frequency / rate;
    std::vector<float> block((size_t) blockSize);
    double sumOut = 0.0;
    double sumIn = 0.0;
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min(blockSize, total - start);
        for (int i = 0; i < n; ++i)
            block[(size_t) i] = (float) (amplitude * std::sin(step * (start + i)));
        std::vector<float> input(block.begin(), block.begin() + n);
        model.processBlock(block.data(), n);
        for (int i = 0; i < n; ++i)
            if (start + i >= measureStart)
            {
                sumOut += (double) block[(size_t) i] * block[(size_t) i];
                sumIn += (double) input[(size_t) i] * input[(size_t) i];
            }
    }
    return std::sqrt(sumOut / std::max(sumIn, 1.0e-30));
}

inline double toDb(double gain) { return 20.0 * std::log10(std::max(gain, 1.0e-12)); }

// One row of a response table: the magnitude answer and the measured gain must agree within
// `toleranceDb` at `frequency`.
struct ResponseRow
{
    int type;
    Controls controls;
    double frequency;
    double toleranceDb;
    const char* label;
};

template <typename Model>
void expectQueryMatchesMeasurement(const ResponseRow& row, double amplitude = 0.01, double seconds = 1.0)
{
    SCOPED_TRACE(row.label);
    auto model = makeModel<Model>(row.type, row.controls);
    const double predicted = model->getMagnitudeForFrequency((float) row.frequency, (float) sampleRate);
    const double measured = measureGain(*model, row.frequency, amplitude, seconds, 0.5 * seconds);
    EXPECT_TRUE(std::isfinite(predicted));
    EXPECT_NEAR(toDb(measured), toDb(predicted), row.toleranceDb) << "at " << row.frequency << " Hz: measured " << measured << ", query " << predicted;
}

enum class Signal
{
    noise,
    square
};

struct RunResult
{
    bool allFinite = true;
    float peak = 0.0f;
};

// `seconds` of full-scale noise or a full-scale 110 Hz square through the block entry point, the
// controls re-sent before every block as the host sends them while they move.
inline RunResult runFullScale(FilterTopology& model, Controls c, Signal signal, double seconds, double rate = sampleRate)
{
    juce::Random random(4321);
    std::vector<float> block((size_t) blockSize);
    RunResult result;
    const int total = (int) (seconds * rate);
    const int halfPeriod = (int) (rate / 220.0);
    for (int start = 0; start < total; start += blockSize)
    {
        model.setFilterParams(c.cutoff, c.res, c.third, c.fourth);
        for (int i = 0; i < blockSize; ++i)
            block[(size_t) i] = signal == Signal::noise ? 2.0f * random.nextFloat() - 1.0f
                                                        : (((start + i) / halfPeriod) % 2 == 0 ? 1.0f : -1.0f);
        model.processBlock(block.data(), blockSize);
        for (const float y : block)
        {
            result.allFinite = result.allFinite && std::isfinite(y);
            result.peak = std::max(result.peak, std::abs(y));
        }
    }
    return result;
}

// Energy of a 0.1 sine over blocks 4..7 of eight blocks, as a measure that a model carries signal.
inline double probeEnergy(FilterTopology& model, double probeFrequency, bool& allFinite)
{
    std::vector<float> block((size_t) blockSize);
    double energy = 0.0;
    for (int b = 0; b < 8; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
            block[(size_t) i] = 0.1f * (float) std::sin(2.0 * 3.14159265358979323846 * probeFrequency * (i + b * blockSize) / sampleRate);
        model.processBlock(block.data(), blockSize);
        for (const float y : block)
        {
            allFinite = allFinite && std::isfinite(y);
            if (b >= 4)
                energy += (double) y * y;
        }
    }
    return energy;
}

// After a NaN and an infinity in the input, the output stays finite and carries signal again, at
// least a quarter of the energy that `fresh` (a new model with the same settings) gives.
inline void expectRecoversFromNonFiniteInput(FilterTopology& model, FilterTopology& fresh, double probeFrequency = 1000.0)
{
    bool freshFinite = true;
    const double reference = probeEnergy(fresh, probeFrequency, freshFinite);
    for (const float poison : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()})
    {
        std::vector<float> block((size_t) blockSize, 0.1f);
        block[20] = poison;
        model.processBlock(block.data(), blockSize);
        bool allFinite = true;
        for (const float y : block)
            allFinite = allFinite && std::isfinite(y);
        const double energy = probeEnergy(model, probeFrequency, allFinite);
        EXPECT_TRUE(allFinite) << "after " << poison;
        EXPECT_GE(energy, 0.25 * reference - 1.0e-12) << "after " << poison << ": the model did not carry signal again";
    }
}

// The stability table: cutoff at 20 Hz and near Nyquist, every control at its described maximum
// (resonance, drive or boost, slope), full-scale noise and square for `seconds` each, in every
// offered type: bounded, finite, and afterwards recovering from a non-finite input.
template <typename Model>
void expectStableAtExtremes(float outputBound, const std::vector<int>& types = {1, 2, 3, 4, 5, 6, 7}, double seconds = 10.0)
{
    for (const int type : types)
        for (const float cutoff : {20.0f, 0.48f * (float) sampleRate})
            for (const auto signal : {Signal::noise, Signal::square})
            {
                SCOPED_TRACE(testing::Message() << "type " << type << ", cutoff " << cutoff << ", " << (signal == Signal::noise ? "noise" : "square"));
                Model probe;
                Controls c{cutoff, probe.getParamMetaForType(1, type).maximum, probe.getParamMetaForType(2, type).maximum,
                           probe.getParamMetaForType(3, type).maximum};
                auto model = makeModel<Model>(type, c);
                const auto result = runFullScale(*model, c, signal, seconds);
                EXPECT_TRUE(result.allFinite);
                EXPECT_LE(result.peak, outputBound);
                auto fresh = makeModel<Model>(type, c);
                expectRecoversFromNonFiniteInput(*model, *fresh, 1000.0);
            }
}
} // namespace filtercheck
