#include "common/RealtimeAudit.h"
#include "dsp/filters/ComplexFFT.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

// The analysers' complex transform against a direct DFT in double precision and against JUCE's
// transform, for every size the analysers use, in every loop width this processor runs.
namespace
{
using Complex = std::complex<float>;
using Width = ComplexFFT::Width;

// A right single-precision transform of up to 8192 points stays below about 1e-6 of the largest
// output magnitude; one wrong twiddle or a misplaced output is off by a sizeable part of it.
constexpr double relativeBound = 1.0e-5;

std::vector<Width> runnableWidths()
{
    std::vector<Width> widths;
    for (const Width w : {Width::scalar, Width::sse2, Width::avx2})
        if (ComplexFFT::canRun(w))
            widths.push_back(w);
    return widths;
}

const char* nameOf(Width w)
{
    return w == Width::scalar ? "scalar" : w == Width::sse2 ? "sse2"
                                                            : "avx2";
}

// sum_j x[j] e^(-2 pi i j k / N) in double for each of several vectors of one length N, the angles
// from one table (index j k mod N) that the vectors share; zero inputs add nothing and are skipped.
std::vector<std::vector<std::complex<double>>> directDfts(const std::vector<std::vector<Complex>>& xs)
{
    const int n = (int) xs.front().size();
    std::vector<std::complex<double>> roots((size_t) n);
    for (int r = 0; r < n; ++r)
    {
        const double phase = -2.0 * juce::MathConstants<double>::pi * (double) r / (double) n;
        roots[(size_t) r] = {std::cos(phase), std::sin(phase)};
    }
    const size_t count = xs.size();
    // Bin k of vector v at [k * count + v].
    std::vector<double> re((size_t) n * count), im((size_t) n * count);
    std::vector<size_t> active;
    std::vector<double> xr, xi;
    for (int j = 0; j < n; ++j)
    {
        active.clear();
        xr.clear();
        xi.clear();
        for (size_t v = 0; v < count; ++v)
            if (xs[v][(size_t) j] != Complex())
            {
                active.push_back(v);
                xr.push_back(xs[v][(size_t) j].real());
                xi.push_back(xs[v][(size_t) j].imag());
            }
        if (active.empty())
            continue;
        for (int k = 0; k < n; ++k)
        {
            const auto w = roots[(size_t) (((long) j * k) & (n - 1))];
            for (size_t a = 0; a < active.size(); ++a)
            {
                const size_t at = (size_t) k * count + active[a];
                re[at] += xr[a] * w.real() - xi[a] * w.imag();
                im[at] += xr[a] * w.imag() + xi[a] * w.real();
            }
        }
    }
    std::vector<std::vector<std::complex<double>>> out(count, std::vector<std::complex<double>>((size_t) n));
    for (size_t v = 0; v < count; ++v)
        for (int k = 0; k < n; ++k)
            out[v][(size_t) k] = {re[(size_t) k * count + v], im[(size_t) k * count + v]};
    return out;
}

std::vector<std::complex<double>> directDft(const std::vector<Complex>& x)
{
    return directDfts({x}).front();
}

// max |got - want| over max |want|.
template <typename T>
double relativeError(const std::vector<Complex>& got, const std::vector<std::complex<T>>& want)
{
    double largest = 0.0, worst = 0.0;
    for (size_t k = 0; k < want.size(); ++k)
    {
        const std::complex<double> w((double) want[k].real(), (double) want[k].imag());
        const std::complex<double> g((double) got[k].real(), (double) got[k].imag());
        largest = std::max(largest, std::abs(w));
        worst = std::max(worst, std::abs(g - w));
    }
    return largest > 0.0 ? worst / largest : worst;
}

struct Input
{
    std::string name;
    std::function<std::vector<Complex>(int n)> make;
};

std::vector<Input> inputs()
{
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    auto tone = [twoPi](int n, double cycles)
    {
        std::vector<Complex> x((size_t) n);
        for (int j = 0; j < n; ++j)
        {
            const double phase = twoPi * cycles * (double) j / (double) n;
            x[(size_t) j] = {(float) std::cos(phase), (float) std::sin(phase)};
        }
        return x;
    };
    auto impulse = [](int n, int at, Complex value)
    {
        std::vector<Complex> x((size_t) n);
        x[(size_t) (at % n)] = value;
        return x;
    };
    return {
        {"impulse at 0", [=](int n)
         { return impulse(n, 0, {1.0f, 0.0f}); }},
        {"impulse at 1", [=](int n)
         { return impulse(n, 1, {0.5f, -2.0f}); }},
        {"impulse at N / 2 - 1", [=](int n)
         { return impulse(n, std::max(0, n / 2 - 1), {-1.0f, 0.25f}); }},
        {"impulse at N - 1", [=](int n)
         { return impulse(n, n - 1, {0.0f, 1.0f}); }},
        {"impulse at 3N / 8 + 1", [=](int n)
         { return impulse(n, 3 * n / 8 + 1, {2.0f, 3.0f}); }},
        {"random complex", [](int n)
         {
             std::mt19937 rng((unsigned) n);
             std::uniform_real_distribution<float> u(-1.0f, 1.0f);
             std::vector<Complex> x((size_t) n);
             for (auto& v : x)
                 v = {u(rng), u(rng)};
             return x;
         }},
        {"tone on bin N / 4 + 1", [=](int n)
         { return tone(n, (double) (n / 4 + 1)); }},
        {"tone between bins", [=](int n)
         { return tone(n, 0.37 * (double) n + 0.41); }},
        {"constant", [](int n)
         { return std::vector<Complex>((size_t) n, Complex(0.75f, -0.5f)); }},
    };
}

std::vector<Complex> transform(const ComplexFFT& fft, Width width, const std::vector<Complex>& x)
{
    std::vector<Complex> out(x.size()), work(x.size());
    fft.perform(width, x.data(), out.data(), work.data());
    return out;
}
} // namespace

