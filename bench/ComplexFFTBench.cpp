#include "Bench.h"

#include "dsp/filters/ComplexFFT.h"

#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <memory>
#include <random>
#include <vector>

// One forward complex transform of 4096 points (the spectrum views' half-size transform at 48 kHz)
// per unit: JUCE's transform, and ours in each loop width this processor runs, as a multiple of
// JUCE's row. The input is noise, transformed again and again from the same buffer.
namespace
{
constexpr int order = 12;
constexpr int points = 1 << order;

std::vector<std::complex<float>> noise()
{
    std::mt19937 rng(4096);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<std::complex<float>> x(points);
    for (auto& v : x)
        v = {u(rng), u(rng)};
    return x;
}

struct Buffers
{
    std::vector<std::complex<float>> in = noise(), out = std::vector<std::complex<float>>(points), work = std::vector<std::complex<float>>(points);
};

const char* const juceRow = "Complex FFT, 4096 points, JUCE (per transform)";

const bool registered = []
{
    auto& rows = ovlin::bench::rows();
    // JUCE's transform chooses its engine from a list that static construction fills: it is made
    // at the row's first run, not while the rows register.
    rows.push_back({juceRow, [fft = std::shared_ptr<juce::dsp::FFT>(), b = std::make_shared<Buffers>()](long n) mutable
                    {
                        if (fft == nullptr)
                            fft = std::make_shared<juce::dsp::FFT>(order);
                        for (long i = 0; i < n; ++i)
                            fft->perform(b->in.data(), b->out.data(), false);
                    },
                    0.0, 4000});
    struct Way
    {
        ComplexFFT::Width width;
        const char* name;
    };
    for (const Way way : {Way{ComplexFFT::Width::scalar, "Complex FFT, 4096 points, ours, plain loops (per transform)"},
                          Way{ComplexFFT::Width::sse2, "Complex FFT, 4096 points, ours, SSE2 (per transform)"},
                          Way{ComplexFFT::Width::avx2, "Complex FFT, 4096 points, ours, AVX2 (per transform)"}})
    {
        if (!ComplexFFT::canRun(way.width))
            continue;
        rows.push_back({way.name, [width = way.width, fft = std::make_shared<ComplexFFT>(order), b = std::make_shared<Buffers>()](long n)
                        {
                            for (long i = 0; i < n; ++i)
                                fft->perform(width, b->in.data(), b->out.data(), b->work.data());
                        },
                        0.0, 20000, juceRow});
    }
    return true;
}();
} // namespace
