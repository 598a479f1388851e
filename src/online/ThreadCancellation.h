#pragma once

#include "online/Transport.h"

#include <juce_core/juce_core.h>

namespace ovlin::online
{
// Ties a Cancellation to a worker thread: when the thread is asked to stop, the request it is
// making is abandoned at once, so a synchronous call to a silent service cannot hold the stop.
// Made and destroyed on the thread that owns the worker, while the worker is not running.
class CancelWhenThreadStops : private juce::Thread::Listener
{
public:
    CancelWhenThreadStops(juce::Thread& t, Cancellation& c) : thread(t), cancellation(c) { thread.addListener(this); }
    ~CancelWhenThreadStops() override { thread.removeListener(this); }

private:
    void exitSignalSent() override { cancellation.cancel(); }

    juce::Thread& thread;
    Cancellation& cancellation;

    JUCE_DECLARE_NON_COPYABLE(CancelWhenThreadStops)
};
} // namespace ovlin::online
