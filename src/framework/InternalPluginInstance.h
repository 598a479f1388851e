#pragma once

#include "framework/InternalPlugin.h"

#include <memory>
#include <type_traits>
#include <utility>

// The most derived class of every processor an owner makes: its constructor runs after the
// effect's whole constructor and completes the processor; its destructor runs before the effect's
// and shuts the processor down, so no thread or timer reaches an effect whose members are going.
template <typename Effect>
class InternalPluginInstance final : public Effect
{
public:
    static_assert(std::is_base_of_v<InternalPlugin, Effect>);

    template <typename... Args>
    explicit InternalPluginInstance(Args&&... args) : Effect(std::forward<Args>(args)...)
    {
        this->completeConstruction();
    }

    ~InternalPluginInstance() override { this->shutdown(); }
};

// How owners make processors (the plug-in's entry point, the effect factory, effects that hold
// others by pointer).
template <typename Effect, typename... Args>
std::unique_ptr<Effect> makeInternalPlugin(Args&&... args)
{
    return std::make_unique<InternalPluginInstance<Effect>>(std::forward<Args>(args)...);
}
