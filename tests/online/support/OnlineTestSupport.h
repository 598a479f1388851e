#pragma once

#include "LoopbackService.h"
#include "online/API_Adaptor.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

namespace ovlin::test
{
// Pumps the message loop until `done` or `timeoutMs` passed; true when done.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

inline void pumpFor(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// Counts the change messages of a broadcaster.
struct ChangeCounter : public juce::ChangeListener
{
    explicit ChangeCounter(juce::ChangeBroadcaster& b) : broadcaster(b) { broadcaster.addChangeListener(this); }
    ~ChangeCounter() override { broadcaster.removeChangeListener(this); }
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};

// The browser addresses the online code opened (recorded by the suite's environment instead of a
// real browser).
std::vector<juce::String> openedBrowserAddresses();
void clearOpenedBrowserAddresses();

inline juce::String toJuce(const std::string& s) { return juce::String::fromUTF8(s.c_str()); }
} // namespace ovlin::test
