/*
 * Draws the same pictures through WindowRenderer and through JUCE's software renderer and demands
 * equal pixels. Each comparison starts from two separate copies of one backdrop, so a difference
 * can come only from the drawing. Equal pixels do not tell which path drew them, so some tests
 * also read the renderer's count of row-blended images. The row functions, the kept runs and the
 * pass that adds light are held to the same standard, and the last two must return false when they
 * leave the drawing to the caller.
 */
#include "ui/look/LookTestSupport.h"
#include "ui/look/PixelRows.h"
#include "ui/look/WindowRenderer.h"

#include <gtest/gtest.h>

namespace
{
using ovlin::test::samePixels;

// A picture with every kind of pixel: opaque, clear, and partly covered (premultiplied).
juce::Image mixedPicture(int w, int h, int seed)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    // The fixed seed makes the picture repeatable: two calls with the same size and seed give
    // equal pixels, which the tests rely on when they build a backdrop a second time.
    juce::Random random(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // Kind 0 is opaque and kind 1 clear; kinds 2 and 3 both take a random alpha, so about
            // half of the scattered pixels are partly covered.
            const int kind = random.nextInt(4);
            const auto alpha = (juce::uint8) (kind == 0 ? 255 : kind == 1 ? 0 : random.nextInt(256));
            const auto colour = juce::Colour((juce::uint8) random.nextInt(256), (juce::uint8) random.nextInt(256), (juce::uint8) random.nextInt(256), alpha);
            image.setPixelAt(x, y, colour);
        }
    // Long opaque and clear runs, as a picture's middle and a faded edge have.
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x)
            image.setPixelAt(x, y, juce::Colour(0xff203040u + (juce::uint32) x));
    // The opaque run fills the top left quarter and the clear one the bottom right; the other two
    // quarters keep the random mix. With odd sizes the clear part is the larger: at width 1 and
    // height 9 the opaque part is empty and rows 4 to 8 are clear, which leaves rows 0 to 3
    // random.
    for (int y = h / 2; y < h; ++y)
        for (int x = w / 2; x < w; ++x)
            image.setPixelAt(x, y, juce::Colours::transparentBlack);
    return image;
}

juce::Image backdrop(juce::Image::PixelFormat format, int w, int h)
{
    // The seed is the same for every backdrop, so a fresh one can stand for the state before
    // drawing.
    auto image = mixedPicture(w, h, 99).convertedToFormat(format);
    return image;
}

} // namespace

