// The graphs' shared pixel helpers: the enlarging blend gives exactly what blending each picture
// pixel's nearest source pixel with JUCE's own PixelARGB::blend gives; the polyline stroke looks
// like JUCE's stroke of the same line; the alpha multiply gives what JUCE's image op gives.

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

namespace
{
// A spectrum's outline as the analyser views build it: up the left edge, a jagged run of points
// with spikes and flat stretches, down the right edge.
juce::Path jaggedOutline(float w, float h, int points, int seed)
{
    juce::Path p;
    juce::Random random(seed);
    p.startNewSubPath(0.0f, 0.0f);
    p.startNewSubPath(0.0f, 1.0f);
    p.startNewSubPath(0.0f, h);
    for (int j = 0; j < points; ++j)
    {
        const int kind = random.nextInt(5);
        const float y = kind == 0 ? h * 0.05f + random.nextFloat() * h * 0.1f : kind == 1 ? h * 0.9f
                                                                                          : h * (0.3f + 0.4f * random.nextFloat());
        if (j == 0)
            p.lineTo(0.0f, y);
        p.lineTo((float) j / (float) points * w, y);
    }
    p.lineTo(w, h);
    return p;
}

juce::ColourGradient alongX(float w)
{
    const auto base = juce::Colours::purple.withSaturation(0.7f).withBrightness(0.65f);
    juce::ColourGradient g(base.withAlpha(0.0f), 0.0f, 0.0f, base.withRotatedHue(0.95f).withAlpha(0.0f), w, 0.0f, false);
    for (int i = 1; i <= 4; ++i)
        g.addColour(0.2 * i, base.withRotatedHue(0.2f * (float) i).withAlpha(1.0f));
    return g;
}
} // namespace

TEST(GraphSupport, PolylineStrokeLooksLikeJucesStrokeOfTheSameLine)
{
    struct Case
    {
        int w, h, points;
        float scale, width;
    };
    // The picture at the display's size, twice the render image's size, and a thicker line.
    const Case cases[] = {{772, 400, 240, 1.0f, 1.2f}, {1280, 720, 300, 2.0f, 1.2f}, {301, 203, 90, 1.0f, 2.4f}};
    int seed = 7;
    for (const auto& c : cases)
    {
        juce::Image background(juce::Image::ARGB, c.w, c.h, false);
        background.clear(background.getBounds(), juce::Colour(0xff102030));
        const auto outline = jaggedOutline((float) c.w / c.scale, (float) c.h / c.scale, c.points, seed++);
        const auto toPicture = juce::AffineTransform::scale(c.scale);
        const auto gradient = alongX((float) c.w);

        auto expected = background.createCopy();
        {
            juce::Graphics g(expected);
            g.setGradientFill(gradient);
            g.setOpacity(0.85f);
            g.strokePath(outline, juce::PathStrokeType(c.width, juce::PathStrokeType::curved, juce::PathStrokeType::butt), toPicture);
        }
        auto drawn = background.createCopy();
        ASSERT_TRUE(ovlin::graphs::strokePolylineInto(drawn, outline, toPicture, gradient, 0.85f, c.width));

        int stroked = 0, strongly = 0, largest = 0;
        double total = 0.0, totalExpected = 0.0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
            {
                const auto a = expected.getPixelAt(x, y), b = drawn.getPixelAt(x, y), o = background.getPixelAt(x, y);
                const int d = juce::jmax(std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()), std::abs(a.getBlue() - b.getBlue()));
                const int e = juce::jmax(std::abs(a.getRed() - o.getRed()), std::abs(a.getGreen() - o.getGreen()), std::abs(a.getBlue() - o.getBlue()));
                stroked += e > 0 ? 1 : 0;
                strongly += d > 40 ? 1 : 0;
                largest = juce::jmax(largest, d);
                total += d;
                totalExpected += e;
            }
        std::printf("%d x %d: %d stroked, %d differ by more than 40, largest %d, mean difference %.2f of mean ink %.2f\n", c.w, c.h, stroked, strongly, largest,
                    total / stroked, totalExpected / stroked);
        ASSERT_GT(stroked, c.w);
        // Where JUCE's area coverage and the distance-based coverage part: along the slopes by a
        // few levels, and at the sharpest spike tips by more.
        EXPECT_LT(strongly, stroked / 50) << c.w << " x " << c.h;
        EXPECT_LT(total, 0.1 * totalExpected) << c.w << " x " << c.h;
    }
}

