#pragma once

#include "online/Transport.h"

#include <functional>

namespace ovlin::online
{
// Runs one exchange with the web service under a wall-clock deadline.
//
// JUCE 7.0.5's curl stream waits in select() for up to a second at a time, and aborting it
// (juce::WebInputStream::cancel) does not wake that wait: a caller blocked in the stream would
// return up to a second after its deadline. So `exchange` runs on a thread of its own ("Web
// Exchange") with a cancellation of its own, and the caller's thread waits for it, without the
// message loop (the calls it bounds often block the message thread itself), until it ends,
// `limitMs` pass, or `caller` (when given) is cancelled. In the last two cases the exchange's
// cancellation is cancelled, which aborts its stream, and false is returned at once; the
// exchange's thread finishes by itself shortly after and is waited for by the next exchange or at
// the end of the process. Whatever `exchange` fills in must be shared with it (it may outlive
// the call). Any thread.
bool runWithDeadline(int limitMs, Cancellation* caller, std::function<void(Cancellation&)> exchange);

// The limit an exchange with the nominal time-out `timeoutMs` gets: `timeoutMs`, or what the test
// hook below makes of it.
int deadlineFor(int timeoutMs);

// Tests only: chooses each exchange's deadline from its nominal time-out (null restores the
// nominal). Process-wide; any thread.
void setDeadlinesForTests(std::function<int(int timeoutMs)> choose);
} // namespace ovlin::online
