#include "framework/InternalPluginFactory.h"

#include <array>

namespace
{
struct FactoryEntry
{
    int type;
    std::unique_ptr<InternalPlugin> (*make)();
};

// One entry per internal effect, e.g.
//   { 40, [] () -> std::unique_ptr<InternalPlugin> { return std::make_unique<CompressorProcessor>(); } },
constexpr std::array<FactoryEntry, 0> factoryEntries{};

const FactoryEntry* findEntry(int type)
{
    for (const auto& entry : factoryEntries)
        if (entry.type == type)
            return &entry;
    return nullptr;
}
} // namespace

std::unique_ptr<InternalPlugin> createInternalPlugin(int type)
{
    if (const auto* entry = findEntry(type))
        return entry->make();
    return nullptr;
}

bool isInternalPluginType(int type)
{
    return findEntry(type) != nullptr;
}
