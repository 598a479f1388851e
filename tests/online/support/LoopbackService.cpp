/*
 * Runs a scriptable HTTP server on its own thread, plus raw-socket helpers for what such a server
 * cannot do. POST and GET handlers turn a request into a RecordedRequest and pass it to one shared
 * path: an optional hold, then a fault or a normal answer, then a note of when it was served.
 * Tests change the per-path maps while handlers read them, so one mutex guards them all. One
 * condition variable wakes the waits for both a release and a stop. Stopping must raise the flag
 * before joining the server thread, or waiting handlers would never finish.
 */
#include "LoopbackService.h"

#include "common/Sanitizers.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace ovlin::test
{
// Returns the first match when a name was sent more than once. An absent field and an empty one
// both give an empty string; hasField tells them apart.
std::string RecordedRequest::field(const std::string& name) const
{
    for (const auto& f : fields)
        if (f.first == name)
            return f.second;
    return {};
}

bool RecordedRequest::hasField(const std::string& name) const
{
    for (const auto& f : fields)
        if (f.first == name)
            return true;
    return false;
}

// Keeps arrival order and repeats, so a test can check the exact sequence that was sent.
std::vector<std::string> RecordedRequest::fieldNames() const
{
    std::vector<std::string> names;
    for (const auto& f : fields)
        names.push_back(f.first);
    return names;
}

// State shared by the tests and the server's workers. The waiting methods take the lock
// themselves, and the mutex is not recursive, so they must be called without it.
struct LoopbackService::Impl
{
    struct FaultSetting
    {
        // A path with no entry in faults uses this default and gets the normal answer.
        Fault fault = Fault::none;
        long long amount = 0;
        std::string target;
    };

    httplib::Server server;
    std::thread thread;
    mutable std::mutex lock;
    // Signalled both when the service stops and when a hold is released, so each waiter rechecks
    // its own condition after waking.
    std::condition_variable stopped;
    bool stopping = false;
    std::vector<RecordedRequest> recorded;
    std::map<std::string, std::pair<std::string, std::string>> replies;
    std::map<std::string, std::string> files;
    std::map<std::string, FaultSetting> faults;
    std::map<std::string, std::function<std::string(const RecordedRequest&)>> makers;
    std::map<std::string, int> held; // paths on hold, with the number of requests waiting
    std::vector<ServedReply> answered;

    // Waits while `path` is on hold; true when the service stops meanwhile.
    bool waitWhileHeld(const std::string& path)
    {
        std::unique_lock<std::mutex> l(lock);
        auto h = held.find(path);
        if (h == held.end())
            return false;
        // The count rises under the same lock that the wait gives up, so a test that sees it in
        // heldAt() knows the request is parked.
        ++h->second;
        stopped.wait(l, [this, &path]
                     { return stopping || held.find(path) == held.end(); });
        // A release erases the entry and its count with it. The entry is still there only when the
        // stop ended the wait, and then this request takes itself off the count.
        if (auto again = held.find(path); again != held.end())
            --again->second;
        return stopping;
    }
    void markServed(const std::string& path)
    {
        std::lock_guard<std::mutex> l(lock);
        // A request let go by the stop got no answer, so it is left out. Reading the clock under
        // the lock keeps the entries in time order.
        if (!stopping)
            answered.push_back({path, Clock::now()});
    }

    // Waits up to `ms` (forever when negative) or until the service stops; true when stopping.
    bool waitForStop(long long ms)
    {
        // The predicate is checked before sleeping, so a stop that came earlier returns at once.
        // Waiting releases the lock, so other requests carry on meanwhile.
        std::unique_lock<std::mutex> l(lock);
        if (ms < 0)
            stopped.wait(l, [this]
                         { return stopping; });
        else
            stopped.wait_for(l, std::chrono::milliseconds(ms), [this]
                             { return stopping; });
        return stopping;
    }
    bool isStopping()
    {
        std::lock_guard<std::mutex> l(lock);
        return stopping;
    }
};

namespace
{
// Splits on '&' before decoding, so an encoded %26 stays inside its value. For "a=1&&b" the pieces
// are "a=1", an empty one that is skipped, and "b", giving (a, 1) and (b, empty). Only the first
// '=' separates, so "a=b=c" gives the value "b=c".
std::vector<std::pair<std::string, std::string>> splitForm(const std::string& body)
{
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t start = 0;
    while (start <= body.size() && !body.empty())
    {
        auto end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        const auto piece = body.substr(start, end - start);
        if (!piece.empty())
        {
            const auto eq = piece.find('=');
            // Without an '=', eq is npos and substr takes the whole piece as the name.
            const auto name = piece.substr(0, eq);
            const auto value = eq == std::string::npos ? std::string() : piece.substr(eq + 1);
            fields.emplace_back(httplib::detail::decode_url(name, true), httplib::detail::decode_url(value, true));
        }
        // When the last piece ends at body.size(), this puts start one past it and ends the loop.
        start = end + 1;
    }
    return fields;
}

std::string defaultReply(const std::string& path)
{
    return "{\"path\":\"" + path + "\",\"ok\":1}";
}
} // namespace

LoopbackService::LoopbackService(const std::string& host) : impl(std::make_unique<Impl>()), bindHost(host)
{
    // The handlers and content providers capture this plain pointer. It stays valid because stop()
    // joins the server thread before impl is destroyed.
    auto* state = impl.get();
    // Each stalled, dripping or running request holds a worker; the 33-download case needs 33.
    state->server.new_task_queue = []
    { return new httplib::ThreadPool(64); };

    auto answerRequest = [state](const httplib::Request& req, httplib::Response& res, RecordedRequest record, bool alreadyRecorded)
    {
        Impl::FaultSetting fault;
        std::string file;
        bool haveFile = false;
        std::pair<std::string, std::string> reply{defaultReply(req.path), "application/json"};
        {
            // Everything the answer needs is copied out under the lock, which is then dropped. The
            // fault waits below lock the same mutex, so holding it here would deadlock.
            std::lock_guard<std::mutex> l(state->lock);
            // The maker runs with the lock held, so it must not call back into the service. A
            // fixed reply set for the same path replaces its result, and a file replaces both.
            if (auto m = state->makers.find(req.path); m != state->makers.end())
                reply = {m->second(record), "application/json"};
            if (!alreadyRecorded)
                state->recorded.push_back(record);
            if (auto f = state->faults.find(req.path); f != state->faults.end())
                fault = f->second;
            if (auto r = state->replies.find(req.path); r != state->replies.end())
                reply = r->second;
            if (auto f = state->files.find(req.path); f != state->files.end())
            {
                file = f->second;
                haveFile = true;
            }
        }

        // Only none and waitBeforeHeaders go on to the normal answer after the switch; the other
        // faults return with their own response or, for stall, with nothing set.
        switch (fault.fault)
        {
            case Fault::waitBeforeHeaders:
                if (state->waitForStop(fault.amount))
                    return;
                break;
            case Fault::stall:
                state->waitForStop(-1);
                return;
            case Fault::html500:
                res.status = 500;
                res.set_content("<html><body><h1>500 Internal Server Error</h1></body></html>", "text/html");
                return;
            case Fault::malformedJson:
                res.set_content("{\"a\": [1, 2, {\"b\":", "application/json");
                return;
            case Fault::deepJson:
                // An amount of 3 gives "[[[]]]".
                res.set_content(std::string((std::size_t) fault.amount, '[') + std::string((std::size_t) fault.amount, ']'), "application/json");
                return;
            case Fault::overCap:
            {
                const auto total = (std::size_t) fault.amount;
                // The library calls the provider after the handler has returned, so total is
                // captured by value. Each call sends the smallest of the room asked for, one chunk
                // and the remainder: a total of 100000 goes out as 65536 and then 34464 bytes.
                res.set_content_provider(total, "application/json", [total](std::size_t offset, std::size_t length, httplib::DataSink& sink)
                                         {
                                             static const std::string chunk(65536, ' ');
                                             const auto n = std::min({length, chunk.size(), total - offset});
                                             sink.write(chunk.data(), n);
                                             return true; });
                return;
            }
            case Fault::endless:
                res.set_chunked_content_provider("application/json", [state](std::size_t, httplib::DataSink& sink)
                                                 {
                                                     static const std::string chunk(65536, ' ');
                                                     // Checked before every chunk, because a client that
                                                     // keeps reading would otherwise keep this worker
                                                     // busy and block the join in stop().
                                                     if (state->isStopping())
                                                         return false;
                                                     return sink.write(chunk.data(), chunk.size()); });
                return;
            case Fault::drip:
                res.set_chunked_content_provider("application/json", [state, ms = fault.amount](std::size_t, httplib::DataSink& sink)
                                                 {
                                                     // The pause is also the stop check, so a long
                                                     // interval does not delay stop().
                                                     if (state->waitForStop(ms))
                                                         return false;
                                                     return sink.write(" ", 1); });
                return;
            case Fault::redirect:
                res.status = 307;
                res.set_header("Location", fault.target);
                res.set_content("{\"redirected\":1}", "application/json");
                return;
            case Fault::shortBody:
            {
                const auto total = (std::size_t) fault.amount;
                res.set_content_provider(total, "application/octet-stream", [total](std::size_t offset, std::size_t length, httplib::DataSink& sink)
                                         {
                                             // Content-Length promises total, but the provider
                                             // fails at half, which makes the library drop the
                                             // connection. With 200000 promised, 65536 and 34464
                                             // bytes are sent, and the call at offset 100000
                                             // returns false.
                                             if (offset >= total / 2)
                                                 return false;
                                             static const std::string chunk(65536, 'x');
                                             const auto n = std::min({length, chunk.size(), total / 2 - offset});
                                             sink.write(chunk.data(), n);
                                             return true; });
                return;
            }
            case Fault::emptyBody:
                res.set_content("", "text/plain");
                return;
            case Fault::none:
                break;
        }

        if (haveFile)
            res.set_content(file, "application/octet-stream");
        else
            res.set_content(reply.first, reply.second);
    };

    // A request to a held path is recorded at once and answered when the hold ends.
    auto respond = [state, answerRequest](const httplib::Request& req, httplib::Response& res, RecordedRequest record)
    {
        bool held = false;
        {
            std::lock_guard<std::mutex> l(state->lock);
            // Recording here makes a held request visible to the test before it is answered. The
            // flag then tells answerRequest not to record it a second time.
            held = state->held.count(req.path) > 0;
            if (held)
                state->recorded.push_back(record);
        }
        // If the hold was released since the check above, this returns false at once and the
        // request is answered normally.
        if (held && state->waitWhileHeld(req.path))
            return;
        answerRequest(req, res, std::move(record), held);
        // Runs when the handler's part is done. Bodies from a content provider are streamed after
        // this, so the time is not that of their last byte.
        state->markServed(req.path);
    };

    state->server.Post(R"(/.*)", [this, respond](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader)
                       {
                           ++inHandlers;
                           RecordedRequest record;
                           record.method = "POST";
                           record.path = req.path;
                           record.contentType = req.get_header_value("Content-Type");
                           if (req.is_multipart_form_data())
                           {
                               std::vector<RecordedRequest::FilePart> parts;
                               // The first callback opens a part and the second receives its data,
                               // possibly in several calls, so data belongs to the last part
                               // opened.
                               reader([&](const httplib::MultipartFormData& part)
                                      {
                                          parts.push_back({part.name, part.filename, part.content_type, 0, {}});
                                          return true; },
                                      [&](const char* data, std::size_t length)
                                      {
                                          auto& part = parts.back();
                                          part.size += length;
                                          // size counts every byte while content stops at
                                          // keptPartBytes. A 3 MiB upload gives a size of 3145728
                                          // and 1048576 bytes of content.
                                          if (part.content.size() < keptPartBytes)
                                              part.content.append(data, std::min(length, keptPartBytes - part.content.size()));
                                          return true; });
                               for (auto& part : parts)
                               {
                                   // A part without a filename is a plain form field. Fields and
                                   // files each keep their own order, but not their order relative
                                   // to each other.
                                   if (part.filename.empty())
                                       record.fields.emplace_back(part.field, part.content);
                                   else
                                       record.files.push_back(std::move(part));
                               }
                           }
                           else
                           {
                               std::string body;
                               reader([&](const char* data, std::size_t length)
                                      {
                                          body.append(data, length);
                                          return true; });
                               record.fields = splitForm(body);
                           }
                           respond(req, res, std::move(record));
                           --inHandlers; });

    state->server.Get(R"(/.*)", [this, respond](const httplib::Request& req, httplib::Response& res)
                      {
                          ++inHandlers;
                          RecordedRequest record;
                          record.method = "GET";
                          record.path = req.path;
                          // The library decodes the query; its order is lost, so the target is split here.
                          const auto query = req.target.find('?');
                          if (query != std::string::npos)
                              record.fields = splitForm(req.target.substr(query + 1));
                          respond(req, res, std::move(record));
                          --inHandlers; });

    // The library gives up on a client that reads or writes nothing for 5 s. An instrumented
    // client reading a large reply on a busy machine can stall that long between reads, so
    // there the service waits as many times longer as the instrumented code is slower.
    if constexpr (ovlin::test::sanitized)
    {
        const auto seconds = (time_t) (5.0 * ovlin::test::slowdown);
        state->server.set_read_timeout(seconds);
        state->server.set_write_timeout(seconds);
    }
    // Binding comes before the thread starts, so the port is known and base() is usable once the
    // constructor returns.
    boundPort = state->server.bind_to_any_port(host);
    state->thread = std::thread([state]
                                { state->server.listen_after_bind(); });
    // Waits until the server runs, so a test can connect, or stop it, straight after construction.
    // If no port was bound the server will never run, and the second condition ends the loop.
    while (!state->server.is_running() && boundPort > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackService::~LoopbackService()
{
    stop();
}

// Can be called again, as the destructor does after a test's own stop: the thread is then no
// longer joinable. The recorded requests and served replies stay readable afterwards.
void LoopbackService::stop()
{
    if (impl == nullptr)
        return;
    {
        std::lock_guard<std::mutex> l(impl->lock);
        // Set under the lock so that a handler between checking its predicate and going to sleep
        // cannot miss the notification.
        impl->stopping = true;
    }
    impl->stopped.notify_all();
    impl->server.stop();
    // Returns only when the running handlers have finished, which is why the waiters were woken
    // first.
    if (impl->thread.joinable())
        impl->thread.join();
}

std::string LoopbackService::base() const
{
    return "http://" + bindHost + ":" + std::to_string(boundPort) + "/";
}

// Replaces any earlier reply for the path. Requests that have already copied their answer keep the
// old one; this holds for the other setters too.
void LoopbackService::setReply(const std::string& path, const std::string& body, const std::string& contentType)
{
    std::lock_guard<std::mutex> l(impl->lock);
    impl->replies[path] = {body, contentType};
}

void LoopbackService::setReplyMaker(const std::string& path, std::function<std::string(const RecordedRequest&)> maker)
{
    std::lock_guard<std::mutex> l(impl->lock);
    impl->makers[path] = std::move(maker);
}

void LoopbackService::setFile(const std::string& path, const std::string& bytes)
{
    std::lock_guard<std::mutex> l(impl->lock);
    impl->files[path] = bytes;
}

// A path has one fault at a time, and a new one replaces it. Only redirect uses target.
void LoopbackService::setFault(const std::string& path, Fault fault, long long amount, const std::string& target)
{
    std::lock_guard<std::mutex> l(impl->lock);
    impl->faults[path] = {fault, amount, target};
}

void LoopbackService::clearFaults()
{
    std::lock_guard<std::mutex> l(impl->lock);
    // Requests already inside a fault work from their own copy, so a stalled one stays stalled
    // until stop().
    impl->faults.clear();
}

void LoopbackService::holdReplies(const std::string& path)
{
    std::lock_guard<std::mutex> l(impl->lock);
    // emplace leaves an existing entry alone, so holding a path twice does not reset its count of
    // waiting requests.
    impl->held.emplace(path, 0);
}

void LoopbackService::releaseReplies(const std::string& path)
{
    {
        std::lock_guard<std::mutex> l(impl->lock);
        impl->held.erase(path);
    }
    // Wakes waiters on all paths; those whose own condition is still false go back to sleep.
    impl->stopped.notify_all();
}

// Zero means either that the path is not on hold or that nobody is waiting there. A request is
// recorded slightly before it is counted here, so this is the one to poll for a parked request.
int LoopbackService::heldAt(const std::string& path) const
{
    std::lock_guard<std::mutex> l(impl->lock);
    const auto h = impl->held.find(path);
    return h == impl->held.end() ? 0 : h->second;
}

std::vector<LoopbackService::ServedReply> LoopbackService::served() const
{
    std::lock_guard<std::mutex> l(impl->lock);
    return impl->answered;
}

std::vector<LoopbackService::Clock::time_point> LoopbackService::servedTimesTo(const std::string& path) const
{
    std::vector<Clock::time_point> times;
    std::lock_guard<std::mutex> l(impl->lock);
    for (const auto& a : impl->answered)
        if (a.path == path)
            times.push_back(a.at);
    return times;
}

// Returns a copy made under the lock, so the caller can go through it while handlers add more.
std::vector<RecordedRequest> LoopbackService::requests() const
{
    std::lock_guard<std::mutex> l(impl->lock);
    return impl->recorded;
}

std::vector<RecordedRequest> LoopbackService::requestsTo(const std::string& path) const
{
    std::vector<RecordedRequest> found;
    std::lock_guard<std::mutex> l(impl->lock);
    for (const auto& r : impl->recorded)
        if (r.path == path)
            found.push_back(r);
    return found;
}

//==================================================================================================
namespace
{
// Port 0 lets the system choose, and getsockname then reports the port it picked. On success the
// caller owns fd and must close it; on failure the result is -1 and fd is negative.
int bindLoopback(int port, int& fd)
{
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t) port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        ::close(fd);
        fd = -1;
        return -1;
    }
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}
} // namespace

ClosingListener::ClosingListener()
{
    boundPort = bindLoopback(0, listenFd);
    // Without a socket no thread is started, and the destructor skips both the join and the close.
    if (listenFd < 0)
        return;
    ::listen(listenFd, 16);
    thread = std::thread([this]
                         {
                             while (!stopping)
                             {
                                 pollfd p{listenFd, POLLIN, 0};
                                 // The 50 ms limit brings the loop back to check stopping; a
                                 // blocking accept would leave the destructor waiting in join.
                                 if (::poll(&p, 1, 50) <= 0)
                                     continue;
                                 const int connection = ::accept(listenFd, nullptr, nullptr);
                                 if (connection < 0)
                                     continue;
                                 ++acceptedCount;
                                 char buffer[4096];
                                 pollfd c{connection, POLLIN, 0};
                                 // Waits up to a second for the request, so that the client
                                 // normally gets to send something before the close. A silent
                                 // client can hold up the destructor for that long.
                                 if (::poll(&c, 1, 1000) > 0)
                                     (void) ::read(connection, buffer, sizeof(buffer));
                                 ::close(connection);
                             } });
}

ClosingListener::~ClosingListener()
{
    stopping = true;
    if (thread.joinable())
        thread.join();
    // Closed only after the join, since the thread polls this descriptor and its number could be
    // reused.
    if (listenFd >= 0)
        ::close(listenFd);
}

// Nothing ever listens on the port, so a connection to it is refused. It is not reserved, and
// another process may take it later. Gives -1 if the bind fails.
int closedLoopbackPort()
{
    int fd = -1;
    const int port = bindLoopback(0, fd);
    if (fd >= 0)
        ::close(fd);
    return port;
}

int freeConsecutivePorts(int count)
{
    std::mt19937 random(std::random_device{}());
    // Keeps the whole run below 60999: for a count of 3, first is at most 60996 and the last port
    // 60998. The bounds must not cross, so count can be at most 28231.
    std::uniform_int_distribution<int> pick(32768, 60999 - count);
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        const int first = pick(random);
        bool allFree = true;
        for (int i = 0; i < count && allFree; ++i)
        {
            int fd = -1;
            // A failed bind returns -1, which never equals the port asked for, so the inner loop
            // ends and another start is drawn.
            allFree = bindLoopback(first + i, fd) == first + i;
            if (fd >= 0)
                ::close(fd);
        }
        if (allFree)
            return first;
    }
    return 0;
}
} // namespace ovlin::test