TEST(GraphSupport, PolylineStrokeRefusesCurvesAndGradientsAcrossY)
{
    juce::Image picture(juce::Image::ARGB, 60, 40, true);
    juce::Path curved;
    curved.startNewSubPath(0.0f, 0.0f);
    curved.quadraticTo(30.0f, 40.0f, 60.0f, 0.0f);
    EXPECT_FALSE(ovlin::graphs::strokePolylineInto(picture, curved, {}, alongX(60.0f), 1.0f, 1.2f));
    juce::Path line;
    line.startNewSubPath(0.0f, 20.0f);
    line.lineTo(60.0f, 10.0f);
    const juce::ColourGradient downwards(juce::Colours::red, 0.0f, 0.0f, juce::Colours::blue, 0.0f, 40.0f, false);
    EXPECT_FALSE(ovlin::graphs::strokePolylineInto(picture, line, {}, downwards, 1.0f, 1.2f));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ(picture.getPixelAt(x, y).getAlpha(), 0);
    EXPECT_TRUE(ovlin::graphs::strokePolylineInto(picture, line, {}, alongX(60.0f), 1.0f, 1.2f));
    int strongest = 0;
    for (int y = 0; y < 40; ++y)
        strongest = juce::jmax(strongest, (int) picture.getPixelAt(30, y).getAlpha());
    EXPECT_GT(strongest, 150);
}

TEST(GraphSupport, AlphaMultiplyMatchesJucesImageOpExactly)
{
    // Odd widths end in the one-pixel loop; factors from clearing to keeping.
    for (int w : {1, 5, 67})
        for (float factor : {0.0f, 0.1f, 0.5f, 0.87f, 0.98f, 1.0f})
        {
            SCOPED_TRACE(juce::String(w) + " " + juce::String(factor));
            auto expected = randomImage(w, 7, w + 3), actual = expected.createCopy();
            expected.multiplyAllAlphas(factor);
            ovlin::graphs::multiplyAlpha(actual, factor);
            int differing = 0;
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < w; ++x)
                    differing += expected.getPixelAt(x, y).getARGB() != actual.getPixelAt(x, y).getARGB() ? 1 : 0;
            EXPECT_EQ(differing, 0);
        }
}

TEST(GraphSupport, FadeAndDriftEqualsFadingThenMovingTheImage)
{
    struct Case
    {
        int w, h, d;
        float factor;
    };
    // Odd widths reach the one-pixel loops; a drift of none, one pixel and several.
    const Case cases[] = {{67, 31, 1, 0.87f}, {5, 9, 3, 0.5f}, {386, 200, 1, 0.98f}, {41, 40, 0, 0.9f}, {16, 16, 15, 0.3f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.w) + " x " + juce::String(c.h) + " d " + juce::String(c.d));
        const auto original = randomImage(c.w, c.h, c.w + c.d);
        auto expected = original.createCopy(), inPlace = original.createCopy();
        expected.multiplyAllAlphas(c.factor);
        if (c.d > 0)
            expected.moveImageSection(c.d, -c.d, 0, 0, c.w, c.h);
        // In place, and from the picture into another image holding something else.
        ovlin::graphs::fadeAndDrift(inPlace, c.factor, c.d);
        auto into = randomImage(c.w, c.h, 99);
        ovlin::graphs::fadeAndDrift(original, into, c.factor, c.d);
        int differing = 0, differingInto = 0, sourceChanged = 0;
        const auto pristine = randomImage(c.w, c.h, c.w + c.d);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
            {
                differing += expected.getPixelAt(x, y).getARGB() != inPlace.getPixelAt(x, y).getARGB() ? 1 : 0;
                differingInto += expected.getPixelAt(x, y).getARGB() != into.getPixelAt(x, y).getARGB() ? 1 : 0;
                sourceChanged += pristine.getPixelAt(x, y) != original.getPixelAt(x, y) ? 1 : 0;
            }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(differingInto, 0);
        EXPECT_EQ(sourceChanged, 0);
    }
}

namespace
{
// The points of the outline's last sub-path (the one with an area).
std::vector<juce::Point<float>> lastSubPathPoints(const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    juce::Path::Iterator it(path);
    while (it.next())
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            points.clear();
        points.push_back({it.x1, it.y1});
    }
    return points;
}
} // namespace

