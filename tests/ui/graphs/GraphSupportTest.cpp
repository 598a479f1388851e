// The graphs' shared pixel helpers: the enlarging blend gives exactly what blending each picture
// pixel's nearest source pixel with JUCE's own PixelARGB::blend gives.

#include "ui/graphs/GraphSupport.h"

#include <gtest/gtest.h>

namespace
{
// A premultiplied ARGB image of random pixels, with transparent and opaque runs among them.
juce::Image randomImage(int w, int h, int seed)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Random random(seed);
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const int kind = random.nextInt(4);
            const auto alpha = (juce::uint8)(kind == 0 ? 0 : kind == 1 ? 255
                                                                       : random.nextInt(256));
            const auto channel = [&]
            { return (juce::uint8)(alpha == 0 ? 0 : random.nextInt(alpha + 1)); };
            auto* p = reinterpret_cast<juce::PixelARGB*>(pixels.getPixelPointer(x, y));
            p->setARGB(alpha, channel(), channel(), channel());
        }
    return image;
}

juce::Image referenceBlend(const juce::Image& picture, const juce::Image& source)
{
    auto out = picture.createCopy();
    const int W = out.getWidth(), H = out.getHeight(), sw = source.getWidth(), sh = source.getHeight();
    const juce::Image::BitmapData src(source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst(out, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            const int sx = juce::jlimit(0, sw - 1, (int) (((float) x + 0.5f) * (float) sw / (float) W));
            const int sy = juce::jlimit(0, sh - 1, (int) (((float) y + 0.5f) * (float) sh / (float) H));
            const auto& p = *reinterpret_cast<const juce::PixelARGB*>(src.getPixelPointer(sx, sy));
            if (p.getAlpha() != 0)
                reinterpret_cast<juce::PixelARGB*>(dst.getPixelPointer(x, y))->blend(p);
        }
    return out;
}
} // namespace

TEST(GraphSupport, EnlargingBlendMatchesJucePixelBlendExactly)
{
    struct Case
    {
        int w, h, sw, sh;
    };
    // Twice the size (the spectra and the glow), the same size, odd ratios, smaller, and widths that
    // leave a remainder after groups of four pixels.
    const Case cases[] = {{1280, 720, 640, 360}, {772, 400, 386, 200}, {97, 31, 97, 31}, {301, 203, 100, 70}, {50, 40, 120, 90}, {7, 3, 3, 2}};
    int seed = 1;
    for (const auto& c : cases)
    {
        const auto picture = randomImage(c.w, c.h, seed++);
        const auto source = randomImage(c.sw, c.sh, seed++);
        const auto expected = referenceBlend(picture, source);
        auto blended = picture.createCopy();
        ovlin::graphs::blendEnlarged(blended, source);
        int differing = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                differing += blended.getPixelAt(x, y) != expected.getPixelAt(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0) << c.w << " x " << c.h << " from " << c.sw << " x " << c.sh;
    }
}
