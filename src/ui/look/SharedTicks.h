#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace ovlin::look
{
// Periodic work of many components from one timer per interval. Each juce::Timer keeps its own
// phase, so twenty knobs ticking every 33 ms would wake the timer thread and the message thread six
// hundred times a second; ticks of one interval share one timer and arrive in one message.
// A Ticks object registers on construction and leaves on destruction (also from inside a tick).
// Message thread only.
class Ticks
{
public:
    Ticks(int intervalMs, std::function<void()> onTick);
    ~Ticks();

    int getIntervalMs() const noexcept { return intervalMs; }
    // How many clients tick at this interval now (tests).
    static int countAt(int intervalMs);

private:
    friend class TickSource;
    const int intervalMs;
    std::function<void()> onTick;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Ticks)
};
} // namespace ovlin::look
