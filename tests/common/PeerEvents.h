#pragma once

// What the on-screen tests share to reach components as the windowing system does: mouse events
// sent through the window's peer, and a plain desktop window around the component under test.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace ovlin::test
{
// One mouse event at `local` (in c's coordinates) through c's peer. The current modifiers follow
// the buttons, as JUCE's X11 event handling sets them, so code that reads
// juce::ModifierKeys::getCurrentModifiers() sees the buttons it would see for real.
// The time stamp of the last event the tests sent; the next is never earlier.
inline juce::int64& lastPeerEventTime()
{
    static juce::int64 time = 0;
    return time;
}

inline void sendPeerMouseAt(juce::Component& c, juce::Point<float> local, juce::ModifierKeys mods, juce::int64 time)
{
    auto* peer = c.getPeer();
    ASSERT_NE(peer, nullptr);
    juce::ModifierKeys::currentModifiers = mods;
    lastPeerEventTime() = time;
    const auto inPeer = peer->getComponent().getLocalPoint(&c, local);
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, inPeer, mods, juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, time);
}

inline void sendPeerMouse(juce::Component& c, juce::Point<float> local, juce::ModifierKeys mods)
{
    sendPeerMouseAt(c, local, mods, std::max(juce::Time::currentTimeMillis(), lastPeerEventTime()));
}

// A double-click with the given button at `local`. JUCE counts clicks by the events' own time
// stamps (a second press within 400 ms, released within 300 ms), so the events are stamped 1 ms
// apart: a machine busy enough to stall the test between two events still sees a double-click.
inline void sendPeerDoubleClick(juce::Component& c, juce::Point<float> local, juce::ModifierKeys keys = {},
                                int button = juce::ModifierKeys::leftButtonModifier)
{
    const auto up = keys.withoutMouseButtons();
    const auto down = up.withFlags(button);
    const auto start = std::max(juce::Time::currentTimeMillis(), lastPeerEventTime() + 1);
    const juce::ModifierKeys sequence[] = {up, down, up, down, up};
    for (int i = 0; i < 5; ++i)
        sendPeerMouseAt(c, local, sequence[i], start + i);
}

// Every component of type T below `c`, each before those below it.
template <typename T>
juce::Array<T*> descendantsOfType(juce::Component& c)
{
    juce::Array<T*> found;
    for (auto* child : c.getChildren())
    {
        if (auto* t = dynamic_cast<T*>(child))
            found.add(t);
        found.addArray(descendantsOfType<T>(*child));
    }
    return found;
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
