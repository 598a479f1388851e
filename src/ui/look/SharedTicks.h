#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ovlin::look
{
class BlankTickSource;

// Periodic work of many components from one timer per interval. Each juce::Timer keeps its own
// phase, so twenty knobs ticking every 33 ms would wake the timer thread and the message thread six
// hundred times a second; ticks of one interval share one timer and arrive in one message.
//
// A component's ticks (the constructor taking the component) come from the vertical blank of
// the window the component is in while it is in one: the window repaints from that blank anyway,
// so they cost no message of their own. Each tick comes at the first blank at or after its due
// time, and due times stay one interval apart, so the ticks keep their rate and come at most one
// blank late; all ticks of one interval in one window come at the same blank. Without a window
// (before the component is put in one, or once it leaves it) the ticks come from the shared timer
// of their interval.
//
// A Ticks object registers on construction and leaves on destruction (also from inside a tick).
// Message thread only.
class Ticks : private juce::ComponentListener
{
public:
    Ticks(int intervalMs, std::function<void()> onTick);
    // Ticks that follow `owner`'s window. `owner` may be destroyed first: its ticks then come
    // from the timer.
    Ticks(juce::Component& owner, int intervalMs, std::function<void()> onTick);
    ~Ticks() override;

    int getIntervalMs() const noexcept { return intervalMs; }
    // Whether the ticks come from a window's vertical blank now (tests).
    bool isFollowingBlanks() const noexcept { return blankSource != nullptr; }
    // How many clients tick at this interval now, from a timer or a blank (tests).
    static int countAt(int intervalMs);
    // How many shared timers run now (tests): one per interval with a client without a window.
    static int countRunningTimers();

private:
    friend class TickSource;
    friend class BlankTickSource;

    void follow();
    void joinTimer();
    void leave();
    void componentParentHierarchyChanged(juce::Component&) override { follow(); }
    void componentBeingDeleted(juce::Component&) override;

    const int intervalMs;
    std::function<void()> onTick;
    juce::Component* owner = nullptr;
    bool onTimer = false;
    BlankTickSource* blankSource = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Ticks)
};
} // namespace ovlin::look