TEST(GraphSupport, FillBelowThePolylineLooksLikeJucesFillOfTheOutline)
{
    struct Case
    {
        int w, h, points;
        float opacity;
    };
    // The editor's render image, a large one, a small odd one; the glow's faint opacity and full.
    const Case cases[] = {{386, 200, 386, 0.075f}, {640, 360, 512, 1.0f}, {37, 23, 128, 1.0f}};
    int seed = 11;
    for (const auto& c : cases)
    {
        juce::Image background(juce::Image::ARGB, c.w, c.h, false);
        background.clear(background.getBounds(), juce::Colour(0x80102030));
        const auto outline = jaggedOutline((float) c.w, (float) c.h, c.points, seed++);
        const auto gradient = alongX((float) c.w);

        auto expected = background.createCopy();
        {
            juce::Graphics g(expected);
            g.setGradientFill(gradient);
            g.setOpacity(c.opacity);
            g.fillPath(outline);
        }
        auto drawn = background.createCopy();
        ASSERT_TRUE(ovlin::graphs::fillBelowPolylineInto(drawn, lastSubPathPoints(outline), gradient, c.opacity));

        int filled = 0, differing = 0, strongly = 0;
        double total = 0.0, totalExpected = 0.0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
            {
                const auto a = expected.getPixelAt(x, y), b = drawn.getPixelAt(x, y), o = background.getPixelAt(x, y);
                const int d = juce::jmax(std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()), std::abs(a.getBlue() - b.getBlue()),
                                         std::abs(a.getAlpha() - b.getAlpha()));
                const int e = juce::jmax(std::abs(a.getRed() - o.getRed()), std::abs(a.getGreen() - o.getGreen()), std::abs(a.getBlue() - o.getBlue()),
                                         std::abs(a.getAlpha() - o.getAlpha()));
                filled += e > 0 ? 1 : 0;
                differing += d > 2 ? 1 : 0;
                strongly += d > 40 ? 1 : 0;
                total += d;
                totalExpected += e;
            }
        std::printf("%d x %d: %d filled, %d differ by more than 2, %d by more than 40, mean difference %.3f of mean ink %.2f\n", c.w, c.h, filled,
                    differing, strongly, total / filled, totalExpected / filled);
        ASSERT_GT(filled, c.w * c.h / 4) << c.w << " x " << c.h;
        // Inside, pixel for pixel the same; along the line JUCE's edge table and the exact area
        // below each piece of the line part by a level or two.
        EXPECT_LT(differing, filled / 20) << c.w << " x " << c.h;
        EXPECT_LT(strongly, filled / 100) << c.w << " x " << c.h;
        EXPECT_LT(total, 0.05 * totalExpected) << c.w << " x " << c.h;
    }
}

TEST(GraphSupport, FillBelowThePolylineRefusesWhatItCannotDrawAndDrawsNothing)
{
    juce::Image picture(juce::Image::ARGB, 60, 40, true);
    const std::vector<juce::Point<float>> backwards{{0.0f, 40.0f}, {30.0f, 10.0f}, {20.0f, 12.0f}, {60.0f, 40.0f}};
    const std::vector<juce::Point<float>> notFinite{{0.0f, 40.0f}, {30.0f, std::numeric_limits<float>::quiet_NaN()}, {60.0f, 40.0f}};
    const std::vector<juce::Point<float>> good{{0.0f, 40.0f}, {0.0f, 10.0f}, {60.0f, 20.0f}, {60.0f, 40.0f}};
    const juce::ColourGradient downwards(juce::Colours::red, 0.0f, 0.0f, juce::Colours::blue, 0.0f, 40.0f, false);
    juce::Image rgb(juce::Image::RGB, 60, 40, true);
    EXPECT_FALSE(ovlin::graphs::fillBelowPolylineInto(picture, backwards, alongX(60.0f), 1.0f));
    EXPECT_FALSE(ovlin::graphs::fillBelowPolylineInto(picture, notFinite, alongX(60.0f), 1.0f));
    EXPECT_FALSE(ovlin::graphs::fillBelowPolylineInto(picture, good, downwards, 1.0f));
    EXPECT_FALSE(ovlin::graphs::fillBelowPolylineInto(rgb, good, alongX(60.0f), 1.0f));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ(picture.getPixelAt(x, y).getAlpha(), 0);
    // One point, or none, has no area.
    EXPECT_TRUE(ovlin::graphs::fillBelowPolylineInto(picture, {{10.0f, 5.0f}}, alongX(60.0f), 1.0f));
    EXPECT_TRUE(ovlin::graphs::fillBelowPolylineInto(picture, good, alongX(60.0f), 1.0f));
    EXPECT_GT(picture.getPixelAt(30, 39).getAlpha(), 0);
    EXPECT_EQ(picture.getPixelAt(30, 5).getAlpha(), 0);
}

// A frequency label keeps to the graph: right of its line while its text fits there, left of it
// at the right edge, and always as wide as its text.
TEST(FrequencyLabelBox, StaysInsideTheGraphBesideItsLine)
{
    const juce::Font font(12.0f);
    struct Case
    {
        float line, graphWidth;
        const char* label;
        bool leftOfLine;
    };
    // 744.4 in 772 and 390.5 in 404: where the product's graph puts 15 kHz at its default size and
    // at half of it.
    const Case cases[] = {{744.4f, 772.0f, "15k", false}, {760.0f, 772.0f, "15k", true}, {390.5f, 404.0f, "15k", true}, {367.7f, 404.0f, "10k", false}, {100.0f, 772.0f, "200", false}, {740.0f, 800.0f, "15k", false}, {5.0f, 404.0f, "50", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.label) + " at " + juce::String(c.line) + " in " + juce::String(c.graphWidth));
        const auto box = ovlin::graphs::frequencyLabelBox(c.line, c.label, font, c.graphWidth, 400.0f);
        EXPECT_TRUE(juce::Rectangle<float>(c.graphWidth, 400.0f).contains(box)) << box.toString();
        EXPECT_LE(font.getStringWidthFloat(c.label), box.getWidth());
        EXPECT_EQ(box.getRight() <= c.line, c.leftOfLine);
        EXPECT_TRUE(box.getX() >= c.line || box.getRight() <= c.line) << "across its line";
        EXPECT_FLOAT_EQ(box.getBottom(), 398.0f);
    }
}