TEST(PixelRows, BlendRowEqualsThePixelBlendForEveryKindOfPixel)
{
    // Widths that end in each of the eight-, four- and one-pixel loops.
    for (int w : {1, 3, 4, 7, 8, 13, 67, 71})
    {
        // The widths split as 13 = 8 + 4 + 1 and 71 = 8 * 8 + 4 + 3, while 3 reaches only the
        // one-pixel loop and 8 leaves nothing over.
        SCOPED_TRACE(w);
        const auto src = mixedPicture(w, 9, 3 + w);
        // A juce::Image is a handle to shared pixels, so a plain assignment would make both names
        // draw into one picture and the comparison would always succeed. createCopy gives the
        // second its own pixels.
        auto expected = backdrop(juce::Image::ARGB, w, 9), actual = expected.createCopy();
        const juce::Image::BitmapData s(src, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData e(expected, juce::Image::BitmapData::readWrite), a(actual, juce::Image::BitmapData::readWrite);
        for (int y = 0; y < 9; ++y)
        {
            auto* in = reinterpret_cast<const juce::PixelARGB*>(s.getLinePointer(y));
            // The reference result comes from JUCE's own blend, one pixel at a time. The casts
            // hold because all these images are ARGB, with four bytes to a pixel.
            auto* one = reinterpret_cast<juce::PixelARGB*>(e.getLinePointer(y));
            for (int x = 0; x < w; ++x)
                one[x].blend(in[x]);
            ovlin::look::blendRow(reinterpret_cast<juce::PixelARGB*>(a.getLinePointer(y)), in, w);
        }
        EXPECT_TRUE(samePixels(expected, actual));

        // Composed into a third picture (holding other pixels before), the same pixels, and the
        // picture below is left as it was.
        const auto below = backdrop(juce::Image::ARGB, w, 9);
        auto composed = mixedPicture(w, 9, 77);
        {
            const juce::Image::BitmapData b(below, juce::Image::BitmapData::readOnly);
            juce::Image::BitmapData c(composed, juce::Image::BitmapData::readWrite);
            // The arguments are the target row, the row below and the row on top. The row below
            // equals what the expected picture held before its blend, so that result can be
            // checked against again here.
            for (int y = 0; y < 9; ++y)
                ovlin::look::composeRow(reinterpret_cast<juce::PixelARGB*>(c.getLinePointer(y)), reinterpret_cast<const juce::PixelARGB*>(b.getLinePointer(y)),
                                        reinterpret_cast<const juce::PixelARGB*>(s.getLinePointer(y)), w);
        }
        EXPECT_TRUE(samePixels(expected, composed));
        EXPECT_TRUE(samePixels(below, backdrop(juce::Image::ARGB, w, 9)));
    }
}

// Every case draws the same picture through JUCE's renderer and through ours onto the same
// backdrop: the pixels must agree, and the row blend must be used exactly where it may.
TEST(WindowRenderer, DrawsPicturesAsJucesRendererDoes)
{
    // The field byRows says whether the row blend should be taken. In these cases it is true only
    // for a whole-pixel move at full opacity onto an ARGB target.
    struct Case
    {
        const char* name;
        juce::Image::PixelFormat target;
        juce::RectangleList<int> clip;
        juce::AffineTransform transform;
        float opacity;
        bool byRows;
    };
    // The two parts are disjoint, with a gap from x = 40 to 55, so one picture row can be cut into
    // separate pieces by the clip.
    juce::RectangleList<int> twoParts(juce::Rectangle<int>(0, 0, 40, 30));
    twoParts.add({55, 20, 30, 40});
    const Case cases[] = {
        {"whole window, whole-pixel move", juce::Image::ARGB, juce::RectangleList<int>({0, 0, 120, 80}), juce::AffineTransform::translation(7.0f, 5.0f), 1.0f, true},
        {"two clip rectangles", juce::Image::ARGB, twoParts, juce::AffineTransform::translation(3.0f, 2.0f), 1.0f, true},
        {"picture partly outside", juce::Image::ARGB, juce::RectangleList<int>({0, 0, 120, 80}), juce::AffineTransform::translation(-20.0f, 50.0f), 1.0f, true},
        {"clip outside the picture", juce::Image::ARGB, juce::RectangleList<int>({100, 70, 20, 10}), juce::AffineTransform::translation(0.0f, 0.0f), 1.0f, true},
        {"fractional move stays JUCE's", juce::Image::ARGB, juce::RectangleList<int>({0, 0, 120, 80}), juce::AffineTransform::translation(7.5f, 5.25f), 1.0f, false},
        {"scaled stays JUCE's", juce::Image::ARGB, juce::RectangleList<int>({0, 0, 120, 80}), juce::AffineTransform::scale(1.5f), 1.0f, false},
        {"half opacity stays JUCE's", juce::Image::ARGB, juce::RectangleList<int>({0, 0, 120, 80}), juce::AffineTransform::translation(7.0f, 5.0f), 0.5f, false},
        {"RGB window stays JUCE's", juce::Image::RGB, juce::RectangleList<int>({0, 0, 120, 80}), juce::AffineTransform::translation(7.0f, 5.0f), 1.0f, false},
    };
    // At 90 by 60 the picture fits inside the window when moved by (7, 5). Moved by (-20, 50) it
    // covers x from -20 to 70 and y from 50 to 110, so its left and bottom parts must be cut off.
    const auto picture = mixedPicture(90, 60, 5);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto expected = backdrop(c.target, 120, 80), actual = expected.createCopy();
        {
            juce::LowLevelGraphicsSoftwareRenderer juceContext(expected, {}, c.clip);
            juceContext.setOpacity(c.opacity);
            juceContext.drawImage(picture, c.transform);
        }
        int rowBlended = 0;
        {
            WindowRenderer ours(actual, {}, c.clip);
            ours.setOpacity(c.opacity);
            ours.drawImage(picture, c.transform);
            rowBlended = ours.getRowBlendedImages();
        }
        EXPECT_TRUE(samePixels(expected, actual));
        // The count is one for each picture, not one for each clip rectangle. It is also one when
        // the clip misses the picture and no pixel changes: the picture ends at (90, 60) and that
        // clip starts at (100, 70).
        EXPECT_EQ(rowBlended, c.byRows ? 1 : 0);
    }
}

