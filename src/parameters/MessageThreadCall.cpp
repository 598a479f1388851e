/*
 * Hands a function to the message thread and blocks the caller until it has run or been cancelled.
 * Both sides share one PendingCall, whose lock settles which comes first, the run or the
 * cancellation.
 */
#include "parameters/MessageThreadCall.h"

#include <memory>

namespace
{
// How often a waiting caller looks at its exit flag.
constexpr int exitCheckIntervalMs = 5;

// Shared between the caller and the posted message, which may outlive the caller's wait.
struct PendingCall
{
    juce::CriticalSection lock;
    const std::function<void()>* call = nullptr; // null once cancelled
    bool ran = false;
    juce::WaitableEvent finished;
};
} // namespace

bool callOnMessageThreadAndWait(const std::function<void()>& call, juce::Thread* caller)
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr || juce::MessageManager::existsAndIsCurrentThread())
    {
        call();
        return true;
    }

    auto pending = std::make_shared<PendingCall>();
    // Points at the caller's own function object, so once the message is posted the caller may
    // leave only when the call has run or this pointer is null again.
    pending->call = &call;
    const bool posted = juce::MessageManager::callAsync([pending]
                                                        {
                                                            // Held for the whole run: a caller that wants to
                                                            // cancel meanwhile waits here for the lock, then
                                                            // finds ran set and returns true.
                                                            const juce::ScopedLock sl(pending->lock);
                                                            if (pending->call != nullptr)
                                                            {
                                                                (*pending->call)();
                                                                pending->ran = true;
                                                            }
                                                            pending->finished.signal(); });
    if (!posted)
        return false;

    while (!pending->finished.wait(exitCheckIntervalMs))
    {
        if (caller != nullptr && caller->threadShouldExit())
        {
            const juce::ScopedLock sl(pending->lock);
            if (!pending->ran)
            {
                pending->call = nullptr;
                return false;
            }
            return true;
        }
    }
    const juce::ScopedLock sl(pending->lock);
    return pending->ran;
}
