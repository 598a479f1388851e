#include "parameters/StoppableTimer.h"

struct StoppableTimer::Ticker final : private juce::Timer
{
    explicit Ticker(const std::function<void()>& fn) : callback(&fn) {}
    ~Ticker() override { stopTimer(); }

    void timerCallback() override
    {
        const juce::ScopedLock sl(callbackLock);
        if (callback == nullptr)
            return;
        inCallback = true;
        (*callback)();
        inCallback = false;
    }

    // Held for the whole callback: taking it waits for one in progress.
    juce::CriticalSection callbackLock;
    // The owner's callback; null once the owner has stopped (under callbackLock).
    const std::function<void()>* callback;
    // Message thread only.
    bool inCallback = false;

    using juce::Timer::startTimer;
    using juce::Timer::stopTimer;
};

StoppableTimer::StoppableTimer(std::function<void()> fn) : callback(std::move(fn))
{
}

StoppableTimer::~StoppableTimer()
{
    stop();
}

void StoppableTimer::start(int intervalMs)
{
    const juce::ScopedLock sl(tickerLock);
    if (ticker == nullptr)
        ticker = std::make_shared<Ticker>(callback);
    ticker->startTimer(intervalMs);
    running.store(true);
}

void StoppableTimer::stop()
{
    std::shared_ptr<Ticker> stopped;
    {
        const juce::ScopedLock sl(tickerLock);
        stopped = std::move(ticker);
        running.store(false);
    }
    if (stopped == nullptr)
        return;

    {
        const juce::ScopedLock sl(stopped->callbackLock);
        stopped->callback = nullptr;
    }
    stopped->stopTimer();

    // Off the message thread (or inside its own callback) the timer thread may still hold the
    // ticker's address: let the message thread drop it, after any callback it is delivering.
    const bool here = juce::MessageManager::existsAndIsCurrentThread() && !stopped->inCallback;
    if (!here)
        juce::MessageManager::callAsync([last = std::move(stopped)] {});
}
