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

namespace ovlin::test
{
// PNG bytes of a picture w by h in three bands.
inline std::string pngBytes(int w, int h, juce::Colour middle = juce::Colours::lime)
{
    juce::Image image(juce::Image::RGB, w, h, true);
    {
        juce::Graphics g(image);
        g.setGradientFill(juce::ColourGradient(juce::Colours::darkblue, 0.0f, 0.0f, juce::Colours::orange, (float) w, (float) h, false));
        g.fillAll();
        g.setColour(middle);
        g.fillEllipse((float) w * 0.3f, (float) h * 0.2f, (float) w * 0.4f, (float) h * 0.6f);
    }
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    return std::string((const char*) out.getData(), out.getDataSize());
}

// A small, valid PNG whose header then claims `w` by `h` pixels.
inline std::string pngDeclaring(int w, int h)
{
    auto bytes = pngBytes(4, 4);
    const auto put = [&](std::size_t at, int v)
    {
        bytes[at] = (char) ((v >> 24) & 0xff);
        bytes[at + 1] = (char) ((v >> 16) & 0xff);
        bytes[at + 2] = (char) ((v >> 8) & 0xff);
        bytes[at + 3] = (char) (v & 0xff);
    };
    put(16, w);
    put(20, h);
    return bytes;
}
} // namespace ovlin::test
