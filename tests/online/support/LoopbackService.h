#pragma once

// A real HTTP service inside the test process, on 127.0.0.1 (or 127.0.0.2, to play another host)
// and an ephemeral port, for the web client's tests. It records every request with its fields in
// the order they arrived, answers each path with a JSON reply (a default one unless a test sets
// another), serves files with Content-Length, and can be told to misbehave per path.
//
// Every waiting fault (stall, wait before the headers, drip, endless body) waits on the service's
// own stop flag, so stop() (and the destructor) ends them with the test: cpp-httplib's own stop
// closes only the listening socket and waits for every running handler.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ovlin::test
{
struct RecordedRequest
{
    struct FilePart
    {
        std::string field, filename, contentType;
        std::size_t size = 0;
        std::string content; // the first bytes only (see LoopbackService::keptPartBytes)
    };

    std::string method, path;
    // Form fields of a POST (or the query of a GET), in the order they were sent, decoded.
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<FilePart> files;
    std::string contentType;

    std::string field(const std::string& name) const;
    bool hasField(const std::string& name) const;
    std::vector<std::string> fieldNames() const;
};

enum class Fault
{
    none,
    waitBeforeHeaders, // waits `amount` ms (or until stop), then answers normally
    stall,             // holds the request until the service stops
    html500,           // status 500 with an HTML page
    malformedJson,
    deepJson,  // `amount` levels of nested arrays
    overCap,   // a body of `amount` bytes (streamed, never held)
    endless,   // a chunked body that never ends (until stop)
    drip,      // one byte every `amount` ms, until stop
    redirect,  // status 307 to `target`
    shortBody, // promises `amount` bytes, sends half, closes
    emptyBody
};

class LoopbackService
{
public:
    static constexpr std::size_t keptPartBytes = 1 << 20;

    explicit LoopbackService(const std::string& host = "127.0.0.1");
    ~LoopbackService();

    // "http://host:port/".
    std::string base() const;
    int port() const { return boundPort; }
    const std::string& host() const { return bindHost; }

    void setReply(const std::string& path, const std::string& body, const std::string& contentType = "application/json");
    // A JSON reply made from each request to `path` (for replies that follow the request, such as
    // the page a search asked for). Called on the service's workers.
    void setReplyMaker(const std::string& path, std::function<std::string(const RecordedRequest&)> maker);
    void setFile(const std::string& path, const std::string& bytes);
    void setFault(const std::string& path, Fault fault, long long amount = 0, const std::string& target = {});
    void clearFaults();

    // Holds every request to `path` that arrives from now on (recorded, unanswered) until
    // releaseReplies(path) or stop(): lets a test delete the request's owner while its reply is
    // on its way, and then send the reply.
    void holdReplies(const std::string& path);
    void releaseReplies(const std::string& path);
    // Requests to `path` held right now.
    int heldAt(const std::string& path) const;

    // Every answer the service sent, in order: the path and when its handler finished with it (a
    // request the service dropped at stop() was not answered).
    using Clock = std::chrono::steady_clock;
    struct ServedReply
    {
        std::string path;
        Clock::time_point at;
    };
    std::vector<ServedReply> served() const;
    std::vector<Clock::time_point> servedTimesTo(const std::string& path) const;
    std::size_t servedCountTo(const std::string& path) const { return servedTimesTo(path).size(); }

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(const std::string& path) const;
    std::size_t countTo(const std::string& path) const { return requestsTo(path).size(); }
    // Requests currently inside a handler.
    int running() const { return inHandlers.load(); }

    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    std::string bindHost;
    int boundPort = 0;
    std::atomic<int> inHandlers{0};
};

// A plain socket on 127.0.0.1 that accepts each connection, reads what arrives, and closes it
// without answering (cpp-httplib cannot do this from a handler).
class ClosingListener
{
public:
    ClosingListener();
    ~ClosingListener();
    std::string base() const { return "http://127.0.0.1:" + std::to_string(boundPort) + "/"; }
    int accepted() const { return acceptedCount.load(); }

private:
    int listenFd = -1, boundPort = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> acceptedCount{0};
    std::thread thread;
};

// A loopback port nobody listens on (bound once, then closed).
int closedLoopbackPort();
// `count` consecutive ports from the ephemeral range that are free right now (each checked by
// binding); 0 when none was found.
int freeConsecutivePorts(int count);
} // namespace ovlin::test
