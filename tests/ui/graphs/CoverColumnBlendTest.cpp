// The column blend of the polyline stroke against juce's own pixel blend, pixel for pixel.
#include <juce_graphics/juce_graphics.h>

#include "ui/graphs/GraphSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
juce::PixelARGB randomPremultiplied(juce::Random& random)
{
    const int kind = random.nextInt(4);
    const auto alpha = (juce::uint8)(kind == 0 ? 0 : kind == 1 ? 255
                                                               : random.nextInt(256));
    const auto channel = [&]
    { return (juce::uint8)(alpha == 0 ? 0 : random.nextInt(alpha + 1)); };
    juce::PixelARGB p;
    p.setARGB(alpha, channel(), channel(), channel());
    return p;
}

// What the stroke left before the column blend had a wide path: juce's blend, one pixel at a time.
void referenceColumn(juce::Image::BitmapData& pixels, int x, int top, int bottom, std::vector<float>& cover, juce::PixelARGB colour)
{
    for (int r = top; r <= bottom; ++r)
    {
        const int level = (int) (cover[(size_t) r] * 255.0f + 0.5f);
        cover[(size_t) r] = 0.0f;
        if (level > 0)
            reinterpret_cast<juce::PixelARGB*>(pixels.getPixelPointer(x, r))->blend(colour, (juce::uint32) level);
    }
}

int differingPixels(const juce::Image& a, const juce::Image& b)
{
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt(x, y).getARGB() != b.getPixelAt(x, y).getARGB() ? 1 : 0;
    return differing;
}
} // namespace

TEST(CoverColumnBlend, LeavesWhatJucesPixelBlendLeavesForEveryRunLengthAndColour)
{
    // Runs from one row (the single-row tail alone) to several four-row steps with each tail
    // length; covers at 0, 1, exact level steps, halfway roundings and anything between.
    struct Case
    {
        int top, bottom;
    };
    const Case cases[] = {{0, 0}, {3, 4}, {5, 7}, {2, 5}, {0, 6}, {7, 15}, {1, 10}, {0, 38}, {20, 39}};
    juce::Random random(53);
    for (int colourIndex = 0; colourIndex < 24; ++colourIndex)
    {
        // Opaque, see-through and fully transparent colours among the random ones.
        auto colour = randomPremultiplied(random);
        if (colourIndex == 0)
            colour.setARGB(255, 255, 255, 255);
        if (colourIndex == 1)
            colour.setARGB(0, 0, 0, 0);
        if (colourIndex == 2)
            colour.setARGB(216, 200, 10, 216);
        for (const auto& c : cases)
        {
            SCOPED_TRACE(juce::String(colourIndex) + ": rows " + juce::String(c.top) + " .. " + juce::String(c.bottom));
            const int w = 5, h = 40, x = 2;
            juce::Image picture(juce::Image::ARGB, w, h, true);
            {
                juce::Image::BitmapData pixels(picture, juce::Image::BitmapData::writeOnly);
                for (int y = 0; y < h; ++y)
                    for (int px = 0; px < w; ++px)
                        *reinterpret_cast<juce::PixelARGB*>(pixels.getPixelPointer(px, y)) = randomPremultiplied(random);
            }
            auto expected = picture.createCopy();
            std::vector<float> cover((size_t) h + 3);
            for (auto& v : cover)
            {
                const int kind = random.nextInt(5);
                v = kind == 0 ? 0.0f : kind == 1 ? 1.0f
                                   : kind == 2   ? (float) random.nextInt(256) / 255.0f
                                   : kind == 3   ? ((float) random.nextInt(255) + 0.5f) / 255.0f
                                                 : random.nextFloat();
            }
            auto expectedCover = cover;
            {
                juce::Image::BitmapData pixels(expected, juce::Image::BitmapData::readWrite);
                referenceColumn(pixels, x, c.top, c.bottom, expectedCover, colour);
            }
            {
                juce::Image::BitmapData pixels(picture, juce::Image::BitmapData::readWrite);
                ovlin::graphs::blendCoverColumn(pixels, x, c.top, c.bottom, cover.data(), colour);
            }
            EXPECT_EQ(differingPixels(expected, picture), 0);
            EXPECT_EQ(cover, expectedCover);
        }
    }
}

TEST(CoverColumnBlend, EveryLevelOverEveryKindOfPixelMatchesJuce)
{
    // 256 rows, row r at level r, so each four-row step blends four different levels; the picture
    // and the colour are random and run through every level many times.
    juce::Random random(7);
    int differing = 0;
    for (int round = 0; round < 64; ++round)
    {
        const auto colour = randomPremultiplied(random);
        juce::Image picture(juce::Image::ARGB, 1, 256, true);
        {
            juce::Image::BitmapData pixels(picture, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < 256; ++y)
                *reinterpret_cast<juce::PixelARGB*>(pixels.getPixelPointer(0, y)) = randomPremultiplied(random);
        }
        auto expected = picture.createCopy();
        std::vector<float> cover(256 + 3);
        for (int r = 0; r < 256; ++r)
            cover[(size_t) r] = (float) r / 255.0f;
        auto expectedCover = cover;
        {
            juce::Image::BitmapData pixels(expected, juce::Image::BitmapData::readWrite);
            referenceColumn(pixels, 0, 0, 255, expectedCover, colour);
        }
        {
            juce::Image::BitmapData pixels(picture, juce::Image::BitmapData::readWrite);
            ovlin::graphs::blendCoverColumn(pixels, 0, 0, 255, cover.data(), colour);
        }
        differing += differingPixels(expected, picture);
    }
    EXPECT_EQ(differing, 0);
}
