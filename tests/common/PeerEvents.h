#pragma once

// What the on-screen tests share to reach components as the windowing system does: mouse events
// sent through the window's peer, and a plain desktop window around the component under test.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace ovlin::test
{
// One mouse event at `local` (in c's coordinates) through c's peer. The current modifiers follow
// the buttons, as JUCE's X11 event handling sets them, so code that reads
// juce::ModifierKeys::getCurrentModifiers() sees the buttons it would see for real.
inline void sendPeerMouse(juce::Component& c, juce::Point<float> local, juce::ModifierKeys mods)
{
    auto* peer = c.getPeer();
    ASSERT_NE(peer, nullptr);
    juce::ModifierKeys::currentModifiers = mods;
    const auto inPeer = peer->getComponent().getLocalPoint(&c, local);
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, inPeer, mods, juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
}

// A plain desktop window showing the component under test at its own size (not owned).
// `bringToFront` also gives the window the focus.
class DesktopTestWindow : public juce::Component
{
public:
    DesktopTestWindow(juce::Component& content, int x, int y, bool bringToFront)
    {
        setSize(content.getWidth(), content.getHeight());
        addAndMakeVisible(content);
        content.setTopLeftPosition(0, 0);
        setTopLeftPosition(x, y);
        setVisible(true);
        addToDesktop(0);
        if (bringToFront)
            toFront(true);
    }
    ~DesktopTestWindow() override { removeAllChildren(); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
};
} // namespace ovlin::test
