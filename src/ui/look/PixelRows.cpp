/*
 * Blends rows of premultiplied pixels and cuts a picture into its runs of not-clear ones. Blending
 * goes in stages: the widest vector loop that the build and the processor offer takes whole groups
 * from the left, a narrower one takes what it can of the rest, and a plain loop finishes with
 * PixelARGB::blend, the position x being handed from one to the next. The stages must give
 * identical pixels, since where one ends depends on the row's length and on the processor. A
 * change to the sums of one therefore has to be made in all of them.
 */
#include "ui/look/PixelRows.h"
#include "dsp/CpuFeatures.h"

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define OVLIN_LOOK_SSE2 1
#else
#define OVLIN_LOOK_SSE2 0
#endif

#if OVLIN_LOOK_SSE2 && (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
// The target attribute lets single functions use AVX2 in a build for older processors, so calls to
// them have to stay behind the run-time check of hasAvx2.
#define OVLIN_LOOK_AVX2 1
#else
#define OVLIN_LOOK_AVX2 0
#endif

namespace ovlin::look
{
namespace
{
#if OVLIN_LOOK_AVX2
// Eight pixels at a time where the processor has AVX2: the same lanes as the four-pixel loop in
// each half (unpacking and packing stay within each 128-bit half, so the pixel order is kept).
__attribute__((target("avx2"))) int blendRowAvx2(std::uint8_t* o, const std::uint8_t* b, const std::uint8_t* s, int n) noexcept
{
    const bool inPlace = o == b;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i whole = _mm256_set1_epi16(256);
    // Selects the alpha byte of each pixel: with indexA 3 the mask is 0xff000000.
    const __m256i alphaBytes = _mm256_set1_epi32((int) (0xffu << (8 * juce::PixelARGB::indexA)));
    int x = 0;
    for (; x + 8 <= n; x += 8)
    {
        const __m256i sp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
        // All eight pixels must be opaque for the plain copy; a single alpha of 254 sends the
        // whole group through the sums.
        if ((unsigned) _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(sp, alphaBytes), alphaBytes)) == 0xffffffffu)
        {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 4 * x), sp);
            continue;
        }
        // Whole pixels are compared, not just alphas: a pixel with alpha 0 but some colour still
        // adds that colour in PixelARGB::blend, so it must not be skipped.
        if ((unsigned) _mm256_movemask_epi8(_mm256_cmpeq_epi32(sp, zero)) == 0xffffffffu)
        {
            if (!inPlace)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 4 * x), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 4 * x)));
            continue;
        }
        const __m256i dp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 4 * x));
        const __m256i slo = _mm256_unpacklo_epi8(sp, zero), shi = _mm256_unpackhi_epi8(sp, zero);
        // Selector 0xff picks lane 3, the alpha, for all four lanes of a pixel; one shuffle does
        // the lower pixel of each half and the other the upper. Alpha 64 becomes 192.
        const __m256i klo = _mm256_sub_epi16(whole, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(slo, 0xff), 0xff));
        const __m256i khi = _mm256_sub_epi16(whole, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(shi, 0xff), 0xff));
        // The largest product, 255 * 256 = 65280, just fits an unsigned 16-bit lane, so the shift
        // has to be the logical one. Source 50 with alpha 64 over 200 gives 50 + (200 * 192 >> 8)
        // = 50 + 150 = 200.
        const __m256i dlo = _mm256_add_epi16(slo, _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(dp, zero), klo), 8));
        const __m256i dhi = _mm256_add_epi16(shi, _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(dp, zero), khi), 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 4 * x), _mm256_packus_epi16(dlo, dhi));
    }
    // A multiple of 8, so up to 7 pixels are left for the caller.
    return x;
}

