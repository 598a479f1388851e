#include "online/Transport.h"

#include "framework/StateFiles.h"
#include "online/Deadline.h"

#include <algorithm>
#include <limits>

namespace ovlin::online
{
void Cancellation::cancel()
{
    cancelled.store(true);
    const juce::ScopedLock sl(lock);
    if (current != nullptr)
        current->cancel();
}

void Cancellation::setStream(juce::WebInputStream* stream)
{
    const juce::ScopedLock sl(lock);
    current = stream;
}

bool Cancellation::isError(juce::WebInputStream& stream) const
{
    const juce::ScopedLock sl(lock);
    return stream.isError();
}

bool Cancellation::isExhausted(juce::WebInputStream& stream) const
{
    const juce::ScopedLock sl(lock);
    return stream.isExhausted();
}

namespace
{

juce::String schemeHostPort(const juce::String& address)
{
    const auto schemeEnd = address.indexOf("://");
    if (schemeEnd <= 0)
        return {};
    auto authority = address.substring(schemeEnd + 3).upToFirstOccurrenceOf("/", false, false).upToFirstOccurrenceOf("?", false, false);
    auto scheme = address.substring(0, schemeEnd).toLowerCase();
    if (!authority.containsChar(':'))
        authority << (scheme == "https" ? ":443" : ":80");
    return scheme + "://" + authority.toLowerCase();
}

// Registers the stream with the cancellation for as long as it is worked on. Whoever stops the
// exchange sets its flag before aborting the registered stream, so a check of isCancelled() after
// the registration cannot miss a stop.
struct StreamRegistration
{
    StreamRegistration(Cancellation& c, juce::WebInputStream* s) : cancellation(c)
    {
        cancellation.setStream(s);
    }
    ~StreamRegistration()
    {
        cancellation.setStream(nullptr);
    }
    Cancellation& cancellation;
};

std::unique_ptr<juce::WebInputStream> connectOnce(const juce::URL& url, bool post, int timeoutMs, int& status, Cancellation& cancellation)
{
    status = 0;
    if (!mayConnectTo(url.toString(!post)) || cancellation.isCancelled())
        return nullptr;

    // The stream is made here rather than through juce::URL::createInputStream (which builds the
    // same juce::WebInputStream, parameters in the POST data for a POST) so that it can be
    // registered for cancelling before it connects: a stop must not wait for the connection
    // time-out.
    auto stream = std::make_unique<juce::WebInputStream>(url, post);
    stream->withConnectionTimeout(timeoutMs).withNumRedirectsToFollow(0);
    const StreamRegistration registration(cancellation, stream.get());
    if (cancellation.isCancelled())
        return nullptr;
    if (!stream->connect(nullptr) || cancellation.isError(*stream) || cancellation.isCancelled())
        return nullptr;
    status = stream->getStatusCode();
    if (status <= 0)
        return nullptr;
    return stream;
}
} // namespace

bool isAcceptableRedirect(const juce::String& from, const juce::String& to)
{
    if (to.startsWithIgnoreCase("https://"))
        return hostOf(to).isNotEmpty();
    return schemeHostPort(to).isNotEmpty() && schemeHostPort(from) == schemeHostPort(to);
}

namespace
{
std::unique_ptr<juce::WebInputStream> openWithin(const HttpRequest& request, int& status, Cancellation& cancellation)
{
    auto url = request.url;
    auto stream = connectOnce(url, request.post, request.connectionTimeoutMs, status, cancellation);
    for (int hop = 0; stream != nullptr && status >= 300 && status < 400 && hop < request.maxRedirects; ++hop)
    {
        const auto from = url.toString(false);
        auto location = stream->getResponseHeaders().getValue("Location", {}).trim();
        if (location.isEmpty())
            break;
        // A relative target is resolved against the address it came from.
        if (!location.containsIgnoreCase("://"))
            location = location.startsWithChar('/') ? schemeHostPort(from) + location : url.getChildURL(location).toString(false);
        if (!isAcceptableRedirect(from, location))
        {
            status = 0;
            return nullptr;
        }
        url = juce::URL(location);
        stream = connectOnce(url, false, request.connectionTimeoutMs, status, cancellation);
    }
    if (stream != nullptr && request.maxRedirects > 0 && status >= 300 && status < 400)
    {
        // Still redirected after the allowed hops.
        status = 0;
        return nullptr;
    }
    if (stream == nullptr)
        status = 0;
    return stream;
}

HttpResult exchangeWithin(const HttpRequest& request, Cancellation& cancellation)
{
    HttpResult result;
    int status = 0;
    auto stream = openWithin(request, status, cancellation);
    if (stream == nullptr)
        return result;

    const StreamRegistration registration(cancellation, stream.get());
    juce::MemoryOutputStream bytes;
    char buffer[16384];
    while (!cancellation.isExhausted(*stream))
    {
        if (cancellation.isCancelled())
            return result;
        const auto room = request.bodyCap - (juce::int64) bytes.getDataSize();
        // One byte past the cap tells an over-long body from one that just fits.
        const auto wanted = (int) std::min<juce::int64>((juce::int64) sizeof(buffer), room + 1);
        const auto got = stream->read(buffer, wanted);
        if (got <= 0)
            break;
        if ((juce::int64) bytes.getDataSize() + got > request.bodyCap)
            return result;
        bytes.write(buffer, (size_t) got);
    }
    if (cancellation.isError(*stream) || cancellation.isCancelled())
        return result;

    // Replies are text: bytes that are no UTF-8 (or hold a NUL) would make a string that JUCE
    // reads past or cuts short, so such a reply counts as no connection, like one over its cap.
    if (bytes.getDataSize() > (size_t) std::numeric_limits<int>::max() || !StateFiles::isStrictUtf8(static_cast<const char*>(bytes.getData()), bytes.getDataSize()))
        return result;

    result.connected = true;
    result.status = status;
    result.body = juce::String::fromUTF8(static_cast<const char*>(bytes.getData()), (int) bytes.getDataSize());
    return result;
}
} // namespace

std::unique_ptr<juce::WebInputStream> openStream(const HttpRequest& request, int& status, Cancellation* cancellation)
{
    struct Opened
    {
        std::unique_ptr<juce::WebInputStream> stream;
        int status = 0;
    };
    // Shared with the exchange's thread: an exchange given up at its deadline finishes with it.
    auto opened = std::make_shared<Opened>();
    status = 0;
    if (!runWithDeadline(deadlineFor(request.effectiveDeadlineMs()), cancellation, [request, opened](Cancellation& own)
                         { opened->stream = openWithin(request, opened->status, own); }))
        return nullptr;
    status = opened->status;
    return std::move(opened->stream);
}

HttpResult send(const HttpRequest& request, Cancellation* cancellation)
{
    auto result = std::make_shared<HttpResult>();
    if (!runWithDeadline(deadlineFor(request.effectiveDeadlineMs()), cancellation, [request, result](Cancellation& own)
                         { *result = exchangeWithin(request, own); }))
        return {};
    return *result;
}
} // namespace ovlin::online