TEST(WindowRenderer, ComponentPaintsThroughTheWindowContextMatchJuces)
{
    // A clip made by a component paint (an origin, an excluded child, a nested state) and an
    // anti-aliased clip, which is no set of rectangles and stays JUCE's.
    const auto picture = mixedPicture(70, 50, 8);
    for (bool roundClip : {false, true})
    {
        SCOPED_TRACE(roundClip ? "anti-aliased clip" : "rectangles");
        auto expected = backdrop(juce::Image::ARGB, 120, 80), actual = expected.createCopy();
        // The lambda takes the base class, so both renderers receive exactly the same calls.
        auto paint = [&](juce::LowLevelGraphicsContext& context)
        {
            juce::Graphics g(context);
            // The origins add up: (2, 1) from the context and (10, 6) here put the picture at (16,
            // 10) in the window. The excluded area then starts at (32, 27), well inside the
            // picture, so rows are split around it.
            g.setOrigin({10, 6});
            g.excludeClipRegion({20, 20, 15, 10});
            if (roundClip)
            {
                juce::Path p;
                // The fractional size gives the ellipse partly covered edge pixels, which no list
                // of rectangles can express.
                p.addEllipse(0.0f, 0.0f, 60.3f, 41.7f);
                g.reduceClipRegion(p);
            }
            g.drawImageAt(picture, 4, 3);
        };
        {
            juce::LowLevelGraphicsSoftwareRenderer juceContext(expected, {2, 1}, juce::RectangleList<int>({0, 0, 120, 80}));
            paint(juceContext);
        }
        {
            WindowRenderer ours(actual, {2, 1}, juce::RectangleList<int>({0, 0, 120, 80}));
            paint(ours);
            EXPECT_EQ(ours.getRowBlendedImages(), roundClip ? 0 : 1);
        }
        EXPECT_TRUE(samePixels(expected, actual));
    }
}

TEST(WindowRenderer, KeptRunsDrawAsTheirPictureDoes)
{
    // A sparse picture (lines and a patch of every kind of pixel) drawn as its runs and as itself.
    juce::Image sparse(juce::Image::ARGB, 90, 60, true);
    {
        // The Graphics object ends with this block, so the drawing is finished before the runs are
        // taken.
        juce::Graphics g(sparse);
        g.setColour(juce::Colours::white.withAlpha(0.1f));
        g.drawVerticalLine(10, 0.0f, 60.0f);
        g.drawHorizontalLine(33, 0.0f, 90.0f);
        g.drawImageAt(mixedPicture(20, 12, 4), 50, 5);
    }
    ovlin::look::PixelRuns runs;
    runs.takeFrom(sparse);
    // The lines and the patch cover at most 60 + 90 - 1 + 240 = 389 pixels, far below the limit of
    // 1350. Runs that kept the clear pixels as well would hold 5400.
    EXPECT_LT(runs.pixels.size(), (size_t) (90 * 60) / 4);

    juce::RectangleList<int> twoParts(juce::Rectangle<int>(0, 0, 40, 30));
    twoParts.add({55, 20, 30, 40});
    for (const auto& clip : {juce::RectangleList<int>({0, 0, 120, 80}), twoParts})
        for (const auto at : {juce::Point<int>(7, 5), juce::Point<int>(-20, 50)})
        {
            SCOPED_TRACE(at.toString());
            auto expected = backdrop(juce::Image::ARGB, 120, 80), actual = expected.createCopy();
            {
                juce::LowLevelGraphicsSoftwareRenderer juceContext(expected, {}, clip);
                juceContext.drawImage(sparse, juce::AffineTransform::translation(at.toFloat()));
            }
            {
                WindowRenderer ours(actual, {}, clip);
                // At (-20, 50) the vertical line lands at x = -10 and the horizontal one at y =
                // 83, both outside the window, while the patch lands at (30, 55). Whole runs must
                // be skipped there without losing the others.
                EXPECT_TRUE(ours.drawRuns(runs, at.x, at.y));
            }
            EXPECT_TRUE(samePixels(expected, actual));
        }

    // At half opacity the runs are not drawn (the caller draws the picture).
    auto untouched = backdrop(juce::Image::ARGB, 120, 80), copy = untouched.createCopy();
    WindowRenderer ours(copy, {}, juce::RectangleList<int>({0, 0, 120, 80}));
    ours.setOpacity(0.5f);
    EXPECT_FALSE(ours.drawRuns(runs, 0, 0));
    EXPECT_TRUE(samePixels(untouched, copy));
}

