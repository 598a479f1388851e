#pragma once

// What the effect editors' tests share: the program's look and shared object with the interface
// alive, a plain desktop window that shows a component without taking the keyboard focus, the
// shared transport set playing or stopped, and painting a component into an image.

#include "ui/look/kit/KitTestSupport.h"

#include <memory>

namespace ovlin::test
{
class EffectEditorTest : public KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        sharedData().uiAlive = true;
        sharedData().noGraphPainting = false;
        setTransportPlaying(false);
    }

    void TearDown() override
    {
        setTransportPlaying(false);
        pump(20);
        KitTest::TearDown();
    }

    void setTransportPlaying(bool playing)
    {
        juce::AudioPlayHead::PositionInfo position;
        position.setBpm(120.0);
        position.setTimeSignature(juce::AudioPlayHead::TimeSignature{4, 4});
        position.setIsPlaying(playing);
        ASSERT_TRUE(sharedData().getPlayHead().followHost(position));
    }

    // Puts the component on the display as its own window (no focus taken) and lets it settle. The
    // place is away from where the on-screen suites move the display's real pointer while these
    // tests run beside them: a real pointer entering a window would end its synthetic drags.
    static void showOnDesktop(juce::Component& c, juce::Point<int> at = {700, 560})
    {
        c.setTopLeftPosition(at);
        c.setVisible(true);
        c.addToDesktop(0);
        pump(30);
    }

    // The component's own painting (with its children) into an image of its size.
    static juce::Image paintToImage(juce::Component& c)
    {
        juce::Image image(juce::Image::ARGB, juce::jmax(1, c.getWidth()), juce::jmax(1, c.getHeight()), true);
        juce::Graphics g(image);
        c.paintEntireComponent(g, true);
        return image;
    }

    // The component painted on its own, without its children.
    static juce::Image paintAlone(juce::Component& c)
    {
        juce::Image image(juce::Image::ARGB, juce::jmax(1, c.getWidth()), juce::jmax(1, c.getHeight()), true);
        juce::Graphics g(image);
        c.paint(g);
        return image;
    }
};

// Brightness of a pixel (0..1).
inline float brightnessAt(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getPerceivedBrightness();
}
} // namespace ovlin::test
