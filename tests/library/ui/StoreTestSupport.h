#pragma once

// What the news, advert and updates tests share: the account tests' fixture (loopback service as
// the web service, a private application folder, messages and browser launches recorded) and a
// few helpers to build replies and paint components.

#include "online/ui/AccountTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovlin::test
{
// A JSON array of records, each given as name/value pairs.
inline std::string jsonArray(const std::vector<std::vector<std::pair<juce::String, juce::var>>>& records)
{
    juce::Array<juce::var> items;
    for (const auto& record : records)
    {
        auto* object = new juce::DynamicObject();
        for (const auto& [name, value] : record)
            object->setProperty(name, value);
        items.add(juce::var(object));
    }
    return juce::JSON::toString(juce::var(items), true).toStdString();
}

// Paints the whole component, children included, into a fresh image.
inline juce::Image paintHeadless(juce::Component& c)
{
    juce::Image image(juce::Image::ARGB, juce::jmax(1, c.getWidth()), juce::jmax(1, c.getHeight()), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, true);
    return image;
}

// How many pixels of the image are not transparent.
inline int paintedPixels(const juce::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += image.getPixelAt(x, y).getAlpha() > 0 ? 1 : 0;
    return n;
}

inline juce::String loopbackAddress(const LoopbackService& service, const juce::String& path)
{
    return toJuce(service.base()) + path;
}
} // namespace ovlin::test
