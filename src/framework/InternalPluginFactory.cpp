#include "framework/InternalPluginFactory.h"

#include "dsp/filters/FFTProcessor.h"
#include "effects/dynamics/BitCrusherProcessor.h"
#include "effects/dynamics/EnvFollowerProcessor.h"
#include "effects/dynamics/GaterProcessor.h"
#include "dsp/filters/GraphicEQProcessor.h"
#include "dsp/filters/MultiBandEQProcessor.h"
#include "dsp/filters/OvlinEQAP.h"
#include "framework/InternalPluginInstance.h"
#include "dsp/filters/SarnwickProcessor.h"
#include "modulation/WaveGenProcessor.h"

#include <array>

namespace
{
struct FactoryEntry
{
    int type;
    std::unique_ptr<InternalPlugin> (*make)();
};

// Completed on return, shut down before any of the effect's members go.
template <typename Effect>
std::unique_ptr<InternalPlugin> make()
{
    return makeInternalPlugin<Effect>();
}

// One entry per internal effect, by its type id.
constexpr std::array<FactoryEntry, 9> factoryEntries{{
    {1, make<EnvFollowerProcessor>},
    {2, make<SarnwickProcessor>},
    {5, make<MultiBandEQProcessor>},
    {6, make<OvlinEQAP>},
    {9, make<WaveGenProcessor>},
    {12, make<FFTProcessor>},
    {17, make<BitCrusherProcessor>},
    {32, make<GaterProcessor>},
    {42, make<GraphicEQProcessor>},
}};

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
