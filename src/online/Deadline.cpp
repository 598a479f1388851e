#include "online/Deadline.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ovlin::online
{
namespace
{
using Clock = std::chrono::steady_clock;

// How often a waiting caller looks at its own cancellation, which has no way to wake it.
constexpr int callerCancellationPollMs = 10;

struct Exchange
{
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    Cancellation cancellation;
    std::function<void(Cancellation&)> work;
};

// The exchanges given up at their deadline, whose threads still finish their aborted stream. Each
// new one given up first joins those already done; at the end of the process every one is
// cancelled (they are already) and waited for, which takes at most the stream's last wait.
class GivenUp
{
public:
    ~GivenUp()
    {
        std::vector<Entry> left;
        {
            const std::lock_guard<std::mutex> l(lock);
            left.swap(entries);
        }
        for (auto& entry : left)
        {
            entry.exchange->cancellation.cancel();
            entry.thread.join();
        }
    }

    void adopt(std::thread thread, std::shared_ptr<Exchange> exchange)
    {
        std::vector<Entry> finished;
        {
            const std::lock_guard<std::mutex> l(lock);
            for (auto i = entries.begin(); i != entries.end();)
            {
                if (isDone(*i->exchange))
                {
                    finished.push_back(std::move(*i));
                    i = entries.erase(i);
                }
                else
                    ++i;
            }
            entries.push_back({std::move(thread), std::move(exchange)});
        }
        // Done threads are past their last step: joining them returns at once.
        for (auto& entry : finished)
            entry.thread.join();
    }

private:
    struct Entry
    {
        std::thread thread;
        std::shared_ptr<Exchange> exchange;
    };

    static bool isDone(Exchange& exchange)
    {
        const std::lock_guard<std::mutex> l(exchange.lock);
        return exchange.done;
    }

    std::mutex lock;
    std::vector<Entry> entries;
};

GivenUp& givenUp()
{
    // The exchanges waited for at the end of the process still close their curl streams, which
    // take a lock JUCE keeps in a function-local static. Statics go in the reverse order of their
    // making, so that lock must exist before this list does: one unconnected stream makes it.
    static const bool curlLockMade = []
    {
        const juce::WebInputStream unconnected(juce::URL("http://127.0.0.1/"), false);
        return true;
    }();
    juce::ignoreUnused(curlLockMade);
    static GivenUp instance;
    return instance;
}

std::mutex& hookLock()
{
    static std::mutex lock;
    return lock;
}

std::function<int(int)>& hook()
{
    static std::function<int(int)> choose;
    return choose;
}
} // namespace

bool runWithDeadline(int limitMs, Cancellation* caller, std::function<void(Cancellation&)> exchangeWork)
{
    if (caller != nullptr && caller->isCancelled())
        return false;

    // Made before the thread: the end of the process then waits for the exchanges given up.
    auto& waiting = givenUp();
    auto exchange = std::make_shared<Exchange>();
    exchange->work = std::move(exchangeWork);
    const auto due = Clock::now() + std::chrono::milliseconds(std::max(0, limitMs));

    std::thread thread;
    try
    {
        thread = std::thread([exchange]
                             {
                                 juce::Thread::setCurrentThreadName("Web Exchange");
                                 exchange->work(exchange->cancellation);
                                 // What the work holds (a stream it made, the request) goes here.
                                 exchange->work = nullptr;
                                 {
                                     const std::lock_guard<std::mutex> l(exchange->lock);
                                     exchange->done = true;
                                 }
                                 exchange->finished.notify_all(); });
    }
    catch (const std::system_error&)
    {
        // No thread to be had: the exchange runs here, bounded by the stream's own limits only.
        exchange->work(exchange->cancellation);
        return !exchange->cancellation.isCancelled();
    }

    {
        std::unique_lock<std::mutex> l(exchange->lock);
        while (!exchange->done)
        {
            const auto now = Clock::now();
            if (now >= due || (caller != nullptr && caller->isCancelled()))
                break;
            auto until = due;
            if (caller != nullptr)
                until = std::min(until, now + std::chrono::milliseconds(callerCancellationPollMs));
            exchange->finished.wait_until(l, until);
        }
        if (exchange->done)
        {
            l.unlock();
            thread.join();
            return true;
        }
    }

    exchange->cancellation.cancel();
    waiting.adopt(std::move(thread), std::move(exchange));
    return false;
}

int deadlineFor(int timeoutMs)
{
    const std::lock_guard<std::mutex> l(hookLock());
    return hook() ? hook()(timeoutMs) : timeoutMs;
}

void setDeadlinesForTests(std::function<int(int timeoutMs)> choose)
{
    const std::lock_guard<std::mutex> l(hookLock());
    hook() = std::move(choose);
}
} // namespace ovlin::online
