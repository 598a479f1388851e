#pragma once

// Where a graph's picture has its ink: the pixels that differ from a known background. The graph
// picture tests use them to check that a trace, a spectrum or a sweep lands where the signal
// puts it, on top of the generic checks in common/PictureChecks.h.

#include "common/PictureChecks.h"

#include <cmath>
#include <vector>

namespace ovlin::test::pictures
{
// Per column of the area, how many pixels differ from `background` by more than `tolerance`.
inline std::vector<int> inkPerColumn(const juce::Image& image, juce::Rectangle<int> area, juce::Colour background, int tolerance = 40)
{
    area = area.getIntersection(image.getBounds());
    std::vector<int> columns((size_t) juce::jmax(0, area.getWidth()), 0);
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (channelDistance(data.getPixelColour(x, y), background) > tolerance)
                ++columns[(size_t) (x - area.getX())];
    return columns;
}

// Per column of the area, the summed channel distance of its pixels from `background`: where the
// picture is brightest against it.
inline std::vector<double> weightPerColumn(const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    area = area.getIntersection(image.getBounds());
    std::vector<double> columns((size_t) juce::jmax(0, area.getWidth()), 0.0);
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            columns[(size_t) (x - area.getX())] += channelDistance(data.getPixelColour(x, y), background);
    return columns;
}

template <typename T>
int indexOfLargest(const std::vector<T>& v)
{
    return v.empty() ? -1 : (int) (std::max_element(v.begin(), v.end()) - v.begin());
}

// Mean and spread (standard deviation) of the ink's positions, with their count.
struct InkSpread
{
    int count = 0;
    juce::Point<double> mean, deviation;
    double covariance = 0.0;

    // How thin the ink's figure is: the spread across its main direction over the spread along it
    // (0 for ink on one straight line, 1 for a round or square blot).
    double thinness() const
    {
        const double a = deviation.x * deviation.x, d = deviation.y * deviation.y, b = covariance;
        const double mid = (a + d) / 2.0, half = std::sqrt(juce::jmax(0.0, (a - d) * (a - d) / 4.0 + b * b));
        const double major = mid + half, minor = juce::jmax(0.0, mid - half);
        return major > 0.0 ? std::sqrt(minor / major) : 0.0;
    }
};

inline InkSpread inkSpread(const juce::Image& image, juce::Rectangle<int> area, juce::Colour background, int tolerance = 40)
{
    area = area.getIntersection(image.getBounds());
    InkSpread s;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (channelDistance(data.getPixelColour(x, y), background) > tolerance)
            {
                ++s.count;
                sx += x;
                sy += y;
                sxx += (double) x * x;
                syy += (double) y * y;
                sxy += (double) x * y;
            }
    if (s.count > 0)
    {
        s.mean = {sx / s.count, sy / s.count};
        s.covariance = sxy / s.count - s.mean.x * s.mean.y;
        s.deviation = {std::sqrt(juce::jmax(0.0, sxx / s.count - s.mean.x * s.mean.x)), std::sqrt(juce::jmax(0.0, syy / s.count - s.mean.y * s.mean.y))};
    }
    return s;
}

// Pixels at which two pictures of one size differ by more than `tolerance` in a channel.
inline int differingPixels(const juce::Image& a, const juce::Image& b, int tolerance = 8)
{
    if (a.getBounds() != b.getBounds())
        return a.getWidth() * a.getHeight();
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly), db(b, juce::Image::BitmapData::readOnly);
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += channelDistance(da.getPixelColour(x, y), db.getPixelColour(x, y)) > tolerance ? 1 : 0;
    return n;
}
} // namespace ovlin::test::pictures
