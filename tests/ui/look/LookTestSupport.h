#pragma once

#include "ui/look/StyleSheet.h"

#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <vector>

namespace ovlin::test
{
// A look installed as the framework's default, as the shared object installs it in the program.
class LookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        look = std::make_unique<StyleSheet>();
        juce::LookAndFeel::setDefaultLookAndFeel(look.get());
    }

    void TearDown() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        look.reset();
    }

    std::unique_ptr<StyleSheet> look;
};

// A transparent image with a margin around the painted area, so a drawing that strays outside
// its bounds leaves marks in the margin.
class Canvas
{
public:
    static constexpr int margin = 8;

    Canvas(int width, int height)
        : w(width), h(height), image(juce::Image::ARGB, width + 2 * margin, height + 2 * margin, true)
    {
    }

    void paint(const std::function<void(juce::Graphics&)>& drawing)
    {
        juce::Graphics g(image);
        g.setOrigin(margin, margin);
        drawing(g);
    }

    // Pixel of the painted area, in its own coordinates.
    juce::Colour at(int x, int y) const { return image.getPixelAt(x + margin, y + margin); }

    int countInside() const
    {
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                n += at(x, y).getAlpha() > 0 ? 1 : 0;
        return n;
    }

    // Marks further than `slack` pixels outside the bounds. A stroke centred exactly on an edge
    // bleeds half a pixel, which a component's clip trims; slack 1 allows for that.
    int countOutside(int slack = 1) const
    {
        int n = 0;
        for (int y = -margin; y < h + margin; ++y)
            for (int x = -margin; x < w + margin; ++x)
            {
                const bool inside = x >= -slack && x < w + slack && y >= -slack && y < h + slack;
                if (!inside && at(x, y).getAlpha() > 0)
                    ++n;
            }
        return n;
    }

    bool samePixels(const Canvas& other) const
    {
        if (image.getWidth() != other.image.getWidth() || image.getHeight() != other.image.getHeight())
            return false;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt(x, y) != other.image.getPixelAt(x, y))
                    return false;
        return true;
    }

    const int w, h;
    juce::Image image;
};

// Channel-wise comparison; painted pixels are stored premultiplied, which costs a little precision.
inline ::testing::AssertionResult coloursNear(juce::Colour actual, juce::Colour expected, int tolerance)
{
    const int diffs[] = {actual.getRed() - expected.getRed(), actual.getGreen() - expected.getGreen(),
                         actual.getBlue() - expected.getBlue(), actual.getAlpha() - expected.getAlpha()};
    for (int d : diffs)
        if (std::abs(d) > tolerance)
            return ::testing::AssertionFailure() << "got " << actual.toString() << ", expected " << expected.toString();
    return ::testing::AssertionSuccess();
}

// The folder beside the test binary where the picture tests leave their sheets for a person to view.
inline juce::File picturesFolder()
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory().getChildFile("look-pictures");
}

// Writes the image as a PNG through a temporary file, so a sheet on disk is never half written.
inline bool writePng(const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    juce::TemporaryFile temp(file);
    {
        juce::FileOutputStream out(temp.getFile());
        if (!out.openedOk() || !juce::PNGImageFormat().writeImageToStream(image, out))
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}
// One captioned picture of a sheet.
struct SheetShot
{
    juce::String caption;
    juce::Image image;
};

// A picture sheet: `columns` pictures to a row, each under its caption, every column as wide as
// the widest picture and each row as high as its highest.
inline juce::Image composeSheet(const std::vector<SheetShot>& shots, int columns, int gap, int captionHeight, float fontHeight)
{
    int cellW = 0;
    std::vector<int> rowHeights((shots.size() + (size_t) columns - 1) / (size_t) columns, 0);
    for (size_t i = 0; i < shots.size(); ++i)
    {
        cellW = juce::jmax(cellW, shots[i].image.getWidth());
        rowHeights[i / (size_t) columns] = juce::jmax(rowHeights[i / (size_t) columns], shots[i].image.getHeight());
    }
    int height = gap;
    for (auto h : rowHeights)
        height += h + captionHeight + gap;
    juce::Image sheet(juce::Image::RGB, columns * (cellW + gap) + gap, height, true);
    juce::Graphics g(sheet);
    g.fillAll(juce::Colour(0xff303030));
    int y = gap;
    for (size_t row = 0; row < rowHeights.size(); ++row)
    {
        for (size_t k = 0; k < (size_t) columns && row * (size_t) columns + k < shots.size(); ++k)
        {
            const auto& shot = shots[row * (size_t) columns + k];
            const int x = gap + (int) k * (cellW + gap);
            g.setColour(juce::Colours::white);
            g.setFont(fontHeight);
            g.drawText(shot.caption, x, y, cellW, captionHeight, juce::Justification::centredLeft);
            g.drawImageAt(shot.image, x, y + captionHeight);
        }
        y += rowHeights[row] + captionHeight + gap;
    }
    return sheet;
}
// Whether two pictures have the same size and every pixel the same.
inline bool samePixels(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y).getARGB() != b.getPixelAt(x, y).getARGB())
                return false;
    return true;
}
// Pixels of `area` that differ between two pictures of the same size: what a drawing step added.
inline int changedPixels(const juce::Image& before, const juce::Image& after, juce::Rectangle<int> area)
{
    area = area.getIntersection(before.getBounds()).getIntersection(after.getBounds());
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += before.getPixelAt(x, y).getARGB() != after.getPixelAt(x, y).getARGB() ? 1 : 0;
    return n;
}

// A caption written into `box` between the two pictures: it left ink in the box, and its text
// fits the box at `font` without being squashed or cut.
inline void expectCaptionDrawn(const juce::Image& before, const juce::Image& after, juce::Rectangle<int> box, const juce::String& text,
                               const juce::Font& font, int minInk = 6)
{
    EXPECT_GE(changedPixels(before, after, box), minInk) << "caption \"" << text << "\" in " << box.toString();
    EXPECT_LE(font.getStringWidthFloat(text), (float) box.getWidth() + 1.0f) << "caption \"" << text << "\" is wider than its " << box.getWidth() << " px box";
}

// The colour the look's button face has in its second pixel row, over `background`: the face
// colour with the hue turn of the button's place, at the 45 % cover of the face and where its
// downward fade is at that row.
inline juce::Colour buttonFaceTopColour(juce::Colour background, juce::Colour face, const juce::Component& button)
{
    const float fadeLength = (float) juce::jmax(button.getHeight(), button.getWidth() / 2);
    const auto turned = face.withRotatedHue((float) (button.getX() + button.getY()) / 15000.0f);
    return background.overlaidWith(turned.withAlpha(juce::jmin(0.45f, turned.getFloatAlpha()) * (1.0f - 1.5f / fadeLength)));
}
} // namespace ovlin::test
