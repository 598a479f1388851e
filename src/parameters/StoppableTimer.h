#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

// A message-thread timer whose owner may be built and destroyed on another thread. LV2 and VST3
// hosts make and delete plug-in instances on threads of their own while the plug-in's message
// thread runs its timers; a plain juce::Timer stopped there may still be in its callback, or about
// to be called, when its owner goes.
//
// stop() waits for a callback in progress on another thread, and no callback starts after it
// returns. The juce::Timer inside is released on the message thread (at once when stop() runs
// there outside the callback), so the timer thread never calls into a freed object.
//
// Threads: start and stop from any thread (stop also from the callback itself); the callback on
// the message thread.
class StoppableTimer
{
public:
    explicit StoppableTimer(std::function<void()> callback);
    ~StoppableTimer();

    // Calls the callback every `intervalMs` from now on (a running timer restarts its count).
    void start(int intervalMs);
    void stop();
    bool isRunning() const noexcept { return running.load(); }

private:
    struct Ticker;

    const std::function<void()> callback;
    juce::CriticalSection tickerLock; // guards `ticker`, never held while a callback is waited for
    std::shared_ptr<Ticker> ticker;
    std::atomic<bool> running{false};

    JUCE_DECLARE_NON_COPYABLE(StoppableTimer)
};