// Four source pixels at a time, each over two picture pixels: the lanes of blendRowAvx2 with
// each source pixel in two of them. Returns how many source pixels it did.
__attribute__((target("avx2"))) int blendRowDoubledAvx2(std::uint8_t* o, const std::uint8_t* s, int n) noexcept
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i whole = _mm256_set1_epi16(256);
    const __m256i alphaBytes = _mm256_set1_epi32((int) (0xffu << (8 * juce::PixelARGB::indexA)));
    // The cast below leaves the upper half of the register undefined, so only lanes 0 to 3 may be
    // named here.
    const __m256i pairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    int x = 0;
    for (; x + 4 <= n; x += 4)
    {
        const __m256i sp = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x))), pairs);
        // Source pixel x covers picture pixels 2x and 2x + 1, which begin at byte 8x.
        auto* to = reinterpret_cast<__m256i*>(o + 8 * x);
        if ((unsigned) _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(sp, alphaBytes), alphaBytes)) == 0xffffffffu)
        {
            _mm256_storeu_si256(to, sp);
            continue;
        }
        if ((unsigned) _mm256_movemask_epi8(_mm256_cmpeq_epi32(sp, zero)) == 0xffffffffu)
            continue;
        const __m256i dp = _mm256_loadu_si256(to);
        const __m256i slo = _mm256_unpacklo_epi8(sp, zero), shi = _mm256_unpackhi_epi8(sp, zero);
        const __m256i klo = _mm256_sub_epi16(whole, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(slo, 0xff), 0xff));
        const __m256i khi = _mm256_sub_epi16(whole, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(shi, 0xff), 0xff));
        const __m256i dlo = _mm256_add_epi16(slo, _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(dp, zero), klo), 8));
        const __m256i dhi = _mm256_add_epi16(shi, _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(dp, zero), khi), 8));
        _mm256_storeu_si256(to, _mm256_packus_epi16(dlo, dhi));
    }
    return x;
}

#endif
} // namespace

namespace
{
// out and below must be the same row or not overlap at all. With AVX2 a row of 15 pixels is done
// as 8, then 4, then 3 single ones; n = 0 touches nothing.
void blendRows(juce::PixelARGB* out, const juce::PixelARGB* below, const juce::PixelARGB* in, int n) noexcept
{
    int x = 0;
    const bool inPlace = out == below;
#if OVLIN_LOOK_AVX2
    if (ovlin::cpu::hasAvx2())
        x = blendRowAvx2(reinterpret_cast<std::uint8_t*>(out), reinterpret_cast<const std::uint8_t*>(below), reinterpret_cast<const std::uint8_t*>(in), n);
#endif
#if OVLIN_LOOK_SSE2
    // Four pixels at a time, each channel in a 16-bit lane: the same sums as PixelARGB::blend (whose
    // products never carry from one channel into the next), the final pack saturating as its clamp.
    // An opaque source pixel replaces the one below exactly and a clear one (all four channels 0,
    // as premultiplied pixels are) leaves it as it is.
    auto* o = reinterpret_cast<std::uint8_t*>(out);
    const auto* b = reinterpret_cast<const std::uint8_t*>(below);
    const auto* s = reinterpret_cast<const std::uint8_t*>(in);
    const __m128i zero = _mm_setzero_si128();
    const __m128i whole = _mm_set1_epi16(256);
    const __m128i alphaBytes = _mm_set1_epi32((int) (0xffu << (8 * juce::PixelARGB::indexA)));
    for (; x + 4 <= n; x += 4)
    {
        const __m128i sp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
        const __m128i alphas = _mm_and_si128(sp, alphaBytes);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alphas, alphaBytes)) == 0xffff)
        {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * x), sp);
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(sp, zero)) == 0xffff)
        {
            // In place the pixels are there already; otherwise a clear source still needs the ones
            // below copied, as out has not been filled yet.
            if (!inPlace)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * x), _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 4 * x)));
            continue;
        }
        const __m128i dp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 4 * x));
        const __m128i slo = _mm_unpacklo_epi8(sp, zero), shi = _mm_unpackhi_epi8(sp, zero);
        // Each pixel's alpha (its fourth byte in memory) in all four of its lanes, as 256 - alpha.
        const __m128i klo = _mm_sub_epi16(whole, _mm_shufflehi_epi16(_mm_shufflelo_epi16(slo, 0xff), 0xff));
        const __m128i khi = _mm_sub_epi16(whole, _mm_shufflehi_epi16(_mm_shufflelo_epi16(shi, 0xff), 0xff));
        const __m128i dlo = _mm_add_epi16(slo, _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(dp, zero), klo), 8));
        const __m128i dhi = _mm_add_epi16(shi, _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(dp, zero), khi), 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * x), _mm_packus_epi16(dlo, dhi));
    }
