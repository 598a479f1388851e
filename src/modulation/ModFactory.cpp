#include "modulation/AutoMod.h"

// One place that turns a kind into its modulator class, so the lists, the state loader and
// getOrCreateModFor all make the same thing for a kind.
AutoMod::Ptr AutoMod::createOfType(int type)
{
    if (!isValidType(type))
        return nullptr;

    // Kinds whose classes are not built yet are base modulators of that kind: they keep the kind,
    // links and parameters but put out nothing.
    return new AutoMod(static_cast<MOD_TYPE>(type));
}