TEST(ComplexFFT, EqualsTheDirectDftAndJucesTransformAtEverySize)
{
    const auto widths = runnableWidths();
    double worstSeen = 0.0;
    for (int order = 1; order <= 13; ++order)
    {
        const int n = 1 << order;
        const ComplexFFT fft(order);
        ASSERT_EQ(fft.getSize(), n);
        juce::dsp::FFT reference(order);
        const auto table = inputs();
        std::vector<std::vector<Complex>> xs;
        for (const auto& input : table)
            xs.push_back(input.make(n));
        const auto dfts = directDfts(xs);
        for (size_t i = 0; i < table.size(); ++i)
        {
            SCOPED_TRACE("N " + std::to_string(n) + ", " + table[i].name);
            const auto& x = xs[i];
            const auto& dft = dfts[i];
            std::vector<Complex> juceOut((size_t) n);
            reference.perform(x.data(), juceOut.data(), false);
            ASSERT_LT(relativeError(juceOut, dft), relativeBound) << "the reference itself";
            std::vector<std::complex<float>> juceRef(juceOut.begin(), juceOut.end());
            for (const Width w : widths)
            {
                SCOPED_TRACE(nameOf(w));
                const auto got = transform(fft, w, x);
                const double e = relativeError(got, dft);
                worstSeen = std::max(worstSeen, e);
                EXPECT_LT(e, relativeBound);
                EXPECT_LT(relativeError(got, juceRef), relativeBound);
            }
        }
    }
    // The bound is meant to sit far above what a right transform makes.
    EXPECT_LT(worstSeen, relativeBound / 5.0);
}

// Each vector way computes the scalar way's operations in the same order; without fused
// multiply-adds they agree to the last bit, and in any case far inside the accuracy bound.
TEST(ComplexFFT, VectorLoopsEqualTheScalarLoops)
{
    for (int order = ComplexFFT::minOrder; order <= ComplexFFT::maxOrder; ++order)
    {
        const int n = 1 << order;
        SCOPED_TRACE(n);
        const ComplexFFT fft(order);
        std::mt19937 rng((unsigned) (n + 7));
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        std::vector<Complex> x((size_t) n);
        for (auto& v : x)
            v = {u(rng), u(rng)};
        const auto scalar = transform(fft, Width::scalar, x);
        std::vector<std::complex<float>> want(scalar.begin(), scalar.end());
        for (const Width w : runnableWidths())
        {
            SCOPED_TRACE(nameOf(w));
            EXPECT_LT(relativeError(transform(fft, w, x), want), 1.0e-7);
        }
    }
}

