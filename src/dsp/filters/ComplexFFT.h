#pragma once

#include <complex>
#include <vector>

// Forward complex transform of a power-of-two size, unnormalised:
//     out[k] = sum over j of in[j] e^(-2 pi i j k / N).
// The spectrum views run one of N / 2 points fifty times a second per view on their render threads,
// which made JUCE's generic fallback transform their largest cost.
//
// Radix-4 Stockham stages (a last radix-2 stage for odd orders): each stage reads one buffer and
// writes the other in natural order, so no bit-reversal pass is needed. The twiddles of every stage
// are made once, in the constructor, in double precision and rounded to float.
//
// perform is const and allocation-free: the caller hands in every buffer, so one object may serve
// concurrent callers on any threads (render threads, an effect's audio thread), each with its own
// buffers. The widest loops the processor runs are chosen at run time (AVX2 where the processor has
// it, compiled for that function alone and without FMA; SSE2 on every x86-64; plain C++ elsewhere).
// The three ways compute the same operations in the same order, so they agree to the last bit where
// the compiler does not fuse multiply-adds.
class ComplexFFT
{
public:
    using Complex = std::complex<float>;

    enum class Width
    {
        scalar,
        sse2,
        avx2
    };

    static constexpr int minOrder = 1;
    static constexpr int maxOrder = 15;

    // A transform of 2^order points, minOrder <= order <= maxOrder (an order out of range is
    // clamped into it, and asserted against in debug builds).
    explicit ComplexFFT(int order);

    int getOrder() const noexcept { return order; }
    int getSize() const noexcept { return size; }

    // Any thread. in, out and work each hold getSize() values. out may be in; work overlaps neither.
    // Non-finite input makes non-finite output and nothing worse.
    void perform(const Complex* in, Complex* out, Complex* work) const noexcept;
    // The same with the loops of the given width (a width the processor lacks runs the next narrower).
    void perform(Width width, const Complex* in, Complex* out, Complex* work) const noexcept;

    // The widest loops this processor runs.
    static Width bestWidth() noexcept;
    static bool canRun(Width width) noexcept;

private:
    struct Stage
    {
        int radix;         // 4 or 2
        int n;             // length of each sub-transform this stage splits
        int s;             // stride: the number of sub-transforms, n * s = N
        int twiddleOffset; // w1, w2, w3 of this stage: three runs of n / 4 values from here
    };

    int order = 0;
    int size = 0;
    std::vector<Stage> stages;
    std::vector<Complex> twiddles;
};
