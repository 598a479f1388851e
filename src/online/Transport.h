#pragma once

#include "online/WebServiceAddress.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace ovlin::online
{
// Lets another thread abandon the request a thread is making: cancel() aborts the stream being
// connected or read (juce::WebInputStream::cancel) and every later one, until reset(). A caller
// waiting for an exchange (online/Deadline.h) gives it up within a few milliseconds of cancel().
class Cancellation
{
public:
    void cancel();
    void reset() { cancelled.store(false); }
    bool isCancelled() const noexcept { return cancelled.load(); }

    // The transport registers the stream it works on (null when none).
    void setStream(juce::WebInputStream* stream);
    // JUCE 7.0.5's curl stream reads its handle without a lock in isError and isExhausted while
    // cancel clears it: the transport asks them through these, under the lock cancel holds.
    bool isError(juce::WebInputStream& stream) const;
    bool isExhausted(juce::WebInputStream& stream) const;

private:
    mutable juce::CriticalSection lock;
    juce::WebInputStream* current = nullptr;
    std::atomic<bool> cancelled{false};
};

// One request: the address with its ordered fields and file parts, POST or GET, the connection
// time-out, how many redirects may be followed, and how much of the reply body is kept. The
// connection time-out is also the exchange's wall-clock deadline unless deadlineMs gives another.
struct HttpRequest
{
    juce::URL url;
    bool post = true;
    int connectionTimeoutMs = callTimeoutMs;
    // Calls and uploads follow none: a 307/308 would repeat the body (a password, an e-mail) to
    // whatever host the "Location" names, and a 301/302 would turn the POST into a GET. The 3xx
    // body is then the reply.
    int maxRedirects = 0;
    juce::int64 bodyCap = maxReplyBytes;
    // The whole exchange's limit in ms; 0 takes connectionTimeoutMs.
    int deadlineMs = 0;

    int effectiveDeadlineMs() const { return deadlineMs > 0 ? deadlineMs : connectionTimeoutMs; }
};

struct HttpResult
{
    // False when no connection was made, a redirect was refused, or the body was over its cap.
    bool connected = false;
    // The HTTP status (0 without a connection).
    int status = 0;
    juce::String body;
};

// Sends a call or an upload and reads its whole reply as text. The status is reported, never
// acted on. A body over the cap counts as no connection (empty body); reading stops there, so
// memory stays bounded. So does a body that is not UTF-8 text (or holds a NUL byte). Any thread; blocks its caller for at most the request's deadline
// (connecting, sending and receiving together), or until `cancellation` is cancelled.
//
// JUCE 7.0.5's curl back end rounds the connection time-out up to whole seconds and uses it only
// as a connect limit and a low-speed limit (below 100 bytes/s for that long aborts): a service
// that trickles faster than that would hold the exchange for as long as it trickles. So the
// exchange runs under a deadline (online/Deadline.h); past it, the exchange counts as no
// connection.
HttpResult send(const HttpRequest& request, Cancellation* cancellation = nullptr);

// Opens a stream and follows redirects itself (JUCE's curl back end lets curl follow them with no
// check per hop): at most request.maxRedirects hops, each to https or to the same scheme, host and
// port as the address before it; any other target, a refused host or a failed connection gives
// null. `status` receives the final status (0 without a connection). The caller reads the stream.
// The deadline covers connecting and the headers of every hop together; reading the body is the
// caller's to bound. Past the deadline: null and status 0.
std::unique_ptr<juce::WebInputStream> openStream(const HttpRequest& request, int& status, Cancellation* cancellation = nullptr);

// Whether a redirect from `from` to `to` may be followed by a download.
bool isAcceptableRedirect(const juce::String& from, const juce::String& to);
} // namespace ovlin::online