// A picture drawn with the frame's light over parts of it, in one pass: the same pixels as JUCE
// drawing the picture and then the light clipped to those parts of the picture.
TEST(WindowRenderer, PictureWithLightEqualsThePictureThenTheLightInItsParts)
{
    struct Case
    {
        const char* name;
        juce::RectangleList<int> clip;
        juce::Point<int> origin; // the context's origin in the window
        juce::AffineTransform transform;
        juce::RectangleList<int> parts;
        // The light's pixel that falls on the context's origin. With (3, 4) the context point (10,
        // 8) shows the light's pixel (13, 12), which is why the reference drawing moves the light
        // by the negated value.
        juce::Point<int> lightOrigin;
    };
    juce::RectangleList<int> twoParts(juce::Rectangle<int>(0, 0, 40, 30));
    twoParts.add({55, 20, 30, 40});
    juce::RectangleList<int> lightTwo(juce::Rectangle<int>(5, 5, 30, 20));
    lightTwo.add({20, 30, 60, 10});
    // In the moved case the light image ends at (100 - 40, 70 - 30) = (60, 40) in context
    // coordinates while the picture reaches (88, 61). The parts cover all of it, so the pass must
    // stop reading the light at its edge.
    const Case cases[] = {
        {"one part, whole window", juce::RectangleList<int>({0, 0, 120, 80}), {}, juce::AffineTransform::translation(7.0f, 5.0f), juce::RectangleList<int>({10, 8, 60, 40}), {3, 4}},
        {"two parts, two clip rectangles", twoParts, {}, juce::AffineTransform::translation(3.0f, 2.0f), lightTwo, {0, 0}},
        {"moved context, light partly beyond its image", juce::RectangleList<int>({0, 0, 120, 80}), {6, 9}, juce::AffineTransform::translation(-2.0f, 1.0f),
         juce::RectangleList<int>({-10, -10, 200, 200}), {40, 30}},
        {"no parts", juce::RectangleList<int>({0, 0, 120, 80}), {}, juce::AffineTransform::translation(1.0f, 1.0f), juce::RectangleList<int>(), {0, 0}},
    };
    const auto picture = mixedPicture(90, 60, 8), light = mixedPicture(100, 70, 9);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto expected = backdrop(juce::Image::ARGB, 120, 80), actual = expected.createCopy();
        {
            juce::LowLevelGraphicsSoftwareRenderer juceContext(expected, c.origin, c.clip);
            juceContext.drawImage(picture, c.transform);
            juceContext.saveState();
            // Only where the picture lands.
            juce::RectangleList<int> within(c.parts);
            // The parts are in the context's coordinates, so the picture's rectangle is moved by
            // the same translation before they are cut to it. Without this the reference would
            // also light the backdrop beside the picture.
            within.clipTo(juce::Rectangle<int>(picture.getWidth(), picture.getHeight()) + juce::Point<int>((int) c.transform.getTranslationX(), (int) c.transform.getTranslationY()));
            juceContext.clipToRectangleList(within);
            juceContext.drawImage(light, juce::AffineTransform::translation((float) -c.lightOrigin.x, (float) -c.lightOrigin.y));
            juceContext.restoreState();
        }
        WindowRenderer ours(actual, c.origin, c.clip);
        // True is expected even with no parts: the picture must then be drawn alone.
        ASSERT_TRUE(ours.drawImageWithLight(picture, c.transform, light, c.lightOrigin, c.parts));
        EXPECT_TRUE(samePixels(expected, actual));
    }
    // A scaled picture is left to the caller.
    auto target = backdrop(juce::Image::ARGB, 120, 80);
    WindowRenderer ours(target, {}, juce::RectangleList<int>({0, 0, 120, 80}));
    EXPECT_FALSE(ours.drawImageWithLight(picture, juce::AffineTransform::scale(1.5f), light, {}, juce::RectangleList<int>({0, 0, 10, 10})));
}
