#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace ovlin::look
{
// Blends n premultiplied pixels over n others, exactly as PixelARGB::blend does one by one. Runs of
// four opaque source pixels are copied and runs of four clear ones skipped (the same result).
void blendRow(juce::PixelARGB* out, const juce::PixelARGB* in, int n) noexcept;

// Blends each of n premultiplied pixels over two neighbouring pixels of out (2n of them): what
// blendRow gives for the row with every pixel repeated, without making that row.
void blendRowDoubled(juce::PixelARGB* out, const juce::PixelARGB* in, int n) noexcept;

// out = above blended over below, n pixels (out may be below): the same pixels as copying below to
// out and then blending above over it, in one pass.
void composeRow(juce::PixelARGB* out, const juce::PixelARGB* below, const juce::PixelARGB* above, int n) noexcept;

// A mostly clear ARGB picture kept as its runs of not-clear pixels, row by row: blending the runs
// gives what blending the whole picture gives (a clear pixel leaves the one below as it is) while
// touching only the pixels that show.
struct PixelRuns
{
    struct Run
    {
        int y, x, length;
        size_t start;
    };
    std::vector<Run> runs;
    std::vector<juce::PixelARGB> pixels;
    int width = 0, height = 0;

    void takeFrom(const juce::Image& image);
};
} // namespace ovlin::look
