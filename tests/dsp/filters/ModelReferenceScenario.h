#pragma once

#include "dsp/filters/FilterModelFactory.h"

#include <array>
#include <cmath>
#include <vector>

// A fixed programme of signal and control moves for one filter model, played the way the host
// plays it: per-sample control updates while a control ramps, host-sized blocks at rest, type
// changes between the two. Its output, recorded once from a trusted build, is what faster
// implementations of the nonlinear models must keep reproducing.
namespace modelreference
{
constexpr double sampleRate = 48000.0;
constexpr int restBlock = 64;
constexpr int rampSamples = 128;
constexpr int restSamples = 256;

// The nonlinear models whose output is recorded.
constexpr std::array<int, 14> recordedModels{1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 15, 16, 17};
constexpr std::array<int, 8> typeSequence{lowPass, highPass, bandPass, notch, lowShelf, highShelf, peak, morphLpBpHp};
constexpr std::array<float, 3> fourthValues{12.0f, 30.0f, 96.0f};

struct Setting
{
    float res;           // also the boost in dB for the shelving types
    float thirdFraction; // position of the third control in the model's own range
};
constexpr std::array<Setting, 4> settings{{{0.707f, 0.0f}, {3.5f, 0.4f}, {8.0f, 1.0f}, {-6.0f, 0.7f}}};
constexpr std::array<float, 8> restCutoffs{1000.0f, 180.0f, 4500.0f, 60.0f, 12000.0f, 700.0f, 2500.0f, 300.0f};

constexpr int numCases = (int) (fourthValues.size() * settings.size());
constexpr int samplesPerCase = (int) typeSequence.size() * (rampSamples + restSamples);

inline float inputSample(int i)
{
    // A tone, a slower tone and deterministic noise, swelling from quiet to hot and back so the
    // saturating paths see both their small-signal and their driven region.
    const double t = (double) i / sampleRate;
    const double swell = 0.15 + 0.85 * std::pow(std::sin(3.14159265358979 * (double) i / (double) samplesPerCase), 2.0);
    unsigned int h = (unsigned int) i * 2654435761u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    const double noise = (double) (h & 0xffffu) / 65535.0 - 0.5;
    return (float) (swell * (0.45 * std::sin(2.0 * 3.14159265358979 * 220.0 * t) + 0.25 * std::sin(2.0 * 3.14159265358979 * 3170.0 * t) + 0.5 * noise));
}

// Plays case `caseIndex` through `model` (constructed, not yet prepared) and returns its output.
inline std::vector<float> render(FilterTopology& model, int caseIndex)
{
    const float fourth = fourthValues[(size_t) (caseIndex / (int) settings.size())];
    const auto setting = settings[(size_t) (caseIndex % (int) settings.size())];
    const auto& thirdMeta = model.normalParams[2];
    const float third = thirdMeta.minimum + setting.thirdFraction * (thirdMeta.maximum - thirdMeta.minimum);

    model.prepare({sampleRate, (juce::uint32) restBlock, 1});
    model.reset();
    model.channelPosition = 0.0f;
    model.setFilterType((FilterType) typeSequence[0]);
    model.forceFullUpdate();
    float cutoff = restCutoffs[(size_t) caseIndex % restCutoffs.size()];
    model.setFilterParams(cutoff, setting.res, third, fourth);

    std::vector<float> out((size_t) samplesPerCase);
    int pos = 0;
    for (size_t segment = 0; segment < typeSequence.size(); ++segment)
    {
        if (segment > 0)
            model.setFilterType((FilterType) typeSequence[segment]);

        // Ramp: the cutoff glides exponentially to the segment's rest value, and the third
        // control wobbles around its setting, one update per sample.
        const float from = cutoff;
        const float to = restCutoffs[(segment + (size_t) caseIndex) % restCutoffs.size()];
        for (int i = 0; i < rampSamples; ++i, ++pos)
        {
            const float u = (float) (i + 1) / (float) rampSamples;
            cutoff = from * std::pow(to / from, u);
            const float wobble = 0.05f * (thirdMeta.maximum - thirdMeta.minimum) * std::sin(6.2831853f * u);
            const float t = juce::jlimit(thirdMeta.minimum, thirdMeta.maximum, third + wobble);
            model.setFilterParams(cutoff, setting.res, t, fourth);
            out[(size_t) pos] = inputSample(pos);
            model.processBlock(&out[(size_t) pos], 1);
        }

        model.setFilterParams(cutoff, setting.res, third, fourth);
        for (int i = 0; i < restSamples; i += restBlock, pos += restBlock)
        {
            for (int j = 0; j < restBlock; ++j)
                out[(size_t) (pos + j)] = inputSample(pos + j);
            model.processBlock(&out[(size_t) pos], restBlock);
        }
    }
    return out;
}
} // namespace modelreference
