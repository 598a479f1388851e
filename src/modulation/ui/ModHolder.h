#pragma once

#include "modulation/AutoMod.h"

#include <type_traits>

// How a component holds a modulator it does not own: a weak reference that reads as null once the
// modulator is gone, typed as the kind the component shows. A component that outlives its
// modulator (an effect's panel torn down after the effect) then neither reads nor unregisters
// from freed memory. Message thread.
template <typename Mod>
class ModHolder
{
    static_assert(std::is_base_of_v<AutoMod, Mod>, "ModHolder holds modulators");

public:
    ModHolder() = default;
    ModHolder(Mod* modulator) : ref(modulator) {}

    ModHolder& operator=(Mod* modulator)
    {
        ref = modulator;
        return *this;
    }

    // The modulator, or null once it has gone (or none was given).
    Mod* get() const noexcept { return static_cast<Mod*>(ref.get()); }
    Mod* operator->() const noexcept { return get(); }
    operator Mod*() const noexcept { return get(); }

private:
    juce::WeakReference<AutoMod> ref;
};
