/*
 * Shared fixture for tests of the compressor editor. SetUp makes a processor with its settings
 * emptied, a test then opens an editor on it or feeds its queues, and TearDown empties the
 * settings again and destroys the processor. The caller owns the editor from openEditor and must
 * let it go before TearDown, since it works on that processor.
 */
#pragma once

#include "effects/dynamics/CompressorGraphsUI.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/CompressorUI.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "effects/dynamics/MBandCompressorUI.h"
#include "effects/editors/EffectEditorTestSupport.h"
#include "framework/InternalPluginInstance.h"

namespace ovlin::test
{
class CompressorEditorTest : public EffectEditorTest
{
protected:
    void SetUp() override
    {
        EffectEditorTest::SetUp();
        comp = makeInternalPlugin<CompressorProcessor>();
        comp->loadDefaultPresetOnPrepare = false;
        comp->getSettings().removeAllProperties(nullptr);
        MidiParam::setAsynchronousHostGestures(false);
    }

    void TearDown() override
    {
        if (comp != nullptr)
            comp->getSettings().removeAllProperties(nullptr);
        // The processor goes before the base fixture's TearDown, so it never outlives what the
        // base set up.
        comp.reset();
        EffectEditorTest::TearDown();
    }

    MidiParam* param(int index) const { return comp->getMidiParam(index); }

    // The editor on the display, live, with its controls brought in line.
    std::unique_ptr<CompressorUI> openEditor()
    {
        std::unique_ptr<CompressorUI> ui(dynamic_cast<CompressorUI*>(comp->createNativeUI()));
        showOnDesktop(*ui);
        ui->refreshUI();
        return ui;
    }

    // Writes the values one at a time, so the queue sees count separate writes.
    static void feed(LockFreeQueue& queue, float value, int count)
    {
        for (int i = 0; i < count; ++i)
            queue.writeTo(&value, 1);
    }

    std::unique_ptr<CompressorProcessor> comp;
};

inline void dragTo(juce::Component& c, juce::Point<float> p)
{
    Mouse::send(c, p, juce::ModifierKeys().withFlags(juce::ModifierKeys::leftButtonModifier));
}
} // namespace ovlin::test
