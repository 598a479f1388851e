#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// Runs `call` on the message thread and waits for it: at once when the caller is the message
// thread (or there is none). While `caller` (a juce::Thread, or null) waits, its being asked to
// exit cancels the call: it then does not run, and false comes back.
//
// Used instead of a juce::MessageManagerLock held by a worker thread: in JUCE 7.0.5 such a lock
// aborted by its thread's exit signal can return as gained while the message thread is still
// inside the lock object, which then goes with the worker's stack (seen when hosts delete
// instances whose state is being applied).
bool callOnMessageThreadAndWait(const std::function<void()>& call, juce::Thread* caller);
