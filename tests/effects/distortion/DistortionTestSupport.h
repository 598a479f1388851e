#pragma once

#include "../time/TimeEffectTestSupport.h"

#include <complex>

// What the overdrive, saturator and reverb tests share on top of the time effects' support.
namespace fxtest
{
using namespace timefx_test;

// Amplitude of the component at `freq` in x[0..n) (a whole number of its cycles should fit).
inline double amplitudeAt(const float* x, int n, double freq, double rate)
{
    std::complex<double> sum{0.0, 0.0};
    const double w = 2.0 * juce::MathConstants<double>::pi * freq / rate;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * std::complex<double>(std::cos(w * i), -std::sin(w * i));
    return 2.0 * std::abs(sum) / n;
}

inline double dB(double x)
{
    return 20.0 * std::log10(juce::jmax(x, 1.0e-30));
}

using ovlin::test::peakOf;

template <typename Effect>
std::unique_ptr<Effect> makePrepared(double rate = 48000.0, int block = 512, bool master = false)
{
    auto fx = makeInternalPlugin<Effect>();
    fx->loadDefaultPresetOnPrepare = false;
    if (master)
        fx->setAsMasterProcessor();
    fx->prepareToPlay(rate, block);
    return fx;
}

inline void setPlain(InternalPlugin& fx, int index, float value)
{
    fx.getMidiParam(index)->setParamValue(value);
}
} // namespace fxtest
