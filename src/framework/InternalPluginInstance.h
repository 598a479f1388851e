#pragma once

#include "framework/InternalPlugin.h"

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// A processor's construction and destruction reach the look, the shared object and their
// listeners, which belong to the message thread. A plug-in wrapper can make and delete processors
// on a host thread while JUCE runs its own message thread (the Linux VST3 and LV2 wrappers do
// until a host run loop is attached): then the message manager's lock is held for the construction
// and, once the worker threads have stopped, for the rest of the destruction.
class MessageThreadGuard
{
protected:
    MessageThreadGuard() { lockUnlessOnMessageThread(); }
    ~MessageThreadGuard() = default;

    void lockUnlessOnMessageThread()
    {
        auto* manager = juce::MessageManager::getInstanceWithoutCreating();
        if (manager != nullptr && !manager->isThisTheMessageThread() && !manager->currentThreadHasLockedMessageManager())
            lock.emplace();
    }

    void unlock() { lock.reset(); }

private:
    std::optional<juce::MessageManagerLock> lock;
};

// Tells the processor base built next on this thread (the effect's own) that the wrapper being
// built completes it.
class WrappedMark
{
protected:
    WrappedMark() noexcept { InternalPlugin::markNextAsWrapped(); }
};

// The most derived class of every processor an owner makes: its constructor runs after the
// effect's whole constructor and completes the processor; its destructor runs before the effect's
// and shuts the processor down, so no thread or timer reaches an effect whose members are going.
// The guard is the first base: made before the effect and gone after it. The mark comes right
// before the effect.
template <typename Effect>
class InternalPluginInstance final : private MessageThreadGuard, private WrappedMark, public Effect
{
public:
    static_assert(std::is_base_of_v<InternalPlugin, Effect>);

    template <typename... Args>
    explicit InternalPluginInstance(Args&&... args) : Effect(std::forward<Args>(args)...)
    {
        this->completeConstruction();
        unlock();
    }

    ~InternalPluginInstance() override
    {
        // The worker threads stop first, with the message thread free: one finishing a state may
        // need it, and a thread made to wait out its stop's time-out would be killed.
        this->shutdown();
        lockUnlessOnMessageThread();
    }
};

// How owners make processors (the plug-in's entry point, the effect factory, effects that hold
// others by pointer).
template <typename Effect, typename... Args>
std::unique_ptr<Effect> makeInternalPlugin(Args&&... args)
{
    return std::make_unique<InternalPluginInstance<Effect>>(std::forward<Args>(args)...);
}
