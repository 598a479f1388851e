#pragma once

#include "effects/dynamics/TovalithAP.h"
#include "effects/dynamics/TovalithGraphsUI.h"
#include "effects/dynamics/TovalithUI.h"
#include "effects/editors/EffectEditorTestSupport.h"
#include "framework/InternalPluginInstance.h"

#include <cmath>

namespace ovlin::test
{
// A dynamics effect for the editors, with its product settings cleared before and after.
class TovalithEditorTest : public EffectEditorTest
{
protected:
    void SetUp() override
    {
        EffectEditorTest::SetUp();
        effect = makeInternalPlugin<TovalithAP>();
        effect->loadDefaultPresetOnPrepare = false;
        effect->getSettings().removeAllProperties(nullptr);
        MidiParam::setAsynchronousHostGestures(false);
    }

    void TearDown() override
    {
        if (effect != nullptr)
            effect->getSettings().removeAllProperties(nullptr);
        effect.reset();
        EffectEditorTest::TearDown();
    }

    // Writes values into a display queue the way the audio thread does.
    static void feed(LockFreeQueue& queue, std::initializer_list<float> values)
    {
        for (float v : values)
            queue.writeTo(&v, 1);
    }
    static void feed(LockFreeQueue& queue, float value, int count)
    {
        for (int i = 0; i < count; ++i)
            queue.writeTo(&value, 1);
    }

    std::unique_ptr<TovalithAP> effect;
};

// A drag with the left button held, through the window's peer.
inline void dragTo(juce::Component& c, juce::Point<float> p)
{
    Mouse::send(c, p, juce::ModifierKeys().withFlags(juce::ModifierKeys::leftButtonModifier));
}

inline void doubleClick(juce::Component& c, juce::Point<float> p)
{
    Mouse::doubleClick(c, p);
}

// The axis warp of both views: 0 at 0 dB, 1 at -60 dB.
inline float warp(float dB)
{
    return std::pow(juce::jlimit(0.0f, 1.0f, dB / -60.0f), 1.0f / 1.5f);
}
} // namespace ovlin::test
