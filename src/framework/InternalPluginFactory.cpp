/*
 * Turns a numeric type id into a finished effect through one constant table. Both public functions
 * use the same lookup, so an id reported as internal is also one that can be made, and an unlisted
 * id ends in false or null. Each row holds a plain function pointer instantiated from one
 * template, so the table builds no effect by itself; construction happens when the pointer is
 * called.
 */
#include "framework/InternalPluginFactory.h"

#include "dsp/filters/processors/FFTProcessor.h"
#include "dsp/filters/processors/GraphicEQProcessor.h"
#include "dsp/filters/processors/MultiBandEQProcessor.h"
#include "dsp/filters/processors/OvlinEQAP.h"
#include "dsp/filters/processors/SarnwickProcessor.h"
#include "effects/dynamics/BitCrusherProcessor.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/distortion/KelvaneProcessor.h"
#include "effects/distortion/OverdriveProcessor.h"
#include "effects/dynamics/EnvFollowerProcessor.h"
#include "effects/dynamics/GaterProcessor.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "effects/dynamics/TovalithAP.h"
#include "effects/spectral/HollowmereProcessor.h"
#include "effects/spectral/VocoderProcessor.h"
#include "effects/time/AudioVisualAP.h"
#include "effects/time/ChorusProcessor.h"
#include "effects/time/DelayProcessor.h"
#include "effects/time/FlangerProcessor.h"
#include "effects/time/GlitchProcessor.h"
#include "effects/time/ReverbProcessor.h"
#include "effects/time/RingModProcessor.h"
#include "effects/time/StereoizerProcessor.h"
#include "effects/time/StutterProcessor.h"
#include "effects/time/TremoloProcessor.h"
#include "effects/time/VibratoProcessor.h"
#include "framework/InternalPluginInstance.h"
#include "modulation/WaveGenProcessor.h"

namespace
{
// Both members can be compile-time constants, which lets the whole table be constexpr.
struct FactoryEntry
{
    int type;
    std::unique_ptr<InternalPlugin> (*make)();
};

// Completed on return, shut down before any of the effect's members go.
template <typename Effect>
std::unique_ptr<InternalPlugin> make()
{
    // The pointer to the concrete effect converts to a base pointer here, which gives every
    // instantiation the one signature that the table's function pointer needs.
    return makeInternalPlugin<Effect>();
}

// One entry per internal effect, by its type id.
constexpr FactoryEntry factoryEntries[] = {
    {1, make<EnvFollowerProcessor>},
    {2, make<SarnwickProcessor>},
    {3, make<MBandCompressorProcessor>},
    {4, make<DelayProcessor>},
    {5, make<MultiBandEQProcessor>},
    {6, make<OvlinEQAP>},
    {8, make<FlangerProcessor>},
    {9, make<WaveGenProcessor>},
    {10, make<ReverbProcessor>},
    {11, make<GlitchProcessor>},
    {12, make<FFTProcessor>},
    {15, make<ChorusProcessor>},
    {17, make<BitCrusherProcessor>},
    {18, make<OverdriveProcessor>},
    {19, make<TovalithAP>},
    {21, make<AudioVisualAP>},
    {31, make<Vocoder>},
    {32, make<GaterProcessor>},
    {35, make<RingModProcessor>},
    {37, make<TremoloProcessor>},
    {38, make<VibratoProcessor>},
    {39, make<HollowmereProcessor>},
    {40, make<CompressorProcessor>},
    {41, make<KelvaneProcessor>},
    {42, make<GraphicEQProcessor>},
    {52, make<StutterProcessor>},
    {54, make<StereoizerProcessor>},
};

// The ids have gaps, so the id is compared with the entries in turn and not used as an index: 7
// matches no row, the loop runs out and the result is null. The pointer returned refers to the
// constant table, so nobody owns or frees it.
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
