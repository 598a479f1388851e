#pragma once

#include "framework/InternalPlugin.h"

// Points to one effect, for widgets that follow whichever effect it names: they listen to its
// change broadcast and read the effect's display name and parameters. Holds the effect by weak
// reference, so a widget following a deleted effect sees none. Message thread.
class EffectsReferencer : public juce::ReferenceCountedObject,
                          public juce::ChangeBroadcaster
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<EffectsReferencer>;

    EffectsReferencer() = default;

    // Points to `effect` (may be null) under `name`, or the effect's own name when that is empty,
    // and tells the listeners.
    void setEffect(InternalPlugin* effect, const juce::String& name = {})
    {
        fx = effect;
        displayName.setValue(name.isNotEmpty() || effect == nullptr ? name : effect->getName());
        sendChangeMessage();
    }

    InternalPlugin* getEffect() const { return fx.get(); }

    juce::Value displayName;

private:
    juce::WeakReference<InternalPlugin> fx;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EffectsReferencer)
};