#endif
    // PixelARGB::blend changes the pixel it is called on, so the one below has to be in out first.
    for (; x < n; ++x)
    {
        if (!inPlace)
            out[x] = below[x];
        out[x].blend(in[x]);
    }
}
} // namespace

void blendRow(juce::PixelARGB* out, const juce::PixelARGB* in, int n) noexcept { blendRows(out, out, in, n); }

// Each stage reads out as the picture below and writes the result back to it. With AVX2 seven
// source pixels are done as 4, 2 and 1, and 14 pixels of out are covered. in must not overlap out,
// which is written twice as fast as in is read.
void blendRowDoubled(juce::PixelARGB* out, const juce::PixelARGB* in, int n) noexcept
{
    int x = 0;
#if OVLIN_LOOK_AVX2
    if (ovlin::cpu::hasAvx2())
        x = blendRowDoubledAvx2(reinterpret_cast<std::uint8_t*>(out), reinterpret_cast<const std::uint8_t*>(in), n);
#endif
#if OVLIN_LOOK_SSE2
    // Two source pixels at a time, each repeated into two lanes of blendRows' four-pixel loop.
    auto* o = reinterpret_cast<std::uint8_t*>(out);
    const auto* s = reinterpret_cast<const std::uint8_t*>(in);
    const __m128i zero = _mm_setzero_si128();
    const __m128i whole = _mm_set1_epi16(256);
    const __m128i alphaBytes = _mm_set1_epi32((int) (0xffu << (8 * juce::PixelARGB::indexA)));
    for (; x + 2 <= n; x += 2)
    {
        // Loads exactly two pixels (8 bytes), so nothing beyond the pair is read; the interleaving
        // then turns A B into A A B B.
        const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 4 * x));
        const __m128i sp = _mm_unpacklo_epi32(two, two);
        auto* to = reinterpret_cast<__m128i*>(o + 8 * x);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(sp, alphaBytes), alphaBytes)) == 0xffff)
        {
            _mm_storeu_si128(to, sp);
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(sp, zero)) == 0xffff)
            continue;
        const __m128i dp = _mm_loadu_si128(to);
        const __m128i slo = _mm_unpacklo_epi8(sp, zero), shi = _mm_unpackhi_epi8(sp, zero);
        const __m128i klo = _mm_sub_epi16(whole, _mm_shufflehi_epi16(_mm_shufflelo_epi16(slo, 0xff), 0xff));
        const __m128i khi = _mm_sub_epi16(whole, _mm_shufflehi_epi16(_mm_shufflelo_epi16(shi, 0xff), 0xff));
        const __m128i dlo = _mm_add_epi16(slo, _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(dp, zero), klo), 8));
        const __m128i dhi = _mm_add_epi16(shi, _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(dp, zero), khi), 8));
        _mm_storeu_si128(to, _mm_packus_epi16(dlo, dhi));
    }
#endif
    for (; x < n; ++x)
    {
        out[2 * x].blend(in[x]);
        out[2 * x + 1].blend(in[x]);
    }
}

void composeRow(juce::PixelARGB* out, const juce::PixelARGB* below, const juce::PixelARGB* above, int n) noexcept
{
    blendRows(out, below, above, n);
}

// Empties the lists first, so one object can take picture after picture. A picture that is invalid
// or not ARGB leaves no runs, though its width and height are still stored.
void PixelRuns::takeFrom(const juce::Image& image)
{
    runs.clear();
    pixels.clear();
    width = image.getWidth();
    height = image.getHeight();
    if (!image.isValid() || image.getFormat() != juce::Image::ARGB)
        return;
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < height; ++y)
    {
        const auto* line = reinterpret_cast<const juce::PixelARGB*>(data.getLinePointer(y));
        for (int x = 0; x < width;)
        {
            if (line[x].getNativeARGB() == 0)
            {
                ++x;
                continue;
            }
            // A run ends at the first clear pixel or at the end of the row, so it never spans two
            // rows.
            const int from = x;
            while (x < width && line[x].getNativeARGB() != 0)
                ++x;
            // start is the index of the run's first pixel in pixels, so it has to be read before
            // the insertion. If the first row is clear, A, B, clear, C, the runs are {0, 1, 2, 0}
            // and {0, 4, 1, 2}.
            runs.push_back({y, from, x - from, pixels.size()});
            pixels.insert(pixels.end(), line + from, line + x);
        }
    }
}
} // namespace ovlin::look