// The analysers transform in place or out of place, on any thread at once with one object.
TEST(ComplexFFT, InPlaceAndConcurrentCallsGiveTheSameResult)
{
    // Orders with an odd and an even number of stages.
    for (int order : {1, 2, 3, 4, 5, 6, 11, 12, 13, 15})
    {
        const int n = 1 << order;
        SCOPED_TRACE(n);
        const ComplexFFT fft(order);
        std::mt19937 rng((unsigned) order);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        std::vector<Complex> x((size_t) n);
        for (auto& v : x)
            v = {u(rng), u(rng)};
        const auto want = transform(fft, ComplexFFT::bestWidth(), x);

        auto inPlace = x;
        std::vector<Complex> work((size_t) n);
        fft.perform(inPlace.data(), inPlace.data(), work.data());
        EXPECT_EQ(inPlace, want);

        std::vector<Complex> results[2];
        std::thread threads[2];
        for (int t = 0; t < 2; ++t)
            threads[t] = std::thread([&, t]
                                     {
                                         std::vector<Complex> out((size_t) n), scratch((size_t) n);
                                         bool same = true;
                                         for (int i = 0; i < 20; ++i)
                                         {
                                             fft.perform(x.data(), out.data(), scratch.data());
                                             same = same && out == want;
                                         }
                                         results[t] = same ? out : std::vector<Complex>(); });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(results[0], want);
        EXPECT_EQ(results[1], want);
    }
}

// A NaN or an infinity in the input spoils the output and nothing else: nothing is written outside
// the caller's buffers, nothing is allocated or waited for, and the next finite input transforms right.
TEST(ComplexFFT, NonFiniteInputStaysInsideTheBuffersAndAllocatesNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    constexpr int guard = 16;
    const Complex guardValue(123.0f, -456.0f);
    for (int order : {1, 3, 6, 11, 12})
    {
        const int n = 1 << order;
        const ComplexFFT fft(order);
        const auto finite = std::vector<Complex>((size_t) n, Complex(0.1f, 0.2f));
        const auto finiteDft = directDft(finite);
        for (const Width w : runnableWidths())
        {
            for (const Complex bad : {Complex(nan, 0.0f), Complex(0.0f, inf), Complex(-inf, inf)})
            {
                SCOPED_TRACE(std::to_string(n) + " " + nameOf(w) + " " + std::to_string(bad.real()) + "," + std::to_string(bad.imag()));
                auto x = finite;
                x[(size_t) (n / 3)] = bad;
                std::vector<Complex> out((size_t) (n + 2 * guard), guardValue), work((size_t) (n + 2 * guard), guardValue);
                const auto tally = rtaudit::audit([&]
                                                  { fft.perform(w, x.data(), out.data() + guard, work.data() + guard); });
                if (rtaudit::available())
                    EXPECT_TRUE(tally.clean()) << rtaudit::describe(tally);
                for (int i = 0; i < guard; ++i)
                {
                    EXPECT_EQ(out[(size_t) i], guardValue);
                    EXPECT_EQ(out[(size_t) (n + guard + i)], guardValue);
                    EXPECT_EQ(work[(size_t) i], guardValue);
                    EXPECT_EQ(work[(size_t) (n + guard + i)], guardValue);
                }
                // Every output bin has the bad sample in it.
                int finiteBins = 0;
                for (int k = 0; k < n; ++k)
                    finiteBins += std::isfinite(out[(size_t) (guard + k)].real()) && std::isfinite(out[(size_t) (guard + k)].imag());
                EXPECT_EQ(finiteBins, 0);

                std::vector<Complex> again((size_t) n);
                fft.perform(w, finite.data(), again.data(), work.data() + guard);
                EXPECT_LT(relativeError(again, finiteDft), relativeBound);
            }
        }
    }
}
